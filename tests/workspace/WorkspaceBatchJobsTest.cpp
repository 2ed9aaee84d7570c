/*
 * Drives a full Workspace in its batch view through WorkspaceProbe. It covers adding files and
 * folders, rows loading on parallel lanes, cancelling loads and analyses, the file choosers and
 * the silence menu, analysis and silence removal, Normalize All with its undo, and the hand-over
 * from the single-sample editor. The fixture writes synthetic tones into a temporary folder, and
 * each test starts a job and waits with probe.settle before checking rows and the status line.
 * PipeGate swaps chosen files for named pipes so a load can be held mid-run, and tests that open
 * windows skip without a display.
 */
#include "WorkspaceProbe.h"

#include "editor/WindowTesting.h"
#include "engine/io/AudioFileService.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"
#include "workspace/BatchAnalysis.h"
#include "workspace/RowLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere
{
namespace
{
// Sample rate of every tone written here, so 0.1 s is 4410 frames and 0.5 s is 22050.
constexpr double rate = 44100.0;

/** A tone of length seconds between pad seconds of silence. */
std::vector<float> paddedTone(double seconds, double pad, double amplitude = 0.5, double hz = 220.0)
{
    std::vector<float> out(static_cast<size_t>(pad * rate), 0.0f);
    const auto tone = synth::sine(rate, hz, static_cast<int64_t>(seconds * rate), amplitude);
    out.insert(out.end(), tone.begin(), tone.end());
    // Resizing appends the trailing silence as zeros; a 0.5 s tone with 0.1 s pads ends at 4410 +
    // 22050 + 4410 = 30870 frames, the count the first test expects.
    out.resize(out.size() + static_cast<size_t>(pad * rate), 0.0f);
    return out;
}

/** Audio files that stand in for named pipes while a job runs: a reader opening one waits there until the
    gate opens, which puts the audio file back under each name and gives a waiting reader the pipe's end.
    The gate opens at the latest when it is destroyed, so a failing test never leaves a job waiting. */
struct PipeGate
{
    // Only the folder for the pipes is made here; files are swapped in later by close.
    explicit PipeGate(std::filesystem::path folder) : pipes(std::move(folder))
    {
        std::filesystem::create_directories(pipes);
    }
    // Not copyable, since each copy would try to restore the same files when destroyed.
    PipeGate(const PipeGate&) = delete;
    PipeGate& operator=(const PipeGate&) = delete;
    ~PipeGate() { open(); }

    /** file becomes a pipe; false when none could be made. */
    bool close(const std::filesystem::path& file)
    {
        // Pipes are named by their index, so each name is unique; the audio moved aside sits
        // beside its pipe under the same name plus .audio.
        const auto pipe = pipes / std::to_string(files.size());
        // When no pipe can be made, the file is left untouched and nothing is recorded.
        if (mkfifo(pipe.c_str(), 0600) != 0)
            return false;
        const auto saved = pipe.string() + ".audio";
        std::filesystem::rename(file, saved);
        // A hard link to the FIFO takes the file's name, so whoever opens the file opens the pipe
        // and waits for a writer. The pipe's own path stays, so open can reach it later.
        std::filesystem::create_hard_link(pipe, file);
        files.emplace_back(file, pipe);
        return true;
    }

    void open()
    {
        for (const auto& [file, pipe] : files)
        {
            // Removing the link and renaming the audio back restores the file before the waiting
            // reader is released.
            std::filesystem::remove(file);
            std::filesystem::rename(pipe.string() + ".audio", file);
            // A reader that took this file may still be on its way into the pipe.
            for (int tries = 0; tries < 200; ++tries)
            {
                // A non-blocking write open of a FIFO fails while the FIFO has no reader, so this
                // retries up to 200 times, 1 ms apart. Once it succeeds, closing the writer at
                // once makes the reader see end of file. A reader that never arrives is given up
                // on after about 200 ms.
                if (const auto writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                {
                    ::close(writer);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Clearing the list makes any later call, such as the one in the destructor, do nothing.
        files.clear();
    }

    std::filesystem::path pipes;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files; // file, the pipe it is now
};

// Members are built in order and destroyed in reverse, so the temporary folder outlives both the
// workspace and the session it is given.
struct WorkspaceBatchJobsTest : testing::Test
{
    test::TempFolder folder;
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};

    // Writes a 16-bit padded tone under the temporary folder, creating subfolders and writing the
    // optional loop, and returns its full path.
    std::filesystem::path tone(const std::filesystem::path& name, double seconds = 0.5, double pad = 0.1,
                               std::optional<std::pair<int64_t, int64_t>> loop = std::nullopt)
    {
        std::filesystem::create_directories((folder / name).parent_path());
        return synth::writeWav(folder / name, {paddedTone(seconds, pad)}, rate, 16, loop);
    }

    // Row sources as paths relative to the temporary folder, in row order.
    std::vector<juce::String> rowNames()
    {
        std::vector<juce::String> names;
        for (const auto& row : probe.rows())
            names.push_back(row.source.getRelativePathFrom(juce::File(folder.path().string())));
        return names;
    }

    // Adds the paths and blocks until the job they start has finished.
    void add(const std::vector<std::filesystem::path>& paths)
    {
        probe.addPaths(paths);
        probe.settle();
    }

    /** Rows with the given peaks and gains, made without files. */
    void rowsWithPeaks(const std::vector<std::pair<double, double>>& peaksAndGains)
    {
        // Every existing row is replaced. Sources are named 0.wav, 1.wav and so on from the row
        // count before each push. No such files are written; each row carries only a peak and an
        // equal gain and preview gain.
        probe.editRows(
            [&](std::vector<Workspace::Row>& rows)
            {
                rows.clear();
                for (const auto& [peak, gain] : peaksAndGains)
                {
                    Workspace::Row row;
                    row.source = juce::File(folder.path().string()).getChildFile(juce::String(rows.size()) + ".wav");
                    row.peak = peak;
                    row.state.normalize.gain = row.state.normalize.previewGain = gain;
                    rows.push_back(row);
                }
            });
    }

    std::vector<double> gains()
    {
        std::vector<double> out;
        for (const auto& row : probe.rows())
            out.push_back(row.state.normalize.gain);
        return out;
    }
};

TEST_F(WorkspaceBatchJobsTest, AddingSortsByCodePointSkipsOtherFilesAndAddsEachFileOnce)
{
    workspace.showBatch();
    const auto samples = folder / "Samples";
    tone("Samples/b.wav");
    tone("Samples/A.WAV");
    // Written as a 24-bit AIFF, so a second container and bit depth show in the rows.
    test::writeSampleFile(samples / "a.aif", {paddedTone(0.5, 0.1)}, rate, 24, {}, true);
    tone("Samples/Layer/c.wav");
    std::ofstream(samples / "notes.txt") << "not audio";
    std::ofstream(samples / "take.flac") << "not read";
    // A sample extension on content that is not audio still becomes a row, one with an error
    // status.
    std::ofstream(samples / "Broken.wav") << "RIFF but nothing else";
    tone("Elsewhere/linked.wav");
    // A linked folder inside the dropped one is not walked, so linked.wav never becomes a row.
    std::filesystem::create_directory_symlink(folder / "Elsewhere", samples / "Linked");

    // The folder and one of its files in one drop, as the batch view receives them.
    workspace.filesDropped({juce::String(samples.string()), juce::String((samples / "b.wav").string())}, 0, 0);
    // The load runs in the background, so the status already reports it before anything settles.
    EXPECT_EQ(probe.status(), "Loading sample waveforms...");
    probe.settle();
    // Code point order: the uppercase names and the Layer folder sort before the lowercase a.aif
    // and b.wav.
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"Samples/A.WAV", "Samples/Broken.wav", "Samples/Layer/c.wav",
                                                     "Samples/a.aif", "Samples/b.wav"}));
    const auto rows = probe.rows();
    EXPECT_EQ(rows[0].status, "Not analyzed");
    EXPECT_EQ(rows[0].sourceSha256, AudioFileService::fingerprint(samples / "A.WAV"));
    EXPECT_EQ(rows[0].sampleRate, rate);
    EXPECT_EQ(rows[0].frames, 4410 + 22050 + 4410);
    EXPECT_EQ(rows[0].overview.size(), 768u);
    EXPECT_NEAR(rows[0].peak, 0.5, 1e-3);
    // Loading keeps no decoded audio in the row's editor state.
    EXPECT_EQ(rows[0].state.source, nullptr);
    EXPECT_EQ(rows[3].container, "AIFF");
    EXPECT_EQ(rows[3].bitsPerSample, 24);
    // The broken file gets an error status and no fingerprint.
    EXPECT_TRUE(rows[1].status.startsWith("Error: "));
    EXPECT_TRUE(rows[1].sourceSha256.empty());
    EXPECT_EQ(probe.status(), "Ready. Select a sample and press Space, or click a waveform to review.");

    // Files already in the batch are not loaded again.
    add({samples / "b.wav", samples});
    // The file and its folder, both already in the batch, were given again, and the count stays at
    // five.
    EXPECT_EQ(rowNames().size(), 5u);
}

TEST_F(WorkspaceBatchJobsTest, RowsAppearInOrderWhileFilesLoadAndACancelKeepsAnUnbrokenStart)
{
    // Five files load; behind them, one per lane, files that become named pipes once the folder was listed:
    // a lane that opens one waits there, so every lane ends up waiting and the job cannot go on until the
    // gate opens. Ten more files follow.
    workspace.showBatch();
    // One pipe per lane, so every lane can be left waiting at the same time.
    const auto lanes = static_cast<int>(RowLanes::lanes());
    const int loaded = 5;
    std::vector<juce::String> names;
    // Names run upwards from n100, so code point order matches creation order and names doubles as
    // the expected row order.
    for (int i = 0; i < loaded + lanes + 10; ++i)
    {
        names.push_back("Many/n" + juce::String(100 + i) + ".wav");
        tone(names.back().toStdString(), 0.2);
    }
    // Declared in the test body, so its destructor releases any waiting lane before the fixture's
    // workspace is destroyed.
    PipeGate gate(folder / "pipes");
    {
        const auto held = probe.holdRows(); // the job lists the folder, then waits before its first row
        probe.addPaths({folder / "Many"});
        // Spin until the listing counts every file. Only then are the pipes swapped in, before the
        // hold ends at the closing brace and a lane can read.
        while (probe.worker().total != static_cast<int32_t>(names.size()))
            std::this_thread::yield();
        // The files just after the first five become pipes, one per lane.
        for (int i = loaded; i < loaded + lanes; ++i)
            ASSERT_TRUE(gate.close(folder / names[static_cast<size_t>(i)].toStdString()));
    }

    // The rows of the files before the pipes appear in order while the job still runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // tick lets finished rows appear. At every step the rows shown must be a prefix of names, so
    // no row may arrive out of order. The 20 s deadline stops a hung load from spinning forever.
    while (probe.rows().size() < static_cast<size_t>(loaded) && std::chrono::steady_clock::now() < deadline)
    {
        probe.tick();
        const auto shown = rowNames();
        ASSERT_TRUE(std::equal(shown.begin(), shown.end(), names.begin()));
    }
    // Exactly the five files before the pipes are rows, and the job is still busy because every
    // lane is stuck in a pipe.
    ASSERT_EQ(rowNames(), std::vector<juce::String>(names.begin(), names.begin() + loaded));
    EXPECT_TRUE(probe.worker().busy);
    EXPECT_TRUE(probe.status().startsWith("Loading sample waveforms")) << probe.status();

    // Cancel, then let the waiting lanes go on: each finishes the file it holds and none takes another, so
    // the rows stop within the files that were pipes.
    probe.button("Cancel")->onClick();
    // Releasing the pipes after the cancel lets each stuck lane read end of file and finish the
    // file it holds.
    gate.open();
    probe.settle();
    EXPECT_EQ(probe.status(), "Cancelled. Completed results remain available.");
    const auto added = rowNames();
    // Anywhere from none to all of the pipe files may have become rows, and the rows must still be
    // a prefix of names.
    EXPECT_GE(added.size(), static_cast<size_t>(loaded));
    EXPECT_LE(added.size(), static_cast<size_t>(loaded + lanes));
    EXPECT_TRUE(std::equal(added.begin(), added.end(), names.begin()));
}

TEST_F(WorkspaceBatchJobsTest, TheChoosersOpenWithTheirTitlesAndACancelAddsNothing)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    workspace.showBatch();
    // Each button should open a modal chooser with the given title; running the message loop for
    // 50 ms lets it appear.
    for (const auto& [caption, title] :
         {std::pair{"Add Files...", "Add audio files"}, std::pair{"Add Folder...", "Add audio folder"}})
    {
        SCOPED_TRACE(caption);
        probe.button(caption)->onClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        auto* chooser = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->getName(), title);
        WorkspaceProbe::shot(*chooser, juce::String(title).replaceCharacter(' ', '-'));
        // Leaving the modal state with 0 dismisses the chooser without a choice, so no row is
        // added and the status stays at ready.
        chooser->exitModalState(0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        probe.settle();
        EXPECT_EQ(probe.status(), "Ready. Select a sample and press Space, or click a waveform to review.");
        EXPECT_TRUE(probe.rows().empty());
    }
}

TEST_F(WorkspaceBatchJobsTest, TheSilenceMenuOffersThreePresetsAndAChoiceRemovesSilence)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    workspace.showBatch();
    add({tone("a.wav")});
    probe.button("Remove Silence...")->onClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    juce::Component* menu = nullptr;
    // The menu is taken to be the last showing desktop component other than the workspace.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent(i); c != nullptr && c != &workspace && c->isShowing())
            menu = c;
    ASSERT_NE(menu, nullptr);
    WorkspaceProbe::shot(*menu, "silence-menu");
    // Dismissing the menu without a choice must start no job.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_FALSE(workspace.isBusy()); // dismissed: nothing starts

    // Preset 2 sets -50 dB and 120 ms and starts silence removal on the selected rows.
    probe.silencePresetChosen(2);
    EXPECT_EQ(probe.silence().thresholdDb, -50.0);
    EXPECT_EQ(probe.silence().minSilenceMs, 120.0);
    EXPECT_EQ(probe.status(), "Removing silence from selected samples...");
    probe.settle();
    EXPECT_EQ(probe.rows()[0].status, "Silence removed");
}

