/*
 * Drives the NordMappingPreview dialog through its combo boxes, buttons, keys and keyboard strip,
 * and checks what the model holds and what its owner is told. Owner builds a dialog over three
 * adjoining zones and records every callback: mapping changes, auditions, stops and the exported
 * rows. Tests that launch the dialog in a real window need an X display, and a SafePointer tracks
 * when the window deletes the dialog. Alerts and popup menus are found and answered through the
 * test helpers, with pumpUntil running the message loop until each expected state appears.
 */
#include "dialogs/NordMappingPreview.h"

#include "dialogs/NordKeyboardLayout.h"

#include "DialogDriver.h"
#include "NordReviewFixtures.h"
#include "support/FailureText.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillmere
{
namespace
{
using test::KeyZone;
using test::pumpUntil;
using K = juce::KeyPress;

// Throwing instead of returning null makes a missing control fail the test with its name rather
// than crash it.
juce::ComboBox& box(juce::Component& root, const juce::String& name)
{
    auto* found = test::findDescendant<juce::ComboBox>(root, [&](juce::ComboBox& b) { return b.getName() == name; });
    if (found == nullptr)
        throw std::runtime_error("no combo box " + name.toStdString());
    return *found;
}

juce::TextButton& button(juce::Component& root, const juce::String& caption)
{
    auto* found = test::buttonCaptioned(root, caption);
    if (found == nullptr)
        throw std::runtime_error("no button " + caption.toStdString());
    return *found;
}

/** A dialog over adjoining zones 48, 60 and 72 that may export, with every callback recorded. */
struct Owner
{
    test::NordFixture files;
    std::unique_ptr<NordMappingPreview> dialog;
    // Holds one (row, mapping) pair for each onMappingChanged call, in call order.
    std::vector<std::pair<size_t, SampleMapping>> heard;
    std::vector<size_t> auditions;
    int stops = 0;
    // Stays empty until onExportRetained fires with the rows kept for export.
    std::optional<std::vector<size_t>> retained;

    // The zones 21..54, 55..66 and 67..108 adjoin and cover the whole 21..108 strip. Passing false
    // leaves onExportRetained unset, so export falls back to onExport.
    explicit Owner(bool retainedCallback = true)
    {
        std::vector<ExportItem> items;
        for (const auto& zone : {KeyZone{48, 21, 54}, KeyZone{60, 55, 66}, KeyZone{72, 67, 108}})
            items.push_back(files.item({"S" + std::to_string(zone.root) + ".wav", zone}));
        dialog = std::make_unique<NordMappingPreview>(std::move(items), std::filesystem::path());
        dialog->onMappingChanged = [this](size_t index, const SampleMapping& m) { heard.emplace_back(index, m); };
        dialog->onAudition = [this](size_t index) { auditions.push_back(index); };
        dialog->onStop = [this] { ++stops; };
        if (retainedCallback)
            dialog->onExportRetained = [this](std::vector<size_t> indices) { retained = std::move(indices); };
    }

    std::vector<size_t> heardIndices() const
    {
        std::vector<size_t> indices;
        for (const auto& h : heard)
            indices.push_back(h.first);
        return indices;
    }
};
} // namespace

TEST(NordMappingPreviewTest, AnUnreadableSourceLeavesNoDialog)
{
    test::NordFixture files;
    auto item = files.item({"Pad_C3.wav"});
    // The item's source now names a file that doesn't exist, so the constructor must fail with
    // this text instead of building a dialog.
    item.sourcePath = (files.folder / "gone.wav").string();
    EXPECT_EQ(test::failureOf([&] { NordMappingPreview dialog({item}, {}); }), "Cannot read source mapping.");
}

TEST(NordMappingPreviewTest, TheOwnerHearsEachMappingChangeAndGetsTheRetainedRowsAtExport)
{
    Owner owner;
    auto& dialog = *owner.dialog;
    // publishMappings reports every row once, in row order.
    dialog.publishMappings();
    EXPECT_EQ(owner.heardIndices(), (std::vector<size_t>{0, 1, 2}));

    owner.heard.clear();
    // Choosing id 3 in row 1's level box is heard as level 6, and only for row 1.
    box(dialog, "Nord Level 1").setSelectedId(3, juce::sendNotificationSync);
    ASSERT_EQ(owner.heard.size(), 1u);
    EXPECT_EQ(owner.heard[0].first, 1u);
    EXPECT_EQ(owner.heard[0].second.level, 6);

    // A removal is told only through the export; audition stops first.
    dialog.removeFromExport(0);
    EXPECT_EQ(owner.heard.size(), 1u);
    EXPECT_EQ(owner.stops, 1);
    // With row 0 gone, the former row 1 is now row 0, so its rebuilt box still shows id 3.
    EXPECT_EQ(box(dialog, "Nord Level 0").getSelectedId(), 3); // the rows were rebuilt

    auto& exportButton = button(dialog, "Export Nord Project (.nsmpproj)");
    ASSERT_TRUE(exportButton.isEnabled());
    // Export is delivered through the message loop, hence pumpUntil. The indices {1, 2} are the
    // source positions of the rows that remain.
    exportButton.triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return owner.retained.has_value(); }));
    EXPECT_EQ(owner.retained, (std::vector<size_t>{1, 2}));

    // Without the retained-rows callback the plain one is posted.
    Owner editor(false);
    bool exported = false;
    editor.dialog->onExport = [&] { exported = true; };
    // Only onExport is set here, so exportMapping must post that plain callback.
    editor.dialog->exportMapping();
    EXPECT_TRUE(pumpUntil([&] { return exported; }));
}

