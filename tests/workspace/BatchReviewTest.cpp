/*
 * Tests the review helpers for one batch row: which edits to an editor state count as a change
 * worth exporting, reloading a row's audio while refusing a file whose fingerprint moved, and the
 * note zone a row plays at. The change check compares a stored state with a reviewed copy, so each
 * case copies the stored state, applies one edit and asks whether the pair differs.
 */
#include "workspace/BatchReview.h"

#include "engine/io/AudioFileService.h"
#include "support/FailureText.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere
{
namespace
{
TEST(BatchReviewTest, OnlyWhatAnExportWritesCountsAsAChange)
{
    // The stored state has a loop, a linear fade of 50 with method 1, a zero-length proposal fade
    // with method 0, and a proposal list, so each edit below moves exactly one field away from it.
    EditorState stored;
    stored.model = {10, 100, 900, 1000};
    stored.hasLoop = true;
    stored.crossfade = {50, CrossfadeCurve::linear, 1};
    stored.candidateCrossfade = {0, CrossfadeCurve::linear, 0};
    stored.proposals = std::make_shared<LoopAnalysisResult>();
    stored.name = "Piano C3";

    struct Case
    {
        const char* what;
        std::function<void(EditorState&)> edit;
        bool changed;
    };
    // Bounds, fade length, curve and method, the proposal choice, the proposal list, trim, the
    // loop flag, tempo, name and gain all count. Preview gain, zoom, revision and status do not,
    // and neither does the proposal fade's method here, where no proposal is active and that fade
    // has length 0.
    const Case cases[] = {
        {"nothing", [](EditorState&) {}, false},
        {"Start", [](EditorState& s) { s.model.start = 11; }, true},
        {"Loop End", [](EditorState& s) { s.model.loopEnd = 901; }, true},
        {"fade length", [](EditorState& s) { s.crossfade.fade = 51; }, true},
        {"fade curve", [](EditorState& s) { s.crossfade.curve = CrossfadeCurve::equalPower; }, true},
        {"fade method", [](EditorState& s) { s.crossfade.method = 0; }, true},
        {"method of no fade", [](EditorState& s) { s.candidateCrossfade.method = 1; }, false},
        {"proposal made active", [](EditorState& s) { s.candidateActive = true; }, true},
        {"selected proposal", [](EditorState& s) { s.selected = 1; }, true},
        {"other proposals", [](EditorState& s) { s.proposals = std::make_shared<LoopAnalysisResult>(); }, true},
        {"trim", [](EditorState& s) { s.trim = true; }, true},
        {"loop flag", [](EditorState& s) { s.hasLoop = false; }, true},
        {"tempo", [](EditorState& s) { s.bpm = 120.0; }, true},
        {"export name", [](EditorState& s) { s.name = "Piano C4"; }, true},
        {"gain", [](EditorState& s) { s.normalize.gain = 2.0; }, true},
        {"preview gain only", [](EditorState& s) { s.normalize.previewGain = 2.0; }, false},
        {"zoom and revision", [](EditorState& s) { s.zoom = 4.0, s.revision = 9; }, false},
        {"status", [](EditorState& s) { s.status = "Playing"; }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so edits never pile up across cases.
        auto reviewed = stored;
        c.edit(reviewed);
        EXPECT_EQ(BatchReview::changed(stored, reviewed), c.changed);
    }

    // While a proposal is active its crossfade is the one in force, and the loop's own does not count.
    stored.candidateActive = true;
    auto reviewed = stored;
    reviewed.crossfade.fade = 0;
    EXPECT_FALSE(BatchReview::changed(stored, reviewed));
    reviewed.candidateCrossfade.fade = 20;
    EXPECT_TRUE(BatchReview::changed(stored, reviewed));
}

TEST(BatchReviewTest, LoadingARowRefusesAFileThatChangedSinceItWasAdded)
{
    test::TempFolder temp;
    // 4410 frames at 44100 Hz make a 0.1 s tone. Its fingerprint is taken now, standing for the
    // moment the row was added.
    const auto file = synth::writeWav(temp / "tone.wav", {synth::sine(44100.0, 440.0, 4410)});
    const juce::File row(file.string());
    EditorState stored;
    stored.model = {0, 100, 4000, 4410};
    stored.name = "kept";

    // A matching fingerprint yields a state with the decoded source attached, carrying over the
    // stored bounds and name.
    const auto state = BatchReview::loaded(row, AudioFileService::fingerprint(file), stored);
    ASSERT_NE(state.source, nullptr);
    EXPECT_EQ(state.source->frameCount(), 4410);
    EXPECT_EQ(state.model, stored.model);
    EXPECT_EQ(state.name, "kept");

    // Rewriting the file with 2000 frames changes its fingerprint, so loading against the earlier
    // one fails with the re-analysis message. Once the file is gone the load still fails, with a
    // non-empty message of its own.
    const auto before = AudioFileService::fingerprint(file);
    std::filesystem::remove(file);
    synth::writeWav(file, {synth::sine(44100.0, 440.0, 2000)});
    EXPECT_EQ(test::failureOf([&] { BatchReview::loaded(row, before, stored); }), "Source changed; analyze again.");
    std::filesystem::remove(file);
    EXPECT_FALSE(test::failureOf([&] { BatchReview::loaded(row, before, stored); }).empty());
}

TEST(BatchReviewTest, AMappedNotePlaysAtItsRootAndLoopsOnlyWhenItsZoneDoes)
{
    EditorState state;
    // A state with no mapping plays at root 60 with its loop off; a mapping supplies both the root
    // and the loop flag.
    EXPECT_EQ(BatchReview::noteZone(state).root, 60);
    EXPECT_FALSE(BatchReview::noteZone(state).loopOn);

    SampleMapping mapping;
    mapping.root = 43;
    mapping.loopOn = true;
    state.mapping = mapping;
    EXPECT_EQ(BatchReview::noteZone(state).root, 43);
    EXPECT_TRUE(BatchReview::noteZone(state).loopOn);

    state.hasLoop = state.candidateActive = true;
    // withoutLoop clears both the loop flag and the active proposal, so neither source of a loop
    // is left.
    BatchReview::withoutLoop(state);
    EXPECT_FALSE(state.hasLoop || state.candidateActive);
}
} // namespace
} // namespace quillmere
