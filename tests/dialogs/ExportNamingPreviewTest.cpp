#include "dialogs/ExportNamingPreview.h"

#include "DialogDriver.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
using test::buttonCaptioned;
using test::editorNamed;
using test::pumpUntil;
using test::retype;

ExportNameInput input(const std::string& source, int root = -1)
{
    ExportNameInput in;
    in.source = source;
    in.root = root;
    return in;
}

struct Accepted
{
    int calls = 0;
    bool dialogGone = false;
    std::string project;
    std::vector<std::string> names;
    std::vector<int> rootKeys;
};

class ExportNamingPreviewTest : public testing::Test
{
protected:
    void TearDown() override { test::closeAllWindows(); }

    /** A naming dialog in its window, reporting into accepted. */
    ExportNamingPreview* launch(std::vector<ExportNameInput> inputs, ExportDestination destination,
                                AudioNameTarget target)
    {
        auto* dialog = new ExportNamingPreview(std::move(inputs), destination, target, "");
        dialog->onAccept = [this, watched = juce::Component::SafePointer(dialog)](
                               std::string project, std::vector<std::string> names, std::vector<int> rootKeys)
        {
            ++accepted.calls;
            accepted.dialogGone = watched == nullptr && test::openDialog<ExportNamingPreview>() == nullptr;
            accepted.project = project;
            accepted.names = names;
            accepted.rootKeys = rootKeys;
        };
        test::launchDialog(dialog, "Export Naming Preview");
        return dialog;
    }

    Accepted accepted;
};

/** The list of rows: the dialog's viewport, not one of the text fields' own. */
juce::Viewport& rowsViewport(juce::Component& dialog)
{
    return *test::findDescendant<juce::Viewport>(
        dialog,
        [](juce::Viewport& found) { return dynamic_cast<juce::TextEditor*>(found.getParentComponent()) == nullptr; });
}

/** Presses key as the keyboard does: the window hands it to the focused field, and a Tab that the field
    does not take moves the focus on. */
void press(juce::Component& dialog, const juce::KeyPress& key)
{
    dialog.getPeer()->handleKeyPress(key);
}

void type(juce::Component& dialog, const juce::String& text)
{
    for (const auto character : text)
        press(dialog, juce::KeyPress(static_cast<int>(character), {}, character));
}
} // namespace

TEST_F(ExportNamingPreviewTest, ContinuePostsAcceptOnceAfterTheWindowIsGone)
{
    auto* dialog = launch({input("/s/Bell_C3.wav", 60), input("/s/Bell_E3.wav", 64)}, ExportDestination::nord,
                          AudioNameTarget::mainStage);
    retype(*editorNamed(*dialog, "Export project name"), "  Grand Bell \t");
    retype(*editorNamed(*dialog, "Export root key 2"), "d3");
    ASSERT_TRUE(pumpUntil([&] { return buttonCaptioned(*dialog, "Continue")->isEnabled(); }));

    buttonCaptioned(*dialog, "Continue")->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return accepted.calls > 0; }));
    test::settle();
    EXPECT_EQ(accepted.calls, 1);
    EXPECT_TRUE(accepted.dialogGone);
    EXPECT_EQ(accepted.project, "Grand Bell");
    EXPECT_EQ(accepted.names, (std::vector<std::string>{"Bell_C3", "Bell_D3"}));
    EXPECT_EQ(accepted.rootKeys, (std::vector<int>{60, 62}));
}

TEST_F(ExportNamingPreviewTest, CancelAndEscapeCloseWithoutAResult)
{
    for (const auto* way : {"Cancel", "Escape"})
    {
        SCOPED_TRACE(way);
        auto* dialog =
            launch({input("/s/a.wav"), input("/s/b.wav")}, ExportDestination::soundFont2, AudioNameTarget::plain);
        retype(*editorNamed(*dialog, "Export sample name 1"), "Edited");
        test::settle();
        if (juce::String(way) == "Cancel")
            buttonCaptioned(*dialog, "Cancel")->triggerClick();
        else
        {
            juce::Component& window = *dialog->findParentComponentOfClass<juce::DialogWindow>();
            window.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        }
        EXPECT_TRUE(pumpUntil([] { return test::openDialog<ExportNamingPreview>() == nullptr; }));
        test::settle();
        EXPECT_EQ(accepted.calls, 0);
    }
}

