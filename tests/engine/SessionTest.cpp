/*
 * Tests for the Session as a whole: opening files, edits and their undo, setters that refuse bad
 * values, saving and exporting new files, analysis jobs, and playback through the audio callback.
 * Most tests open a looped tone named Pad C3 and then read the published state back through view.
 * The hooks beforeJob and afterSaveCommit stop or change the worker at fixed points, so a test can
 * see the states in between or force races. FakeDevice renders the audio thread on the test
 * thread, and waitFor returns once the session is idle.
 */
#include "engine/session/Session.h"
#include "engine/session/ThreadChecks.h"

#include "AllocationCounter.h"
#include "SessionDriver.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

constexpr double rate = 44100.0;
using test::FakeDevice;
using test::openAndWait;
using test::waitFor;

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session.prepare(rate);
        // A 20,000-frame tone looped from 5,000 to 15,000; the file stem becomes the sample name
        // Pad C3.
        looped = test::writeToneWav(folder / "Pad C3.wav", 20000, std::pair{5000, 15000});
    }

    test::TempFolder folder;
    fs::path looped;
    Session session;
};

// The loop stored in the file is loaded as the model, and opening a broken file keeps the file
// that was open before.
TEST_F(SessionTest, OpeningLoadsTheEmbeddedLoopAndAFailedOpenKeepsThePreviousFile)
{
    // The worker holds the first load until the status of the request has been seen.
    std::promise<void> seen;
    auto held = seen.get_future().share();
    // The lambda holds a shared_future by value, since it has to be copyable; the worker blocks on
    // it, so the status read next is the one set before the load.
    session.beforeJob = [held](const fs::path&) { held.wait(); };
    session.open(looped);
    EXPECT_EQ(session.view().status, "Loading audio...");
    seen.set_value();
    auto state = waitFor(session, [](const EditorState& s) { return ! s.busy; });
    EXPECT_EQ(state.status, "Ready - original audio is unchanged");
    EXPECT_EQ(state.name, "Pad C3");
    EXPECT_TRUE(state.hasLoop);
    // The model is start, loop start, loop end and end: the whole file with the loop from the
    // file.
    EXPECT_EQ(state.model, (LoopModel{0, 5000, 15000, 20000}));
    EXPECT_EQ(state.crossfade.method, 1);
    EXPECT_FALSE(state.edited);

    const auto source = state.source;
    std::ofstream(folder / "broken.wav") << "not audio";
    state = openAndWait(session, folder / "broken.wav");
    // Some error status replaces the ready message, while source still names the first file.
    EXPECT_NE(state.status, "Ready - original audio is unchanged");
    EXPECT_FALSE(state.status.empty());
    EXPECT_EQ(state.source, source);
}

// A file without a loop gets its start and end found by silence detection, and that counts as an
// edit.
TEST_F(SessionTest, SilentEdgesAreDetectedWhenTheFileHasNoLoop)
{
    // 2,000 silent frames, then the tone.
    juce::WavAudioFormat wav;
    const auto file = folder / "Shot.wav";
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    // The JUCE writer takes ownership of the stream when it is created, so the unique_ptr releases
    // it to avoid deleting it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 1, 16, {}, 0));
    stream.release();
    juce::AudioBuffer<float> buffer(1, 12000);
    buffer.clear();
    for (int i = 2000; i < 12000; ++i)
        buffer.setSample(0, i, 0.5f * static_cast<float>(std::sin(2.0 * M_PI * i / 100.0)));
    writer->writeFromAudioSampleBuffer(buffer, 0, 12000);
    writer.reset();

    const auto state = openAndWait(session, file);
    EXPECT_EQ(state.status, "Sample Start/End detected - drag lower arrows to adjust; original audio unchanged");
    EXPECT_TRUE(state.edited);
    // The tone starts at frame 2,000, so a start past 1,000 shows the silent lead-in was skipped.
    EXPECT_GT(state.model.start, 1000);
    EXPECT_FALSE(state.hasLoop);
}

// The revision goes up exactly once for each change the session accepts and not at all for a
// refused or no-op one.
TEST_F(SessionTest, EveryAcceptedChangeRaisesTheRevisionOnce)
{
    const auto loaded = openAndWait(session, looped).revision;
    session.moveMarker(0, 100);
    EXPECT_EQ(session.view().revision, loaded + 1);
    session.moveMarker(0, 100); // no change
    EXPECT_EQ(session.view().revision, loaded + 1);
    // A name with a path separator is refused, so the revision stays the same.
    session.setExportName("bad/name");
    EXPECT_EQ(session.view().revision, loaded + 1);
    session.setExportName("Pad Soft");
    EXPECT_EQ(session.view().revision, loaded + 2);
    EXPECT_EQ(session.view().status, "Export name changed - Save to New File keeps the original");
}

