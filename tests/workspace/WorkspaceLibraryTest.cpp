// The workspace's side of the Performance library: the current instrument as library samples, loading a
// library Performance into the rows, "Save & Return to Library" and the library window.
#include "ExportDriver.h"
#include "WorkspaceProbe.h"

#include "dialogs/ExportNamingPreview.h"

#include "engine/io/AudioFileService.h"
#include "library/QuillLibraryBrowser.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests that open windows or alerts skip when this returns false; only the presence of the DISPLAY
// variable is checked, not whether a display can actually be reached.
bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

juce::AlertWindow* awaitAlert()
{
    // Pumps the message loop for up to five seconds until an alert becomes the modal component.
    // The result of the wait is ignored, so the function returns nullptr when no alert appeared in
    // time, and callers guard with ASSERT_NE.
    test::pumpUntil(
        [] { return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()) != nullptr; }, 5s);
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

/** The message of an alert window: its screen-reader label reads "title. message". */
juce::String messageOf(const juce::AlertWindow& alert)
{
    // Uses the first Label child and cuts off the "title. " prefix. For an alert named "Open in
    // Multisamples" whose label reads "Open in Multisamples. This replaces...", the result is
    // "This replaces...". Without a label, or if the prefix is missing, the result is empty.
    for (auto* child : alert.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->getText().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
    // Reached only when the alert has no Label child.
    return {};
}

/** Answers the alert with the button of result (1 the first button, 0 the last) and lets it close. */
void answer(juce::AlertWindow& alert, int result)
{
    // The result follows the alert's button order: the tests pass 0 for "Cancel" and 1 for the
    // confirming button.
    alert.exitModalState(result);
    test::pumpUntil([&] { return juce::Component::getCurrentlyModalComponent() != &alert; }, 5s);
    // The extra 30 ms of dispatching lets the work started by the answer's callback get posted
    // before the test checks the workspace, for example a load or a save.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
}

/** One sample of a mapping: root key and key range, full velocity. */
SampleMapping keys(int root, int low, int high)
{
    SampleMapping mapping;
    mapping.root = root;
    mapping.low = low;
    mapping.high = high;
    // The velocity bounds are not assigned, so hasVelocity marks their defaults as set. For
    // example, keys(48, 0, 59) gives a zone rooted at 48 that covers keys 0 to 59.
    mapping.hasRoot = mapping.hasRange = mapping.hasVelocity = true;
    return mapping;
}

// Members are declared in dependency order. The session comes before the workspace that takes it,
// and the probe comes after the workspace it wraps. They are destroyed in reverse order, so the
// temp folder outlives every object that reads its files.
struct WorkspaceLibraryTest : testing::Test
{
    // 44100 Hz matches the rate of every tone the tests write, so no loaded sample needs a rate
    // change.
    WorkspaceLibraryTest() { session.prepare(44100.0); }

    ~WorkspaceLibraryTest() override
    {
        // Teardown first closes dialogs, then cancels any alerts still open. This way a test that
        // failed halfway leaves no modal state that would block the tests after it.
        test::closeDialogs();
        // Answers with 0, the last button, on each pass until no alert is modal. This covers an
        // alert whose callback opens another one.
        while (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()))
            answer(*alert, 0);
    }

    /** A mono sine file written anew. */
    fs::path tone(const std::string& name, double hz, int64_t frames = 4000)
    {
        // The tone is a 16-bit mono sine at 44100 Hz and 4000 frames by default. The file is
        // rewritten each time, so tests can also call this to change a file that is already
        // stored.
        test::writeSampleFile(folder / name, {synth::sine(44100.0, hz, frames)}, 44100.0, 16);
        return folder / name;
    }

    /** A zone as the workspace hands one over: loaded from the file, with a loop and a mapping. */
    ExportItem zone(const std::string& name, double hz, SampleMapping mapping, int64_t frames = 4000)
    {
        // The loop leaves 500 frames at each end. With 4000 frames it runs from 500 to 3500, and
        // with 88200 frames from 500 to 87700.
        auto item = test::loadedItem(tone(name, hz, frames), 500, frames - 500);
        item.state.mapping = mapping;
        return item;
    }

    /** Keys: two zones, stored in the import library as the workspace stores samples. */
    void storeKeys()
    {
        // The two zones split the keyboard at 59 and 60, so no key is covered twice and the
        // duplicate-note check passes. Their pitches, 441 Hz and 661.5 Hz, make the two files
        // differ.
        probe.importLibrary().put(
            "Keys", {zone("keys48.wav", 441.0, keys(48, 0, 59)), zone("keys72.wav", 661.5, keys(72, 60, 127))}, -1);
    }

    /** Loads Performance index of the import library into an empty workspace and waits for the rows. */
    void load(size_t index = 0, int destination = 0)
    {
        // A null library selects the import library, as the first test checks. Destination 0 opens
        // the rows as a library edit, while other destinations start an export. Call this only
        // when the workspace is empty: otherwise a question would be waiting and settle would not
        // load anything.
        workspace.editLibraryPerformance(index, nullptr, destination);
        probe.settle();
    }

    // Returns only the file names, in row order, so a test can compare the rows with a plain list.
    std::vector<juce::String> rowFiles()
    {
        std::vector<juce::String> names;
        for (const auto& row : probe.rows())
            names.push_back(row.source.getFileName());
        return names;
    }

    test::TempFolder folder;
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};
};
} // namespace

