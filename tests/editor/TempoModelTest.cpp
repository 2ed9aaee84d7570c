/*
 * Tests TempoModel, the state behind a Tempo window working on a Session. On construction it
 * starts a detection over Start..End of a snapshot of the session, unless an analysis is running.
 * tick collects the result and checks whether the snapshot still matches the session; once it does
 * not, every control is disabled for good. Detect mode offers rounded suggestions, and length mode
 * computes the tempo from a beat count over the loop or over Start..End. The BPM text gates
 * halving, doubling, preview and Use BPM, and useBpm writes the shown value into the session and
 * closes the model.
 */
#include "editor/TempoModel.h"

#include "engine/SessionDriver.h"
#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quillmere
{
namespace
{
// 8 seconds at 44.1 kHz is 352,800 frames, and 2 seconds is 88,200.
constexpr double rate = 44100.0;
constexpr int64_t frames = 8 * 44100; // 8 s of a 120 BPM pattern
constexpr int64_t twoSeconds = 2 * 44100;

/** A Session holding a generated 8 s drum pattern (no file on disk) with a 2 s loop at the start. */
struct Loaded
{
    Session session;

    // By the cases below the LoopModel fields are Start, loop start, loop end and End. The default
    // puts Start at 0, the loop over the first 2 s and End at 8 s.
    explicit Loaded(bool hasLoop = true, LoopModel model = {0, 0, twoSeconds, frames})
    {
        auto file = std::make_shared<AudioFileModel>();
        file->path = "/samples/Groove.wav";
        file->asset = std::make_shared<harrowgleam::AudioAsset>(
            synth::makeAsset(rate, {synth::drumPattern(rate, 120.0, 8.0, 7)}));
        EditorState state;
        state.source = file;
        state.name = "Groove";
        state.model = model;
        state.hasLoop = hasLoop;
        // restore puts the prepared state into the session, where the model takes its snapshot.
        session.restore(state);
    }
};

/** A detector that answers at once with the given candidates and remembers the range it was given. */
struct Answering
{
    std::vector<TempoCandidate> candidates;
    // range and calls are shared_ptrs, so the copy of this object captured by the detector writes
    // where the test reads.
    std::shared_ptr<std::pair<int64_t, int64_t>> range = std::make_shared<std::pair<int64_t, int64_t>>(-1, -1);
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    TempoDetection::Detector detector() const
    {
        return [answer = *this](const harrowgleam::AudioAsset&, int64_t start, int64_t end, const std::atomic<bool>&)
        {
            *answer.range = {start, end};
            // Counted atomically, since the detector runs on the detection's thread.
            ++*answer.calls;
            return TempoDetectionResult{answer.candidates, "Found 2 tempo candidates.", false};
        };
    }
};

/** A detector that works until cancelled and then pretends to have found 100 BPM. */
TempoDetectionResult untilCancelled(const harrowgleam::AudioAsset&, int64_t, int64_t, const std::atomic<bool>& cancel)
{
    while (! cancel.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stands for a detector that still reports a tempo after being cancelled; the model must drop
    // it.
    return {{{100.0, 0.0}}, "", false};
}

/** Ticks the model as its window's timer would until the detection's result is in. */
void settle(TempoModel& model)
{
    // Fails the test if detection is still running after 10 seconds of ticks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (model.detecting() && std::chrono::steady_clock::now() < deadline)
    {
        model.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(model.detecting());
}

void expectAllDisabled(const TempoModel::Controls& c)
{
    EXPECT_FALSE(c.bpmEditable || c.suggestions || c.detectAgain || c.range || c.beats || c.half || c.twice ||
                 c.preview || c.use || c.stop);
}

// Two candidates, 120.4 and 60.2, whose suggestions show as 120 and 60.
const Answering found{{{120.4, 0.1}, {60.2, 0.6}}};

TEST(TempoModelTest, DetectedTempoShowsRoundedAndHalvesOrDoublesItsExactValue)
{
    // Start at 4,410 and End 100 frames before the end, so the range handed to the detector
    // differs from the whole file.
    Loaded loaded(true, {4410, 4410, twoSeconds, frames - 100});
    TempoModel model(loaded.session, found.detector());
    EXPECT_TRUE(model.detecting());
    EXPECT_EQ(model.controls().info, "Listening for a steady pulse in the trim range...");
    EXPECT_FALSE(model.controls().bpmEditable);
    settle(model);

    EXPECT_EQ(*found.range, std::pair(int64_t{4410}, frames - 100)); // Start..End of the snapshot
    EXPECT_EQ(model.suggestions(), (std::vector<juce::String>{"120 BPM", "60 BPM"}));
    EXPECT_EQ(model.selectedSuggestion(), 0);
    EXPECT_EQ(model.bpmText(), "120");
    EXPECT_EQ(model.proposal(), 120.0);
    EXPECT_EQ(model.controls().info, "Found 2 tempo candidates.");
    // (352,700 - 4,410) / 44,100 = 7.8977 s, shown with three decimals.
    EXPECT_EQ(model.controls().trim, "Trim range: 7.898 s");
    EXPECT_EQ(model.controls().current, "Current BPM: unset. Changes only when you choose Use BPM.");
    EXPECT_TRUE(model.controls().suggestions && model.controls().preview && model.controls().use);

    model.changeOctave(2.0); // 240.8 kept, 241 shown
    EXPECT_EQ(model.bpmText(), "241");
    model.changeOctave(0.5);
    // Halving the kept 240.8 gives back 120.4, so the text returns to 120 rather than 120.5.
    EXPECT_EQ(model.bpmText(), "120");
    model.chooseSuggestion(1);
    EXPECT_EQ(model.bpmText(), "60");
    // A suggestion index past the end changes nothing.
    model.chooseSuggestion(2); // no such suggestion
    EXPECT_EQ(model.bpmText(), "60");
}

TEST(TempoModelTest, UseBpmStoresTheShownTempoAndCloses)
{
    Loaded loaded;
    TempoModel model(loaded.session, found.detector());
    settle(model);
    ASSERT_TRUE(model.useBpm());
    const auto state = loaded.session.view();
    EXPECT_EQ(state.bpm, 120.0); // as shown, not the detected 120.4
    EXPECT_EQ(state.analysis.bpm, 120.0);
    EXPECT_TRUE(state.edited);
    // After Use BPM the model is closed: every control is off, and close or useBpm a second time
    // does nothing.
    EXPECT_TRUE(model.closed());
    expectAllDisabled(model.controls());
    EXPECT_FALSE(model.close()); // once only
    EXPECT_FALSE(model.useBpm());
}

TEST(TempoModelTest, TheBpmFieldGatesHalfDoublePreviewAndUse)
{
    Loaded loaded;
    TempoModel model(loaded.session, found.detector());
    settle(model);
    struct Case
    {
        const char* text;
        double proposal;
        bool half;
        bool twice;
        bool previewAndUse;
    };
    // Valid tempos run from 1 to 999. 999 cannot be doubled and 1.5 cannot be halved, but 2 can,
    // since 1 is still in range; text that does not parse or falls outside the range gives a
    // proposal of 0 and disables everything.
    const Case cases[] = {
        {"120", 120.0, true, true, true}, {"999", 999.0, true, false, true},  {"499.5", 499.5, true, true, true},
        {"1.5", 1.5, false, true, true},  {"2", 2.0, true, true, true},       {"12.5.1", 0.0, false, false, false},
        {".", 0.0, false, false, false},  {"1000", 0.0, false, false, false}, {"0.5", 0.0, false, false, false},
        {"", 0.0, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        model.bpmEdited(c.text);
        EXPECT_EQ(model.bpmText(), c.text); // the user's typing stays as typed
        EXPECT_EQ(model.proposal(), c.proposal);
        EXPECT_EQ(model.controls().half, c.half);
        EXPECT_EQ(model.controls().twice, c.twice);
        EXPECT_EQ(model.controls().preview, c.previewAndUse);
        EXPECT_EQ(model.controls().use, c.previewAndUse);
    }
    // Formatting drops trailing zeros, and a tempo below 1 gives empty text.
    EXPECT_EQ(TempoModel::formatBpm(120.5), "120.5");
    EXPECT_EQ(TempoModel::formatBpm(99.125), "99.125");
    EXPECT_EQ(TempoModel::formatBpm(0.5), "");
}

TEST(TempoModelTest, LengthModeComputesTheTempoOfTheChosenRange)
{
    Loaded loaded; // loop 0..2 s inside Start..End (0..8 s)
    TempoModel model(loaded.session, found.detector());
    settle(model);
    ASSERT_TRUE(model.loopRangeAvailable());
    EXPECT_TRUE(model.loopRangeChosen());

    model.setLengthMode(true);
    EXPECT_TRUE(model.usingLoopRange());
    // 4 beats / 2 s x 60 = 120.
    EXPECT_EQ(model.bpmText(), "120"); // 4 beats over 2 s
    EXPECT_EQ(model.controls().info, "4.000 quarter-note beats / 2.000 s x 60, rounded to 120 BPM.\nExample: one bar "
                                     "of 4/4 = 4 quarter-note beats.");
    EXPECT_TRUE(model.controls().bpmEditable); // typed into only in detect mode: the window makes it read-only

    model.chooseLoopRange(false); // Start..End: 8 s
    // Still 4 beats, now over 8 s: 4 / 8 x 60 = 30; then 8 beats give 60.
    EXPECT_EQ(model.bpmText(), "30");
    model.beatsEdited("8");
    EXPECT_EQ(model.bpmText(), "60");
    model.changeOctave(0.5); // halves the beats, not the tempo
    EXPECT_EQ(model.beatsText(), "4.000000");
    EXPECT_EQ(model.bpmText(), "30");
    // 0.01 / 8 x 60 = 0.075, below 1, so there is no tempo and preview is off.
    model.beatsEdited("0.01"); // 0.075 BPM: no tempo
    EXPECT_EQ(model.bpmText(), "");
    EXPECT_FALSE(model.controls().preview);
    EXPECT_EQ(model.controls().info, "Enter a positive beat count that gives a tempo from 1 to 999 BPM.\nExample: one "
                                     "bar of 4/4 = 4 quarter-note beats.");

    // Back in detect mode the detected proposal returns.
    model.setLengthMode(false);
    EXPECT_EQ(model.bpmText(), "120");
}

TEST(TempoModelTest, LoopRangeIsOfferedOnlyForALoopInsideStartToEnd)
{
    struct Case
    {
        const char* what;
        bool hasLoop;
        LoopModel model;
        bool offered;
    };
    // A loop that ends exactly at End is still offered; a loop whose start equals its end is not.
    const Case cases[] = {
        {"loop inside", true, {0, 1000, twoSeconds, frames}, true},
        {"loop ending at End", true, {0, 1000, frames, frames}, true},
        {"no loop", false, {0, 1000, twoSeconds, frames}, false},
        {"empty loop", true, {0, 1000, 1000, frames}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Loaded loaded(c.hasLoop, c.model);
        TempoModel model(loaded.session, found.detector());
        EXPECT_EQ(model.loopRangeAvailable(), c.offered);
        // When the loop is not offered, length mode works over Start..End instead.
        model.setLengthMode(true);
        EXPECT_EQ(model.usingLoopRange(), c.offered);
    }
}

TEST(TempoModelTest, SwitchingToLengthModeAbandonsTheDetection)
{
    Loaded loaded;
    TempoModel model(loaded.session, untilCancelled);
    // Detect again while a detection runs cancels it instead of starting another.
    model.detectAgain(); // while detecting: cancels
    EXPECT_EQ(model.controls().info, "Cancelling tempo detection...");
    settle(model);
    EXPECT_EQ(model.controls().info, "Detection cancelled. Use Detect again to retry.");

    model.detectAgain();
    ASSERT_TRUE(model.detecting());
    // Switching to length mode cancels the running detection, and the 100 BPM it reports
    // afterwards is dropped.
    model.setLengthMode(true);
    settle(model);
    model.setLengthMode(false);
    EXPECT_EQ(model.controls().info, "Detection cancelled. Use Detect again to retry.");
    EXPECT_TRUE(model.suggestions().empty()); // the 100 BPM it still reported is dropped
    EXPECT_EQ(model.bpmText(), "");
}

TEST(TempoModelTest, AStaleSnapshotEndsAllWorkForGood)
{
    Loaded loaded;
    // The fake device runs the session's audio blocks; until waits for its condition to become
    // true.
    test::FakeDevice device(loaded.session);
    TempoModel model(loaded.session, found.detector());
    settle(model);
    model.togglePreview();
    ASSERT_TRUE(model.previewing());
    ASSERT_TRUE(device.until([&] { return loaded.session.playing.load(); }));

    loaded.session.moveMarker(0, 100); // Start moves in the editor
    // The tick notices the snapshot no longer matches, ends the preview and stops playback.
    model.tick();
    EXPECT_TRUE(model.contextInvalid());
    EXPECT_FALSE(model.previewing());
    EXPECT_TRUE(device.until([&] { return ! loaded.session.playing.load(); }));
    EXPECT_EQ(model.controls().info, "The sample or range changed. Close this window and reopen Tempo to continue.");
    expectAllDisabled(model.controls());
    EXPECT_FALSE(model.useBpm());
    // The session's tempo is untouched.
    EXPECT_EQ(loaded.session.view().bpm, 0.0);
    model.detectAgain();
    EXPECT_FALSE(model.detecting());
}

TEST(TempoModelTest, OpeningWhileAnAnalysisRunsStartsNothing)
{
    Loaded loaded;
    // An analysis that runs until it is cancelled keeps the session analyzing while the model
    // opens.
    loaded.session.startAnalysis([](EditorState&) {},
                                 [](const EditorState&, const std::atomic<bool>* cancel)
                                 {
                                     while (! cancel->load())
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     return std::function<void(EditorState&)>{};
                                 });
    ASSERT_TRUE(loaded.session.view().analyzing);
    const Answering detector{{{120.0, 0.0}}};
    TempoModel model(loaded.session, detector.detector());
    EXPECT_TRUE(model.contextInvalid());
    EXPECT_FALSE(model.detecting());
    expectAllDisabled(model.controls());
    loaded.session.cancelAnalysis();
    // The detector was never called.
    EXPECT_EQ(detector.calls->load(), 0);
}

TEST(TempoModelTest, ThePreviewEndsOnceItsPlaybackStops)
{
    Loaded loaded;
    test::FakeDevice device(loaded.session);
    TempoModel model(loaded.session, found.detector());
    settle(model);
    model.setLengthMode(true); // 4 beats over the 2 s loop: 120 BPM over the loop only
    model.togglePreview();
    ASSERT_TRUE(model.previewing());
    EXPECT_TRUE(model.controls().stop);
    EXPECT_EQ(model.controls().previewing, true);
    ASSERT_TRUE(device.until([&] { return loaded.session.playing.load(); }));
    // Over 40 blocks the position stays below 2 s, so the preview plays the loop only.
    for (int i = 0; i < 40; ++i)
    {
        device.block();
        EXPECT_LT(loaded.session.playPosition.load(), static_cast<double>(twoSeconds));
    }
    model.tick();

    loaded.session.command(Audition::stop); // playback stops from elsewhere
    ASSERT_TRUE(device.until([&] { return ! loaded.session.playing.load(); }));
    // No call is made on the model; the ticks alone let it see that playback stopped, and it ends
    // its preview and turns off Stop.
    for (int i = 0; i < 7; ++i)
        model.tick();
    EXPECT_FALSE(model.previewing());
    EXPECT_FALSE(model.controls().stop);
}
} // namespace
} // namespace quillmere
