/*
 * Tests the Workspace, which switches between a Single view holding the editor and a Multisamples
 * batch view holding a list of sample rows, driving it through a WorkspaceProbe. The fixture
 * builds a temporary folder, a Session, a Workspace over that session and a probe over the
 * workspace. Each test writes synthetic WAV files into the folder, adds them through the probe,
 * then calls settle before checking the rows. Background jobs run lambdas that wait on atomic
 * flags, so a test can hold a job open while it checks what the workspace refuses, then release it
 * and call tick or settle to let the workspace take up the result.
 */
#include "WorkspaceProbe.h"

#include "editor/WindowTesting.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"
#include "support/windows/TooltipWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quillmere
{
namespace
{
using namespace std::chrono_literals;

// Members are built in declaration order and destroyed in reverse, so the session exists before
// the workspace takes it and the probe goes before the workspace it wraps; reordering them would
// hand a constructor an unbuilt object.
struct WorkspaceTest : testing::Test
{
    // Holds every file that tone writes; as the first member it is destroyed last, after
    // everything that may still refer to those files.
    test::TempFolder folder;
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};

    /** A mono or stereo 44.1 kHz sine file of frames frames, with a loop when given. */
    std::filesystem::path tone(const std::string& name, int64_t frames = 4410, int channels = 1,
                               std::optional<std::pair<int64_t, int64_t>> loop = std::nullopt)
    {
        // One vector per channel, where channel c sounds 220 × (c + 1) Hz at amplitude 0.5; stereo
        // gives 220 and 440 Hz, and the default 4410 frames last 0.1 s.
        std::vector<std::vector<float>> audio;
        for (int c = 0; c < channels; ++c)
            audio.push_back(synth::sine(44100.0, 220.0 * (c + 1), frames, 0.5));
        // Written as 16-bit at 44.1 kHz, with the optional loop pair passed through; the returned
        // path is the one the tests add or open.
        return synth::writeWav(folder / name, audio, 44100.0, 16, loop);
    }

    // Reads the probe's rows rather than the list's lines, so the names come back in row order
    // even when group headers change what the list shows.
    std::vector<juce::String> rowNames()
    {
        std::vector<juce::String> names;
        for (const auto& row : probe.rows())
            names.push_back(row.source.getFileName());
        return names;
    }

    void addFiles(const std::vector<std::filesystem::path>& files)
    {
        // ASSERT_TRUE inside a void helper returns only from the helper, so after a refused add
        // the test body still runs and reports its own failures.
        ASSERT_TRUE(probe.addFiles(files));
        probe.settle();
    }

    bool press(int key, juce::Component* origin = nullptr, juce::ModifierKeys mods = {})
    {
        // The origin defaults to the workspace itself, so a test can make a key seem to come from
        // a child, such as a text editor, and check whether the workspace still takes it.
        return workspace.keyPressed(juce::KeyPress(key, mods, 0), origin != nullptr ? origin : &workspace);
    }
};

TEST_F(WorkspaceTest, StartsInTheSingleViewAndSwitchesToTheBatch)
{
    EXPECT_FALSE(probe.batchView());
    EXPECT_TRUE(probe.editor().isVisible());
    EXPECT_TRUE(probe.button("Multisamples")->isVisible());
    EXPECT_FALSE(probe.button("Single")->isVisible());
    EXPECT_FALSE(probe.button("Add Files...")->isVisible());
    EXPECT_FALSE(probe.list().isVisible());

    workspace.showBatch();
    EXPECT_TRUE(probe.batchView());
    EXPECT_FALSE(probe.editor().isVisible());
    EXPECT_TRUE(probe.button("Single")->isVisible());
    EXPECT_TRUE(probe.button("Add Files...")->isVisible());
    EXPECT_TRUE(probe.list().isVisible());
    // Once the batch shows, the "primary" property is set on the Multisamples button and not on
    // Single.
    EXPECT_TRUE(static_cast<bool>(probe.button("Multisamples")->getProperties()["primary"]));
    EXPECT_FALSE(static_cast<bool>(probe.button("Single")->getProperties()["primary"]));

    // Rhythm shows its tempo, meter and bars in place of the loop length, at once.
    const auto visible = [this](const juce::String& text)
    {
        // Finds the first child slider whose shown text contains the given text and reports
        // whether it is visible; false when no slider matches.
        for (auto* child : workspace.getChildren())
            if (auto* slider = dynamic_cast<juce::Slider*>(child);
                slider != nullptr && slider->getTextFromValue(slider->getValue()).contains(text))
                return slider->isVisible();
        return false;
    };
    EXPECT_TRUE(visible("Auto min"));
    EXPECT_FALSE(visible("BPM"));
    // Synchronous notification makes the mode change apply before the checks that follow.
    probe.modeBox().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_FALSE(visible("Auto min"));
    EXPECT_TRUE(visible("BPM"));
}

TEST_F(WorkspaceTest, EveryViewShowsTheTooltipsOfItsControlsOnce)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    addFiles({tone("Grand_Piano_Concert_Hall_Close_Microphones_Long_Name_C3.wav")});
    juce::DocumentWindow window("Quillmere", juce::Colours::black, 0);
    // Not owned, because the fixture owns the workspace; the content is cleared at the end, before
    // the window is destroyed.
    window.setContentNonOwned(&workspace, true);
    window.setVisible(true);
    ASSERT_TRUE(test::bringToForeground(window));

    // The tip a control shows, when exactly one tooltip window of the main window shows it.
    const auto shownTip = [](juce::Component& control)
    {
        // Returns the tip only when exactly one tooltip window shows the control; otherwise a text
        // such as "2 tooltip windows", so a failure shows the count.
        const auto windows = test::tooltipWindowsShowing(control);
        return windows.size() == 1 ? windows[0]->getTipFor(control)
                                   : juce::String(static_cast<int>(windows.size())) + " tooltip windows";
    };
    auto* applyLoop = test::findChild<juce::TextButton>(probe.editor(), "Apply Loop");
    ASSERT_NE(applyLoop, nullptr);
    const auto applyLoopTip = applyLoop->getTooltip();
    ASSERT_TRUE(applyLoopTip.isNotEmpty());
    EXPECT_EQ(shownTip(*applyLoop), applyLoopTip);

    workspace.showBatch();
    // Each batch button must be showing and must have its tip shown by exactly one tooltip window.
    for (const auto& caption : {"Remove Silence...", "Export All...", "Review Selected", "Play"})
    {
        SCOPED_TRACE(caption);
        auto* button = probe.button(caption);
        ASSERT_TRUE(button->isShowing());
        EXPECT_EQ(shownTip(*button), button->getTooltip());
    }
    auto* destination = test::findChild<juce::ComboBox>(workspace, "Batch export destination");
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(shownTip(*destination), destination->getTooltip());
    // The sample line's name does not fit its column.
    auto& list = probe.list();
    // Takes the component at the centre of row 0; the ASSERT_EQ below makes sure this is that
    // row's line and not some other child.
    auto* line = list.getComponentAt(list.getRowPosition(0, true).getCentre());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(list.getRowNumberOfComponent(line), 0);
    // The tip carries the whole file name that the column cuts short.
    EXPECT_EQ(shownTip(*line), juce::String("Grand_Piano_Concert_Hall_Close_Microphones_Long_Name_C3.wav"));

    // Back in the Single view, the Apply Loop tip must still come from exactly one tooltip window.
    workspace.showSingle();
    EXPECT_EQ(shownTip(*applyLoop), applyLoopTip);
    window.setVisible(false);
    window.clearContentComponent();
}