TEST_F(WorkspaceBatchJobsTest, LinksThatLeadNowhereOrToFoldersAreNoRows)
{
    workspace.showBatch();
    tone("Outer/a.wav");
    // A link to a missing folder and a link back to its own parent folder, both named like
    // samples; neither becomes a row, and the looping link is not walked forever.
    std::filesystem::create_directory_symlink(folder / "nowhere", folder / "Outer" / "Dangling.wav");
    std::filesystem::create_directory_symlink(folder / "Outer", folder / "Outer" / "Loop.wav");
    add({folder / "Outer", folder / "Outer" / "Dangling.wav"});
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"Outer/a.wav"}));
}

TEST_F(WorkspaceBatchJobsTest, AnalysisKeepsTheUsersChoicesAndSkipsUncheckedRows)
{
    workspace.showBatch();
    add({tone("a.wav", 1.0), tone("b.wav", 1.0), tone("c.wav", 1.0)});
    SampleMapping mapping;
    mapping.root = 50;
    mapping.hasRoot = true;
    const InstrumentEnvelope envelope{0.5, 0.0, 1.0, 0.2};
    // Row 0 gets user choices that analysis must keep. Row 1 is unchecked and row 2 is marked
    // skipped, so both must stay unanalysed.
    probe.editRows(
        [&](std::vector<Workspace::Row>& rows)
        {
            auto& state = rows[0].state;
            state.normalize.gain = state.normalize.previewGain = 1.25;
            state.mapping = mapping;
            state.velocityOverride = true;
            state.recorded = 90;
            state.name = "Chosen name";
            state.envelope = envelope;
            rows[1].checked = false;
            rows[2].skipped = true;
        });

    probe.button("Analyze Selected")->onClick();
    EXPECT_EQ(probe.status(), "Analyzing selected files...");
    probe.settle();
    const auto rows = probe.rows();
    const auto& state = rows[0].state;
    EXPECT_EQ(state.normalize.gain, 1.25);
    EXPECT_EQ(state.mapping, mapping);
    EXPECT_TRUE(state.velocityOverride);
    EXPECT_EQ(state.recorded, 90);
    EXPECT_EQ(state.name, "Chosen name");
    EXPECT_EQ(state.envelope, envelope);
    // Analysis adds proposals and a trim to row 0 and derives its status from them, still keeping
    // no decoded audio in the state.
    ASSERT_NE(state.proposals, nullptr);
    EXPECT_TRUE(state.trim);
    EXPECT_TRUE(rows[0].proposal);
    EXPECT_EQ(rows[0].status, Workspace::proposalStatus(state));
    EXPECT_EQ(state.source, nullptr);
    for (const auto i : {1, 2})
    {
        EXPECT_EQ(rows[static_cast<size_t>(i)].status, "Not analyzed");
        EXPECT_FALSE(rows[static_cast<size_t>(i)].proposal);
    }

    // With both analysis options off, the button starts no job and says why.
    probe.button("Remove Silence")->setToggleState(false, juce::dontSendNotification);
    probe.button("Find Loop")->setToggleState(false, juce::dontSendNotification);
    probe.button("Analyze Selected")->onClick();
    EXPECT_FALSE(workspace.isBusy());
    EXPECT_EQ(probe.status(), "Choose Auto Trim, Find Loop, or both.");
}