TEST_F(ExportNamingPreviewTest, TypingMovesTheGateAndResetRestoresSuggestions)
{
    ExportNamingPreview dialog({input("/s/Piano_C3.wav", 60), input("/s/Piano_D3.wav")}, ExportDestination::none,
                               AudioNameTarget::sampleRobot, "");
    auto& continueButton = *buttonCaptioned(dialog, "Continue");
    auto& status = *test::findDescendant<juce::Label>(dialog);
    EXPECT_FALSE(editorNamed(dialog, "Export project name")->isVisible());
    EXPECT_EQ(editorNamed(dialog, "Export root key 1")->getText(), "C3");
    EXPECT_EQ(status.getText(), "Enter a root key for every sample.");
    EXPECT_FALSE(continueButton.isEnabled());

    retype(*editorNamed(dialog, "Export root key 2"), "H3");
    ASSERT_TRUE(pumpUntil([&] { return continueButton.isEnabled(); }));
    EXPECT_EQ(status.getText(), "Names are unique and ready.");

    const auto firstName = editorNamed(dialog, "Export sample name 1")->getText();
    retype(*editorNamed(dialog, "Export sample name 2"), firstName.toLowerCase());
    retype(*editorNamed(dialog, "Export root key 2"), "c 3");
    ASSERT_TRUE(pumpUntil([&] { return ! continueButton.isEnabled(); }));
    EXPECT_EQ(status.getText(), "Check empty or duplicate sample names.");

    buttonCaptioned(dialog, "Reset Suggestions")->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return editorNamed(dialog, "Export root key 2")->isEmpty(); }));
    EXPECT_EQ(editorNamed(dialog, "Export sample name 1")->getText(), firstName);
    EXPECT_EQ(status.getText(), "Enter a root key for every sample.");
}

TEST_F(ExportNamingPreviewTest, YamahaProjectFieldTakesOnlyWhatTheInstrumentCanShow)
{
    ExportNamingPreview dialog({input("/s/a.wav")}, ExportDestination::yamaha, AudioNameTarget::plain,
                               "A project name longer than twenty");
    auto& project = *editorNamed(dialog, "Export project name");
    EXPECT_EQ(project.getText(), "A project name longer than twenty");

    retype(project, "Caf\xc3\xa9 Piano_01-2.x");
    EXPECT_EQ(project.getText(), "Caf Piano_01-2.x");
    retype(project, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(project.getText(), "abcdefghijklmnopqrst");
}

/** The text fields of the dialog's rows: sample names and root keys. */
int rowFields(juce::Component& root)
{
    int count = 0;
    for (auto* child : root.getChildren())
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            count +=
                editor->getName().startsWith("Export sample name") || editor->getName().startsWith("Export root key");
        count += rowFields(*child);
    }
    return count;
}

// A text field costs the display a round trip when it is made and again when it goes, so a batch
// of 1,320 rows gets fields only where the user can reach them: the rows in view and the next one Tab
// moves to. Every row still takes part in the gate and in what Continue delivers.
TEST_F(ExportNamingPreviewTest, ABigBatchMakesFieldsOnlyForRowsInViewAndStillNamesEveryRow)
{
    std::vector<ExportNameInput> inputs;
    for (int i = 0; i < 1320; ++i)
        inputs.push_back(input("/batch/Grand_" + std::to_string(i) + "_C3.wav", 21 + i % 88));
    const ExportNamingModel model(inputs, ExportDestination::none, AudioNameTarget::mainStage, "");
    auto* dialog = launch(inputs, ExportDestination::none, AudioNameTarget::mainStage);
    auto& viewport = rowsViewport(*dialog);

    // Rows are 43 pixels high; those the view shows, partly or whole, have two fields each.
    const auto inView = (viewport.getViewHeight() + 42) / 43;
    ASSERT_GT(inView, 5);
    EXPECT_EQ(rowFields(*dialog), 2 * inView);
    EXPECT_NE(editorNamed(*dialog, "Export sample name " + juce::String(inView)), nullptr);
    EXPECT_EQ(editorNamed(*dialog, "Export sample name " + juce::String(inView + 1)), nullptr);
    ASSERT_TRUE(buttonCaptioned(*dialog, "Continue")->isEnabled());

    // Tab from the last row in view reaches the next row, whose fields are made as focus arrives.
    editorNamed(*dialog, "Export sample name " + juce::String(inView))->grabKeyboardFocus();
    ASSERT_NE(editorNamed(*dialog, "Export sample name " + juce::String(inView + 1)), nullptr);
    EXPECT_EQ(editorNamed(*dialog, "Export root key " + juce::String(inView + 1))->getText(),
              juce::String(model.suggestedRow(static_cast<size_t>(inView)).rootKey));

    viewport.setViewPosition(0, viewport.getViewedComponent()->getHeight());
    auto* last = editorNamed(*dialog, "Export sample name 1320");
    ASSERT_NE(last, nullptr);
    EXPECT_LT(rowFields(*dialog), 60);
    EXPECT_EQ(last->getText(), juce::String(model.suggestedRow(1319).sampleName));

    // A name made equal to a row that never had fields closes the gate.
    retype(*last, juce::String(model.suggestedRow(700).sampleName));
    retype(*editorNamed(*dialog, "Export root key 1320"), juce::String(model.suggestedRow(700).rootKey));
    ASSERT_TRUE(pumpUntil([&] { return ! buttonCaptioned(*dialog, "Continue")->isEnabled(); }));
    retype(*last, "Grand last");
    ASSERT_TRUE(pumpUntil([&] { return buttonCaptioned(*dialog, "Continue")->isEnabled(); }));

    buttonCaptioned(*dialog, "Continue")->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return accepted.calls > 0; }));
    ASSERT_EQ(accepted.names.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        SCOPED_TRACE(i);
        auto row = model.suggestedRow(i);
        if (i == 1319)
            row = {"Grand last", model.suggestedRow(700).rootKey};
        EXPECT_EQ(accepted.names[i], model.outputName(row));
        EXPECT_EQ(accepted.rootKeys[i], model.rootValue(row));
    }
}