TEST(NordMappingPreviewTest, ARefusedRootKeepsTheMappingAndClosesTheGate)
{
    Owner owner;
    auto& dialog = *owner.dialog;
    auto& root = box(dialog, "Trigger Key 0"); // One-shot mode names the root a trigger key
    auto& exportButton = button(dialog, "Export Nord Project (.nsmpproj)");

    // Key 20 lies below 21, the strip's lowest key. The model keeps root 48, marks row 0 "Invalid
    // root key", disables export and tells the owner nothing.
    root.setText("20", juce::sendNotificationSync);
    EXPECT_FALSE(exportButton.isEnabled());
    EXPECT_EQ(dialog.model().status(0).text, "Invalid root key");
    EXPECT_EQ(dialog.model().mappings()[0].root, 48);
    EXPECT_TRUE(owner.heard.empty());

    // The note name A-1 is accepted as key 21. It re-enables export, keeps the typed text in the
    // box and produces exactly one change.
    root.setText("A-1", juce::sendNotificationSync);
    EXPECT_TRUE(exportButton.isEnabled());
    EXPECT_EQ(root.getText(), "A-1");
    ASSERT_EQ(owner.heard.size(), 1u);
    EXPECT_EQ(owner.heard[0].second.root, 21);
}

TEST(NordMappingPreviewTest, KeysOutsideFieldsSelectAuditionAndUndo)
{
    Owner owner;
    auto& dialog = *owner.dialog;

    // Holding Space auditions once; the next press auditions again.
    EXPECT_TRUE(dialog.keyPressed(K(K::spaceKey), &dialog));
    // A second Space press with no release in between counts as the key being held, so no new
    // audition starts. keyStateChanged(false) ends the hold.
    EXPECT_TRUE(dialog.keyPressed(K(K::spaceKey), &dialog));
    EXPECT_EQ(owner.auditions, (std::vector<size_t>{0}));
    dialog.keyStateChanged(false, &dialog);
    // Down moves the selection to row 1, so the next Space auditions that row.
    EXPECT_TRUE(dialog.keyPressed(K(K::downKey), &dialog));
    EXPECT_TRUE(dialog.keyPressed(K(K::spaceKey), &dialog));
    EXPECT_EQ(owner.auditions, (std::vector<size_t>{0, 1}));

    // Delete in a combo box belongs to the box.
    EXPECT_FALSE(dialog.keyPressed(K(K::deleteKey), &box(dialog, "Nord Level 0")));

    // Undo brings a removed row back, stops audition and tells the owner every row.
    dialog.removeFromExport(1);
    owner.heard.clear();
    owner.stops = 0;
    // Command-Z undoes the removal, restores row 1 as the selection and empties the undo stack,
    // which disables Undo.
    EXPECT_TRUE(dialog.keyPressed(K('z', juce::ModifierKeys::commandModifier, 'z'), &dialog));
    EXPECT_EQ(owner.stops, 1);
    EXPECT_EQ(owner.heardIndices(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(dialog.model().selected(), 1u);
    EXPECT_FALSE(button(dialog, "Undo").isEnabled());
}

TEST(NordMappingPreviewTest, ExportEndsTheWindowBeforeTheOwnerHearsOfIt)
{
    // The launched dialog needs a real window, which can't open without an X display.
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";

    for (const bool exportIt : {true, false})
    {
        SCOPED_TRACE(exportIt ? "export" : "close");
        Owner owner(false);
        // The SafePointer turns null once the window deletes the dialog, and onExport reads it to
        // learn whether the dialog was already gone.
        juce::Component::SafePointer<NordMappingPreview> alive(owner.dialog.get());
        bool exported = false;
        bool goneBeforeExport = false;
        owner.dialog->onExport = [&]
        {
            exported = true;
            goneBeforeExport = alive == nullptr;
        };
        NordMappingPreview::launch(std::move(owner.dialog));
        ASSERT_TRUE(pumpUntil([&] { return alive != nullptr && alive->isShowing(); }));
        auto* window = alive->findParentComponentOfClass<juce::DialogWindow>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), "Nord Export - Mapping Preview");
        EXPECT_EQ(alive->getWidth(), 1480);
        EXPECT_EQ(alive->getHeight(), 900);

        if (exportIt)
            button(*alive, "Export Nord Project (.nsmpproj)").triggerClick();
        else
            static_cast<juce::Component*>(window)->keyPressed(K(K::escapeKey));
        // Escape closes the window without exporting, so in that case only the deletion is
        // awaited.
        EXPECT_TRUE(pumpUntil([&] { return alive == nullptr && (exported || ! exportIt); }));
        EXPECT_EQ(exported, exportIt);
        EXPECT_EQ(goneBeforeExport, exportIt);
        EXPECT_EQ(owner.stops, 1); // from the destructor
    }
}
TEST(NordMappingPreviewTest, DraggingAZoneEdgeMovesItsNeighbourAsOneUndoStep)
{
    Owner owner;
    auto& dialog = *owner.dialog;
    auto* keyboard = test::findDescendant<NordMappingPreview::Keyboard>(dialog);
    ASSERT_NE(keyboard, nullptr);
    // The layout is built from the keyboard's own width, so test positions land on the same keys
    // the component computes.
    const NordKeyboardLayout layout{float(keyboard->getWidth())};
    const auto event = [&](float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at(x, y);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                juce::MouseInputSource::defaultTiltY, keyboard, keyboard, now, at, now, 1, false);
    };

    // Zone 48 ends where zone 60 begins: its upper handle, dragged to key 57, then past the root 60.
    const auto edge = layout.keyLeft(55);
    // The press lands 2 pixels left of the edge shared at key 55, inside the handle band. Row 0 is
    // selected, so its upper edge is taken.
    keyboard->mouseDown(event(edge - 2.0f, 20.0f));
    keyboard->mouseDrag(event(layout.keyLeft(58) - 1.0f, 20.0f));
    keyboard->mouseDrag(event(layout.keyLeft(70), 20.0f));
    keyboard->mouseUp(event(layout.keyLeft(70), 20.0f));
    // Zone 0 stops at 59, and zone 1 now starts at its root 60. Zone 2 is untouched.
    EXPECT_EQ(test::zonesOf(dialog.model().mappings()), (test::Zones{{48, 21, 59}, {60, 60, 66}, {72, 67, 108}}));
    // Each of the two drag steps reports zone 0 and then zone 1, yet the whole gesture adds a
    // single undo step.
    EXPECT_EQ(owner.heardIndices(), (std::vector<size_t>{0, 1, 0, 1}));
    EXPECT_EQ(dialog.model().undoDepth(), 1u);
    EXPECT_TRUE(button(dialog, "Undo").isEnabled());

    // A press on a key below the handle band only selects its zone.
    keyboard->mouseDown(event(layout.keyLeft(80) + 3.0f, 60.0f));
    keyboard->mouseDrag(event(layout.keyLeft(90), 60.0f));
    EXPECT_EQ(dialog.model().selected(), 2u);
    EXPECT_EQ(dialog.model().undoDepth(), 1u);
}

