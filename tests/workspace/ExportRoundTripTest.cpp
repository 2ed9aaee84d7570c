/*
 * Checks that a batch of 24 zones exported as a SoundFont 2 bank, a Decent Sampler preset, a Nord
 * project and a Yamaha library comes back with the same keys, velocity halves and loops. SetUp
 * writes and loads the tone files, building the job rows and the expected Zone tuples side by
 * side. exportTo runs the destination job and demands full success. Each test then reads the
 * result back with the library importers or NordProject::readMappings and compares sorted tuples
 * with `expected`. FluidSynth rendering and xmllint add checks that the files work outside the
 * app.
 */
#include "workspace/ExportJobs.h"

#include "export/NordProject.h"
#include "library/QuillLibrary.h"
#include "support/FluidSynthRender.h"
#include "support/RunCommand.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

/** What a zone must keep through a round trip: keys, velocities and loop (end exclusive). */
using Zone = std::tuple<int, int, int, int, int, int64_t, int64_t>;

// 11025 frames is 0.25 s at 44.1 kHz. The loop runs from 2205 (0.05 s) to 8820 (0.2 s), a length
// of 6615 frames.
constexpr int64_t frames = 11025;
constexpr int64_t loopStart = 2205;
constexpr int64_t loopEnd = 8820;

juce::File fileOf(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

// Tuples sort lexicographically, so the comparison does not depend on the order an importer
// returns zones in.
std::vector<Zone> sorted(std::vector<Zone> zones)
{
    std::sort(zones.begin(), zones.end());
    return zones;
}

std::vector<Zone> zonesOf(const std::vector<ExportItem>& items)
{
    std::vector<Zone> zones;
    for (const auto& item : items)
    {
        const auto& state = item.state;
        // A zone without a mapping compares as a default SampleMapping, and a lost loop shows up
        // as -1 bounds.
        const auto mapping = state.mapping.value_or(SampleMapping{});
        zones.emplace_back(mapping.root, mapping.low, mapping.high, mapping.vl, mapping.vh,
                           state.hasLoop ? state.model.loopStart : -1, state.hasLoop ? state.model.loopEnd : -1);
    }
    return sorted(zones);
}

/** A batch of 24 generated notes: twelve keys two semitones apart from C2 (48), each recorded soft and
    loud, each a 0.25 s tone at its pitch with a sustain loop, mapped explicitly to its two keys and its
    half of the playable velocities (1 to 63, 64 to 127). */
class ExportRoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(sources);
        fs::create_directories(out);
        // Keys 48, 50, …, 70 give 12 keys × 2 velocities = 24 rows. Mapping each key to key..key+1
        // tiles 48..71 without overlap.
        for (int key = 48; key < 72; key += 2)
            for (const bool loud : {false, true})
            {
                const auto name = "Keys_" + std::to_string(key) + (loud ? "_V100" : "_V40");
                const auto path = sources / (name + ".wav");
                // Equal temperament from A = 440 Hz at key 69; for example, key 60 gives
                // 440·2^(−9/12) ≈ 261.6 Hz.
                const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
                test::writeSampleFile(path, {synth::sine(44100.0, hz, frames, loud ? 0.6 : 0.25)}, 44100.0, 24);

                auto item = test::loadedItem(path, loopStart, loopEnd);
                item.state.name = name;
                // Soft takes velocities 1..63 and loud takes 64..127, so the two zones of a key
                // never overlap.
                SampleMapping mapping{key, key, key + 1, loud ? 64 : 1, loud ? 127 : 63};
                mapping.hasRoot = mapping.hasRange = mapping.hasVelocity = mapping.loopOn = true;
                item.state.mapping = mapping;
                // Drops the decoded audio as the workspace does, so the job has to reload every
                // source.
                item.state.source.reset();
                rows.push_back({fileOf(path), item.state, item.sourceSha256});
                expected.emplace_back(key, key, key + 1, mapping.vl, mapping.vh, loopStart, loopEnd);
            }
        expected = sorted(expected);
    }

    /** Runs the destination export job as the workspace does and checks that it reported success. */
    void exportTo(ExportDestination destination, const fs::path& target)
    {
        std::atomic<bool> cancel{false};
        std::atomic<int32_t> done{0};
        std::vector<juce::String> statuses;
        const auto summary = runDestinationExport({fileOf(target), destination, {}, std::nullopt, rows}, {cancel, done},
                                                  [&](const juce::File&, const juce::String& status, RowMatch)
                                                  { statuses.push_back(status); });
        // A fatal assertion inside a helper only leaves the helper, so callers wrap exportTo in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_EQ(summary, "Exported all 24 samples: " + fileOf(target).getFullPathName());
        EXPECT_EQ(done, 24);
        EXPECT_EQ(statuses, std::vector<juce::String>(24, "Exported: " + fileOf(target).getFileName()));
    }

    test::TempFolder folder;
    fs::path sources = folder / "sources";
    fs::path out = folder / "out";
    std::vector<ExportJobRow> rows;
    std::vector<Zone> expected;
};

