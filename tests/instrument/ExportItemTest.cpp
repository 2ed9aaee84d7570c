/*
 * Checks three export data types against fixed expectations. ExportItem::from copies the editor
 * state and takes the source path and fingerprint only when a loaded file is attached.
 * YamahaPerformance keeps its id through copy and move, and the moved-from object is left empty. A
 * default SampleMapping spans every key and velocity with all flags off. Two enum values are also
 * pinned, so reordering those enums fails here.
 */
#include "instrument/ExportItem.h"
#include "instrument/ExportRecords.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(ExportItemTest, FromTakesPathAndFingerprintOfTheLoadedFile)
{
    EditorState state;
    state.name = "Pad";
    EXPECT_TRUE(ExportItem::from(state).sourcePath.empty());
    EXPECT_TRUE(ExportItem::from(state).sourceSha256.empty());

    auto file = std::make_shared<AudioFileModel>();
    file->path = "/samples/Pad C3.wav";
    file->fingerprint = "abc123";
    state.source = file;
    const auto item = ExportItem::from(state);
    EXPECT_EQ(item.sourcePath, "/samples/Pad C3.wav");
    EXPECT_EQ(item.sourceSha256, "abc123");
    EXPECT_EQ(item.state.name, "Pad");
    EXPECT_EQ(item.state.source, file);
}

TEST(ExportItemTest, PerformanceIdentitySurvivesCopyAndMove)
{
    // Two default-constructed performances must already differ in id, which makes the equal ids
    // after copy and move meaningful.
    YamahaPerformance a, b;
    EXPECT_NE(a.id, b.id);

    a.name = "Strings";
    a.samples.resize(2);
    const YamahaPerformance copy = a;
    EXPECT_EQ(copy.id, a.id);
    EXPECT_EQ(copy.samples.size(), 2u);

    const auto id = a.id;
    b = std::move(a);
    EXPECT_EQ(b.id, id);
    EXPECT_EQ(b.name, "Strings");
    EXPECT_TRUE(a.name.empty());
    EXPECT_TRUE(a.samples.empty());
}

TEST(ExportItemTest, DefaultMappingCoversEverything)
{
    const SampleMapping mapping;
    EXPECT_EQ(mapping.root, 60);
    EXPECT_EQ(mapping.low, 0);
    EXPECT_EQ(mapping.high, 127);
    EXPECT_EQ(mapping.vl, 0);
    EXPECT_EQ(mapping.vh, 127);
    EXPECT_FALSE(mapping.hasRoot || mapping.hasRange || mapping.loopOn || mapping.edited || mapping.hasVelocity);
    EXPECT_EQ(static_cast<int>(ExportDestination::decentSampler), 4);
    EXPECT_EQ(static_cast<int>(AudioNameTarget::sampleRobot), 2);
}
} // namespace
} // namespace quillmere