TEST_F(WorkspaceLibraryTest, APerformanceOpensIntoAnEmptyWorkspaceWithoutAQuestion)
{
    storeKeys();
    // The reference into the import library is used only before the library is replaced below.
    const auto& stored = probe.importLibrary().performances[0];
    load();

    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    const auto rows = probe.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        // The rows keep the stored source path and hash, so they read the library's own files
        // rather than copies.
        EXPECT_EQ(row.source.getFullPathName().toStdString(), stored.samples[i].sourcePath);
        EXPECT_EQ(row.sourceSha256, stored.samples[i].sourceSha256);
        EXPECT_EQ(row.status, "From Library");
        EXPECT_TRUE(row.checked && row.proposal && row.inInstrument && ! row.skipped);
        EXPECT_EQ(row.frames, 4000);
        EXPECT_GT(row.peak, 0.4);
        // The row holds no decoded audio. Frames and peak come from reading the file while the
        // rows were loaded.
        EXPECT_EQ(row.state.source, nullptr);
        EXPECT_EQ(row.state.model, stored.samples[i].state.model);
        EXPECT_EQ(row.state.mapping, stored.samples[i].state.mapping);
    }
    ASSERT_TRUE(probe.libraryEdit().has_value());
    EXPECT_EQ(probe.libraryEdit()->library.get(), &probe.importLibrary());
    EXPECT_EQ(probe.libraryEdit()->id, stored.id);
    EXPECT_EQ(probe.instrumentName(), "Keys");
    EXPECT_EQ(probe.status(), "Loaded Keys. Use Save & Return to Library to keep your edits.");
    EXPECT_TRUE(probe.batchView()); // opened from the Single view, it shows the rows
    EXPECT_TRUE(probe.button("Save & Return to Library")->isVisible());

    // The rows use the library's files in place; opening another library over it keeps them.
    probe.importLibrary() = QuillLibrary();
    for (const auto& row : probe.rows())
        EXPECT_TRUE(row.source.existsAsFile()) << row.source.getFullPathName();
}