TEST_F(WorkspaceTest, ASampleLinesTooltipHoldsTheTextsItCutsShort)
{
    const juce::String exported = "Exported: Grand_Piano_Concert_Hall_Close_Microphones_Long_Name_C3.wav";
    addFiles({tone("Piano_C3.wav"), tone("Piano_E3.wav")});
    workspace.showBatch();
    probe.editRows([&](auto& rows) { rows[1].status = exported; });
    // Row 0 has a short name and no long status, so it has no tip; index 2 is past the two rows
    // and gives an empty tip as well.
    EXPECT_EQ(workspace.getTooltipForRow(0), "");
    EXPECT_EQ(workspace.getTooltipForRow(1), exported);
    EXPECT_EQ(workspace.getTooltipForRow(2), "");
}

TEST_F(WorkspaceTest, AJobRefusesOtherWorkAndPostsItsEnd)
{
    std::atomic<bool> release{false};
    // The job runs until it is released or the worker's cancel flag is set, so the Cancel button
    // alone can end it.
    ASSERT_TRUE(probe.startJob("Analyzing selected files...", 3,
                               [&]
                               {
                                   while (! release && ! probe.worker().cancel)
                                       std::this_thread::sleep_for(1ms);
                               }));
    EXPECT_TRUE(workspace.isBusy());
    // A second job is refused while the first runs, and so is a view switch.
    EXPECT_FALSE(probe.startJob("Another job", 1, [] {}));
    workspace.showBatch();
    EXPECT_FALSE(probe.batchView());

    // Tick carries the busy state over to the controls and the status line.
    probe.tick();
    EXPECT_TRUE(probe.button("Cancel")->isEnabled());
    EXPECT_FALSE(probe.button("Multisamples")->isEnabled());
    EXPECT_FALSE(probe.editor().isEnabled());
    EXPECT_EQ(probe.status(), "Analyzing selected files...");

    // Calling onClick directly runs the Cancel handler with no mouse event.
    probe.button("Cancel")->onClick();
    probe.settle();
    EXPECT_FALSE(workspace.isBusy());
    EXPECT_EQ(probe.status(), "Cancelled. Completed results remain available.");
    EXPECT_FALSE(probe.button("Cancel")->isEnabled());
    EXPECT_TRUE(probe.button("Multisamples")->isEnabled());

    workspace.showBatch();
    EXPECT_TRUE(probe.batchView());
    // This job ignores cancel and waits only for release, so it stays busy across the attempt to
    // switch views.
    ASSERT_TRUE(probe.startJob("Loading sample waveforms...", 0,
                               [&]
                               {
                                   while (! release)
                                       std::this_thread::sleep_for(1ms);
                               }));
    workspace.showSingle();
    EXPECT_TRUE(probe.batchView());
    release = true;
    probe.settle();
    EXPECT_EQ(probe.status(), "Ready. Select a sample and press Space, or click a waveform to review.");

    // A closing message replaces the end status; an exception that escapes a job becomes one.
    ASSERT_TRUE(probe.startJob("Exporting...", 1,
                               [&]
                               {
                                   // Publishes an empty list of rows and then throws, so the error
                                   // text replaces the job's normal end status.
                                   probe.publishPending({});
                                   throw std::runtime_error("disk full");
                               }));
    probe.settle();
    EXPECT_EQ(probe.status(), "Error: disk full");
}

