/*
 * Drives QuillLibraryPanel directly against in-memory libraries to check its jobs, list rows,
 * buttons and dialogs. run gives a job a copy of the library while the panel shows itself busy. On
 * success the copy's contents land in the shared library object in place and the list selects row
 * 0. On a throw the library is kept and the message is shown. A Gate holds a job open so tests can
 * ask for a second run or destroy the panel mid-job, and the remaining tests click rows at set x
 * positions and answer the alerts the panel raises.
 */
#include "library/QuillLibraryPanel.h"

#include "library/PanelDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace quillmere
{
namespace
{
using namespace std::chrono_literals;

/** A Performance shown by the panel; its samples name files that need not exist. */
YamahaPerformance performance(const std::string& name, size_t samples, const std::string& notes = {})
{
    YamahaPerformance p;
    p.name = name;
    p.importNotes = notes;
    for (size_t i = 0; i < samples; ++i)
    {
        ExportItem item;
        // Each path is unique per Performance and index, e.g. Piano with index 1 gives
        // /library/Audio/1/Piano 1.wav, and a sample row shows only the file name, Piano 1.wav.
        item.sourcePath = "/library/Audio/" + std::to_string(i) + "/" + name + " " + std::to_string(i) + ".wav";
        p.samples.push_back(item);
    }
    return p;
}

/** Piano with two samples, Pad with none but import notes, Organ with one sample. */
std::shared_ptr<QuillLibrary> threePerformances()
{
    auto library = std::make_shared<QuillLibrary>();
    // Pad has no samples, so it cannot expand and has nothing to open or preview, but its notes
    // keep Import Details available.
    library->performances = {performance("Piano", 2), performance("Pad", 0, "Kept as Yamaha data."),
                             performance("Organ", 1)};
    return library;
}

} // namespace

TEST(QuillLibraryPanelTest, ASecondRunWhileAJobRunsIsIgnored)
{
    auto library = std::make_shared<QuillLibrary>();
    QuillLibraryPanel panel(library);
    // The gate keeps the first job inside its body, so it is still running when the second run is
    // asked for.
    test::Gate gate;
    std::vector<juce::String> done;
    panel.run(
        [&gate](QuillLibrary& copy)
        {
            gate.pass();
            copy.name = "First";
        },
        "First done", [&](juce::String error) { done.push_back("first:" + error); });
    ASSERT_TRUE(panel.isBusy());
    EXPECT_EQ(panel.status.getText(), "Working...");
    EXPECT_FALSE(panel.newButton.isEnabled());
    EXPECT_FALSE(panel.list.isEnabled());

    bool secondRan = false;
    // Refused while busy: neither its body nor its done callback ever runs, as the checks below
    // show.
    panel.run([&](QuillLibrary&) { secondRan = true; }, "Second done",
              [&](juce::String error) { done.push_back("second:" + error); });
    gate.open = true;
    ASSERT_TRUE(test::pumpUntil([&] { return ! panel.isBusy(); }, test::libraryWait));
    test::pump();

    EXPECT_FALSE(secondRan);
    // The first job's done callback gets an empty error string on success.
    EXPECT_EQ(done, std::vector<juce::String>{"first:"});
    EXPECT_EQ(library->name, "First");
    // A committed job also refreshes the name editor from the library.
    EXPECT_EQ(panel.nameEditor.getText(), "First");
    EXPECT_EQ(panel.status.getText(), "First done");
    EXPECT_TRUE(panel.newButton.isEnabled());
}

TEST(QuillLibraryPanelTest, ASuccessfulJobCommitsItsCopyAndSelectsTheFirstRow)
{
    auto library = std::make_shared<QuillLibrary>();
    // The raw pointer shows that the commit changes this object rather than swapping in another
    // one.
    const auto* shown = library.get();
    QuillLibraryPanel panel(library);

    // Nothing to select after a job that leaves the list empty.
    panel.run([](QuillLibrary& copy) { copy.modified = true; }, "Nothing yet", nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return ! panel.isBusy(); }, test::libraryWait));
    // -1 is no selection: the job left the list empty, so there is no first row to select.
    EXPECT_EQ(panel.list.getSelectedRow(), -1);

    panel.run(
        [](QuillLibrary& copy) {
            copy.performances = {performance("Piano", 1), performance("Pad", 1)};
        },
        "Stored", nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return ! panel.isBusy(); }, test::libraryWait));
    EXPECT_EQ(panel.library.get(), shown); // the workspace's object, changed in place
    ASSERT_EQ(library->performances.size(), 2u);
    EXPECT_EQ(panel.list.getSelectedRow(), 0);
    EXPECT_EQ(panel.status.getText(), "Stored");
}

