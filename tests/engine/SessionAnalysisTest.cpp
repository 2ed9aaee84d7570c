/*
 * Drives a Session through the analysis jobs an editor offers, on WAV files written into a
 * temporary folder. These are a loop search with candidate preview and browsing, detection of
 * sample start and end with Undo Trim, and crossfade suggestions. Each job runs in the background:
 * a test starts it, may check view() while it runs, then waits with waitForAnalysis, which returns
 * the settled EditorState. FakeDevice pulls audio blocks from the session so the play position can
 * be checked. Each test gets a new folder and a session prepared at 44.1 kHz.
 */
#include "engine/session/Session.h"

#include "SessionDriver.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::FakeDevice;
using test::openAndWait;
using test::waitFor;
using test::waitForAnalysis;

/** A mono 16-bit WAV: silence, a 441 Hz tone from frame first to frame last, silence; a smpl loop
    when given, which keeps the loader from detecting the bounds itself. */
fs::path writeShot(const fs::path& file, int frames, int first, int last,
                   std::optional<std::pair<int64_t, int64_t>> loop)
{
    std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
    // Period of 100 frames, 441 Hz at 44.1 kHz; the tone covers frames first up to last, so first
    // equal to last writes only silence.
    for (int i = first; i < last; ++i)
        samples[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 100.0));
    return synth::writeWav(file, {samples}, 44100.0, 16, loop);
}

/** The status a job shows while it runs; a quick job may be over before the test looks. */
void expectWhileRunning(const EditorState& state, const std::string& status)
{
    // Checked only while the job still runs; once it is over the status holds the result.
    if (state.analyzing)
    {
        EXPECT_EQ(state.status, status);
    }
}

class SessionAnalysisTest : public ::testing::Test
{
protected:
    void SetUp() override { session.prepare(44100.0); }

    test::TempFolder folder;
    Session session;
};

TEST_F(SessionAnalysisTest, ALoopSearchPreviewsTheFirstCandidateAndBrowsingWraps)
{
    openAndWait(session, test::writeToneWav(folder / "Tone.wav", 88200));
    // Bypass is on before the search so the test can see the preview turn it off.
    session.bypass.store(true);
    session.analyze();
    auto state = session.view();
    expectWhileRunning(state, "Analyzing sustain material...");
    state = waitForAnalysis(session);
    ASSERT_TRUE(state.proposals);
    const auto& candidates = state.proposals->candidates;
    // At least two candidates are needed to see the selection wrap.
    ASSERT_GE(candidates.size(), 2u) << state.status;
    EXPECT_EQ(state.status, "Preview ready - Play or click a candidate to listen, Apply Loop to keep");
    EXPECT_TRUE(state.candidateActive);
    EXPECT_EQ(state.selected, 0);
    // The previewed candidate's fade, curve and method become the candidate crossfade.
    EXPECT_EQ(state.candidateCrossfade,
              (CrossfadeSettings{candidates[0].fade, candidates[0].curve, candidates[0].method}));
    EXPECT_FALSE(session.bypass.load());

    // Back from the first wraps to the last, which plays.
    FakeDevice device(session);
    const auto last = candidates.size();
    // Selection moves by a step and wraps: -1 from candidate 0 lands on the last, and the status
    // numbers candidates from 1.
    session.selectCandidate(-1);
    state = session.view();
    EXPECT_EQ(state.selected, static_cast<int32_t>(last - 1));
    EXPECT_EQ(state.status, "Playing candidate " + std::to_string(last) + " - Apply Loop to keep");
    ASSERT_TRUE(device.until([&] { return session.loopPlaying.load(); }));
    // Ten blocks of playback all stay inside the last candidate's loop, start included and end
    // excluded.
    for (int i = 0; i < 10; ++i)
    {
        device.block();
        EXPECT_GE(session.playPosition.load(), static_cast<double>(candidates[last - 1].loopStart));
        EXPECT_LT(session.playPosition.load(), static_cast<double>(candidates[last - 1].loopEnd));
    }
    // +1 from the last wraps back to candidate 0.
    session.selectCandidate(1);
    EXPECT_EQ(session.view().selected, 0);
    EXPECT_EQ(session.view().status, "Playing candidate 1 - Apply Loop to keep");

    // A crossfade changed for the active candidate survives re-selecting it.
    session.crossfade({0, CrossfadeCurve::equalPower, 0});
    const auto changed = session.view().candidateCrossfade;
    // A step of the candidate count from 0 comes full circle to 0, selecting the same candidate
    // again.
    session.selectCandidate(static_cast<int>(last));
    EXPECT_EQ(session.view().candidateCrossfade, changed);

    const auto before = session.view();
    // Applying takes candidate 0's loop points and the changed crossfade, keeps start and end, and
    // adds one revision; it ends the preview but keeps the proposals.
    session.applyCandidate();
    state = session.view();
    EXPECT_EQ(state.status, "Loop applied - unsaved loop edits");
    EXPECT_EQ(state.model.loopStart, candidates[0].loopStart);
    EXPECT_EQ(state.model.loopEnd, candidates[0].loopEnd);
    EXPECT_EQ(state.model.start, before.model.start);
    EXPECT_EQ(state.model.end, before.model.end);
    EXPECT_EQ(state.crossfade, changed);
    EXPECT_TRUE(state.hasLoop);
    EXPECT_TRUE(state.edited);
    EXPECT_FALSE(state.candidateActive);
    EXPECT_TRUE(state.proposals);
    EXPECT_EQ(state.revision, before.revision + 1);

    // One undoEdit brings back the model from before the apply.
    session.undoEdit();
    EXPECT_EQ(session.view().model, before.model);
}