TEST_F(WorkspaceTest, PendingRowsAddedTwiceAreKeptOnce)
{
    const auto a = tone("a.wav");
    const auto b = tone("b.wav");
    const auto c = tone("c.wav");
    std::atomic<bool> release{false};
    std::atomic<bool> published{false};
    ASSERT_TRUE(probe.startJob("Loading sample waveforms...", 3,
                               [&]
                               {
                                   // A row with only its source set, published twice in one batch;
                                   // the list keeps a single copy.
                                   Workspace::Row row;
                                   row.source = juce::File(a.string());
                                   probe.publishPending({row, row});
                                   published = true;
                                   while (! release)
                                       std::this_thread::sleep_for(1ms);
                                   Workspace::Row other;
                                   other.source = juce::File(b.string());
                                   // Publishes a again beside b; only b is new.
                                   probe.publishPending({row, other});
                               }));
    // Waits for the worker to publish, so that the tick below finds rows pending while the job
    // still runs.
    while (! published)
        std::this_thread::sleep_for(1ms);
    probe.tick(); // rows appear while the job still runs
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"a.wav"}));
    // The first row to arrive becomes the selection.
    EXPECT_EQ(probe.list().getSelectedRow(), 0);
    release = true;
    probe.settle();
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"a.wav", "b.wav"}));

    // c is given twice and b is already present, so only one c is added.
    addFiles({c, b, c});
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(workspace.getNumRows(), 3);
}