TEST_F(WorkspaceLibraryTest, AFailedOrCancelledLoadKeepsThePreviousRows)
{
    storeKeys();
    load();
    const auto before = probe.rows();
    const auto edit = probe.libraryEdit();

    // Pad: eight long zones, so that a cancel lands while it loads.
    std::vector<ExportItem> pad;
    // Each pad zone is 88200 frames, two seconds, so there is time for a cancel. The roots run
    // from 40 to 110 in steps of ten, with ranges 35–44, 45–54 and so on up to 105–114, so the
    // zones never overlap. With a root of 40 + 10i and a range of 35 + 10i to 44 + 10i, the eighth
    // zone (i = 7) has root 110 and covers keys 105 to 114.
    for (int i = 0; i < 8; ++i)
        pad.push_back(
            zone("pad" + std::to_string(i) + ".wav", 200.0 + i, keys(40 + 10 * i, 35 + 10 * i, 44 + 10 * i), 88200));
    probe.importLibrary().put("Pad", pad, -1);
    // The path of the fourth pad zone. The second case rewrites this file so it no longer matches
    // its stored hash.
    const auto damaged = probe.importLibrary().performances[1].samples[3].sourcePath;

    const struct
    {
        const char* name;
        bool cancel;
        juce::String status;
    } cases[] = {
        {"cancelled", true, "Loading cancelled; previous Multisamples kept."},
        {"a sample changed", false, "Library sample changed"},
    };
    // The cancel case runs first, while every pad file still matches its stored hash. After the
    // rewrite, the file stays changed.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (! c.cancel)
            test::writeSampleFile(damaged, {synth::sine(44100.0, 999.0, 88200)}, 44100.0, 16);
        // Called directly because the workspace has rows, so editLibraryPerformance would stop and
        // ask first. Index 1 is Pad, since put added it after Keys.
        probe.startLibraryLoad(1, probe.importLibraryShared(), 0);
        // The worker must still be busy for the cancel flag to land during the load and not after
        // it.
        ASSERT_TRUE(probe.worker().busy);
        if (c.cancel)
            probe.worker().cancel = true;
        probe.settle();
        EXPECT_EQ(probe.status(), c.status);
        // In both cases the Keys rows, the loop of the first row, the library edit and the
        // instrument name stay as they were before the load.
        EXPECT_EQ(rowFiles(), (std::vector<juce::String>{"keys48.wav", "keys72.wav"}));
        EXPECT_EQ(probe.rows()[0].state.model, before[0].state.model);
        ASSERT_TRUE(probe.libraryEdit().has_value());
        EXPECT_EQ(probe.libraryEdit()->id, edit->id);
        EXPECT_EQ(probe.instrumentName(), "Keys");
    }
}

TEST_F(WorkspaceLibraryTest, TheRowsSnapshotOfAReplacedLibraryLosesItsFolderOffTheMessageThread)
{
    // The shown library's folder, under a share whose last release tells on which thread it happened.
    const auto releasedOn = std::make_shared<std::thread::id>();
    // The custom deleter records the thread that drops the last share of the assets before it
    // frees them.
    probe.importLibrary().assets = std::shared_ptr<QuillLibrary::Assets>(new QuillLibrary::Assets,
                                                                         [releasedOn](QuillLibrary::Assets* assets)
                                                                         {
                                                                             *releasedOn = std::this_thread::get_id();
                                                                             delete assets;
                                                                         });
    // Captured before storing, so the folder that is checked belongs to the library that is about
    // to be replaced.
    const auto oldFolder = probe.importLibrary().assets->folder;
    storeKeys();
    load();
    ASSERT_NE(probe.instrumentLibrary(), nullptr);
    // The rows' snapshot of the library shares the same assets as the library shown in the window.
    ASSERT_EQ(probe.instrumentLibrary()->assets->folder, oldFolder);

    // The window replaces the library, as New, Open and every import do: the rows' snapshot holds the folder.
    probe.importLibrary().replaceWith(QuillLibrary());
    // Any release the replacement caused has finished by now. The folder still exists because the
    // rows' snapshot still holds its share.
    QuillLibrary::awaitReleasedAssets();
    EXPECT_TRUE(oldFolder.isDirectory());

    // A Performance of the new library replaces the rows, and with them the snapshot.
    storeKeys();
    // Loading from the new library swaps the rows' snapshot, which drops the last share of the old
    // assets.
    probe.startLibraryLoad(0, probe.importLibraryShared(), 0);
    probe.settle();
    ASSERT_NE(probe.instrumentLibrary()->assets->folder, oldFolder);
    QuillLibrary::awaitReleasedAssets();
    // The deleter has run by now, and it ran on a thread other than the test's message thread. The
    // folder is gone once that last share was released.
    EXPECT_NE(*releasedOn, std::thread::id()) << "released by then";
    EXPECT_NE(*releasedOn, std::this_thread::get_id()) << "released on the message thread";
    EXPECT_FALSE(oldFolder.exists());
}

