/*
 * Tests VelocityLayerModel. recognize turns export items into one VelocityLayer per item, taking
 * root and velocity from each source file's name and metadata. inspect flags layers that are
 * invalid, leave gaps, overlap or duplicate each other. extendOuterZones, resizeKeyEdge and
 * resizeVelocityEdge edit the key and velocity edges of layers grouped by root. The recognition
 * tests write real WAV files into a temporary folder, because recognize reads each source. The
 * editing tests build layers straight from KeyZone tuples with layersOf, and they check both the
 * values left behind and the ordered list of changed indices.
 */
#include "instrument/VelocityLayerModel.h"

#include "support/ContainerBytes.h"
#include "support/KeyZones.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace quillmere
{
namespace
{
/** Layers as given: (root or -1 for none, low, high, vl, vh). */
using Zone = test::KeyZone;

// Each layer's item index equals its position, as recognize's own results are expected to have,
// and its mapping comes from test::mappingOf for the tuple.
std::vector<VelocityLayer> layersOf(const std::vector<Zone>& zones)
{
    std::vector<VelocityLayer> layers;
    for (const auto& z : zones)
    {
        VelocityLayer layer;
        layer.item = layers.size();
        layer.mapping = test::mappingOf(z);
        layers.push_back(layer);
    }
    return layers;
}

// Projects layers to (vl, vh) pairs so a whole result can be compared in one EXPECT_EQ; keys below
// does the same for (low, high).
std::vector<std::pair<int, int>> velocities(const std::vector<VelocityLayer>& layers)
{
    std::vector<std::pair<int, int>> ranges;
    for (const auto& layer : layers)
        ranges.emplace_back(layer.mapping.vl, layer.mapping.vh);
    return ranges;
}

std::vector<std::pair<int, int>> keys(const std::vector<VelocityLayer>& layers)
{
    std::vector<std::pair<int, int>> ranges;
    for (const auto& layer : layers)
        ranges.emplace_back(layer.mapping.low, layer.mapping.high);
    return ranges;
}

class VelocityLayerRecognizeTest : public testing::Test
{
protected:
    /** A silent WAV named `file`, with an "inst" chunk when a velocity range is given. */
    ExportItem item(const std::string& file, std::optional<std::pair<int8_t, int8_t>> metadataVelocities = {})
    {
        // The inst chunk always carries root, low and high of 60 with the given velocity range;
        // without a range no inst chunk is written.
        std::vector<test::Bytes> chunks;
        if (metadataVelocities)
            chunks.push_back(test::chunk(
                "inst", test::wavInstrument(60, 60, 60, metadataVelocities->first, metadataVelocities->second), false));
        // The file must exist on disk, because recognize reads every source and an unreadable one
        // makes it throw.
        test::writeFile(folder / file, test::pcmWav(1, 16, chunks));
        ExportItem item;
        item.sourcePath = (folder / file).string();
        return item;
    }

    // Holds the written files for the lifetime of each test.
    test::TempFolder folder;
};
} // namespace

TEST_F(VelocityLayerRecognizeTest, SplitsRecordedVelocitiesAtTheMidpoints)
{
    // The three C3 takes sort by velocity to 40, 80, 127 and split at the midpoints. 40 and 80
    // give 60, so 0..60 and 61..103. 80 and 127 give 103.5, rounded down to 103, so 104..127. The
    // lone D3 keeps the whole 0..127. The results stay in item order, not velocity order, and the
    // lower-case v127 is read as well.
    std::vector<ExportItem> items{item("Piano_C3_V80.wav"), item("Piano_C3_V40.wav"), item("Piano_C3_v127.wav"),
                                  item("Piano_D3_V64.wav")};
    // Only item 0 loops, so loopOn must follow each item's own state.
    items[0].state.hasLoop = true;
    const auto layers = VelocityLayerModel::recognize(items);

    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(velocities(layers), (std::vector<std::pair<int, int>>{{61, 103}, {0, 60}, {104, 127}, {0, 127}}));
    EXPECT_EQ(keys(layers), (std::vector<std::pair<int, int>>{{60, 60}, {60, 60}, {60, 60}, {62, 62}}));
    for (size_t i = 0; i < layers.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(layers[i].item, i);
        EXPECT_TRUE(layers[i].velocitySplit); // the lone D3 too
        EXPECT_FALSE(layers[i].ambiguous);
        EXPECT_TRUE(layers[i].mapping.hasRoot);
        // A derived split leaves hasVelocity false; only an edit through resizeVelocityEdge sets
        // it.
        EXPECT_FALSE(layers[i].mapping.hasVelocity);
        EXPECT_EQ(layers[i].mapping.loopOn, i == 0);
    }
    // velocity keeps the number from the name, separate from the range assigned to the layer.
    EXPECT_EQ(layers[1].velocity, 40);
    // A complete split must pass inspect with no issue of any kind.
    for (const auto& issues : VelocityLayerModel::inspect(layers))
        EXPECT_FALSE(issues.invalid || issues.gap || issues.overlap || issues.duplicate);
}

TEST_F(VelocityLayerRecognizeTest, LeavesUndecidableGroupsToTheUser)
{
    // Both explicit mappings cover only key 60 (low, high and root all 60) and differ only in vl,
    // 1 against 2.
    SampleMapping everything;
    everything.hasRoot = true;
    everything.low = everything.high = everything.root = 60;
    everything.vl = 1;
    auto fromTwo = everything;
    fromTwo.vl = 2;

    const struct
    {
        const char* title;
        std::vector<ExportItem> items;
        std::vector<std::optional<SampleMapping>> explicitMappings;
        std::vector<bool> ambiguous;
    } cases[] = {
        {"equal velocities", {item("A_C3_V64.wav"), item("B_C3_V64.wav")}, {}, {true, true}},
        {"one without a velocity", {item("A_C3_V64.wav"), item("B_C3.wav")}, {}, {true, true}},
        {"a metadata range blocks the split",
         {item("A_C3_V40.wav", {{1, 64}}), item("B_C3_V100.wav")},
         {},
         {false, true}},
        {"vl 1 covers everything, vl 2 does not",
         {item("A_C3.wav"), item("B_C3.wav")},
         {everything, fromTwo},
         {true, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        // Copied per case so explicit mappings can be set without touching the case table.
        auto items = c.items;
        for (size_t i = 0; i < c.explicitMappings.size(); ++i)
            items[i].state.mapping = c.explicitMappings[i];
        const auto layers = VelocityLayerModel::recognize(items);
        ASSERT_EQ(layers.size(), c.ambiguous.size());
        for (size_t i = 0; i < layers.size(); ++i)
        {
            EXPECT_EQ(layers[i].ambiguous, c.ambiguous[i]) << i;
            // Every layer left to the user must end at vh 127.
            if (c.ambiguous[i])
            {
                EXPECT_EQ(layers[i].mapping.vh, 127) << i;
            }
        }
    }
}

TEST_F(VelocityLayerRecognizeTest, DuplicateTakesAreReported)
{
    // Two takes at the same key with the same velocity 64 cannot be split, so both fall back to
    // 0..127 and are reported as duplicates that also overlap. The D3 take at another key is not
    // involved.
    const auto layers = VelocityLayerModel::recognize({item("A_C3_V64.wav"), item("B_C3_V64.wav"), item("C_D3.wav")});
    const auto issues = VelocityLayerModel::inspect(layers);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(velocities(layers)[i], std::make_pair(0, 127));
        EXPECT_TRUE(issues[i].duplicate);
        EXPECT_TRUE(issues[i].overlap);
        EXPECT_FALSE(issues[i].gap);
    }
    EXPECT_FALSE(issues[2].duplicate || issues[2].overlap);
}

TEST_F(VelocityLayerRecognizeTest, RecordedVelocitiesOverrideNamesAndMetadata)
{
    // Item 0 names V40 and carries a metadata range 1..127; item 1 names V100 and has no metadata.
    std::vector<ExportItem> items{item("A_C3_V40.wav", {{1, 127}}), item("B_C3_V100.wav")};
    // With velocityOverride, the recorded values 90 and 30 replace both name and metadata: sorted
    // 30, 90, midpoint 60, so item 1 gets 0..60 and item 0 gets 61..127.
    items[0].state.velocityOverride = items[1].state.velocityOverride = true;
    items[0].state.recorded = 90;
    items[1].state.recorded = 30;
    auto layers = VelocityLayerModel::recognize(items);
    EXPECT_EQ(velocities(layers), (std::vector<std::pair<int, int>>{{61, 127}, {0, 60}}));
    EXPECT_EQ(layers[0].velocity, 90);

    // Without the override the metadata range counts, and the file name's velocity is used.
    items[0].state.velocityOverride = items[1].state.velocityOverride = false;
    // Here item 0 keeps its metadata range 1..127 without a split. Item 1 has nothing to split
    // against, so it gets 0..127 and is marked ambiguous.
    layers = VelocityLayerModel::recognize(items);
    EXPECT_EQ(velocities(layers), (std::vector<std::pair<int, int>>{{1, 127}, {0, 127}}));
    EXPECT_EQ(layers[0].velocity, 40);
    EXPECT_FALSE(layers[0].velocitySplit);
    EXPECT_FALSE(layers[0].ambiguous);
    EXPECT_TRUE(layers[1].ambiguous);
}

TEST_F(VelocityLayerRecognizeTest, ExplicitMappingsAreKept)
{
    // A key-only explicit mapping with no velocity fields set.
    SampleMapping chosen;
    chosen.root = 50;
    chosen.low = 40;
    chosen.high = 55;
    chosen.hasRoot = chosen.hasRange = true;
    auto items = std::vector<ExportItem>{item("A_C3_V64.wav")};
    items[0].state.mapping = chosen;
    items[0].state.hasLoop = true;
    // hasLoop is set, yet the result must compare equal to chosen: an explicit mapping is returned
    // as given.
    const auto layers = VelocityLayerModel::recognize(items);
    EXPECT_EQ(layers[0].mapping, chosen);
    EXPECT_FALSE(layers[0].velocitySplit);
    // The velocity is still read from the file name even though the mapping is explicit.
    EXPECT_EQ(layers[0].velocity, 64);
}

TEST_F(VelocityLayerRecognizeTest, AnUnreadableFileFailsTheWholeRecognition)
{
    auto items = std::vector<ExportItem>{item("A_C3_V64.wav"), item("B_C3_V32.wav")};
    // Overwrites the second WAV with text after the fixture wrote it, so only the first file stays
    // readable.
    std::ofstream(items[1].sourcePath, std::ios::trunc) << "not audio";
    try
    {
        // One unreadable source fails the whole call; no layers come back for the readable item.
        VelocityLayerModel::recognize(items);
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Cannot read source mapping.");
    }
}

// Each tuple is (root, low, high, vl, vh), and an empty VelocityLayerIssues means all four flags
// are false. A gap is a velocity from 1 to 127 missing on some key inside a root's span. With
// 55..60 at 0..63 and 60..65 at 64..127, keys 55..59 lack the upper band and 61..65 the lower, so
// both layers are flagged.
TEST(VelocityLayerModelTest, InspectFindsInvalidGapsAndOverlaps)
{
    const struct
    {
        const char* title;
        std::vector<Zone> zones;
        std::vector<VelocityLayerIssues> issues; // invalid, gap, overlap, duplicate
    } cases[] = {
        {"complete split", {{60, 60, 60, 0, 60}, {60, 60, 60, 61, 127}}, {{}, {}}},
        {"velocity 61 missing",
         {{60, 60, 60, 0, 60}, {60, 60, 60, 62, 127}},
         {{false, true, false, false}, {false, true, false, false}}},
        {"velocity 0 is not examined", {{60, 60, 60, 1, 127}}, {{}}},
        {"keys without some velocities inside the span",
         {{60, 55, 60, 0, 63}, {60, 60, 65, 64, 127}},
         {{false, true, false, false}, {false, true, false, false}}},
        {"velocities overlap",
         {{60, 60, 60, 0, 70}, {60, 60, 60, 60, 127}, {60, 60, 60, 0, 127}},
         {{false, false, true, false}, {false, false, true, false}, {false, false, true, false}}},
        {"different roots with intersecting zones",
         {{60, 55, 62, 0, 127}, {62, 61, 70, 0, 0}},
         {{false, false, true, false}, {false, true, true, false}}},
        {"different roots side by side", {{60, 55, 61, 0, 127}, {62, 62, 70, 0, 127}}, {{}, {}}},
        {"invalid layers take no part",
         {{-1, 60, 60, 0, 127},
          {128, 60, 60, 0, 127},
          {60, 61, 70, 0, 127},
          {60, 50, 59, 0, 127},
          {60, 60, 60, 100, 90},
          {60, -1, 60, 0, 127},
          {60, 60, 128, 0, 127},
          {60, 60, 60, -1, 127},
          {60, 60, 60, 0, 128},
          {60, 70, 50, 0, 127},
          {61, 60, 62, 0, 127}},
         {{true}, {true}, {true}, {true}, {true}, {true}, {true}, {true}, {true}, {true}, {}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        // In the intersecting case both layers share keys 61..62 and so overlap, while only the
        // second also has a gap, because it covers velocity 0 alone. An invalid layer has a root
        // or bound outside 0..127, a root outside its own keys, or a reversed range. The last
        // layer, with root 61 in 60..62, is valid and has no overlap, because invalid layers are
        // left out of the comparison.
        const auto issues = VelocityLayerModel::inspect(layersOf(c.zones));
        ASSERT_EQ(issues.size(), c.issues.size());
        for (size_t i = 0; i < issues.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(issues[i].invalid, c.issues[i].invalid);
            EXPECT_EQ(issues[i].gap, c.issues[i].gap);
            EXPECT_EQ(issues[i].overlap, c.issues[i].overlap);
            EXPECT_EQ(issues[i].duplicate, c.issues[i].duplicate);
        }
    }
}

// Layers are grouped by root. The group with the lowest root, 48 (two velocity bands), gets low
// 21, and the highest root, 72, gets high 108. Root 60 and the rootless layer keep their keys.
// Only layers whose keys move are marked edited and hasRange.
TEST(VelocityLayerModelTest, ExtendOuterZonesReachesTheKeyboardEnds)
{
    auto layers = layersOf(
        {{60, 55, 66, 0, 127}, {48, 48, 54, 0, 63}, {48, 48, 54, 64, 127}, {72, 67, 72, 0, 127}, {-1, 30, 30, 0, 127}});
    VelocityLayerModel::extendOuterZones(layers, 21, 108);
    EXPECT_EQ(keys(layers), (std::vector<std::pair<int, int>>{{55, 66}, {21, 54}, {21, 54}, {67, 108}, {30, 30}}));
    const bool edited[] = {false, true, true, true, false};
    for (size_t i = 0; i < layers.size(); ++i)
    {
        EXPECT_EQ(layers[i].mapping.edited, edited[i]) << i;
        EXPECT_EQ(layers[i].mapping.hasRange, edited[i]) << i;
    }

    // A root outside the keyboard keeps its zone but is still marked.
    layers = layersOf({{30, 30, 40, 0, 127}});
    // Root 30 lies below the keyboard 36..96: its low stays 30 instead of being raised to 36, and
    // its high reaches 96.
    VelocityLayerModel::extendOuterZones(layers, 36, 96);
    EXPECT_EQ(keys(layers), (std::vector<std::pair<int, int>>{{30, 96}}));
    EXPECT_TRUE(layers[0].mapping.edited);

    // A rootless layer is never moved or marked, even when it is the only layer.
    layers = layersOf({{-1, 30, 40, 0, 127}});
    VelocityLayerModel::extendOuterZones(layers, 21, 108);
    EXPECT_FALSE(layers[0].mapping.edited);
}

TEST(VelocityLayerModelTest, ResizeKeyEdgeMovesWholeGroups)
{
    // The roots form groups: 48 (indices 0 and 1), 60 (index 2) and 72 (index 3), plus the
    // rootless index 4.
    const std::vector<Zone> zones{
        {48, 48, 54, 0, 63}, {48, 48, 54, 64, 127}, {60, 55, 66, 0, 127}, {72, 67, 72, 0, 127}, {-1, 10, 10, 0, 127}};
    const struct
    {
        const char* title;
        size_t index;
        bool upper;
        int key;
        std::vector<size_t> changed;
        std::vector<std::pair<int, int>> keys;
    } cases[] = {
        {"upper edge into the neighbour", 0, true, 58, {0, 1, 2}, {{48, 58}, {48, 58}, {59, 66}, {67, 72}, {10, 10}}},
        {"upper edge stops below the neighbour's root",
         1,
         true,
         70,
         {0, 1, 2},
         {{48, 59}, {48, 59}, {60, 66}, {67, 72}, {10, 10}}},
        {"upper edge stops at the own root", 2, true, 0, {2, 3}, {{48, 54}, {48, 54}, {55, 60}, {61, 72}, {10, 10}}},
        {"lower edge into the neighbour", 2, false, 40, {2, 0, 1}, {{48, 48}, {48, 48}, {49, 66}, {67, 72}, {10, 10}}},
        {"top edge without a neighbour", 3, true, 500, {3}, {{48, 54}, {48, 54}, {55, 66}, {67, 127}, {10, 10}}},
        {"bottom edge without a neighbour", 0, false, -5, {0, 1}, {{0, 54}, {0, 54}, {55, 66}, {67, 72}, {10, 10}}},
        {"nothing to change", 0, true, 54, {}, {{48, 54}, {48, 54}, {55, 66}, {67, 72}, {10, 10}}},
        {"layer without a root", 4, true, 20, {}, {{48, 54}, {48, 54}, {55, 66}, {67, 72}, {10, 10}}},
        {"index outside", 5, true, 20, {}, {{48, 54}, {48, 54}, {55, 66}, {67, 72}, {10, 10}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto layers = layersOf(zones);
        // Moving the upper edge of root 48 to 58 sets high 58 on both of its layers and low 59 on
        // root 60, returned as {0, 1, 2}: own group first, then the neighbour. The key is clamped
        // between the group's own root and one key short of the neighbour's root. So 70 becomes
        // 59, 0 becomes 60, and 40 for a lower edge becomes 49. Without a neighbour the clamp is
        // 0..127, so 500 gives 127 and -5 gives 0.
        EXPECT_EQ(VelocityLayerModel::resizeKeyEdge(layers, c.index, c.upper, c.key), c.changed);
        EXPECT_EQ(keys(layers), c.keys);
        for (size_t i = 0; i < layers.size(); ++i)
        {
            // Exactly the returned layers get edited and hasRange; a refused or no-op request
            // marks nothing.
            const bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            EXPECT_EQ(layers[i].mapping.edited, changed) << i;
            EXPECT_EQ(layers[i].mapping.hasRange, changed) << i;
        }
    }

    // A root outside 0..127 is refused; a neighbour's root beyond the keyboard counts as 128.
    auto layers = layersOf({{200, 0, 127, 0, 127}});
    // The layer's own root of 200 is outside 0..127, so the edit is refused.
    EXPECT_TRUE(VelocityLayerModel::resizeKeyEdge(layers, 0, true, 5).empty());
    layers = layersOf({{60, 60, 60, 0, 127}, {200, 100, 300, 0, 127}});
    // The neighbour's root 200 counts as 128, so 127 is allowed and the neighbour's low becomes
    // 128.
    EXPECT_EQ(VelocityLayerModel::resizeKeyEdge(layers, 0, true, 127), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(keys(layers), (std::vector<std::pair<int, int>>{{60, 127}, {128, 300}}));

    // Limits that cross refuse.
    layers = layersOf({{60, 62, 64, 0, 127}, {61, 61, 70, 0, 127}});
    // A refusal leaves both layers exactly as they were.
    EXPECT_TRUE(VelocityLayerModel::resizeKeyEdge(layers, 0, true, 100).empty());
    EXPECT_EQ(keys(layers), (std::vector<std::pair<int, int>>{{62, 64}, {61, 70}}));
}

TEST(VelocityLayerModelTest, ResizeVelocityEdgeMovesBandsAcrossRoots)
{
    // Root 60 has three bands, 0..60, 61..103 and 104..127; root 72 has two, 0..60 and 61..127.
    const std::vector<Zone> zones{
        {60, 60, 60, 0, 60}, {60, 60, 60, 61, 103}, {60, 60, 60, 104, 127}, {72, 72, 72, 0, 60}, {72, 72, 72, 61, 127}};
    const struct
    {
        const char* title;
        size_t index;
        bool upper;
        int velocity;
        std::vector<size_t> changed;
        std::vector<std::pair<int, int>> velocities;
    } cases[] = {
        {"upper edge of a band shared by two roots",
         3,
         true,
         70,
         {0, 3, 1, 4},
         {{0, 70}, {71, 103}, {104, 127}, {0, 70}, {71, 127}}},
        {"upper edge stops below every neighbour's top",
         0,
         true,
         127,
         {0, 3, 1, 4},
         {{0, 102}, {103, 103}, {104, 127}, {0, 102}, {103, 127}}},
        {"lower edge stops above the neighbours' bottom",
         1,
         false,
         -9,
         {1, 0, 3},
         {{0, 0}, {1, 103}, {104, 127}, {0, 0}, {61, 127}}},
        {"top band without neighbours", 2, true, 120, {2}, {{0, 60}, {61, 103}, {104, 120}, {0, 60}, {61, 127}}},
        {"index outside", 9, true, 64, {}, {{0, 60}, {61, 103}, {104, 127}, {0, 60}, {61, 127}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto layers = layersOf(zones);
        // Both flags are set first so the check below can show they are cleared only on changed
        // layers.
        for (auto& layer : layers)
            layer.velocitySplit = layer.ambiguous = true;
        // Layers with exactly the same band move together across roots, and layers whose band
        // meets the moved edge follow as neighbours. Raising the top of 0..60 on index 3 to 70
        // changes 0 and 3, then 1 and 4 start at 71. Each neighbour keeps at least one velocity:
        // 127 stops at 102 so 61..103 keeps 103, and -9 stops at 1 so the 0..60 bands keep 0.
        // Layer 4 (61..127) does not share band 61..103, so it stays.
        EXPECT_EQ(VelocityLayerModel::resizeVelocityEdge(layers, c.index, c.upper, c.velocity), c.changed);
        EXPECT_EQ(velocities(layers), c.velocities);
        for (size_t i = 0; i < layers.size(); ++i)
        {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            EXPECT_EQ(layers[i].mapping.edited, changed) << i;
            EXPECT_EQ(layers[i].mapping.hasVelocity, changed) << i;
            // An edited velocity range is explicit, so velocitySplit and ambiguous are cleared on
            // it.
            EXPECT_EQ(layers[i].velocitySplit, ! changed) << i;
            EXPECT_EQ(layers[i].ambiguous, ! changed) << i;
        }
    }

    // Pushing into a neighbour that spans a single velocity changes nothing.
    auto layers = layersOf({{60, 60, 60, 0, 63}, {60, 60, 60, 64, 64}, {60, 60, 60, 65, 127}});
    // Layer 1 holds only velocity 64, so layer 0's upper edge cannot pass 63, where it already is:
    // nothing moves and nothing is returned.
    EXPECT_TRUE(VelocityLayerModel::resizeVelocityEdge(layers, 0, true, 100).empty());
    EXPECT_EQ(velocities(layers), (std::vector<std::pair<int, int>>{{0, 63}, {64, 64}, {65, 127}}));
    EXPECT_FALSE(layers[0].mapping.edited || layers[1].mapping.edited);
}
} // namespace quillmere
