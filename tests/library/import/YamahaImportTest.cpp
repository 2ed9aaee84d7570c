#include "library/import/YamahaImport.h"

#include "engine/io/AudioFileService.h"

#include "support/ContainerBytes.h"
#include "support/FailureText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::failureOf;

struct ManifestSample
{
    std::string wav = "P0_W12_S0.wav";
    std::string display = "Piano";
    // root, low key, high key, low velocity, high velocity, start, loop start, loop end, end, loop flag
    std::vector<uint32_t> words{60, 0, 127, 1, 127, 0, 10, 90, 100, 1};
};

struct ManifestPerformance
{
    std::string name = "Piano";
    std::string source = "Source.X7L";
    uint32_t index = 0;
    std::string version = "4.0.5";
    std::string notes = "2 Parts; 1 preset Elements.";
    std::vector<ManifestSample> samples{ManifestSample{}};
    std::optional<uint32_t> sampleCount; // the count written, when not the number of samples
};

void putText(std::string& out, const std::string& text)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(text.size() >> (8 * i));
    out += text;
}

void putWord(std::string& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(word >> (8 * i));
}

/** An import manifest as the helper writes it; count replaces the Performance count. */
std::string manifest(const std::vector<ManifestPerformance>& performances, std::optional<uint32_t> count = {})
{
    std::string out = "QMX7I002";
    putWord(out, count.value_or(static_cast<uint32_t>(performances.size())));
    for (const auto& p : performances)
    {
        putText(out, p.name);
        putText(out, p.source);
        putWord(out, p.index);
        putText(out, p.version);
        putText(out, p.notes);
        putWord(out, p.sampleCount.value_or(static_cast<uint32_t>(p.samples.size())));
        for (const auto& s : p.samples)
        {
            putText(out, s.wav);
            putText(out, s.display);
            for (const auto word : s.words)
                putWord(out, word);
        }
    }
    return out;
}

/** A Performance of the source library at index, with one sample unless empty. */
ManifestPerformance performance(const std::string& name, uint32_t index, bool empty = false)
{
    ManifestPerformance p;
    p.name = name;
    p.index = index;
    if (empty)
        p.samples.clear();
    return p;
}

std::vector<ManifestPerformance> named(std::initializer_list<std::string> names)
{
    std::vector<ManifestPerformance> performances;
    for (const auto& name : names)
        performances.push_back(performance(name, static_cast<uint32_t>(performances.size())));
    return performances;
}

class YamahaImportTest : public ::testing::Test
{
protected:
    YamahaImportTest()
    {
        test::writeFile(folder / "P0_W12_S0.wav", test::pcmWav(1, 100));
        test::writeFile(folder / "P0_W7_S1.wav", test::pcmWav(1, 100));
        std::ofstream(folder / "Source.X7L") << "YAMAHA-YSFC library bytes";
    }

    /** The Performances a manifest gives with this folder's files. */
    std::vector<YamahaPerformance> import(const std::string& bytes)
    {
        std::map<fs::path, CheckedWav> cache;
        YamahaImportFiles files;
        files.checkWav = [&](const fs::path& file)
        {
            if (! cache.count(file))
            {
                const auto model = AudioFileService::load(file);
                cache[file] = {model->fingerprint, model->frameCount()};
            }
            return cache[file];
        };
        files.fingerprint = [&](const fs::path& file)
        {
            ++sourceHashes;
            return AudioFileService::fingerprint(file);
        };
        std::vector<YamahaPerformance> performances;
        readYamahaImport(bytes, folder.path(), files,
                         [&](YamahaPerformance p) { performances.push_back(std::move(p)); });
        return performances;
    }

    std::string refusal(const std::string& bytes)
    {
        return failureOf([&] { import(bytes); });
    }

    test::TempFolder folder;
    int sourceHashes = 0;
};