TEST_F(WorkspaceTest, ArrowKeysMoveTheSelectionWithinTheList)
{
    workspace.showBatch();
    EXPECT_TRUE(press(juce::KeyPress::downKey)); // consumed even with an empty list
    addFiles({tone("1.wav"), tone("2.wav"), tone("3.wav"), tone("4.wav")});
    ASSERT_EQ(workspace.getNumRows(), 4);
    // Clearing the selection lets the first Up show how a key acts when nothing is selected.
    probe.list().deselectAllRows();

    // With no selection Up picks row 0, and a second Up stays at 0.
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    EXPECT_EQ(probe.list().getSelectedRow(), 0);
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    EXPECT_EQ(probe.list().getSelectedRow(), 0);
    // Five Downs from row 0 over four rows go 1, 2, 3, 3, 3, so the selection stops at the last
    // row; keys coming from the list itself are handled too.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(press(juce::KeyPress::downKey, &probe.list()));
    EXPECT_EQ(probe.list().getSelectedRow(), 3);
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    EXPECT_EQ(probe.list().getSelectedRow(), 2);

    // Text boxes, combos and sliders keep their arrows; so do modified keys.
    EXPECT_FALSE(press(juce::KeyPress::downKey, &probe.destination()));
    // A text editor placed inside the destination combo; it is removed again before it goes out of
    // scope.
    juce::TextEditor typing;
    probe.destination().addAndMakeVisible(typing);
    EXPECT_FALSE(press(juce::KeyPress::downKey, &typing));
    EXPECT_FALSE(press(juce::KeyPress::downKey, nullptr, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ(probe.list().getSelectedRow(), 2);
    probe.destination().removeChildComponent(&typing);

    // The Single view's keys are the editor's: Space is its own, the batch's playback stays untouched.
    workspace.showSingle();
    // In the Single view the workspace leaves Down unhandled.
    EXPECT_FALSE(press(juce::KeyPress::downKey));
    // A marker status shows whether Space touched the batch's playback.
    probe.setStatus("unchanged");
    EXPECT_TRUE(press(juce::KeyPress::spaceKey));
    EXPECT_EQ(probe.status(), "unchanged");
}

TEST_F(WorkspaceTest, AHeldSpaceTogglesOnce)
{
    workspace.showBatch();
    // The first Space toggles playback, and with nothing selected it only posts a prompt.
    EXPECT_TRUE(press(juce::KeyPress::spaceKey));
    EXPECT_EQ(probe.status(), "Select a sample to play.");
    probe.setStatus("held");
    EXPECT_TRUE(press(juce::KeyPress::spaceKey)); // the key repeats while held: no second toggle
    EXPECT_EQ(probe.status(), "held");
    // keyStateChanged(false) counts as the release and re-arms Space.
    workspace.keyStateChanged(false); // released
    EXPECT_TRUE(press(juce::KeyPress::spaceKey));
    EXPECT_EQ(probe.status(), "Select a sample to play.");
    workspace.keyStateChanged(false);
    juce::TextEditor typing;
    // Space from a text editor is left for the editor, even one that is not in the workspace.
    EXPECT_FALSE(press(juce::KeyPress::spaceKey, &typing));

    // While a row loads, Space decides whether it plays once loaded.
    addFiles({tone("note.wav", 44100)});
    ASSERT_TRUE(probe.button("Play")->isEnabled());
    probe.button("Play")->onClick();
    ASSERT_TRUE(probe.loading());
    // The first Space cancels the play-after-load that the Play click asked for; the second is a
    // held repeat and changes nothing.
    EXPECT_TRUE(press(juce::KeyPress::spaceKey));
    EXPECT_TRUE(press(juce::KeyPress::spaceKey));
    EXPECT_FALSE(probe.playWhenLoaded());
    EXPECT_EQ(probe.status(), "Playback stopped");
    workspace.keyStateChanged(false);
    // After a release, Space asks again for playback once the load completes.
    EXPECT_TRUE(press(juce::KeyPress::spaceKey));
    EXPECT_TRUE(probe.playWhenLoaded());
    EXPECT_EQ(probe.status(), "Playback will start when loading completes");
    probe.settle();
    EXPECT_FALSE(probe.loading());
    EXPECT_EQ(probe.loadedRow(), 0);
}

TEST_F(WorkspaceTest, AButtonClickRunsItsActionOnce)
{
    workspace.showBatch();
    addFiles({tone("note.wav", 44100)});
    // Resized to 1400, 1500 and 1600 by 900 before the clicks; afterwards each onClick must still
    // toggle only once.
    for (int i = 0; i < 3; ++i)
        workspace.setSize(1400 + i * 100, 900);
    probe.button("Play")->onClick(); // starts the load
    ASSERT_TRUE(probe.loading());
    probe.button("Play")->onClick(); // one toggle, never two
    EXPECT_FALSE(probe.playWhenLoaded());
    probe.settle();
}

TEST_F(WorkspaceTest, SingleToMultisamplesToSingleRestoresTheEditorState)
{
    // A stereo second whose loop runs from a quarter (11025) to three quarters (33075) of its
    // 44100 frames.
    const auto own = tone("own.wav", 44100, 2, std::make_pair(int64_t{11025}, int64_t{33075}));
    session.open(own);
    session.waitIdle();
    // Moving the loop start marks the Single state as edited, so the restore must bring back an
    // edited state.
    session.edit([](LoopModel& model) { model.loopStart = 12000; });
    session.setExportName("Own Sample");
    const auto before = session.view();
    ASSERT_NE(before.source, nullptr);
    ASSERT_TRUE(before.edited);

    workspace.showBatch();
    addFiles({tone("row.wav", 22050)});
    probe.button("Play")->onClick(); // loads the row into the Session
    probe.settle();
    ASSERT_EQ(probe.loadedRow(), 0);
    ASSERT_EQ(session.view().source->path.filename(), "row.wav");

    workspace.showSingle();
    const auto after = session.view();
    EXPECT_FALSE(probe.batchView());
    EXPECT_EQ(probe.loadedRow(), -1);
    // Each part of the Single view's state must match what it was before the batch loaded its own
    // row.
    EXPECT_EQ(after.source, before.source);
    EXPECT_EQ(after.model, before.model);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.edited, before.edited);
    EXPECT_EQ(after.hasLoop, before.hasLoop);
    EXPECT_EQ(after.crossfade, before.crossfade);
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.normalize.gain, before.normalize.gain);
    EXPECT_GT(after.revision, before.revision); // the editor notices the change
}

