/*
 * Tests the browser that holds an import panel and a second panel over two shared libraries. It
 * covers the build button switching views and reporting each switch through viewChanged, the
 * tooltips of both panels in a real window, a view switch refused while a job runs, and
 * drag-and-drop copies of performances between the libraries. The fixture fills each library with
 * one-zone tone performances and refreshes both panels. dragOf builds the SourceDetails a list
 * drag would carry, and settle pumps the message loop until a panel's job has ended.
 */
#include "library/QuillLibraryBrowser.h"

#include "library/LibraryFixtures.h"
#include "library/PanelDriver.h"

#include "support/TempFolder.h"
#include "support/windows/TooltipWindows.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QuillLibraryBrowserTest : public ::testing::Test
{
protected:
    QuillLibraryBrowserTest()
    {
        // The import library gets Piano at row 0 and Organ at row 1, and the other library gets a
        // lowercase "piano", so a copied Piano has to be renamed.
        importLibrary->put("Piano", {test::zoneItem(test::toneWav(folder / "piano.wav"), {60})}, -1);
        importLibrary->put("Organ", {test::zoneItem(test::toneWav(folder / "organ.wav", 1000, 300.0), {60})}, -1);
        yamahaLibrary->put("piano", {test::zoneItem(test::toneWav(folder / "other.wav", 1000, 500.0), {60})}, -1);
        // The lists only show the libraries after update, so without these calls the rows clicked
        // and selected in the tests would not exist.
        browser.importPanel.update();
        browser.yamahaPanel.update();
    }

    /** What a drag of the selected row of from's list carries, as the list would start it. */
    juce::DragAndDropTarget::SourceDetails dragOf(QuillLibraryPanel& from)
    {
        juce::SparseSet<int> rows;
        // With no selection the set stays empty, and the description is whatever the model returns
        // for no rows.
        if (from.list.getSelectedRow() >= 0)
            rows.addRange({from.list.getSelectedRow(), from.list.getSelectedRow() + 1});
        // The list itself is passed as the source component, as a drag started from it would be.
        return {from.list.getModel()->getDragSourceDescription(rows), &from.list, {10, 10}};
    }

    void settle(QuillLibraryPanel& panel)
    {
        // The first short pump lets posted messages start the job before isIdle is polled. The
        // last one lets the job's final messages run before the caller asserts.
        test::pump(30ms);
        ASSERT_TRUE(test::pumpUntil([&] { return panel.isIdle(); }, test::libraryWait));
        test::pump(30ms);
    }

    test::TempFolder folder;
    // Both libraries are shared with the browser, so the tests read their performances directly
    // after a panel acts.
    std::shared_ptr<QuillLibrary> importLibrary = std::make_shared<QuillLibrary>();
    std::shared_ptr<QuillLibrary> yamahaLibrary = std::make_shared<QuillLibrary>();
    // Declared last because members are initialised in declaration order, so the libraries exist
    // when the browser takes them.
    QuillLibraryBrowser browser{importLibrary, yamahaLibrary};
};

TEST_F(QuillLibraryBrowserTest, TheButtonSwitchesViewsAndTellsTheWindow)
{
    EXPECT_FALSE(browser.isYamahaView());
    EXPECT_TRUE(browser.importPanel.isInstrumentView());
    EXPECT_FALSE(browser.yamahaPanel.isVisible());
    EXPECT_EQ(browser.buildButton.getButtonText(), "Build Yamaha Library...");

    // Without a callback the view switches all the same.
    browser.setYamahaView(true);
    EXPECT_TRUE(browser.isYamahaView());
    browser.setYamahaView(false);

    std::vector<bool> told;
    browser.viewChanged = [&](bool yamahaView) { told.push_back(yamahaView); };
    // Clicking row 1 expands Organ, so expanded holds 1 before the switch.
    test::clickRow(browser.importPanel.list, 1, 20); // expand Organ
    ASSERT_EQ(browser.importPanel.expanded, 1);

    // The switch collapses the expanded row (expanded becomes -1) but keeps Organ selected as
    // performance 1.
    browser.buildButton.triggerClick();
    test::pump();
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(browser.buildButton.getButtonText(), "Back to Import Library");
    EXPECT_FALSE(browser.importPanel.isInstrumentView());
    EXPECT_FALSE(browser.importPanel.isYamahaRole());
    EXPECT_TRUE(browser.yamahaPanel.isVisible());
    EXPECT_TRUE(browser.yamahaPanel.isYamahaRole());
    EXPECT_EQ(browser.importPanel.expanded, -1);
    EXPECT_EQ(browser.importPanel.selectedPerformance(), 1);
    // The two panels are laid out with an 8-pixel gap between them.
    EXPECT_EQ(browser.importPanel.getRight() + 8, browser.yamahaPanel.getX()); // side by side

    browser.buildButton.triggerClick();
    test::pump();
    // told records every switch in order, so switching back appends false.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_FALSE(browser.yamahaPanel.isVisible());
    EXPECT_TRUE(browser.importPanel.isInstrumentView());
}