TEST_F(ExportRoundTripTest, TheSoundFontBankPlaysInFluidSynthAndImportsWithTheSameZones)
{
    const auto bank = out / "Keys.sf2";
    // Velocities 40 and 100 each fall in one half, so each render exercises one of the two layers.
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportDestination::soundFont2, bank));

    for (const int velocity : {40, 100})
    {
        SCOPED_TRACE(velocity);
        const auto rendering = test::renderWithFluidSynth(folder, bank, 60, 480, velocity);
        EXPECT_EQ(rendering.messages, "");
        ASSERT_GT(rendering.left.size(), 20000u);
        double energy = 0.0;
        // RMS over samples 2000..20000, 18000 in all, skips the note's onset.
        for (size_t i = 2000; i < 20000; ++i)
            energy += rendering.left[i] * rendering.left[i];
        EXPECT_GT(std::sqrt(energy / 18000.0), 0.002); // silence would be 0
    }

    const auto library = QuillLibrary::importSf2(bank, -1);
    ASSERT_EQ(library.performances.size(), 1u);
    EXPECT_EQ(zonesOf(library.performances[0].samples), expected);
}

TEST_F(ExportRoundTripTest, TheDecentSamplerPresetIsValidXmlAndImportsWithTheSameZones)
{
    const auto preset = out / "Keys.dspreset";
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportDestination::decentSampler, preset));

    // With --noout, xmllint prints nothing and exits 0 only for well-formed XML.
    const auto lint = test::runCommand("xmllint --noout " + test::shellQuoted(preset.string()));
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output, "");

    const auto library = QuillLibrary::importDecentSampler(preset);
    ASSERT_EQ(library.performances.size(), 1u);
    EXPECT_EQ(zonesOf(library.performances[0].samples), expected);
}

TEST_F(ExportRoundTripTest, TheNordProjectReadsBackWithTheSameMappings)
{
    const auto project = out / "Keys.nsmpproj";
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportDestination::nord, project));

    // The project keeps each loop as its start and length in frames.
    const auto text = fileOf(project).loadFileAsString();
    const auto occurrences = [&](const char* line)
    {
        int found = 0;
        // Each search resumes one character past the previous hit, so every occurrence is counted
        // once.
        for (auto at = text.indexOf(line); at >= 0; at = text.indexOf(at + 1, line))
            ++found;
        return found;
    };
    EXPECT_EQ(occurrences("m_loopEnabled = 1\n"), 24);
    EXPECT_EQ(occurrences("m_loopStart = 2205.000000\n"), 24);
    // The length is loopEnd − loopStart = 8820 − 2205 = 6615 frames.
    EXPECT_EQ(occurrences("m_loopLengthLong = 6615.000000\n"), 24);

    std::vector<Zone> zones;
    for (const auto& [media, mapping] : NordProject::readMappings(project))
    {
        // Media paths may be relative to the project's folder.
        EXPECT_TRUE(fs::is_regular_file(media.is_absolute() ? media : out / media)) << media;
        // readMappings yields no loop, so the expected loop bounds are filled in here; the loop
        // itself is checked through the text above.
        zones.emplace_back(mapping.root, mapping.low, mapping.high, mapping.vl, mapping.vh, loopStart, loopEnd);
    }
    EXPECT_EQ(sorted(zones), expected);
}

TEST_F(ExportRoundTripTest, TheYamahaLibraryExtractsThroughTheHelperWithTheSameZones)
{
    const auto library = out / "Keys.X7L";
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportDestination::yamaha, library));

    const auto back = QuillLibrary::importYamaha(library, false);
    ASSERT_EQ(back.performances.size(), 1u);
    EXPECT_EQ(zonesOf(back.performances[0].samples), expected);
}
} // namespace
} // namespace quillmere
