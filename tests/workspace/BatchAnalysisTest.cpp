/*
 * Tests batch analysis on WAV files written into a temporary folder. The first test runs one
 * analysis and then carryOver. The second checks silence bounds and each of their refusals. The
 * third runs several rows across parallel lanes. Tones padded with silence of known length let the
 * found starts and ends be checked against the pad, within ten milliseconds' worth of frames. Six
 * files are analysed on one lane and on four, and the models, peaks, loop candidates, crossfades
 * and statuses must match exactly, so results cannot depend on how rows are spread across lanes.
 */
#include "workspace/BatchAnalysis.h"
#include "workspace/RowLanes.h"

#include "engine/io/AudioFileService.h"
#include "support/FailureText.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillmere
{
namespace
{
// Synthesis and every frame expectation use this one rate, so a pad of 0.2 s is 8820 frames.
constexpr double rate = 44100.0;

/** A tone of the given length with silence of pad seconds before and after it. */
std::vector<float> paddedTone(double hz, double seconds, double pad, double amplitude = 0.5)
{
    // Frame counts truncate toward zero. With pad 0.25 and a 0.5 s tone that gives 11025 silent
    // frames, the tone from 11025 to 33075, and 11025 more.
    const auto padFrames = static_cast<int64_t>(pad * rate);
    auto tone = synth::sine(rate, hz, static_cast<int64_t>(seconds * rate), amplitude);
    std::vector<float> out(static_cast<size_t>(padFrames), 0.0f);
    out.insert(out.end(), tone.begin(), tone.end());
    // resize appends the trailing silence after the tone, so the layout is pad, tone, pad.
    out.resize(out.size() + static_cast<size_t>(padFrames), 0.0f);
    return out;
}

// Converts a std::filesystem path, as returned by the synth helpers, into the juce::File that
// BatchAnalysis takes.
juce::File jf(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

TEST(BatchAnalysisTest, ReanalysisKeepsTheUsersChoicesAndReplacesTheRest)
{
    test::TempFolder temp;
    const auto file = synth::writeWav(temp / "Cello_C3.wav", {paddedTone(130.81, 1.5, 0.2)});

    // Each field gets a distinctive value, so the expectations below can tell whether carryOver
    // kept it or the analysis result stands.
    EditorState previous;
    previous.normalize.gain = previous.normalize.previewGain = 1.7;
    previous.normalize.undoGain = 1.0;
    previous.normalize.targetDb = -3.0;
    SampleMapping mapping;
    mapping.root = 48;
    mapping.hasRoot = true;
    previous.mapping = mapping;
    previous.velocityOverride = true;
    previous.recorded = 77;
    previous.name = "Cello low";
    previous.envelope = {0.1, 0.2, 0.5, 0.3};
    previous.model = {5, 6, 7, 8};
    previous.bpm = 99.0;
    // An empty proposals object; the only check on it is that the analysed state ends up with a
    // different pointer.
    previous.proposals = std::make_shared<LoopAnalysisResult>();

    BatchOptions options;
    options.findBounds = true;
    options.findLoop = true;
    options.silence = SilenceSettings{-45.0, 80.0};
    // nullptr passes no cancel flag; the silence test below passes a set flag to show
    // cancellation.
    auto outcome = BatchAnalysis::analyse(jf(file), options, nullptr);
    ASSERT_NE(outcome.state.source, nullptr);
    // Checked before carryOver, so the peak comes from the file alone and matches the synthesised
    // amplitude of 0.5.
    EXPECT_NEAR(outcome.peak, 0.5, 1e-3);
    // carryOver writes into outcome.state in place, taking the listed user choices from previous.
    BatchAnalysis::carryOver(previous, outcome.state);

    const auto& state = outcome.state;
    // Kept from previous: normalize gain, undo gain and target, mapping, velocity override,
    // recorded value, name and envelope.
    EXPECT_EQ(state.normalize.gain, 1.7);
    EXPECT_EQ(state.normalize.undoGain, 1.0);
    EXPECT_EQ(state.normalize.targetDb, -3.0);
    EXPECT_EQ(state.mapping, mapping);
    EXPECT_TRUE(state.velocityOverride);
    EXPECT_EQ(state.recorded, 77);
    EXPECT_EQ(state.name, "Cello low");
    EXPECT_EQ(state.envelope, previous.envelope);
    // The analysis' own results: trimmed to the tone, fresh proposals, the file's tempo (none).
    EXPECT_TRUE(state.trim);
    EXPECT_NEAR(static_cast<double>(state.model.start), 0.2 * rate, 0.01 * rate);
    EXPECT_NE(state.proposals, previous.proposals);
    EXPECT_EQ(state.bpm, 0.0);
}

TEST(BatchAnalysisTest, SilenceBoundsRefuseARowWhoseFileChangedOrNeverLoaded)
{
    test::TempFolder temp;
    const auto file = synth::writeWav(temp / "tone.wav", {paddedTone(440.0, 0.5, 0.25)});
    // Fingerprint of the file as first written; rewriting it below makes this value stale.
    const auto sha = AudioFileService::fingerprint(file);
    const SilenceSettings balanced{-45.0, 80.0};

    const auto bounds = BatchAnalysis::silenceBounds(jf(file), sha, balanced, nullptr);
    ASSERT_TRUE(bounds.found);
    EXPECT_NEAR(static_cast<double>(bounds.start), 0.25 * rate, 0.01 * rate);
    EXPECT_NEAR(static_cast<double>(bounds.end), 0.75 * rate, 0.01 * rate);

    // An empty fingerprint is refused with the load-failure message and not analysed.
    EXPECT_EQ(test::failureOf([&] { BatchAnalysis::silenceBounds(jf(file), "", balanced, nullptr); }),
              "This sample could not be loaded. Analyze it to retry.");
    std::filesystem::remove(file);
    // Same path, but 0.1 s pads change the content, so sha no longer matches.
    synth::writeWav(file, {paddedTone(440.0, 0.5, 0.1)});
    EXPECT_EQ(test::failureOf([&] { BatchAnalysis::silenceBounds(jf(file), sha, balanced, nullptr); }),
              "Source changed; analyze again.");

    // A fresh fingerprint rules out the stale-source message, so the preset flag alone causes this
    // failure.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(
        test::failureOf(
            [&] { BatchAnalysis::silenceBounds(jf(file), AudioFileService::fingerprint(file), balanced, &cancelled); }),
        "Cancelled");
}

TEST(BatchAnalysisTest, SeveralRowsAtOnceGiveWhatOneAtATimeGives)
{
    test::TempFolder temp;
    std::vector<juce::File> files;
    // Six files with pitches from 110 to 660 Hz, pads from 0 to 0.5 s and first-tone amplitudes
    // from 0.2 to 0.7; each also carries a second tone 1 % higher at amplitude 0.3.
    for (int i = 0; i < 6; ++i)
        files.push_back(jf(synth::writeWav(temp / ("note" + std::to_string(i) + ".wav"),
                                           {paddedTone(110.0 * (i + 1), 1.0, 0.1 * i, 0.2 + 0.1 * i),
                                            paddedTone(110.0 * (i + 1) * 1.01, 1.0, 0.1 * i, 0.3)})));
    BatchOptions options;
    options.findBounds = true;
    options.findLoop = true;

    // Each run has its own outcomes and cancel flag, so the two runs share only the files and
    // options.
    const auto run = [&](unsigned lanes)
    {
        std::vector<BatchAnalysis::Outcome> outcomes(files.size());
        const std::atomic<bool> cancel{false};
        // Every row costs 1 against the budget, and each worker writes only its own index of
        // outcomes, so no two lanes touch the same element.
        RowLanes::run(
            files.size(), lanes, RowLanes::decodedBudgetBytes, [](size_t) { return 1; }, cancel,
            [&](size_t i) { outcomes[i] = BatchAnalysis::analyse(files[i], options, &cancel); });
        return outcomes;
    };
    const auto alone = run(1);
    const auto together = run(4);
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i].getFileName().toStdString());
        const auto& a = alone[i].state;
        const auto& b = together[i].state;
        EXPECT_EQ(a.model, b.model);
        EXPECT_EQ(alone[i].peak, together[i].peak);
        ASSERT_NE(a.proposals, nullptr);
        ASSERT_NE(b.proposals, nullptr);
        // ASSERT stops the comparison when counts differ, so the loop never indexes b's candidates
        // out of range.
        ASSERT_EQ(a.proposals->candidates.size(), b.proposals->candidates.size());
        for (size_t k = 0; k < a.proposals->candidates.size(); ++k)
        {
            EXPECT_EQ(a.proposals->candidates[k].loopStart, b.proposals->candidates[k].loopStart);
            EXPECT_EQ(a.proposals->candidates[k].loopEnd, b.proposals->candidates[k].loopEnd);
            // Scores are compared exactly, with no tolerance, so both runs must compute them bit
            // for bit.
            EXPECT_EQ(a.proposals->candidates[k].score, b.proposals->candidates[k].score);
        }
        EXPECT_EQ(a.candidateCrossfade, b.candidateCrossfade);
        EXPECT_EQ(a.status, b.status);
    }
}

} // namespace
} // namespace quillmere