TEST_F(YamahaImportTest, ManifestFieldsBecomeSamplesAndPerformances)
{
    auto waveforms = performance("Pad", 1);
    waveforms.source = "-";
    waveforms.samples[0] = {"P0_W7_S1.wav", "256:Pad E2", {61, 50, 70, 0, 63, 5, 5, 100, 100, 0}};
    const auto performances = import(manifest({{}, waveforms, performance("Strings", 1, true)}));
    ASSERT_EQ(performances.size(), 3u);

    const auto& piano = performances[0];
    EXPECT_EQ(piano.name, "Piano");
    EXPECT_EQ(piano.nativeIndex, 0);
    EXPECT_EQ(piano.nativeVersion, "4.0.5");
    EXPECT_EQ(piano.importNotes, "2 Parts; 1 preset Elements.");
    EXPECT_EQ(piano.native, fs::absolute(folder / "Source.X7L").string());
    EXPECT_EQ(piano.nativeSha256, AudioFileService::fingerprint(folder / "Source.X7L"));
    ASSERT_EQ(piano.samples.size(), 1u);
    const auto& zone = piano.samples[0];
    EXPECT_EQ(zone.sourcePath, fs::absolute(folder / "P0_W12_S0.wav").string());
    EXPECT_EQ(zone.sourceSha256, AudioFileService::fingerprint(folder / "P0_W12_S0.wav"));
    EXPECT_EQ(zone.state.name, "Piano_C3_V1-127");
    EXPECT_EQ(zone.state.sampleGroupId, "yamaha:12");
    EXPECT_EQ(zone.state.sampleGroupName, "Piano");
    EXPECT_EQ(zone.state.model, (LoopModel{0, 10, 90, 100}));
    EXPECT_TRUE(zone.state.hasLoop);
    EXPECT_FALSE(zone.state.trim);
    EXPECT_TRUE(zone.state.velocityOverride);
    EXPECT_FALSE(zone.state.recorded);
    EXPECT_EQ(zone.state.normalize.gain, 1.0);
    EXPECT_EQ(*zone.state.mapping, (SampleMapping{60, 0, 127, 1, 127, 0, true, true, true, true, true}));

    const auto& pad = performances[1];
    EXPECT_EQ(pad.nativeIndex, 1);
    EXPECT_TRUE(pad.native.empty());
    EXPECT_TRUE(pad.nativeSha256.empty());
    EXPECT_TRUE(pad.nativeVersion.empty());
    EXPECT_EQ(pad.samples[0].state.name, "256:Pad E2_C#3_V0-63");
    EXPECT_EQ(pad.samples[0].state.sampleGroupId, "yamaha:7");
    EXPECT_EQ(pad.samples[0].state.model, (LoopModel{5, 5, 100, 100}));
    EXPECT_FALSE(pad.samples[0].state.hasLoop);
    EXPECT_FALSE(pad.samples[0].state.mapping->loopOn);

    // A native Performance may have no samples; the source copy is hashed once for both.
    EXPECT_TRUE(performances[2].samples.empty());
    EXPECT_EQ(performances[2].nativeSha256, piano.nativeSha256);
    EXPECT_EQ(sourceHashes, 1);
}

TEST_F(YamahaImportTest, NamesBecomeUniqueWithinTheImport)
{
    const auto names = [&](std::initializer_list<std::string> given)
    {
        std::vector<std::string> result;
        for (const auto& p : import(manifest(named(given))))
            result.push_back(p.name);
        return result;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names({"Pad", "pad"}), (Names{"Pad", "pad 2"}));
    EXPECT_EQ(names({"Pad", "Pad", "Pad"}), (Names{"Pad", "Pad 2", "Pad 3"}));
    EXPECT_EQ(names({"Pad", "Pad 2", "Pad"}), (Names{"Pad", "Pad 2", "Pad 3"}));
    EXPECT_EQ(names({"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst"}),
              (Names{"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqr 2"}));
}