TEST_F(WorkspaceLibraryTest, OpeningAPerformanceBesideTheEditorLosesNoWork)
{
    // The library window is not modal: the editor's own sample or a review may be open beside it.
    storeKeys();
    auto& library = probe.importLibrary();
    // The file of the second Keys zone. The failing cases rewrite it so its hash no longer
    // matches. The succeeding case comes first, before the file is ever changed.
    const auto changedLater = library.performances[0].samples[1].sourcePath;
    const auto own = tone("own.wav", 300.0, 20000);
    const auto reviewed = tone("reviewed.wav", 350.0, 20000);
    // The own file has 20000 frames, so a loop from 4000 to 12000 lies well inside it.
    const auto edited = [](LoopModel& model)
    {
        model.loopStart = 4000;
        model.loopEnd = 12000;
    };

    const struct
    {
        const char* name;
        bool review;   // a batch row is reviewed in the editor, else the editor holds its own sample
        bool succeeds; // else a library sample changed since it was stored
    } cases[] = {
        {"own sample, load applied", false, true},
        {"own sample, load failed", false, false},
        {"review, load failed", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (! c.succeeds)
            test::writeSampleFile(changedLater, {synth::sine(44100.0, 123.0, 4000)}, 44100.0, 16);

        // The editor's own sample, edited and unsaved.
        workspace.showSingle();
        // Opening is asynchronous, so the edit waits until the session is no longer busy.
        session.open(own);
        ASSERT_TRUE(test::pumpUntil([&] { return ! session.view().busy; }));
        session.edit(edited);
        ASSERT_TRUE(session.view().edited);
        if (c.review)
        {
            workspace.showBatch();
            // The rows are cleared so the reviewed file is the only row, which makes it row 0.
            probe.editRows([](std::vector<Workspace::Row>& rows) { rows.clear(); });
            ASSERT_TRUE(probe.addFiles({reviewed}));
            probe.settle();
            // A click count of 2 makes this event a double-click, which opens row 0 for review in
            // the editor.
            workspace.listBoxItemDoubleClicked(0, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(),
                                                                   {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &probe.list(),
                                                                   &probe.list(), {}, {}, {}, 2, false));
            probe.settle();
            ASSERT_EQ(probe.reviewRow(), 0);
            // This edit is made to the reviewed row while it is in the editor, and it has not yet
            // been written back to the row.
            session.edit(edited);
            probe.startLibraryLoad(0, probe.importLibraryShared(), 0); // as the confirmed question does
        }
        else
        {
            // With no rows the load starts without a question, even though the editor holds an
            // edited sample of its own.
            probe.editRows([](std::vector<Workspace::Row>& rows) { rows.clear(); });
            workspace.editLibraryPerformance(0, nullptr, 0);
        }
        EXPECT_EQ(session.view().source, nullptr); // the editor empties while the load runs
        probe.settle();

        if (c.succeeds)
        {
            // On success the rows show Keys. The test then switches back to the Single view so the
            // editor's state is read from its own view.
            EXPECT_TRUE(probe.batchView());
            EXPECT_EQ(rowFiles(), (std::vector<juce::String>{"keys48.wav", "keys72.wav"}));
            workspace.showSingle();
        }
        else
        {
            // On failure the workspace stays in the Single view and reports why the load stopped.
            EXPECT_EQ(probe.status(), "Library sample changed");
            EXPECT_FALSE(probe.batchView());
        }
        // The editor holds its own sample again, with its edit.
        const auto back = session.view();
        ASSERT_NE(back.source, nullptr);
        EXPECT_EQ(back.source->path, own);
        EXPECT_EQ(back.model.loopStart, 4000);
        EXPECT_TRUE(back.edited);
        if (c.review)
        {
            const auto rows = probe.rows();
            ASSERT_EQ(rows.size(), 1u);
            // The review was ended before the editor emptied, and its edit was first written to
            // its row, which is then marked Edited.
            EXPECT_EQ(rows[0].state.model.loopStart, 4000); // the review's edit reached its row
            EXPECT_EQ(rows[0].status, "Edited");
            EXPECT_EQ(probe.reviewRow(), -1);
        }
    }
}

TEST_F(WorkspaceLibraryTest, ExportingAPerformanceLoadsItWithoutALibraryEdit)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    storeKeys();
    const auto menu = WorkspaceProbe::libraryExportMenu();
    std::vector<std::pair<int, juce::String>> items;
    // The iterator walks the menu's top-level items, collecting each item's ID with its text.
    for (juce::PopupMenu::MenuItemIterator item(menu); item.next();)
        items.emplace_back(item.getItem().itemID, item.getItem().text);
    EXPECT_EQ(items, (std::vector<std::pair<int, juce::String>>{{1, "WAV / AIFF"},
                                                                {2, "Nord Sample Editor"},
                                                                {3, "SoundFont 2"},
                                                                {5, "MainStage / Logic Sampler"},
                                                                {6, "SampleRobot"},
                                                                {7, "Yamaha MONTAGE / MODX"},
                                                                {8, "Decent Sampler"}}));

    // Destination 3 matches the "SoundFont 2" menu ID. This kind of load is an export, so it
    // leaves no library edit and hides the Save & Return button.
    load(0, 3);
    EXPECT_EQ(rowFiles(), (std::vector<juce::String>{"keys48.wav", "keys72.wav"}));
    EXPECT_FALSE(probe.libraryEdit().has_value());
    EXPECT_FALSE(probe.button("Save & Return to Library")->isVisible());
    EXPECT_EQ(probe.instrumentName(), "Keys");
    EXPECT_EQ(probe.destination().getSelectedId(), 3);

    // Export All has started: its naming dialog proposes the Performance's name for the instrument.
    ASSERT_TRUE(test::pumpUntil([] { return test::openDialog<ExportNamingPreview>().second != nullptr; }));
    auto* naming = test::openDialog<ExportNamingPreview>().second;
    bool named = false;
    // Passes if any text field of the naming dialog holds the Performance's name.
    for (auto* child : naming->getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            named = named || editor->getText() == "Keys";
    EXPECT_TRUE(named);
}

TEST_F(WorkspaceLibraryTest, CurrentSamplesAreTheInstrumentRowsOnceEveryTakeIsChosen)
{
    // Rows made here are never loaded. A hash of "ab" and a frame count of 100 make a row count as
    // loaded. Root, low and high are equal, so each row covers exactly one key.
    const auto row = [](const std::string& file, int root, std::string sha = "ab", int64_t frames = 100)
    {
        Workspace::Row r;
        r.source = juce::File(file);
        r.sourceSha256 = std::move(sha);
        r.frames = frames;
        r.state.mapping = keys(root, root, root);
        return r;
    };
    const struct
    {
        const char* name;
        std::vector<Workspace::Row> rows;
        // Empty when a refusal is expected, and empty for "nothing", where no refusal is expected
        // either.
        std::vector<std::string> files; // the items, when no refusal
        std::string refusal;
    } cases[] = {
        {"instrument rows in row order",
         {row("/s/a.wav", 60), row("/s/b.wav", 62), row("/s/c.wav", 64)},
         {"/s/a.wav", "/s/c.wav"},
         ""},
        {"two takes of one note",
         {row("/s/a.wav", 60), row("/s/b.wav", 60)},
         {},
         "Choose one recording for each duplicate note and velocity first."},
        {"never loaded",
         {row("/s/a.wav", 60), row("/s/b.wav", 62, "")},
         {},
         "A sample failed to load. Remove or reload it first."},
        {"no frames", {row("/s/a.wav", 60, "ab", 0)}, {}, "A sample failed to load. Remove or reload it first."},
        {"nothing", {}, {}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto rows = c.rows;
        // Only the first case has three rows. Its middle row is taken out of the instrument, so
        // the expected items are a and c, in row order.
        if (rows.size() == 3)
            rows[1].inInstrument = false;
        probe.editRows([&](std::vector<Workspace::Row>& shown) { shown = rows; });
        // A refusal comes as an exception with the message in what(). If a call returns when a
        // refusal was expected, the check that the refusal is empty fails.
        try
        {
            const auto items = workspace.currentLibrarySamples();
            EXPECT_EQ(c.refusal, "");
            std::vector<std::string> files;
            for (const auto& item : items)
            {
                files.push_back(item.sourcePath);
                // Each item carries its row's hash unchanged.
                EXPECT_EQ(item.sourceSha256, "ab");
            }
            EXPECT_EQ(files, c.files);
        }
        catch (const std::exception& e)
        {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }

    std::atomic<bool> release{false};
    // The job spins on the worker until released, so the workspace stays busy while
    // currentLibrarySamples is called.
    ASSERT_TRUE(probe.startJob("Working", 0,
                               [&]
                               {
                                   while (! release)
                                       std::this_thread::sleep_for(1ms);
                               }));
    EXPECT_THROW(
        {
            try
            {
                workspace.currentLibrarySamples();
            }
            catch (const std::runtime_error& e)
            {
                // The message is checked here and the exception is then rethrown, so EXPECT_THROW
                // still sees the runtime_error type.
                EXPECT_STREQ(e.what(), "Wait for the current operation to finish.");
                throw;
            }
        },
        std::runtime_error);
    // The job is released and the workspace settles, so no job is still running when the fixture
    // is torn down.
    release = true;
    probe.settle();
}

TEST_F(WorkspaceLibraryTest, TheInstrumentHandedToTheLibraryHoldsAReviewsEdits)
{
    ASSERT_TRUE(probe.addFiles({tone("take.wav", 300.0, 20000)}));
    probe.settle();
    // The double-click, with a click count of 2, opens the only row for review in the editor.
    workspace.listBoxItemDoubleClicked(0, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                           0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &probe.list(), &probe.list(),
                                                           {}, {}, {}, 2, false));
    probe.settle();
    ASSERT_EQ(probe.reviewRow(), 0);
    // The edit is made only in the editor and is not yet written to the row.
    session.edit([](LoopModel& model) { model.loopStart = 3000; });

    // The handed-over item carries the editor's live loop start of 3000, taken while the review
    // stays open.
    const auto items = workspace.currentLibrarySamples();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].state.model.loopStart, 3000);
    EXPECT_EQ(fs::path(items[0].sourcePath).filename(), "take.wav");
    EXPECT_EQ(probe.reviewRow(), 0); // the review goes on
}