TEST_F(QuillLibraryBrowserTest, TheWindowShowsTheTooltipsOfBothPanels)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    // Tooltips only show for components on screen. setContentNonOwned keeps the window from
    // deleting the fixture's browser, and clearContentComponent detaches it before the window
    // goes.
    juce::DocumentWindow window("Quillmere - Import Library", juce::Colours::black, 0);
    window.setContentNonOwned(&browser, true);
    window.setVisible(true);
    ASSERT_TRUE(test::bringToForeground(window));
    browser.setYamahaView(true);
    for (auto* panel : {&browser.importPanel, &browser.yamahaPanel})
    {
        SCOPED_TRACE(panel == &browser.importPanel ? "import panel" : "Yamaha panel");
        auto& open = panel->openButton;
        ASSERT_TRUE(open.isShowing());
        // Each panel's open button must be served by exactly one tooltip window, with the same tip
        // in both panels.
        const auto windows = test::tooltipWindowsShowing(open);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0]->getTipFor(open),
                  "Open SFZ, SoundFont, Decent Sampler, Logic EXS, Yamaha or Quillmere libraries.");
    }
    window.setVisible(false);
    window.clearContentComponent();
}

TEST_F(QuillLibraryBrowserTest, AViewChangeWaitsUntilTheRunningJobEnded)
{
    test::Gate gate;
    // The gate's job does not end until gate.open is set, so the import panel stays busy.
    browser.importPanel.run(gate.job(), "Done", nullptr);
    std::vector<bool> told;
    browser.viewChanged = [&](bool yamahaView) { told.push_back(yamahaView); };

    browser.buildButton.triggerClick();
    test::pump();
    // The click is dropped rather than queued, so a second click is needed once the job has ended.
    EXPECT_FALSE(browser.isYamahaView());
    EXPECT_EQ(browser.buildButton.getButtonText(), "Build Yamaha Library...");
    EXPECT_TRUE(told.empty());

    gate.open = true;
    settle(browser.importPanel);
    browser.buildButton.triggerClick();
    test::pump();
    EXPECT_TRUE(browser.isYamahaView());
}

TEST_F(QuillLibraryBrowserTest, DraggingAPerformanceCopiesItIntoTheOtherLibrary)
{
    // In the import view nothing can be dragged: the import panel is an instrument library.
    browser.importPanel.list.selectRow(0);
    // A void description means the list starts no drag from the instrument view.
    EXPECT_TRUE(dragOf(browser.importPanel).description.isVoid());
    browser.yamahaPanel.list.selectRow(0);
    EXPECT_FALSE(browser.importPanel.isInterestedInDragSource(dragOf(browser.yamahaPanel)));

    browser.setYamahaView(true);
    browser.importPanel.list.selectRow(0);
    const auto piano = dragOf(browser.importPanel);
    // The description is a prefix followed by the performance index, so row 0 gives index 0.
    EXPECT_EQ(piano.description.toString(), "QuillmerePerformance:0");
    EXPECT_FALSE(browser.importPanel.isInterestedInDragSource(piano)); // onto its own panel
    ASSERT_TRUE(browser.yamahaPanel.isInterestedInDragSource(piano));

    // itemDragEnter comes before itemDropped, in the order a drag would deliver them.
    browser.yamahaPanel.itemDragEnter(piano);
    browser.yamahaPanel.itemDropped(piano);
    settle(browser.yamahaPanel);
    EXPECT_EQ(browser.yamahaPanel.status.getText(),
              "Performance copied with all samples and Yamaha data. Save this library to keep it.");
    ASSERT_EQ(yamahaLibrary->performances.size(), 2u);
    const auto& copied = yamahaLibrary->performances[1];
    // "piano" already exists in the target, so the copy of "Piano" gets the suffix " 2". The match
    // ignores case.
    EXPECT_EQ(copied.name, "Piano 2"); // "piano" was taken
    EXPECT_NE(copied.id, importLibrary->performances[0].id);
    const fs::path yamahaFolder = yamahaLibrary->assets->folder.getFullPathName().toStdString();
    // rfind at position 0 is a prefix test. The copied sample must lie inside the target library's
    // asset folder, not point back at the source.
    EXPECT_EQ(fs::path(copied.samples[0].sourcePath).string().rfind(yamahaFolder.string(), 0), 0u);
    EXPECT_TRUE(yamahaLibrary->modified);
    EXPECT_EQ(importLibrary->performances.size(), 2u);

    // And back the other way.
    browser.yamahaPanel.list.selectRow(0);
    const auto back = dragOf(browser.yamahaPanel);
    browser.importPanel.itemDropped(back);
    settle(browser.importPanel);
    ASSERT_EQ(importLibrary->performances.size(), 3u);
    // The import library already holds "Piano", so the lowercase "piano" also arrives as "piano
    // 2".
    EXPECT_EQ(importLibrary->performances[2].name, "piano 2");

    // A Performance that has gone meanwhile is not copied.
    const juce::DragAndDropTarget::SourceDetails stale{"QuillmerePerformance:7", &browser.importPanel.list, {}};
    browser.yamahaPanel.itemDropped(stale);
    test::pump();
    EXPECT_TRUE(browser.yamahaPanel.isIdle());
    EXPECT_EQ(yamahaLibrary->performances.size(), 2u);

    // Nothing is taken from or given to a panel that is busy.
    test::Gate gate;
    // While the import panel is busy, drags are refused in both directions: from it and onto it.
    browser.importPanel.run(gate.job(), "Done", nullptr);
    EXPECT_FALSE(browser.yamahaPanel.isInterestedInDragSource(piano));
    EXPECT_FALSE(browser.importPanel.isInterestedInDragSource(back));
    gate.open = true;
    // Ends the gate's job before the fixture is destroyed.
    settle(browser.importPanel);
}
} // namespace
} // namespace quillmere