TEST_F(WorkspaceTest, ViewSwitchesWaitForTheSession)
{
    session.open(tone("long.wav", 44100 * 30, 2));
    ASSERT_TRUE(session.view().busy); // set at once by open; the load takes far longer than the next line
    workspace.showBatch();
    // Refused while the session is still loading the 30-second file.
    EXPECT_FALSE(probe.batchView());
    session.waitIdle();
    workspace.showBatch();
    ASSERT_TRUE(probe.batchView());

    session.analyze();
    ASSERT_TRUE(session.view().analyzing);
    // Refused while the session is analysing; the analysis is cancelled before the test ends.
    workspace.showSingle();
    EXPECT_TRUE(probe.batchView());
    session.cancelAnalysis();
}

TEST_F(WorkspaceTest, ReviewingARowOpensItInTheEditorAndKeepsItsEdits)
{
    workspace.showBatch();
    const auto first = tone("first.wav", 44100, 1, std::make_pair(int64_t{4410}, int64_t{30000}));
    // The third path is never written, so its row has nothing to load.
    addFiles({first, tone("second.wav", 22050, 2), folder / "missing.wav"});
    ASSERT_EQ(workspace.getNumRows(), 3);
    // The x coordinate is the centre of the waveform box for the list's visible row width, so the
    // clicks land on a waveform.
    const auto box = Workspace::waveformBounds(probe.list().getVisibleRowWidth(), 90);
    const auto x = static_cast<int>(box.getCentreX());

    probe.clickLine(2, x, 40); // never loaded: refused with a message
    EXPECT_FALSE(workspace.isBusy());
    EXPECT_EQ(probe.status(), "This sample could not be loaded. Analyze it to retry.");

    probe.clickLine(0, x, 40);
    EXPECT_EQ(probe.status(), "Loading review...");
    probe.settle();
    EXPECT_FALSE(probe.batchView());
    EXPECT_EQ(probe.reviewRow(), 0);
    EXPECT_EQ(session.view().source->path, first);
    EXPECT_TRUE(probe.editor().assignmentMode); // the editor keeps other files out while it shows a row
    // The editor sits below the 40-pixel review strip.
    EXPECT_EQ(probe.editor().getY(), 40);
    EXPECT_EQ(probe.button("Multisamples"), nullptr);
    ASSERT_NE(probe.button("Back to Multisamples"), nullptr);
    EXPECT_TRUE(probe.button("Single")->isVisible());
    EXPECT_TRUE(probe.button("Next")->isVisible());
    probe.tick();
    // Previous is disabled on the first row, and Next is enabled because more rows follow.
    EXPECT_FALSE(probe.button("Previous")->isEnabled());
    EXPECT_TRUE(probe.button("Next")->isEnabled());

    // Next without a change leaves the first row's status; the edit of the second marks it.
    probe.button("Next")->onClick();
    probe.settle();
    ASSERT_EQ(probe.reviewRow(), 1);
    // Moving on without an edit leaves row 0 not analysed and without a proposal.
    EXPECT_EQ(probe.rows()[0].status, "Not analyzed");
    EXPECT_FALSE(probe.rows()[0].proposal);
    session.edit([](LoopModel& model) { model.end = 20000; });
    probe.button("Back to Multisamples")->onClick();
    EXPECT_TRUE(probe.batchView());
    EXPECT_FALSE(probe.editor().assignmentMode);
    EXPECT_EQ(probe.loadedRow(), 1);
    const auto second = probe.rows()[1];
    EXPECT_EQ(second.status, "Edited");
    EXPECT_TRUE(second.proposal);
    EXPECT_EQ(second.state.model.end, 20000);
    // The row keeps the edited model but no source.
    EXPECT_EQ(second.state.source, nullptr);
    // The edited row counts as unsaved work.
    EXPECT_TRUE(workspace.hasUnsavedWork());
}