TEST_F(YamahaImportTest, RefusesDamagedManifests)
{
    const auto with = [](const std::function<void(ManifestPerformance&)>& change)
    {
        ManifestPerformance p;
        change(p);
        return manifest({p});
    };
    const auto sampleWith = [&](const std::function<void(ManifestSample&)>& change)
    { return with([&](ManifestPerformance& p) { change(p.samples[0]); }); };
    const auto wav = [&](const std::string& name) { return sampleWith([&](ManifestSample& s) { s.wav = name; }); };
    const auto word = [&](size_t at, uint32_t value)
    { return sampleWith([&](ManifestSample& s) { s.words[at] = value; }); };
    const std::vector<ManifestPerformance> many(129, ManifestPerformance{});

    const std::string audioPath = "Invalid imported audio path";
    const std::string mapping = "Invalid imported mapping";
    const std::string length = "Imported sample length mismatch";
    const struct
    {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"other magic", "QMX7I001" + manifest({{}}).substr(8), "Invalid Yamaha import version"},
        {"magic and a count only", manifest({{}}).substr(0, 12), "Truncated import manifest"},
        {"count 0", manifest({}), "Invalid imported Performance count"},
        {"count 129", manifest(many), "Invalid imported Performance count"},
        {"name cut short", manifest({{}}).substr(0, 18), "Invalid import text"},
        {"empty name", with([](auto& p) { p.name = ""; }), "Invalid import text"},
        {"text of 4,097 bytes", with([](auto& p) { p.notes = std::string(4097, 'n'); }), "Invalid import text"},
        {"zero byte in a text",
         with(
             [](auto& p)
             {
                 p.version = std::string("4.0\0"
                                         "5",
                                         5);
             }),
         "Invalid import filename"},
        {"source in other case", with([](auto& p) { p.source = "source.x7l"; }), "Invalid native asset"},
        {"source path", with([](auto& p) { p.source = "../Source.X7L"; }), "Invalid native asset"},
        {"index equal to the count", with([](auto& p) { p.index = 1; }), "Invalid native Performance index"},
        {"1,025 samples", with([](auto& p) { p.sampleCount = 1025; }), "Invalid imported sample count"},
        {"waveforms-only Performance without samples",
         with(
             [](auto& p)
             {
                 p.source = "-";
                 p.samples.clear();
             }),
         "Invalid imported sample count"},
        {"upper-case extension", wav("P0_W7_S1.WAV"), audioPath},
        {"lower-case P", wav("p0_W7_S1.wav"), audioPath},
        {"extra extension", wav("P0_W7_S1.wav.bak"), audioPath},
        {"no waveform digits", wav("P0_W_S1.wav"), audioPath},
        {"no part digits", wav("P_W7_S1.wav"), audioPath},
        {"no sample digits", wav("P0_W7_S.wav"), audioPath},
        {"a folder", wav("../P0_W7_S1.wav"), audioPath},
        {"root 128", word(0, 128), mapping},
        {"low key -1", word(1, 0xFFFFFFFF), mapping},
        {"keys reversed",
         sampleWith(
             [](auto& s)
             {
                 s.words[1] = 70;
                 s.words[2] = 60;
             }),
         mapping},
        {"velocities reversed",
         sampleWith(
             [](auto& s)
             {
                 s.words[3] = 100;
                 s.words[4] = 99;
             }),
         mapping},
        {"high velocity 128", word(4, 128), mapping},
        {"end one short of the file", word(8, 99), length},
        {"loop start at loop end", word(6, 90), length},
        {"start beyond loop start", word(5, 11), length},
        {"missing WAV file", wav("P0_W99_S0.wav"), "Cannot read source file"},
        {"one byte more", manifest({{}}) + "x", "Unexpected import data"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.bytes), c.message);
    }
}

TEST_F(YamahaImportTest, CountsUpToTheirLimitsAreAccepted)
{
    EXPECT_EQ(import(manifest(std::vector<ManifestPerformance>(128, performance("Organ", 0, true)))).size(), 128u);

    ManifestPerformance full;
    full.samples.assign(1024, ManifestSample{});
    EXPECT_EQ(import(manifest({full})).at(0).samples.size(), 1024u);

    ManifestPerformance waveforms;
    waveforms.source = "-";
    EXPECT_EQ(import(manifest({waveforms})).at(0).nativeIndex, 0);
}

TEST(YamahaWaveformTest, IsTheDigitsAfterW)
{
    EXPECT_EQ(yamahaWaveformOf("P0_W12_S3.wav"), "12");
    EXPECT_EQ(yamahaWaveformOf("P10_W007_S0.wav"), "007");
    EXPECT_EQ(yamahaWaveformOf("P0_W12_S3.wav\n"), std::nullopt);
    EXPECT_EQ(yamahaWaveformOf(""), std::nullopt);
}
} // namespace
} // namespace quillmere