TEST_F(WorkspaceLibraryTest, RowsAreReplacedOnlyAfterTheUserAgrees)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    storeKeys();
    // With a row present, opening a Performance must ask first.
    ASSERT_TRUE(probe.addFiles({tone("take.wav", 300.0)}));
    probe.settle();

    workspace.editLibraryPerformance(0, nullptr, 0);
    auto* alert = awaitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Open in Multisamples");
    EXPECT_EQ(messageOf(*alert), "This replaces the current Multisamples workspace with the selected instrument. "
                                 "Save any edits you want to keep before continuing.");
    // After Cancel no load has started and the take remains the only row.
    answer(*alert, 0); // "Cancel"
    EXPECT_FALSE(probe.worker().busy);
    EXPECT_EQ(rowFiles(), std::vector<juce::String>{"take.wav"});

    workspace.editLibraryPerformance(0, nullptr, 0);
    alert = awaitAlert();
    ASSERT_NE(alert, nullptr);
    // Only after the confirming answer does the load run and replace the take with the Keys zones.
    answer(*alert, 1); // "Open in Multisamples"
    probe.settle();
    EXPECT_EQ(rowFiles(), (std::vector<juce::String>{"keys48.wav", "keys72.wav"}));
}

TEST_F(WorkspaceLibraryTest, TheLibraryWindowOpensOnceAndCarriesTheWorkspaceHandlers)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    storeKeys();
    workspace.showLibrary();
    auto* window = probe.libraryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The title follows the panel that is shown, as the toggle below checks in both directions.
    EXPECT_EQ(window->getName(), "Quillmere - Import Library");
    auto* browser = probe.libraryBrowser();
    ASSERT_NE(browser, nullptr);
    // The import panel shares the workspace's import library object, and the Yamaha panel holds
    // the workspace's Yamaha library.
    EXPECT_EQ(browser->importPanel.library.get(), &probe.importLibrary());
    EXPECT_EQ(browser->yamahaPanel.library, probe.yamahaLibrary());

    browser->setYamahaView(true);
    EXPECT_EQ(window->getName(), "Quillmere - Build Yamaha Library");
    browser->setYamahaView(false);
    EXPECT_EQ(window->getName(), "Quillmere - Import Library");

    // Closing hides it; "Import Library..." shows the same window with its selection and expansion.
    auto& panel = browser->importPanel;
    // Expansion and selection are set before closing, so the test can check they survive the
    // window being hidden.
    panel.expanded = 0;
    panel.update();
    panel.list.selectRow(2);
    // Closing only hides the window. The same pointer is compared after the window is shown again.
    window->closeButtonPressed();
    EXPECT_FALSE(window->isVisible());
    workspace.showBatch();
    probe.button("Import Library...")->triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(probe.libraryWindow(), window);
    EXPECT_EQ(panel.expanded, 0);
    EXPECT_EQ(panel.list.getSelectedRow(), 2);

    // The panels reach the workspace: its instrument, and opening a Performance, which hides the window.
    EXPECT_TRUE(panel.currentSamples().empty());
    // The workspace is empty, so the panel's request loads without a question and hides the
    // library window at once.
    panel.openInMultisamples(0);
    EXPECT_FALSE(window->isVisible());
    probe.settle();
    EXPECT_EQ(panel.currentSamples().size(), 2u);
    EXPECT_EQ(rowFiles(), (std::vector<juce::String>{"keys48.wav", "keys72.wav"}));
}