// The fields of a big batch are made only where the user can reach them, so the list has to follow the
// focus: otherwise Tab walks into rows below the view and what is typed lands in a row nobody sees.
TEST_F(ExportNamingPreviewTest, TabAndShiftTabKeepTheFocusedRowWhollyInView)
{
    std::vector<ExportNameInput> inputs;
    for (int i = 0; i < 300; ++i)
        inputs.push_back(input("/batch/Piano_" + std::to_string(i + 1) + ".wav", 21 + i % 88));
    auto* dialog = launch(inputs, ExportDestination::none, AudioNameTarget::mainStage);
    ASSERT_TRUE(test::makeActive(*dialog));
    auto& viewport = rowsViewport(*dialog);
    // The view shows some 43-pixel rows whole and part of the next.
    const auto wholeRows = viewport.getViewHeight() / 43;
    ASSERT_LT(wholeRows, 14);

    const auto focusedField = []
    { return dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()); };
    // A field's parent is its row, which lies in the list's coordinates as the view area does.
    const auto rowOf = [](juce::TextEditor& field) { return field.getParentComponent()->getBounds(); };

    editorNamed(*dialog, "Export sample name 1")->grabKeyboardFocus();
    // A row has a name and a root key field: 30 Tabs end on the name of row 16.
    for (int tab = 1; tab <= 30; ++tab)
    {
        SCOPED_TRACE("Tab " + std::to_string(tab));
        press(*dialog, juce::KeyPress(juce::KeyPress::tabKey));
        auto* field = focusedField();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(viewport.getViewArea().contains(rowOf(*field))) << field->getName();
    }
    auto* sixteenth = focusedField();
    ASSERT_EQ(sixteenth->getName(), "Export sample name 16");
    EXPECT_EQ(viewport.getViewArea().getBottom(), rowOf(*sixteenth).getBottom()); // the last whole row
    type(*dialog, "Below");

    // Back up past the top of the view, to two rows above the first whole row.
    const auto aboveTop = 16 - wholeRows - 1;
    for (int tab = 1; tab <= 2 * (16 - aboveTop); ++tab)
    {
        SCOPED_TRACE("Shift+Tab " + std::to_string(tab));
        press(*dialog, juce::KeyPress(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        auto* field = focusedField();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(viewport.getViewArea().contains(rowOf(*field))) << field->getName();
    }
    auto* upper = focusedField();
    ASSERT_EQ(upper->getName(), "Export sample name " + juce::String(aboveTop));
    EXPECT_EQ(viewport.getViewArea().getY(), rowOf(*upper).getY()); // the first whole row
    type(*dialog, "Above");

    ASSERT_TRUE(pumpUntil([&] { return buttonCaptioned(*dialog, "Continue")->isEnabled(); }));
    buttonCaptioned(*dialog, "Continue")->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return accepted.calls > 0; }));
    ASSERT_EQ(accepted.names.size(), inputs.size());
    EXPECT_NE(accepted.names[15].find("Below"), std::string::npos) << accepted.names[15];
    const auto& upperName = accepted.names[static_cast<size_t>(aboveTop - 1)];
    EXPECT_NE(upperName.find("Above"), std::string::npos) << upperName;
}
} // namespace quillmere