TEST_F(SessionAnalysisTest, ASearchThatFindsNothingShowsTheAnalysersMessage)
{
    // A silent file whose smpl loop keeps the loader from detecting bounds gives no candidates;
    // the status repeats the analyser's message.
    openAndWait(session, writeShot(folder / "Silence.wav", 44100, 0, 0, std::pair{1000, 40000}));
    session.analyze();
    const auto state = waitForAnalysis(session);
    ASSERT_TRUE(state.proposals);
    EXPECT_TRUE(state.proposals->candidates.empty());
    EXPECT_FALSE(state.status.empty());
    EXPECT_EQ(state.status, state.proposals->message);
    EXPECT_FALSE(state.candidateActive);

    // Rhythm mode says so while it searches.
    AnalysisSettings rhythm;
    // Mode 1 is the rhythm search, and the settings take effect before analyze starts it.
    rhythm.mode = 1;
    session.analysisSettings(rhythm);
    session.analyze();
    const auto searching = session.view();
    expectWhileRunning(searching, "Analyzing rhythm at supplied BPM...");
    // Waited for so the test ends with no job running.
    waitForAnalysis(session);
}

TEST_F(SessionAnalysisTest, DetectedBoundsTrimAndUndoTrimRestoresTheRangeBeforeTheFirstDetection)
{
    const LoopModel whole{0, 5000, 15000, 20000};
    // The tone runs from frame 2000 to 18000 in a 20,000-frame file whose smpl loop is 5000 to
    // 15000.
    openAndWait(session, writeShot(folder / "Shot.wav", 20000, 2000, 18000, std::pair{5000, 15000}));
    // Zoom 4 at position 0.5, so the test can see detection reset the view and Undo Trim restore
    // it.
    session.viewport(4.0, 0.5);
    ASSERT_EQ(session.view().model, whole);

    session.findSampleBounds();
    auto state = session.view();
    expectWhileRunning(state, "Finding sample Start/End...");
    state = waitForAnalysis(session);
    EXPECT_EQ(state.status, "Audio trimmed - Undo Trim restores the previous range; original file unchanged");
    const auto trimmed = state.model;
    // A 500-frame margin around the tone edges; the loop start must not move.
    EXPECT_GT(trimmed.start, 1500);
    EXPECT_LT(trimmed.end, 18500);
    EXPECT_EQ(trimmed.loopStart, 5000);
    EXPECT_TRUE(state.trim);
    EXPECT_TRUE(state.edited);
    // Detection resets the zoom to 1.
    EXPECT_EQ(state.zoom, 1.0);
    ASSERT_TRUE(state.trimUndo);
    EXPECT_EQ(state.trimUndo->before, whole);
    EXPECT_EQ(state.trimUndo->after, trimmed);

    // The same bounds again keep the first record.
    session.findSampleBounds();
    state = waitForAnalysis(session);
    ASSERT_TRUE(state.trimUndo);
    EXPECT_EQ(state.trimUndo->before, whole);

    // A crossfade changed after the detection is kept by Undo Trim.
    session.crossfade({800, CrossfadeCurve::equalPower, 1});
    session.undoTrim();
    state = session.view();
    EXPECT_EQ(state.status, "Trim undone - previous sample range restored");
    EXPECT_EQ(state.model, whole);
    EXPECT_EQ(state.crossfade, (CrossfadeSettings{800, CrossfadeCurve::equalPower, 1}));
    EXPECT_FALSE(state.trim);
    EXPECT_EQ(state.zoom, 4.0);
    EXPECT_EQ(state.position, 0.5);
    EXPECT_FALSE(state.trimUndo);

    const auto revision = state.revision;
    session.undoTrim(); // nothing left to undo
    EXPECT_EQ(session.view().revision, revision);
}

TEST_F(SessionAnalysisTest, SilenceLeavesTheMarkersAlone)
{
    openAndWait(session, writeShot(folder / "Silence.wav", 20000, 0, 0, std::pair{5000, 15000}));
    // Gate -50 dB and shortest silence 100 ms; with nothing sounding, the range and loop stay as
    // loaded.
    session.findSampleBounds(SilenceSettings{-50.0, 100.0});
    const auto state = waitForAnalysis(session);
    EXPECT_EQ(state.status, "No audible sample found - markers unchanged");
    EXPECT_EQ(state.model, (LoopModel{0, 5000, 15000, 20000}));
    EXPECT_FALSE(state.trim);
}