// A running analysis whose generation was superseded by a new open must not write its result into
// the new state.
TEST_F(SessionTest, AStaleAnalysisResultIsDropped)
{
    openAndWait(session, looped);
    // The first function changes the state when the job starts; the second runs off the owner
    // thread and returns the change to apply when done. This one spins until cancelled.
    session.startAnalysis([](EditorState& s) { s.status = "Working"; },
                          [](const EditorState&, const std::atomic<bool>* cancelled)
                          {
                              while (! cancelled->load())
                                  std::this_thread::yield();
                              return std::function<void(EditorState&)>([](EditorState& s)
                                                                       { s.status = "stale result"; });
                          });
    EXPECT_TRUE(session.view().analyzing);
    // Reopening starts a new generation; the old job is cancelled and its stale result must be
    // dropped.
    auto state = openAndWait(session, looped); // abandons the job by generation
    session.waitIdle();                        // the abandoned job has returned
    state = session.view();
    EXPECT_EQ(state.status, "Ready - original audio is unchanged");
    EXPECT_FALSE(state.analyzing);

    // A job that returns at once delivers its result, because nothing superseded it.
    session.startAnalysis(
        [](EditorState&) {}, [](const EditorState&, const std::atomic<bool>*)
        { return std::function<void(EditorState&)>([](EditorState& s) { s.status = "fresh result"; }); });
    state = waitFor(session, [](const EditorState& s) { return ! s.analyzing; });
    EXPECT_EQ(state.status, "fresh result");
}

// The marker index runs 0 to 3 over start, loop start, loop end and end, as the models below show.
TEST_F(SessionTest, EditingOperations)
{
    openAndWait(session, looped);

    // Start dragged past Loop Start pushes the loop along; End dragged below Loop End pulls it in.
    session.moveMarker(0, 16000);
    // The start pushes the loop ahead of it, leaving a loop one frame long, 16,000 to 16,001.
    EXPECT_EQ(session.view().model, (LoopModel{16000, 16000, 16001, 20000}));
    EXPECT_EQ(session.view().status, "Unsaved loop edits / original audio unchanged");
    session.undoEdit();
    EXPECT_EQ(session.view().model, (LoopModel{0, 5000, 15000, 20000}));
    EXPECT_EQ(session.view().status, "Edit undone");
    session.moveMarker(3, 4000);
    // Moving the end to 4,000 pulls the loop in front of it, to 3,999 and 4,000.
    EXPECT_EQ(session.view().model, (LoopModel{0, 3999, 4000, 4000}));
    session.undoEdit();

    // Loop markers propose a manual candidate; the loop itself stays.
    session.crossfade({3000, CrossfadeCurve::equalPower, 1});
    // Dragging a loop marker leaves the model's loop at 15,000 and proposes 5,000 to 9,000 as a
    // manual candidate.
    session.moveMarker(2, 9000);
    auto state = session.view();
    EXPECT_EQ(state.model.loopEnd, 15000);
    ASSERT_TRUE(state.proposals && state.proposals->manual);
    EXPECT_TRUE(state.candidateActive);
    EXPECT_EQ(state.proposals->candidates[0].loopStart, 5000);
    EXPECT_EQ(state.proposals->candidates[0].loopEnd, 9000);
    EXPECT_EQ(state.candidateCrossfade, (CrossfadeSettings{3000, CrossfadeCurve::equalPower, 1}));
    EXPECT_EQ(state.status, "Manual selection - Audition Loop to listen, Apply Loop to keep");
    // The loop becomes 8,000 to 9,000, so the 3,000-frame fade is cut to the 1,000 frames that
    // fit.
    session.moveMarker(1, 8000); // the fade is limited to the new 1,000-frame loop
    EXPECT_EQ(session.view().candidateCrossfade.fade, 1000);

    // A drag of many steps undoes as one.
    session.resetEmbedded();
    const auto before = session.view().model;
    // Between begin and end the ten moves are recorded as one edit, so one undo restores the state
    // from before the gesture.
    session.beginEditGesture();
    for (int start = 10; start <= 100; start += 10)
        session.moveMarker(0, start);
    session.endEditGesture();
    EXPECT_EQ(session.view().model.start, 100);
    session.undoEdit();
    EXPECT_EQ(session.view().model, before);

    // Two separate edits undo only the second.
    session.moveMarker(0, 10);
    session.moveMarker(0, 20);
    session.undoEdit();
    EXPECT_EQ(session.view().model.start, 10);
    // Undo keeps only one level, so a second undo leaves the start at 10.
    session.undoEdit(); // one level only
    EXPECT_EQ(session.view().model.start, 10);
}