TEST_F(WorkspaceTest, AFileChangedSinceItWasAddedIsNotPlayed)
{
    workspace.showBatch();
    const auto file = tone("changes.wav", 4410);
    addFiles({file});
    // The file is replaced at the same path by one twice as long, so the load finds it changed
    // since it was added.
    std::filesystem::remove(file);
    tone("changes.wav", 8820); // written again, longer
    probe.button("Play")->onClick();
    probe.settle();
    EXPECT_EQ(probe.loadedRow(), -1);
    EXPECT_EQ(probe.rows()[0].status, "Error: Source changed; analyze again.");
    EXPECT_FALSE(probe.loading());
}

TEST_F(WorkspaceTest, RowCommands)
{
    workspace.showBatch();
    addFiles({tone("a.wav"), tone("b.wav"), tone("c.wav")});
    // Row 1 is given a proposal before it is skipped; checking it again later posts "Review
    // suggested".
    probe.editRows([](auto& rows) { rows[1].proposal = true; });

    // Rows 1 and 0 are both skipped, so Analyze All leaves row 0 unchecked.
    probe.list().selectRow(1);
    probe.button("Skip")->onClick();
    probe.list().selectRow(0);
    probe.button("Skip")->onClick();
    auto rows = probe.rows();
    EXPECT_EQ(rows[1].status, "Skipped");
    EXPECT_TRUE(rows[1].skipped);
    EXPECT_FALSE(rows[1].checked);

    probe.button("Analyze All")->onClick(); // checks every row that is not skipped, and analyses them
    probe.settle();
    rows = probe.rows();
    EXPECT_FALSE(rows[0].checked);
    EXPECT_TRUE(rows[2].checked);

    // Checking a skipped row again shows its analysis status, or "Not analyzed".
    probe.clickLine(1, 20, 45);
    EXPECT_EQ(probe.rows()[1].status, "Review suggested");
    EXPECT_FALSE(probe.rows()[1].skipped);
    probe.clickLine(1, 20, 45);
    EXPECT_FALSE(probe.rows()[1].checked);
    probe.button("Select All")->onClick();
    rows = probe.rows();
    // Select All also clears row 0's skip and shows it as not analysed.
    EXPECT_EQ(rows[0].status, "Not analyzed");
    EXPECT_TRUE(rows[0].checked && rows[1].checked && rows[2].checked);
    probe.button("Select None")->onClick();
    rows = probe.rows();
    EXPECT_FALSE(rows[0].checked || rows[1].checked || rows[2].checked);

    // Only row 2 is checked, so only c.wav is removed, and the selection moves to row 0.
    probe.clickLine(2, 20, 45);
    probe.button("Remove Selected")->onClick();
    EXPECT_EQ(rowNames(), (std::vector<juce::String>{"a.wav", "b.wav"}));
    EXPECT_EQ(probe.list().getSelectedRow(), 0);
    probe.button("Select All")->onClick();
    probe.button("Remove Selected")->onClick();
    EXPECT_TRUE(probe.rows().empty());
    EXPECT_EQ(workspace.getNumRows(), 0);
    // With every row removed, the session is left with no source and its opening prompt.
    EXPECT_EQ(session.view().source, nullptr);
    EXPECT_EQ(session.view().status, "Open or drop a WAV / AIFF file");
}