TEST_F(SessionAnalysisTest, CrossfadeSuggestions)
{
    // A loop of whole periods joins cleanly.
    openAndWait(session, test::writeToneWav(folder / "Clean.wav", 20000, std::pair{5000, 15000}));
    // The clean loop leaves the fade at 0 and says so.
    session.suggestCrossfade();
    auto state = session.view();
    expectWhileRunning(state, "Choosing crossfade for current loop...");
    state = waitForAnalysis(session);
    EXPECT_EQ(state.status, "Crossfade off: no discontinuity detected at these loop points");
    EXPECT_EQ(state.crossfade.fade, 0);

    // A quarter period too long: the seam jumps, and the suggestion becomes the loop's crossfade.
    openAndWait(session, test::writeToneWav(folder / "Jump.wav", 44100, std::pair{5000, 30025}));
    session.bypass.store(true);
    session.suggestCrossfade();
    state = waitForAnalysis(session);
    ASSERT_GT(state.crossfade.fade, 0) << state.status;
    char expected[96];
    // The expected opening gives the fade in ms, frames * 1000 / 44100 to two decimals, so 441
    // frames give 10.00, followed by the curve's display name.
    std::snprintf(expected, sizeof expected, "Calculated %.2f ms %s (", state.crossfade.fade * 1000.0 / 44100.0,
                  state.crossfade.curve == CrossfadeCurve::linear ? "Linear" : "Equal Power");
    // rfind at 0 checks that the status starts with this text; the count of variants in between is
    // not fixed.
    EXPECT_EQ(state.status.rfind(expected, 0), 0u) << state.status;
    const std::string ending = " variants compared) - compare with Bypass (A/B)";
    EXPECT_EQ(state.status.substr(state.status.size() - ending.size()), ending);
    EXPECT_TRUE(state.edited);
    // Like the preview, the suggestion turns Bypass off.
    EXPECT_FALSE(session.bypass.load());

    // A crossfade the user sets while the choice runs wins over the suggestion.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        session.suggestCrossfade();
        const CrossfadeSettings mine{123 + attempt, CrossfadeCurve::linear, 0};
        session.crossfade(mine);
        state = waitForAnalysis(session);
        // Whatever the timing, the user's setting is what remains.
        EXPECT_EQ(state.crossfade, mine);
        if (state.status == "Crossfade suggestion discarded; current edits kept")
            break;
    }
    EXPECT_EQ(state.status, "Crossfade suggestion discarded; current edits kept");
}

// Rhythm settings with a BPM end a manual candidate and cancel the analysis, clear the crossfade
// and the proposals, and keep the BPM; a crossfade suggestion requested afterwards does not start.
TEST_F(SessionAnalysisTest, RhythmSettingsSilenceTheCrossfadeAndTheSuggestion)
{
    openAndWait(session, test::writeToneWav(folder / "Loop.wav", 20000, std::pair{5000, 15000}));
    session.crossfade({400, CrossfadeCurve::linear, 1});
    // A manual loop preview makes a candidate active, which the settings change must end.
    session.previewManualLoop(6000, 9000);
    AnalysisSettings rhythm;
    rhythm.mode = 1;
    rhythm.bpm = 97.0;
    session.analysisSettings(rhythm);
    auto state = session.view();
    EXPECT_EQ(state.status, "Analysis cancelled");
    EXPECT_EQ(state.crossfade.fade, 0);
    EXPECT_FALSE(state.proposals);
    EXPECT_FALSE(state.candidateActive);
    EXPECT_EQ(state.analysis.bpm, 97.0);

    session.suggestCrossfade();
    // Same revision and no running job: the request was ignored.
    EXPECT_EQ(session.view().revision, state.revision);
    EXPECT_FALSE(session.view().analyzing);
}

// The manual preview is taken while the crossfade is 300 equal power, so that becomes the
// candidate crossfade; the later edit to 100 linear leaves it unchanged, and it still holds after
// applySuggestedCrossfade.
TEST_F(SessionAnalysisTest, TheSelectedProposalsCrossfadeCanBeApplied)
{
    openAndWait(session, test::writeToneWav(folder / "Loop.wav", 20000, std::pair{5000, 15000}));
    session.crossfade({300, CrossfadeCurve::equalPower, 1});
    session.previewManualLoop(6000, 9000);
    session.crossfade({100, CrossfadeCurve::linear, 1});
    session.applySuggestedCrossfade();
    EXPECT_EQ(session.view().candidateCrossfade, (CrossfadeSettings{300, CrossfadeCurve::equalPower, 1}));
}
} // namespace
} // namespace quillmere