TEST_F(WorkspaceBatchJobsTest, RemovingSilenceNeverCutsIntoTheLoop)
{
    workspace.showBatch();
    // The tone sounds from 0.3 s to 0.8 s; the first file's loop reaches into the silence on both sides.
    const auto looped = tone("looped.wav", 0.5, 0.3, std::pair<int64_t, int64_t>{4410, 48510});
    const auto plain = tone("plain.wav", 0.5, 0.3);
    const auto silent = synth::writeWav(folder / "silent.wav", {std::vector<float>(22050, 0.0f)});
    const auto changing = tone("changing.wav", 0.5, 0.3);
    add({looped, plain, silent, changing});
    // changing.wav is rewritten with 0.2 s pads after its row was added, so its content no longer
    // matches what was loaded.
    std::filesystem::remove(changing);
    tone("changing.wav", 0.5, 0.2);

    // The silence settings are a threshold of -45 dB and a minimum silence of 80 ms.
    probe.setSilence({-45.0, 80.0});
    probe.startAnalysis(true);
    EXPECT_EQ(probe.status(), "Removing silence from selected samples...");
    probe.settle();
    const auto rows = probe.rows();

    const auto& loop = rows[1].state.model; // rows sort by path: changing, looped, plain, silent
    EXPECT_EQ(rows[1].status, "Silence removed");
    // The trim stays on the loop bounds, even though they include silence on both sides.
    EXPECT_EQ(loop.loopStart, 4410);
    EXPECT_EQ(loop.loopEnd, 48510);
    EXPECT_EQ(loop.start, 4410);
    EXPECT_EQ(loop.end, 48510);
    EXPECT_TRUE(rows[1].state.trim && rows[1].state.hasLoop && rows[1].proposal);

    const auto& trimmed = rows[2].state.model;
    EXPECT_EQ(rows[2].status, "Silence removed");
    // Without a loop, the trim lands on the tone within 10 ms of each edge, and the loop is set to
    // the trim.
    EXPECT_NEAR(static_cast<double>(trimmed.start), 0.3 * rate, 0.01 * rate);
    EXPECT_NEAR(static_cast<double>(trimmed.end), 0.8 * rate, 0.01 * rate);
    EXPECT_EQ(trimmed.loopStart, trimmed.start);
    EXPECT_EQ(trimmed.loopEnd, trimmed.end);

    // All-silent audio gets a check status and no proposal.
    EXPECT_EQ(rows[3].status, "Check: no audible sample bounds");
    EXPECT_FALSE(rows[3].proposal);
    // The replaced file fails with a request to analyse again and receives no trim.
    EXPECT_EQ(rows[0].status, "Error: Source changed; analyze again.");
    EXPECT_FALSE(rows[0].state.trim);
}