// Nudging moves a marker by frames, snap moves a loop marker to a zero crossing, and fitLoop
// frames the candidate loop in the view.
TEST_F(SessionTest, NudgeSnapAndFit)
{
    openAndWait(session, looped);
    session.moveMarker(0, 1000);
    session.nudge(0, -5);
    EXPECT_EQ(session.view().model.start, 995);

    // The tone crosses zero upwards at every multiple of 100 frames; the loop end moves to the
    // nearest crossing inside the 441-frame window.
    session.moveMarker(2, 12040);
    session.snap(2);
    auto state = session.view();
    ASSERT_TRUE(state.candidateActive);
    // Any crossing is accepted, rising or falling; the tone crosses zero at every multiple of 50
    // frames, and one of them is always within 50 frames.
    EXPECT_EQ(state.proposals->candidates[0].loopEnd % 50, 0);
    EXPECT_LE(std::llabs(state.proposals->candidates[0].loopEnd - 12040), 50);

    session.fitLoop();
    // The length is taken from the snapped candidate before state is replaced by the view after
    // fitting.
    const auto& candidate = state.proposals->candidates[0];
    const auto length = static_cast<double>(candidate.loopEnd - candidate.loopStart);
    state = session.view();
    // The view spans 1.16 loop lengths. With a loop of 7,000 frames, zoom is 20,000 / 8,120, about
    // 2.46.
    EXPECT_NEAR(state.zoom, 20000.0 / (1.16 * length), 1e-9);
    // The left edge sits 8% of the loop before loop start 5,000, and the position is that edge
    // over the room left to scroll. For 7,000 frames this is 4,440 / 11,880, about 0.374.
    EXPECT_NEAR(state.position, (5000.0 - 0.08 * length) / (20000.0 - 1.16 * length), 1e-9);
}

TEST_F(SessionTest, SettersRefuseOutOfRangeValues)
{
    openAndWait(session, looped);
    // Pairs of the BPM given and the BPM expected afterwards: values are rounded to three
    // decimals, 1000 and -1 are refused and leave 120, and 0 clears the tempo.
    const std::pair<double, double> bpms[] = {
        {120.0004, 120.0}, {1000.0, 120.0}, {-1.0, 120.0}, {98.7654, 98.765}, {0.0, 0.0}};
    for (const auto& [given, stored] : bpms)
    {
        SCOPED_TRACE(given);
        session.setFileBpm(given);
        EXPECT_DOUBLE_EQ(session.view().bpm, stored);
    }
    // Clearing the file tempo leaves the analysis tempo at the last value set.
    EXPECT_DOUBLE_EQ(session.view().analysis.bpm, 98.765); // 0 clears the file tempo only

    // Empty names, dot names and names with a slash, colon or backslash are all refused, so the
    // name stays Pad C3.
    for (const auto* name : {"", ".", "..", "a/b", "a:b", "a\\b"})
    {
        session.setExportName(name);
        EXPECT_EQ(session.view().name, "Pad C3") << name;
    }

    // An attack of 20 is refused, so the previous envelope stays in place.
    session.setInstrumentEnvelope({20.0, 0.0, 1.0, 0.0});
    EXPECT_EQ(session.view().envelope.attack, 0.0);
    session.setInstrumentEnvelope({1.5, 2.0, 0.5, 3.0});
    EXPECT_EQ(session.view().envelope, (InstrumentEnvelope{1.5, 2.0, 0.5, 3.0}));

    const auto revision = session.view().revision;
    session.setBackup(false);
    session.clear();
    const auto cleared = session.view();
    EXPECT_FALSE(cleared.source);
    EXPECT_FALSE(cleared.backup);
    // Both setBackup and clear are accepted changes, so each adds one to the revision.
    EXPECT_EQ(cleared.revision, revision + 2);
    EXPECT_EQ(cleared.status, "Open or drop a WAV / AIFF file");
}

