/*
 * Tests the helpers shared by the sampler importers. readInstrument reads whole regular files up
 * to a size limit. A loader failure is reported with the sample's name appended. Cancellation
 * works the same in the SFZ, preset and EXS importers. instrumentName cleans file stems into
 * names. importedZone checks each zone and gives it the common settings. The files are written
 * into temporary folders, and the SFZ importer is given a files object whose audio goes through
 * the test's own loader.
 */
#include "library/import/SamplerImport.h"

#include "engine/io/AudioFileService.h"
#include "library/ExsBuilder.h"
#include "library/LibraryCancel.h"
#include "library/import/SamplerImportDecent.h"
#include "library/import/SamplerImportExs.h"
#include "library/import/SfzImport.h"

#include "support/ContainerBytes.h"
#include "support/FailureText.h"
#include "support/KeyZones.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::failureOf;

void writeText(const fs::path& file, const std::string& text)
{
    // Binary mode writes EXS bytes and text unchanged.
    std::ofstream(file, std::ios::binary) << text;
}

TEST(SamplerImportTest, ReadInstrumentTakesWholeRegularFilesUpTo16MiB)
{
    test::TempFolder folder;
    // 16 MiB is 16,777,216 bytes: a file of exactly that size is read, one byte more is refused.
    const auto limit = static_cast<size_t>(instrumentFileLimit);
    writeText(folder / "empty.exs", "");
    writeText(folder / "largest.exs", std::string(limit, 'x'));
    writeText(folder / "larger.exs", std::string(limit + 1, 'x'));
    writeText(folder / "small.exs", "abc");
    fs::create_directory(folder / "folder.exs");
    // If it were opened for reading, it would wait forever for a writer, so the check must refuse
    // it by its file type.
    ASSERT_EQ(::mkfifo((folder / "pipe.exs").c_str(), 0600), 0); // read, it would wait for a writer forever

    const std::string refused = "Cannot read instrument, or instrument file exceeds 16 MiB.";
    // Absent, empty, oversized, folder and pipe all give the same refusal text.
    for (const auto* name : {"absent.exs", "empty.exs", "larger.exs", "folder.exs", "pipe.exs"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { readInstrument(folder / name); }), refused);
    }
    EXPECT_EQ(readInstrument(folder / "largest.exs").size(), limit);
    EXPECT_EQ(readInstrument(folder / "small.exs"), "abc");
}