TEST_F(WorkspaceBatchJobsTest, CancellingMarksTheRowsInWorkAndKeepsFinishedOnes)
{
    workspace.showBatch();
    std::vector<std::filesystem::path> files;
    // Twenty-four files of 4 s tone each keep the lanes busy long enough to cancel mid-run.
    for (int i = 0; i < 24; ++i)
        files.push_back(tone("note" + std::to_string(10 + i) + ".wav", 4.0));
    add(files);
    probe.startAnalysis(false);
    // Wait until analysis reaches the first row, then cancel.
    while (probe.rows()[0].status == "Not analyzed")
        std::this_thread::yield();
    probe.button("Cancel")->onClick();
    probe.settle();
    EXPECT_EQ(probe.status(), "Cancelled. Completed results remain available.");
    int cancelled = 0, untouched = 0;
    for (const auto& row : probe.rows())
    {
        SCOPED_TRACE(row.source.getFileName().toStdString());
        if (row.status == "Cancelled")
            ++cancelled;
        else if (row.status == "Not analyzed")
            ++untouched;
        else
            EXPECT_TRUE(row.proposal && row.state.proposals != nullptr);
        // Rows in progress at the cancel must be marked, never left as Analyzing. Finished rows
        // keep their proposals, at most one row per lane is cancelled, and some rows are never
        // started.
        EXPECT_NE(row.status, "Analyzing");
    }
    EXPECT_GT(untouched, 0);
    EXPECT_LE(cancelled, static_cast<int>(RowLanes::lanes()));
}

