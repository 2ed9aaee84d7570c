/*
 * Checks DestinationExport::detectedMapping, which reads a sample's key and velocity mapping from
 * its file. Mapping chunks in a WAV or AIFF file come first. Without them, a note in the file name
 * supplies the root, and with neither the default root of 60 is used without marking a root as
 * found. A file that is not audio, or is missing, raises one fixed error.
 */
#include "export/DestinationExport.h"

#include "support/ContainerBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace quillmere
{
namespace
{
SampleMapping mapping(int root, int low, int high, int vl, int vh, bool hasRoot, bool hasRange)
{
    SampleMapping m;
    m.root = root;
    m.low = low;
    m.high = high;
    m.vl = vl;
    m.vh = vh;
    m.hasRoot = hasRoot;
    m.hasRange = hasRange;
    return m;
}

// Only the path is set on the model, so everything detected comes from the file itself.
SampleMapping detected(const std::filesystem::path& file)
{
    AudioFileModel model;
    model.path = file;
    return DestinationExport::detectedMapping(model);
}
} // namespace

TEST(DestinationExportTest, DetectedMappingComesFromMetadataThenNameThenDefault)
{
    test::TempFolder folder;
    const struct
    {
        const char* file;
        bool aiff;
        std::vector<test::Bytes> chunks;
        SampleMapping expected;
    } cases[] = {
        {"Kick.wav", false, {}, mapping(60, 60, 60, 0, 127, false, false)},
        {"Piano_C#3_V64.wav", false, {}, mapping(61, 61, 61, 0, 127, true, false)},
        {"Piano_C3.wav",
         false,
         {test::chunk("smpl", test::smplPayload({}, 200), false)},
         mapping(200, 200, 200, 0, 127, true, false)},
        {"Piano_C3.wav",
         false,
         {test::chunk("inst", test::wavInstrument(50, 40, 60, 10, 90), false)},
         mapping(50, 40, 60, 10, 90, true, true)},
        {"Piano.wav",
         false,
         {test::chunk("inst", test::wavInstrument(50, 60, 40, 90, 10), false)},
         mapping(50, 60, 40, 90, 10, true, true)},
        {"Harp.aif",
         true,
         {test::chunk("INST", test::aiffInstrumentZone(67, 60, 70, 64, 127), true)},
         mapping(67, 60, 70, 64, 127, true, true)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto file = folder / c.file;
        test::writeFile(file, c.aiff ? test::pcmAiff(1, 16, c.chunks) : test::pcmWav(1, 16, c.chunks));
        const auto m = detected(file);
        EXPECT_EQ(m, c.expected);
    }
}

TEST(DestinationExportTest, DetectedMappingRefusesUnreadableFiles)
{
    test::TempFolder folder;
    const auto text = folder / "Piano_C3.wav";
    std::ofstream(text) << "not audio";
    for (const auto& file : {text, folder / "Missing_C3.wav"})
    {
        SCOPED_TRACE(file.string());
        try
        {
            detected(file);
            // Reaching this line means no exception was thrown, which counts as a failure.
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Cannot read source mapping.");
        }
    }
}
} // namespace quillmere