TEST(QuillLibraryPanelTest, AFailingJobKeepsTheLibraryAndShowsItsMessage)
{
    auto library = threePerformances();
    QuillLibraryPanel panel(library);
    panel.setView(true, false);
    test::clickRow(panel.list, 0, 20); // expand Piano
    test::clickRow(panel.list, 2, 60); // its second sample
    juce::String reported = "not called";
    panel.run(
        [](QuillLibrary& copy)
        {
            copy.performances.clear();
            copy.name = "Changed";
            // The throw discards every change made to the copy, so the library keeps its default
            // name and all three Performances.
            throw std::runtime_error("Cannot do that.");
        },
        "Never shown", [&](juce::String error) { reported = error; });
    ASSERT_TRUE(test::pumpUntil([&] { return ! panel.isBusy(); }, test::libraryWait));

    EXPECT_EQ(reported, "Cannot do that.");
    EXPECT_EQ(panel.status.getText(), "Cannot do that.");
    EXPECT_EQ(library->name, "My Library");
    EXPECT_EQ(library->performances.size(), 3u);
    // Expansion and the selected sample row both survive the failed job.
    EXPECT_EQ(panel.expanded, 0);
    EXPECT_EQ(panel.list.getSelectedRow(), 2);
}

TEST(QuillLibraryPanelTest, APanelDestroyedDuringAJobDropsTheResult)
{
    auto library = threePerformances();
    auto panel = std::make_unique<QuillLibraryPanel>(library);
    test::Gate gate;
    bool doneCalled = false;
    panel->run(
        [&gate](QuillLibrary& copy)
        {
            gate.pass();
            copy.performances.clear();
        },
        "Done", [&](juce::String) { doneCalled = true; });
    // Waits until the job is inside its body before destroying the panel.
    ASSERT_TRUE(test::pumpUntil([&] { return gate.entered.load(); }, test::libraryWait));

    // Opens the gate from another thread after 100 ms, because reset below blocks on the job and
    // the message thread cannot open it.
    std::thread opener(
        [&gate]
        {
            std::this_thread::sleep_for(100ms);
            gate.open = true;
        });
    panel.reset(); // waits for the job, whose result is then posted to a panel that is gone
    opener.join();
    // Pumping lets any posted result arrive; it must find no panel and run nothing.
    test::pump(200ms);

    EXPECT_FALSE(doneCalled);
    // The cleared copy never reaches the shared library.
    EXPECT_EQ(library->performances.size(), 3u);
}