TEST(NordMappingPreviewTest, TheRemovalMenuOfARowIsDrawnInTheDialogsLook)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    Owner owner;
    juce::Component::SafePointer<NordMappingPreview> dialog(owner.dialog.get());
    NordMappingPreview::launch(std::move(owner.dialog));
    ASSERT_TRUE(pumpUntil([&] { return dialog != nullptr && dialog->isShowing(); }));
    auto* row = test::findDescendant<NordMappingPreview::Row>(*dialog, [](NordMappingPreview::Row&) { return true; });
    ASSERT_NE(row, nullptr);

    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at(10.0f, 10.0f);
    // A right-button press on the row opens its removal popup menu.
    row->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                                    juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                    juce::MouseInputSource::defaultTiltY, row, row, now, at, now, 1, false));
    ASSERT_TRUE(pumpUntil([] { return test::openMenu() != nullptr; }));
    EXPECT_EQ(&test::openMenu()->getLookAndFeel(), &dialog->getLookAndFeel());
    // Closing the menu and the windows lets later tests start with none open.
    juce::PopupMenu::dismissAllActiveMenus();
    test::closeAllWindows();
}

TEST(NordMappingPreviewTest, QuestionsGuardRemovalAndReplacedMappings)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    // Returns false when no alert appears, when no button has the caption, or when the alert stays
    // open, so each ASSERT_TRUE stops the test at the failed step.
    const auto answer = [](const juce::String& title, const juce::String& caption)
    {
        if (! pumpUntil([] { return test::openAlert() != nullptr; }))
            return false;
        auto* alert = test::openAlert();
        EXPECT_EQ(alert->getName(), title);
        auto* reply = test::findDescendant<juce::TextButton>(*alert, [&](juce::TextButton& b)
                                                             { return b.getButtonText() == caption; });
        if (reply == nullptr)
            return false;
        reply->triggerClick();
        return pumpUntil([] { return test::openAlert() == nullptr; });
    };

    Owner owner;
    juce::Component::SafePointer<NordMappingPreview> dialog(owner.dialog.get());
    NordMappingPreview::launch(std::move(owner.dialog));
    ASSERT_TRUE(pumpUntil([&] { return dialog != nullptr && dialog->isShowing(); }));

    // Delete asks first; Cancel keeps the row, "Remove from Export" takes the selected one.
    dialog->select(1);
    // Delete on the dialog asks about the selected row 1 before removing anything.
    EXPECT_TRUE(dialog->keyPressed(K(K::deleteKey), dialog.getComponent()));
    ASSERT_TRUE(answer("Remove sample from export?", "Cancel"));
    EXPECT_EQ(dialog->model().size(), 3u);
    button(*dialog, "Remove from Export").triggerClick();
    ASSERT_TRUE(answer("Remove sample from export?", "Remove from Export"));
    // Row 1 is removed, so only the sources 0 and 2 remain.
    EXPECT_EQ(dialog->model().sourceIndices(), (std::vector<size_t>{0, 2}));

    // Reset asks even when nothing was edited, and puts back the files' own mappings.
    button(*dialog, "Reset Mapping").triggerClick();
    ASSERT_TRUE(answer("Replace edited mapping?", "Replace mapping"));
    EXPECT_FALSE(dialog->model().mappings()[0].hasRoot); // "S48.wav" names no key

    // Closing all windows deletes the launched dialog, which the SafePointer shows as null.
    test::closeAllWindows();
    EXPECT_EQ(dialog, nullptr);
}
} // namespace quillmere