TEST_F(WorkspaceTest, UnsavedWorkIsAnUnexportedProposalAnEditOrALibrary)
{
    EXPECT_FALSE(workspace.hasUnsavedWork());
    workspace.showBatch();
    addFiles({tone("a.wav"), tone("b.wav")});
    EXPECT_FALSE(workspace.hasUnsavedWork());
    probe.editRows([](auto& rows) { rows[0].proposal = rows[1].proposal = true; });
    EXPECT_TRUE(workspace.hasUnsavedWork());
    // An "Exported: " status no longer counts the proposal as unsaved.
    probe.editRows([](auto& rows) { rows[0].status = rows[1].status = "Exported: Piano.sf2"; });
    EXPECT_FALSE(workspace.hasUnsavedWork());
    probe.editRows([](auto& rows) { rows[1].status = "Edited"; });
    EXPECT_TRUE(workspace.hasUnsavedWork());
    probe.editRows([](auto& rows) { rows[1].status = "Exported: b.wav"; });

    // An edit in the Single view counts, and so does a modified import library.
    probe.setSingleEdited(true);
    EXPECT_TRUE(workspace.hasUnsavedWork());
    probe.setSingleEdited(false);
    probe.importLibrary().modified = true;
    EXPECT_TRUE(workspace.hasUnsavedWork());
}