TEST(QuillLibraryPanelTest, ClicksLeftOfTheNameExpandTheSamplesInTheInstrumentView)
{
    QuillLibraryPanel panel(threePerformances());
    const std::vector<juce::String> collapsed{"Piano - collapsed", "Pad - collapsed", "Organ - collapsed"};

    // Outside the instrument view nothing expands and names carry no state.
    test::clickRow(panel.list, 0, 20);
    EXPECT_EQ(test::rowNames(panel.list), (std::vector<juce::String>{"Piano", "Pad", "Organ"}));

    panel.setView(true, false);
    EXPECT_EQ(test::rowNames(panel.list), collapsed);
    // x 42 already counts as the name while x 41 still expands, so the boundary lies between them.
    test::clickRow(panel.list, 2, 42); // a click on the name only selects
    EXPECT_EQ(panel.expanded, -1);
    EXPECT_EQ(panel.list.getSelectedRow(), 2);

    test::clickRow(panel.list, 2, 41);
    EXPECT_EQ(panel.expanded, 2);
    // Neither a right click nor a ctrl click at x 10 toggles the expansion.
    test::clickRow(panel.list, 0, 10, 1, juce::ModifierKeys::rightButtonModifier); // a menu click
    test::clickRow(panel.list, 0, 10, 1, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ(panel.expanded, 2);

    test::clickRow(panel.list, 0, 100, 2); // a double click on the name toggles once
    EXPECT_EQ(panel.expanded, 0);
    // Expanding Piano inserts its two sample rows below it, so Pad moves from row 1 to row 3 and
    // Organ to row 4.
    EXPECT_EQ(test::rowNames(panel.list), (std::vector<juce::String>{"Piano - expanded", "Piano 0.wav", "Piano 1.wav",
                                                                     "Pad - collapsed", "Organ - collapsed"}));
    EXPECT_EQ(panel.list.getSelectedRow(), 0);

    test::clickRow(panel.list, 3, 20); // Pad has no samples
    EXPECT_EQ(panel.expanded, 0);
    // The click on list row 3 maps back to Performance index 1, Pad.
    EXPECT_EQ(panel.selectedPerformance(), 1);
    EXPECT_FALSE(panel.openInMultisamplesButton.isEnabled());
    EXPECT_FALSE(panel.previewButton.isEnabled());
    EXPECT_TRUE(panel.importDetailsButton.isEnabled());

    test::clickRow(panel.list, 0, 41, 2); // a double click on the chevron toggles once too
    EXPECT_EQ(panel.expanded, -1);
    EXPECT_EQ(test::rowNames(panel.list), collapsed);
}

TEST(QuillLibraryPanelTest, ASelectedSampleRowSwitchesTheSampleActions)
{
    auto library = threePerformances();
    // Notes on Piano keep Import Details enabled while one of its sample rows is selected.
    library->performances[0].importNotes = "From an SFZ file.";
    QuillLibraryPanel panel(library);
    panel.setView(true, false);
    test::clickRow(panel.list, 0, 20);
    // Row 2 is Piano's second sample once Piano is expanded.
    test::clickRow(panel.list, 2, 60);

    EXPECT_EQ(panel.selectedPerformance(), 0);
    ASSERT_TRUE(panel.selectedSample().has_value());
    EXPECT_EQ(panel.selectedSample()->sourcePath, library->performances[0].samples[1].sourcePath);
    EXPECT_EQ(panel.previewButton.getButtonText(), "Preview Sample");
    EXPECT_EQ(panel.exportButton.getButtonText(), "Export Sample...");
    // Actions on a whole Performance are disabled while a sample row is selected.
    for (auto* button :
         {&panel.replaceButton, &panel.renameButton, &panel.removeButton, &panel.openInMultisamplesButton})
        EXPECT_FALSE(button->isEnabled()) << button->getButtonText();
    for (auto* button : {&panel.previewButton, &panel.exportButton, &panel.importDetailsButton})
        EXPECT_TRUE(button->isEnabled()) << button->getButtonText();

    test::clickRow(panel.list, 0, 60);
    EXPECT_FALSE(panel.selectedSample().has_value());
    EXPECT_EQ(panel.previewButton.getButtonText(), "Preview / Samples");
    EXPECT_EQ(panel.exportButton.getButtonText(), "Export Instrument...");
    EXPECT_TRUE(panel.renameButton.isEnabled());
}

TEST(QuillLibraryPanelTest, SwitchingViewsClearsTheExpansionAndKeepsThePerformance)
{
    QuillLibraryPanel panel(threePerformances());
    panel.setView(true, false);
    EXPECT_TRUE(panel.exportButton.isVisible());
    EXPECT_FALSE(panel.yamahaButton.isVisible());
    test::clickRow(panel.list, 0, 20);
    test::clickRow(panel.list, 3, 60); // Pad, below Piano's samples

    panel.setView(false, true);
    EXPECT_EQ(panel.expanded, -1);
    // Pad was list row 3 while Piano was expanded and is row 1 once collapsed: the selection
    // follows the Performance, not the row number.
    EXPECT_EQ(panel.list.getSelectedRow(), 1);
    EXPECT_EQ(panel.list.getRowHeight(), 60);
    EXPECT_FALSE(panel.exportButton.isVisible());
    EXPECT_TRUE(panel.yamahaButton.isVisible());
}

TEST(QuillLibraryPanelTest, RemoveSelectsTheNextPerformanceUntilTheLibraryIsEmpty)
{
    auto library = threePerformances();
    library->modified = false;
    QuillLibraryPanel panel(library);
    panel.setView(true, false);
    // Row 1 is Pad, the middle Performance.
    test::clickRow(panel.list, 1, 60);

    panel.removeButton.triggerClick();
    test::pump();
    EXPECT_EQ(library->performances.size(), 2u);
    EXPECT_TRUE(library->modified);
    EXPECT_EQ(panel.list.getSelectedRow(), 1); // Organ moved up
    EXPECT_EQ(panel.status.getText(), "Performance removed from this project. Save to keep the change.");

    panel.removeButton.triggerClick();
    test::pump();
    EXPECT_EQ(panel.list.getSelectedRow(), 0); // the last one was removed: the one before it
    panel.removeButton.triggerClick();
    test::pump();
    EXPECT_TRUE(library->performances.empty());
    EXPECT_EQ(panel.list.getSelectedRow(), -1);
    EXPECT_FALSE(panel.removeButton.isEnabled());
}

TEST(QuillLibraryPanelTest, TypingTheNameMarksTheLibraryModified)
{
    auto library = std::make_shared<QuillLibrary>();
    QuillLibraryPanel panel(library);
    panel.nameEditor.selectAll();
    // modified follows the edit itself, not a comparison with the old name.
    panel.nameEditor.insertTextAtCaret("My Library"); // the same name, typed again
    test::pump();
    EXPECT_TRUE(library->modified);
    panel.nameEditor.insertTextAtCaret(juce::String::fromUTF8(" \xC3\xA9"));
    test::pump();
    EXPECT_EQ(library->name, "My Library \xC3\xA9"); // stored unchecked; saving applies the rules
}

TEST(QuillLibraryPanelTest, WorkspaceCallbacksGetTheSelectedPerformance)
{
    QuillLibraryPanel panel(threePerformances());
    panel.setView(true, false);
    std::vector<size_t> opened;
    std::vector<std::pair<size_t, juce::Component*>> exported;
    panel.openInMultisamples = [&](size_t index) { opened.push_back(index); };
    panel.exportInstrument = [&](size_t index, juce::Component& anchor) { exported.emplace_back(index, &anchor); };
    // The scripted user captures the menus the panel shows, which lets the test read the format
    // menu's items.
    test::ScriptedUser user(panel);

    test::clickRow(panel.list, 2, 60);
    panel.openInMultisamplesButton.triggerClick();
    panel.exportButton.triggerClick();
    test::pump();
    EXPECT_EQ(opened, std::vector<size_t>{2});
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].first, 2u);
    // The export callback gets the export button itself as its anchor.
    EXPECT_EQ(exported[0].second, &panel.exportButton);

    // On a sample row the button exports the sample instead: the format menu, here dismissed.
    test::clickRow(panel.list, 2, 20);
    test::clickRow(panel.list, 3, 60);
    panel.exportButton.triggerClick();
    test::pump();
    // The instrument callback is not called again for a sample row.
    EXPECT_EQ(exported.size(), 1u);
    EXPECT_EQ(user.menuTexts, (std::vector<juce::String>{"WAV", "AIFF"}));
    EXPECT_TRUE(user.requests.empty());
    EXPECT_TRUE(panel.isIdle());
}