// Saving writes the loop into a new file that then becomes the source; a second save to the same
// path fails because the file now exists.
TEST_F(SessionTest, SavesANewCopyAndReportsFailures)
{
    openAndWait(session, looped);
    std::promise<void> seen;
    auto held = seen.get_future().share();
    // The worker is held so the status shown while writing can be read before the job finishes.
    session.beforeJob = [held](const fs::path&) { held.wait(); };
    const auto target = folder / "Pad C3 looped.wav";
    session.save(target, false);
    EXPECT_EQ(session.view().status, "Writing temporary copy, checking loop metadata and audio bytes...");
    seen.set_value();
    auto state = waitFor(session, [](const EditorState& s) { return ! s.busy; });
    EXPECT_EQ(state.status, "SAVED v2: Start 0 / End 20000");
    EXPECT_EQ(state.source->path, target);
    EXPECT_EQ(state.name, "Pad C3 looped");
    // The fingerprint of the saved file is 64 characters long.
    EXPECT_EQ(state.source->fingerprint.size(), 64u);

    session.save(target, false); // the target exists now
    state = waitFor(session, [](const EditorState& s) { return ! s.busy; });
    EXPECT_EQ(state.status.rfind("Save failed: ", 0), 0u) << state.status;
    EXPECT_EQ(state.source->path, target);
}

// The hook deletes the saved file right after it is committed, so reading it back fails but the
// save itself still counts.
TEST_F(SessionTest, ASavedFileThatCannotBeReadBackIsStillReportedSaved)
{
    openAndWait(session, looped);
    session.afterSaveCommit = [](const fs::path& saved) { fs::remove(saved); };
    const auto target = folder / "moved away.wav";
    session.save(target, false);
    const auto state = waitFor(session, [](const EditorState& s) { return ! s.busy; });
    EXPECT_EQ(state.status.rfind("SAVED v2: Start 0 / End 20000 - the saved file could not be read back: ", 0), 0u)
        << state.status;
    EXPECT_EQ(state.source->path, target);
    // Without a readable file no fingerprint can be taken, so it stays empty.
    EXPECT_TRUE(state.source->fingerprint.empty());
}

// A play command sent right after an edit must play the edited loop and not the loop that was
// current before.
TEST_F(SessionTest, APlaySentRightAfterAnEditPlaysTheEditedLoop)
{
    openAndWait(session, looped);
    FakeDevice device(session);

    session.previewManualLoop(8000, 9000);
    session.command(Audition::loop);
    ASSERT_TRUE(device.until([&] { return session.playing.load(); }));
    for (int i = 0; i < 20; ++i)
    {
        device.block();
        const auto position = session.playPosition.load();
        EXPECT_GE(position, 8000.0);
        // For 20 blocks the position stays inside the new 8,000 to 9,000 loop.
        EXPECT_LT(position, 9000.0);
    }
    // The mono tone is copied to both device channels.
    EXPECT_EQ(device.buffers[0], device.buffers[1]); // a mono sample on both channels
}

// toggleLoop starts and stops loop playback, and any device channels past the first two stay
// silent.
TEST_F(SessionTest, TogglingAndExtraChannels)
{
    openAndWait(session, looped);
    FakeDevice device(session, 4);
    session.command(Audition::toggleLoop);
    ASSERT_TRUE(device.until([&] { return session.loopPlaying.load(); }));
    float loudest = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        device.block();
        for (const auto v : device.buffers[0])
            loudest = std::max(loudest, std::abs(v));
        for (size_t channel = 2; channel < 4; ++channel)
            for (const auto v : device.buffers[channel])
                ASSERT_EQ(v, 0.0f);
    }
    // The tone peaks at 0.5, so four blocks over 0.4 prove it is heard on channel 0.
    EXPECT_GT(loudest, 0.4f);

    session.command(Audition::toggleLoop);
    EXPECT_TRUE(device.until([&] { return ! session.playing.load(); }));
}