TEST_F(WorkspaceBatchJobsTest, NormalizeAllByModeAndTargetWithItsClipGuardAndUndo)
{
    workspace.showBatch();
    // Converts dBFS to a linear level; for example, level(-1.0) is about 0.891.
    const auto level = [](double db) { return std::pow(10.0, db / 20.0); };
    // Mode 1 uses one shared gain and mode 2 one gain per file. In case 1 the loudest peak, 0.5,
    // gives 0.891 / 0.5 = 1.783 for both rows. In case 3 the current peaks are 0.5 * 2.0 = 1.0 and
    // 0.8 * 0.5 = 0.4, so both gains are scaled by level(-12) / 1.0. In case 4 the first row gets
    // level(-60) / 0.5, and the silent row is set to 1.0.
    const struct
    {
        int mode;
        double target;
        std::vector<std::pair<double, double>> rows; // peak, gain
        std::vector<double> gains;
    } cases[] = {
        {1, -1.0, {{0.5, 1.0}, {0.25, 1.0}}, {level(-1.0) / 0.5, level(-1.0) / 0.5}},
        {2, -1.0, {{0.5, 1.0}, {0.25, 1.0}}, {level(-1.0) / 0.5, level(-1.0) / 0.25}},
        {1, -12.0, {{0.5, 2.0}, {0.8, 0.5}}, {2.0 * level(-12.0), 0.5 * level(-12.0)}},
        {2, -60.0, {{0.5, 2.0}, {0.0, 3.0}}, {level(-60.0) / 0.5, 1.0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " at " + std::to_string(c.target));
        rowsWithPeaks(c.rows);
        probe.normalizeMode().setSelectedId(c.mode, juce::sendNotificationSync);
        probe.normalizeTarget().setValue(c.target, juce::sendNotificationSync);
        probe.button("Normalize All")->onClick();
        const auto after = probe.rows();
        for (size_t i = 0; i < c.gains.size(); ++i)
        {
            EXPECT_NEAR(after[i].state.normalize.gain, c.gains[i], 1e-9);
            EXPECT_EQ(after[i].state.normalize.previewGain, after[i].state.normalize.gain);
            EXPECT_EQ(after[i].state.normalize.targetDb, c.target);
            EXPECT_EQ(after[i].status, "Normalized");
            EXPECT_TRUE(after[i].proposal && after[i].state.edited);
        }
        // Each normalized row leaves one undo gain.
        EXPECT_EQ(probe.normalizeUndo().size(), c.rows.size());
        EXPECT_TRUE(probe.button("Undo")->isEnabled());
    }

    // Peaks 0.5 and 0.25 at -1 dBFS per file, as users see them; the same settings again change nothing.
    rowsWithPeaks({{0.5, 1.0}, {0.25, 1.0}});
    // The mode stays at per file from the last case; the gains become 0.891251 / 0.5 = 1.78250 and
    // 0.891251 / 0.25 = 3.56500.
    probe.normalizeTarget().setValue(-1.0, juce::sendNotificationSync);
    probe.button("Normalize All")->onClick();
    EXPECT_NEAR(gains()[0], 1.78250, 5e-6);
    EXPECT_NEAR(gains()[1], 3.56500, 5e-6);
    EXPECT_EQ(probe.status(),
              "Normalized each sample to the target, like Single. Undo to revert; Export All writes the audio.");
    // Rows already at the target change nothing, so the undo list from the first press is kept.
    probe.button("Normalize All")->onClick();
    EXPECT_EQ(probe.status(), "Already at the selected Normalize target.");
    EXPECT_EQ(probe.normalizeUndo(), (std::vector<double>{1.0, 1.0})); // the first undo stays

    probe.button("Undo")->onClick();
    EXPECT_EQ(gains(), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(probe.rows()[1].status, "Normalize undone");
    EXPECT_FALSE(probe.rows()[1].state.normalize.undoGain.has_value());
    EXPECT_EQ(probe.status(), "Batch normalization undone.");
    EXPECT_TRUE(probe.normalizeUndo().empty());
    // The Undo button's enabled state is only refreshed on a tick.
    probe.tick();
    EXPECT_FALSE(probe.button("Undo")->isEnabled());

    // One row that would clip stops the whole batch.
    rowsWithPeaks({{0.5, 1.0}, {std::numeric_limits<double>::infinity(), 1.0}});
    probe.button("Normalize All")->onClick();
    EXPECT_EQ(probe.status(), "Unable to normalize without clipping.");
    // The gains stay at 1.0, and the rows keep the status they were made with.
    EXPECT_EQ(gains(), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(probe.rows()[0].status, "Waiting");
}

TEST_F(WorkspaceBatchJobsTest, RemovingRowsLeavesNothingToUndo)
{
    workspace.showBatch();
    add({tone("a.wav"), tone("b.wav")});
    probe.button("Normalize All")->onClick();
    ASSERT_FALSE(probe.normalizeUndo().empty());
    probe.button("Select All")->onClick();
    probe.button("Remove Selected")->onClick();
    // Removing every row drops the undo list, so Undo has no rows to bring back.
    EXPECT_TRUE(probe.normalizeUndo().empty());
    probe.button("Undo")->onClick();
    EXPECT_TRUE(probe.rows().empty());

    add({tone("c.wav")});
    probe.button("Normalize All")->onClick();
    ASSERT_FALSE(probe.normalizeUndo().empty());
    add({tone("d.wav")}); // adding rows also ends what Undo could revert
    EXPECT_TRUE(probe.normalizeUndo().empty());
}

TEST_F(WorkspaceBatchJobsTest, TheSessionPlaysTheLoadedRowWithItsNewGain)
{
    workspace.showBatch();
    add({tone("a.wav"), tone("b.wav", 0.5, 0.1)});
    probe.list().selectRow(1);
    // Play loads row 1 into the session, so its per-file normalisation must reach the session's
    // view.
    probe.button("Play")->onClick();
    probe.settle();
    ASSERT_EQ(probe.loadedRow(), 1);
    probe.normalizeMode().setSelectedId(2, juce::sendNotificationSync);
    probe.button("Normalize All")->onClick();
    EXPECT_NEAR(session.view().normalize.gain, probe.rows()[1].state.normalize.gain, 1e-12);
    // The tone peaks near 0.5, so this holds for any target above about -2.5 dBFS, where 0.75 /
    // 0.5 = 1.5.
    EXPECT_GT(session.view().normalize.gain, 1.5);
    probe.button("Undo")->onClick();
    // Undo resets the session's gain as well.
    EXPECT_EQ(session.view().normalize.gain, 1.0);
}

TEST_F(WorkspaceBatchJobsTest, TheSingleSampleJoinsTheBatchOnceAndIsUpdatedAfterwards)
{
    const auto file = tone("single.wav", 0.5);
    session.open(file);
    session.waitIdle();
    ASSERT_NE(session.view().source, nullptr);

    // The first add switches to the batch view, adds one row marked Added from Single and selects
    // it.
    probe.editor().addToMultisample();
    EXPECT_TRUE(probe.batchView());
    EXPECT_EQ(probe.status(), "Added current sample to Multisamples.");
    auto rows = probe.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "Added from Single");
    EXPECT_TRUE(rows[0].proposal);
    EXPECT_EQ(rows[0].sourceSha256, AudioFileService::fingerprint(file));
    EXPECT_EQ(rows[0].state.source, nullptr);
    EXPECT_EQ(probe.list().getSelectedRow(), 0);

    // The row is unchecked, the name is changed in the single view, and the sample is added again.
    // The existing row is updated in place rather than a second one added, and its check box is
    // left as the user set it.
    probe.editRows([](auto& all) { all[0].checked = false; });
    workspace.showSingle();
    session.setExportName("Renamed");
    probe.addCurrentToMultisample();
    EXPECT_EQ(probe.status(), "Updated current sample in Multisamples.");
    rows = probe.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state.name, "Renamed");
    EXPECT_FALSE(rows[0].checked); // its own check box stays
}
} // namespace
} // namespace quillmere