TEST(QuillLibraryPanelTest, RenameAsksForTheNameAndShowsRefusals)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    auto library = threePerformances();
    QuillLibraryPanel panel(library);
    // Selects Piano, the Performance every case renames.
    test::clickRow(panel.list, 0, 60);

    const juce::String before = panel.status.getText();
    const juce::String clash = "A Performance with this name already exists.";
    const struct
    {
        juce::String typed;
        int button; // 1 "OK", 0 "Cancel"
        std::string name;
        juce::String status;
    } cases[] = {
        {"  Strings ", 1, "Strings", before},
        {"pad", 1, "Strings", clash},
        {"Brass", 0, "Strings", clash},
        {"STRINGS", 1, "STRINGS", clash}, // its own name in other letters
    };
    // Cases run in order on the same Performance, each starting from the name and status the one
    // before left. Surrounding spaces are trimmed, pad clashes with Pad whatever the letter case,
    // Cancel changes nothing, and a case change of its own name is accepted while the earlier
    // clash text stays.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        panel.renameButton.triggerClick();
        auto* alert = test::awaitAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "Rename Performance");
        EXPECT_EQ(alert->getTextEditorContents("name"), juce::String(library->performances[0].name));
        alert->getTextEditor("name")->setText(c.typed);
        test::answerAlert(*alert, c.button);
        EXPECT_EQ(library->performances[0].name, c.name);
        EXPECT_EQ(panel.status.getText(), c.status);
    }
}