// A stop must take effect even while a play command is still waiting for the worker to publish a
// snapshot.
TEST_F(SessionTest, AStopIsNotHeldUpByAPlayWaitingForABusyWorker)
{
    openAndWait(session, looped);
    FakeDevice device(session);
    session.command(Audition::playFile);
    ASSERT_TRUE(device.until([&] { return session.playing.load(); }));

    // Hold the worker inside a save job, so no new snapshot is published.
    std::mutex gate;
    std::condition_variable opened;
    bool entered = false;
    bool release = false;
    // The hook marks entered and then blocks until release, holding the worker in the save job
    // while the commands below are sent.
    session.afterSaveCommit = [&](const fs::path&)
    {
        std::unique_lock lock(gate);
        entered = true;
        opened.notify_all();
        opened.wait(lock, [&] { return release; });
    };
    session.save(folder / "held.wav", false);
    {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return entered; });
    }

    // This play cannot start yet, since its snapshot has to come from the held worker.
    session.command(Audition::loop); // waits for a snapshot the worker cannot publish yet
    session.command(Audition::stop);
    device.block();
    device.block();
    // Two blocks are enough for the stop to take effect although the worker is still held.
    EXPECT_FALSE(session.playing.load());

    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    // After the worker is released and idle, 20 more blocks show that the play sent before the
    // stop never begins.
    waitFor(session, [](const EditorState& s) { return ! s.busy; });
    for (int i = 0; i < 20; ++i)
        device.block();
    EXPECT_FALSE(session.playing.load()); // the superseded play never starts
}

TEST_F(SessionTest, TheAudioThreadNeverAllocates)
{
    openAndWait(session, looped);
    FakeDevice device(session);
    session.command(Audition::loop);
    ASSERT_TRUE(device.until([&] { return session.playing.load(); }));

    // Counts heap use from here on, while the loop is already playing, so only the 200 callbacks
    // are measured.
    test::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
        device.block();
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.releases(), 0);
}

TEST(SessionThreadTest, AnalysisStartedOffTheOwnerThreadStopsTheProgram)
{
#if QUILLMERE_THREAD_CHECKS
    // The threadsafe style runs the death test in a fresh process, since the test process already
    // has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Session session;
            std::thread([&] { session.restore(EditorState{}); }).join();
        },
        "Thread contract broken");
#else
    GTEST_SKIP() << "thread checks are off in this build";
#endif
}

TEST(SessionDeviceTest, StatusWithoutAndWithARegisteredCallback)
{
    Session session;
    // Before a device is started the session reports the offline test status.
    EXPECT_EQ(session.audioStatus(), "Audio: offline test");
    // On a machine where a device does start, the unavailable path cannot be tested, so the test
    // is skipped.
    if (session.startDevice())
        GTEST_SKIP() << "this machine has an audio output";
    const auto status = session.audioStatus();
    EXPECT_TRUE(status.startsWith("Audio unavailable - open Audio Settings")) << status;

    session.command(Audition::playFile);
    // A play request without a device does not play; instead the audio status is copied into the
    // editor status.
    EXPECT_EQ(juce::String(session.view().status), status);
}
} // namespace
} // namespace quillmere

namespace quillmere
{
namespace
{
// Exporting writes a SoundFont 2 bank of the open sample to a new file and leaves the unsaved
// edits in place.
TEST_F(SessionTest, ExportsTheOpenSampleAsAOneZoneInstrument)
{
    openAndWait(session, looped);
    session.setFileBpm(100.0); // an unsaved edit that the export must leave standing
    auto mapping = SampleMapping{};
    mapping.hasRoot = mapping.hasRange = mapping.loopOn = true;
    session.setNordMapping(mapping);

    // With no destination nothing is exported, so no job starts and busy stays false.
    session.exportTo(ExportDestination::none, folder / "x.sf2", {}, std::nullopt);
    EXPECT_FALSE(session.view().busy);

    std::promise<void> seen;
    auto held = seen.get_future().share();
    session.beforeJob = [held](const fs::path&) { held.wait(); };
    const auto target = folder / "Pad.sf2";
    session.exportTo(ExportDestination::soundFont2, target, {}, std::nullopt);
    EXPECT_EQ(session.view().status, "Exporting processed audio and exact loop points...");
    seen.set_value();
    auto state = waitFor(session, [](const EditorState& s) { return ! s.busy; });
    EXPECT_EQ(state.status, "Exported: " + target.string());
    EXPECT_TRUE(state.edited);
    std::ifstream bank(target, std::ios::binary);
    char header[12] = {};
    bank.read(header, 12);
    // A SoundFont 2 file is a RIFF file whose form type at byte 8 is sfbk.
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 4), "sfbk");

    session.exportTo(ExportDestination::soundFont2, target, {}, std::nullopt);
    state = waitFor(session, [](const EditorState& s) { return ! s.busy; });
    // Exporting again to the same path fails, because exports never overwrite a file.
    EXPECT_EQ(state.status, "Save failed: Export requires a new file. Existing files are never overwritten.");
}
} // namespace
} // namespace quillmere