TEST_F(WorkspaceLibraryTest, SaveAndReturnStoresTheEditedRowsOverTheirPerformance)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    storeKeys();
    auto& library = probe.importLibrary();
    const auto original = library.performances[0].id;
    // The window is opened first so the save can be seen hiding it while it runs and showing it
    // again afterwards.
    workspace.showLibrary();
    load();
    ASSERT_EQ(probe.rows().size(), 2u);
    probe.editRows([](std::vector<Workspace::Row>& rows) { rows[0].state.model.loopStart = 800; });

    workspace.saveLibraryEdits(false);
    ASSERT_TRUE(probe.librarySaving());
    EXPECT_EQ(probe.status(), "Saving Keys to the library...");
    // While saving, the window is hidden and the workspace reports busy until the library job
    // ends.
    EXPECT_FALSE(probe.libraryWindow()->isVisible());
    EXPECT_TRUE(workspace.isBusy());
    ASSERT_TRUE(test::pumpUntil([&] { return ! probe.librarySaving(); }));

    ASSERT_EQ(library.performances.size(), 1u);
    const auto& stored = library.performances[0];
    // The Performance is replaced in place, still the only one, and the replacement gets a new id
    // while keeping the name.
    EXPECT_NE(stored.id, original);
    EXPECT_EQ(stored.name, "Keys");
    EXPECT_EQ(stored.samples[0].state.model.loopStart, 800);
    ASSERT_TRUE(probe.libraryEdit().has_value());
    // The library edit now follows the new id. Without this, a second save would not find its
    // Performance.
    EXPECT_EQ(probe.libraryEdit()->id, stored.id);
    EXPECT_EQ(probe.status(), "Saved Keys to the library.");
    EXPECT_TRUE(probe.libraryWindow()->isVisible());
    EXPECT_EQ(probe.libraryBrowser()->importPanel.list.getSelectedRow(), 0);
    EXPECT_EQ(probe.libraryBrowser()->importPanel.status.getText(),
              "Instrument updated. Use Save to write the library project.");

    // Saved again at once from its button, it finds the Performance by its new id.
    probe.editRows([](std::vector<Workspace::Row>& rows) { rows[0].state.model.loopStart = 900; });
    probe.tick(); // the timer enables the button again
    ASSERT_TRUE(probe.button("Save & Return to Library")->isEnabled());
    probe.button("Save & Return to Library")->triggerClick();
    // The wait is on the stored value, which changes only if the second save found the Performance
    // by its new id.
    ASSERT_TRUE(test::pumpUntil([&] { return library.performances[0].samples[0].state.model.loopStart == 900; }));
    EXPECT_FALSE(probe.librarySaving());
}