TEST(QuillLibraryPanelTest, NewAsksBeforeDiscardingUnsavedChanges)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    auto library = threePerformances();
    library->modified = true;
    // The old working folder, checked below to be gone after Discard.
    const auto oldFolder = library->assets->folder;
    QuillLibraryPanel panel(library);

    panel.newButton.triggerClick();
    auto* alert = test::awaitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Unsaved library changes");
    test::answerAlert(*alert, 0); // "Cancel"
    EXPECT_EQ(library->performances.size(), 3u);

    panel.newButton.triggerClick();
    alert = test::awaitAlert();
    ASSERT_NE(alert, nullptr);
    test::answerAlert(*alert, 1); // "Discard"
    EXPECT_TRUE(library->performances.empty());
    EXPECT_FALSE(library->modified);
    QuillLibrary::awaitReleasedAssets(); // deleted on a background thread
    EXPECT_FALSE(oldFolder.exists());    // the old library's working folder went with it
    EXPECT_EQ(panel.nameEditor.getText(), "My Library");
    EXPECT_EQ(panel.list.getSelectedRow(), -1);

    // Nothing unsaved: no question.
    library->performances.push_back(performance("Piano", 1));
    panel.newButton.triggerClick();
    test::pump();
    EXPECT_EQ(test::modalAlert(), nullptr);
    EXPECT_TRUE(library->performances.empty());
}

TEST(QuillLibraryPanelTest, ALibraryReplacedByNewOrByAJobLosesItsFolderOffTheMessageThread)
{
    auto library = threePerformances();
    QuillLibraryPanel panel(library);
    std::thread::id releasedOn;
    const struct
    {
        const char* what;
        std::function<void()> replace;
    } cases[] = {
        {"New", [&] { panel.newButton.triggerClick(); }},
        {"a job that brings a library of its own, as Open and every import do",
         [&] { panel.run([](QuillLibrary& copy) { copy = QuillLibrary(); }, "Replaced.", nullptr); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The shown library's folder, under a share whose last release tells on which thread it happened.
        releasedOn = {};
        // A custom deleter records the thread on which the last share of the folder is released.
        library->assets = std::shared_ptr<QuillLibrary::Assets>(new QuillLibrary::Assets,
                                                                [&releasedOn](QuillLibrary::Assets* assets)
                                                                {
                                                                    releasedOn = std::this_thread::get_id();
                                                                    delete assets;
                                                                });
        const auto oldFolder = library->assets->folder;

        c.replace();
        ASSERT_TRUE(
            test::pumpUntil([&] { return panel.isIdle() && library->assets->folder != oldFolder; }, test::libraryWait));
        // Waits for the background release before reading releasedOn.
        QuillLibrary::awaitReleasedAssets();
        EXPECT_NE(releasedOn, std::thread::id()) << "released by then";
        EXPECT_NE(releasedOn, std::this_thread::get_id()) << "released on the message thread";
        EXPECT_FALSE(oldFolder.exists());
        // The replacing library brings a working folder of its own that exists on disk.
        EXPECT_TRUE(library->assets->folder.isDirectory());
    }
}

TEST(QuillLibraryPanelTest, ImportDetailsShowsTheNotesOfTheSelectedPerformance)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    QuillLibraryPanel panel(threePerformances());
    // Row 1 is Pad, whose import notes the alert shows as its message.
    test::clickRow(panel.list, 1, 60);
    panel.importDetailsButton.triggerClick();
    auto* alert = test::awaitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Import Details - Pad");
    EXPECT_EQ(test::messageOf(*alert), "Kept as Yamaha data.");
    test::answerAlert(*alert, 0);
}
} // namespace quillmere