TEST_F(WorkspaceTest, ADestinationChoiceStartsExportAllAfresh)
{
    workspace.showBatch();
    // Each combo id is paired with the status that choosing it posts.
    const struct
    {
        int id;
        const char* status;
    } cases[] = {
        {3, "Export destination: SoundFont 2"},
        {2, "Nord: review sample names, then edit the key mapping before exporting a new .nsmpproj."},
        {4, "Nord update: choose an existing .nsmpproj, review its mapping, then save a separate copy."},
        {8, "Export destination: Decent Sampler"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // The steps are marked done before each choice, so the check shows that the choice reset
        // them.
        probe.markExportStepsDone();
        probe.destination().setSelectedId(c.id, juce::sendNotificationSync);
        EXPECT_FALSE(probe.exportStepsDone());
        EXPECT_EQ(probe.status(), c.status);
    }
    // "Export All..." starts afresh too, then runs its first pass: with no rows it stops at once.
    probe.markExportStepsDone();
    // Export All resets the steps before its first pass, which stops at once with no rows.
    probe.button("Export All...")->onClick();
    EXPECT_FALSE(probe.exportStepsDone());
    EXPECT_EQ(probe.status(), "Add samples to export.");
}

TEST_F(WorkspaceTest, DropsGoToTheEditorOrTheBatch)
{
    const juce::StringArray sample{tone("drop.wav").string().c_str()};
    const juce::StringArray several{sample[0], folder.path().string().c_str()};
    // In the Single view the workspace accepts a drag exactly when the editor would.
    EXPECT_EQ(workspace.isInterestedInFileDrag(sample), probe.editor().isInterestedInFileDrag(sample));
    EXPECT_EQ(workspace.isInterestedInFileDrag(several), probe.editor().isInterestedInFileDrag(several));

    workspace.showBatch();
    EXPECT_TRUE(workspace.isInterestedInFileDrag(several)); // files and folders alike
    // An empty drag is refused, and so is any drag while a job runs.
    EXPECT_FALSE(workspace.isInterestedInFileDrag({}));
    std::atomic<bool> release{false};
    ASSERT_TRUE(probe.startJob("Loading sample waveforms...", 0,
                               [&]
                               {
                                   while (! release)
                                       std::this_thread::sleep_for(1ms);
                               }));
    EXPECT_FALSE(workspace.isInterestedInFileDrag(several));
    release = true;
    probe.settle();
}

TEST_F(WorkspaceTest, GroupHeadersExpandAndCollapse)
{
    workspace.showBatch();
    addFiles({tone("Piano_C3_V40.wav"), tone("Piano_C3_V100.wav"), tone("Piano_D3.wav")});
    // Roots from the file names: two takes of C3 make a group, D3 stands alone.
    ASSERT_EQ(workspace.getNumRows(), 2);
    EXPECT_EQ(workspace.getNameForRow(0), "C3 sample group - click to expand or collapse");
    // A click at x 200 on the header toggles the group: header, two takes, then D3 makes four
    // lines, and a second click folds it back to two.
    probe.clickLine(0, 200, 40);
    ASSERT_EQ(workspace.getNumRows(), 4);
    EXPECT_EQ(workspace.getNameForRow(1), "Piano_C3_V40.wav - Not analyzed");
    EXPECT_EQ(workspace.getNameForRow(2), "Piano_C3_V100.wav - Not analyzed");
    probe.clickLine(0, 200, 40);
    EXPECT_EQ(workspace.getNumRows(), 2);
}
} // namespace
} // namespace quillmere