TEST(SamplerImportTest, ALoaderRefusalNamesTheSampleAfterItsText)
{
    test::TempFolder folder;
    auto shortened = test::pcmWav(1, 100);
    // Twenty bytes cut from the end.
    shortened.resize(shortened.size() - 20); // the file ends before its container says
    auto beyond = test::pcmWav(1, 100);
    beyond[40] = 0xF0; // the data chunk's size (at 40, after RIFF, WAVE and "fmt ") now runs past the container
    const auto exs = [](const std::string& storedFolder)
    {
        test::Exs instrument;
        instrument.instrument().sample("Piano C3.wav", storedFolder).zone({});
        return instrument.bytes;
    };
    const struct
    {
        const char* what;
        std::string instrument; // relative to the test folder
        std::string text;       // its content
        std::string sample;     // relative to the test folder
        test::Bytes audio;      // the sample's bytes
        // The name as the instrument spells it, or the absolute path when the audio was found by
        // searching outside the instrument's folder.
        std::string shown;      // the sample as the message names it
    } cases[] = {
        {"SFZ, a name with a backslash", "sfz/Grand.sfz", "<region> sample=Samples\\Piano C3.wav\n",
         "sfz/Samples/Piano C3.wav", beyond, "Samples/Piano C3.wav"},
        {"SFZ, a file that is not audio", "text/Grand.sfz", "<region> sample=./Piano C3.wav\n", "text/Piano C3.wav",
         test::Bytes(64, 'x'), "Piano C3.wav"},
        {"Decent Sampler", "ds/Grand.dspreset",
         "<DecentSampler><groups><group><sample path=\"Samples/Piano C3.wav\" rootNote=\"60\"/></group></groups>"
         "</DecentSampler>",
         "ds/Samples/Piano C3.wav", shortened, "Samples/Piano C3.wav"},
        {"Logic EXS, found in its Samples folder", "exs/Grand.exs", exs(""), "exs/Samples/Piano C3.wav", shortened,
         "Samples/Piano C3.wav"},
        {"Logic EXS, found beside the instrument's folder", "outside/Grand.exs", exs(""), "Samples/Grand/Piano C3.wav",
         beyond, (folder / "Samples/Grand/Piano C3.wav").string()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::create_directories((folder / c.instrument).parent_path());
        writeText(folder / c.instrument, c.text);
        fs::create_directories((folder / c.sample).parent_path());
        test::writeFile(folder / c.sample, c.audio);

        // The loader's own text for this file; the import must repeat it and add the sample in
        // parentheses.
        const auto loaderText = failureOf([&] { AudioFileService::load(folder / c.sample); });
        ASSERT_FALSE(loaderText.empty());
        EXPECT_EQ(failureOf([&] { QuillLibrary::open(folder / c.instrument); }), loaderText + " (" + c.shown + ")");
    }
}

/** The disk, with the samples loaded through a loader of the test's. */
class LoaderFiles final : public sfz::SfzFiles
{
public:
    // Every member but loadSample forwards to disk().
    explicit LoaderFiles(ZoneLoader loader) : load(std::move(loader)) {}

    fs::path canonical(const fs::path& file) const noexcept override { return disk().canonical(file); }
    sfz::TextRead readText(const fs::path& file, uint64_t mostBytes) const override
    {
        return disk().readText(file, mostBytes);
    }
    bool isRegularFile(const fs::path& file) const override { return disk().isRegularFile(file); }
    bool exists(const fs::path& file) const noexcept override { return disk().exists(file); }
    // Routing samples through the test's loader lets the cancel test count loads for SFZ as it
    // does for the other formats.
    std::shared_ptr<const AudioFileModel> loadSample(const fs::path& file) const override { return load(file); }

private:
    ZoneLoader load;
};

TEST(SamplerImportTest, AnImportStopsBeforeTheZoneThatFollowsItsCancelFlag)
{
    test::TempFolder folder;
    test::writeFile(folder / "tone.wav", test::pcmWav(1, 100));
    writeText(folder / "Three.sfz", "<region> sample=tone.wav\n<region> sample=tone.wav\n<region> sample=tone.wav\n");
    writeText(folder / "Three.dspreset", "<DecentSampler><groups><group>"
                                         R"(<sample path="tone.wav" rootNote="60"/><sample path="tone.wav" )"
                                         R"(rootNote="60"/><sample path="tone.wav" rootNote="60"/>)"
                                         "</group></groups></DecentSampler>");
    test::Exs exs;
    exs.instrument().sample("tone.wav").zone({}).zone({}).zone({});
    writeText(folder / "Three.exs", exs.bytes);

    std::atomic<bool> cancel{false};
    int loads = 0;
    // The flag is raised during the second load, so the importer must check it before each zone:
    // zone 2 still loads, and zone 3 never does.
    const ZoneLoader load = [&](const fs::path& file)
    {
        if (++loads == 2)
            cancel = true; // while the second zone loads
        return AudioFileService::load(file);
    };
    const LoaderFiles sfzFiles(load);
    const struct
    {
        const char* what;
        std::function<void()> import;
    } cases[] = {
        {"SFZ", [&] { sfz::performance(folder / "Three.sfz", sfzFiles, &cancel); }},
        {"Decent Sampler", [&] { decentSamplerPerformance(folder / "Three.dspreset", load, &cancel); }},
        {"Logic EXS", [&] { exsPerformance(folder / "Three.exs", load, &cancel); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both are reset so that each importer starts from zero loads and a clear flag.
        loads = 0;
        cancel = false;
        // LibraryCancelled is expected, not an ordinary refusal.
        EXPECT_THROW(c.import(), LibraryCancelled);
        EXPECT_EQ(loads, 2);
    }
}

TEST(SamplerImportTest, InstrumentNameKeepsPlainCharactersOfTheStem)
{
    const struct
    {
        const char* file;
        const char* name;
    } cases[] = {
        {"/x/My Voices (2024)!.exs", "My Voices 2024"},
        {"/x/Grand_Piano-v1.2.dspreset", "Grand_Piano-v1.2"},
        {"/x/  Pad  .exs", "Pad"},
        {"/x/ABCDEFGHIJKLMNOPQRS TUVW.exs", "ABCDEFGHIJKLMNOPQRS"}, // cut to 20, then trimmed
        {"/x/Fl\xc3\xbcgel.exs", "Flgel"},
        {"/x/!!!.dspreset", "Fallback"},
    };
    // Letters, digits, spaces, _, - and . are kept and other characters dropped. The result is cut
    // to 20 characters, then trimmed: "ABCDEFGHIJKLMNOPQRS " is 19 letters and a space. A stem
    // that loses every character takes the fallback.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(instrumentName(c.file, "Fallback"), c.name);
    }
}

class ImportedZoneTest : public ::testing::Test
{
protected:
    ImportedZoneTest()
    {
        test::writeFile(folder / "Harp_V64.wav", test::pcmWav(1, 100));
        // The state holds loaded audio of 100 frames; the mapping puts root 60 over keys 55 to 65
        // and velocities 1 to 100.
        state.source = AudioFileService::load(folder / "Harp_V64.wav");
        state.model = {0, 0, 100, 100};
        mapping.root = 60;
        mapping.low = 55;
        mapping.high = 65;
        mapping.vl = 1;
        mapping.vh = 100;
    }

    test::TempFolder folder;
    EditorState state;
    SampleMapping mapping;
};

TEST_F(ImportedZoneTest, RefusesUnplayableZonesNamingTheFile)
{
    const std::string bounds = "Invalid sample or loop bounds in Harp_V64.wav";
    const std::string range = "Invalid key or velocity range in Harp_V64.wav";
    const std::string volume = "Invalid or silent sample volume in Harp_V64.wav";
    // The model is start, loopStart, loopEnd, end; the zone is root, low, high, low velocity, high
    // velocity. The cases show start ≤ loopStart < loopEnd ≤ end ≤ 100, a root from 0 to 127 (-1
    // for none), ordered keys, a high velocity from 1 to 127, and a gain that is finite and above
    // zero.
    const struct
    {
        const char* name;
        LoopModel model;
        test::KeyZone zone;
        double gain;
        std::string message;
    } cases[] = {
        {"End beyond the file", {0, 0, 100, 101}, {60, 55, 65, 1, 100}, 1.0, bounds},
        {"empty loop", {0, 50, 50, 100}, {60, 55, 65, 1, 100}, 1.0, bounds},
        {"Start after Loop Start", {20, 10, 100, 100}, {60, 55, 65, 1, 100}, 1.0, bounds},
        {"root 128", {0, 0, 100, 100}, {128, 55, 65, 1, 100}, 1.0, range},
        {"no root", {0, 0, 100, 100}, {-1, 55, 65, 1, 100}, 1.0, range},
        {"keys reversed", {0, 0, 100, 100}, {60, 65, 55, 1, 100}, 1.0, range},
        {"velocities reversed", {0, 0, 100, 100}, {60, 55, 65, 100, 1}, 1.0, range},
        {"high velocity 0", {0, 0, 100, 100}, {60, 55, 65, 0, 0}, 1.0, range},
        {"high velocity 128", {0, 0, 100, 100}, {60, 55, 65, 0, 128}, 1.0, range},
        {"silent", {0, 0, 100, 100}, {60, 55, 65, 1, 100}, 0.0, volume},
        {"negative", {0, 0, 100, 100}, {60, 55, 65, 1, 100}, -1.0, volume},
        {"infinite", {0, 0, 100, 100}, {60, 55, 65, 1, 100}, std::numeric_limits<double>::infinity(), volume},
        {"not a number", {0, 0, 100, 100}, {60, 55, 65, 1, 100}, std::nan(""), volume},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A copy of the fixture state, so the loaded source carries over into each case.
        auto zone = state;
        zone.model = c.model;
        zone.normalize.gain = c.gain;
        SampleMapping m;
        m.root = c.zone.root;
        m.low = c.zone.low;
        m.high = c.zone.high;
        m.vl = c.zone.vl;
        m.vh = c.zone.vh;
        EXPECT_EQ(failureOf([&] { importedZone(zone, m, 0); }), c.message);
    }
}

TEST_F(ImportedZoneTest, GivesEveryZoneTheCommonSettings)
{
    state.model = {10, 20, 80, 90};
    state.hasLoop = true;
    state.normalize.gain = 0.5;
    // Index 2 gives the suffix _Z3.
    const auto item = importedZone(state, mapping, 2);

    EXPECT_EQ(item.sourcePath, (folder / "Harp_V64.wav").string());
    EXPECT_EQ(item.sourceSha256, AudioFileService::fingerprint(folder / "Harp_V64.wav"));
    // The item keeps the path and fingerprint; the loaded audio is dropped.
    EXPECT_EQ(item.state.source, nullptr);
    EXPECT_EQ(item.state.name, "Harp_V64_Z3");
    EXPECT_EQ(item.state.model, (LoopModel{10, 20, 80, 90}));
    EXPECT_TRUE(item.state.trim);
    EXPECT_EQ(item.state.normalize.gain, 0.5);
    EXPECT_TRUE(item.state.velocityOverride);
    // 64 matches the _V64 in the file name.
    EXPECT_EQ(item.state.recorded, 64);
    ASSERT_TRUE(item.state.mapping);
    auto expected = mapping;
    // importedZone sets every mapping flag on, and loopOn follows hasLoop.
    expected.hasRoot = expected.hasRange = expected.edited = expected.hasVelocity = expected.loopOn = true;
    EXPECT_EQ(*item.state.mapping, expected);

    state.model = {0, 0, 100, 100};
    state.hasLoop = false;
    const auto whole = importedZone(state, mapping, 0);
    // Frames 0 to 100 cover the whole file, so there is no trim, and without a loop loopOn stays
    // off.
    EXPECT_FALSE(whole.state.trim);
    EXPECT_FALSE(whole.state.mapping->loopOn);
}
} // namespace
} // namespace quillmere