TEST_F(WorkspaceLibraryTest, ReplacingARetainedYamahaPerformanceAsksOnce)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    const auto native = folder / "Source.X7L";
    // The file's content does not matter beyond its fingerprint, which is stored with the
    // Performance.
    std::ofstream(native) << "retained Yamaha file";
    YamahaPerformance performance;
    performance.name = "Yamaha Keys";
    performance.importNotes = "Imported from a Yamaha library.";
    performance.samples = {zone("y60.wav", 300.0, keys(60, 0, 127))};
    // The stored sample holds no decoded audio, only its file.
    performance.samples[0].state.source.reset();
    performance.native = native.string();
    performance.nativeSha256 = AudioFileService::fingerprint(native);
    probe.yamahaLibrary()->storeImported(performance);
    workspace.showLibrary();

    // Retained Yamaha data is never replaced without asking, even in an empty workspace.
    workspace.editLibraryPerformance(0, probe.yamahaLibrary(), 0);
    auto* alert = awaitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Open in Multisamples");
    answer(*alert, 1);
    probe.settle();
    ASSERT_EQ(probe.rows().size(), 1u);
    const auto id = probe.yamahaLibrary()->performances[0].id;

    workspace.saveLibraryEdits(false);
    alert = awaitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Replace Yamaha Performance?");
    // Cancelling the replace question stores nothing, so the Performance keeps its old id.
    answer(*alert, 0); // "Cancel"
    EXPECT_FALSE(probe.librarySaving());
    EXPECT_EQ(probe.yamahaLibrary()->performances[0].id, id);

    workspace.saveLibraryEdits(false);
    alert = awaitAlert();
    ASSERT_NE(alert, nullptr);
    answer(*alert, 1); // "Replace & Return"
    ASSERT_TRUE(test::pumpUntil([&] { return ! probe.librarySaving(); }));
    const auto& stored = probe.yamahaLibrary()->performances[0];
    EXPECT_NE(stored.id, id);
    // Replacing drops the retained native data, and the Performance becomes sample-based with a
    // new id.
    EXPECT_TRUE(stored.native.empty());
    EXPECT_TRUE(probe.libraryBrowser()->isYamahaView()); // the Yamaha panel is shown with it
    EXPECT_EQ(probe.libraryWindow()->getName(), "Quillmere - Build Yamaha Library");

    // The sample-based Performance it became is saved without a question.
    workspace.saveLibraryEdits(false);
    EXPECT_TRUE(probe.librarySaving());
    ASSERT_TRUE(test::pumpUntil([&] { return ! probe.librarySaving(); }));
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(WorkspaceLibraryTest, ASaveThatCannotBeDoneSaysWhyAndKeepsEverything)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    storeKeys();
    workspace.showLibrary();
    // Each case breaks one condition, expects a refusal, and then mends it. The "removed" case
    // cannot be mended, so it comes last.
    auto& panel = probe.libraryBrowser()->importPanel;
    auto& library = probe.importLibrary();
    std::atomic<bool> release{false};
    const struct
    {
        const char* name;
        std::function<void()> before; // breaks the save
        std::function<void()> after;  // mends it again
        juce::String message;
    } cases[] = {
        {"the library is busy",
         [&]
         {
             // The job spins until released, which keeps the library busy during the save attempt.
             panel.run(
                 [&](QuillLibrary&)
                 {
                     while (! release)
                         std::this_thread::sleep_for(1ms);
                 },
                 "", nullptr);
         },
         [&]
         {
             // release stays true afterwards, which is harmless since only this case waits on it.
             release = true;
             test::pumpUntil([&] { return panel.isIdle(); });
         },
         "Wait for the library operation to finish."},
        {"two takes of one note",
         [&]
         { probe.editRows([](std::vector<Workspace::Row>& rows) { rows[1].state.mapping = rows[0].state.mapping; }); },
         [&] { probe.editRows([](std::vector<Workspace::Row>& rows) { rows[1].state.mapping = keys(72, 60, 127); }); },
         "Choose one recording for each duplicate note and velocity first."},
        {"no instrument rows",
         [&]
         {
             probe.editRows(
                 [](std::vector<Workspace::Row>& rows)
                 {
                     for (auto& r : rows)
                         r.inInstrument = false;
                 });
         },
         [&]
         {
             probe.editRows(
                 [](std::vector<Workspace::Row>& rows)
                 {
                     for (auto& r : rows)
                         r.inInstrument = true;
                 });
         },
         "Keep at least one sample in the instrument before saving."},
        {"the Performance was removed", [&] { library.remove(0); }, [] {},
         "The original library instrument was removed or replaced. Use Add Current Multisamples to keep your edits "
         "as a new instrument."},
    };
    load();
    const auto rowsBefore = probe.rows();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.before();
        workspace.saveLibraryEdits(false);
        auto* alert = awaitAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "Could not save instrument");
        EXPECT_EQ(messageOf(*alert), c.message);
        // These alerts are answered with 1, the first button.
        answer(*alert, 1);
        // A refused save starts nothing and keeps the library edit, so the workspace can try again
        // once the cause is mended.
        EXPECT_FALSE(probe.librarySaving());
        EXPECT_TRUE(probe.libraryEdit().has_value());
        c.after();
        // Neither the refusal nor the mend changes which rows are shown.
        EXPECT_EQ(rowFiles(), (std::vector<juce::String>{"keys48.wav", "keys72.wav"}));
    }
    EXPECT_TRUE(library.performances.empty());
}
} // namespace quillmere
