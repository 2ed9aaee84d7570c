/*
 * Drives the Decent Sampler design window through its real buttons and text fields, and checks the
 * design it hands back. The fixture's open() shows the window through showDecentTemplate. Its
 * callback counts deliveries, keeps the delivered design, and notes whether the window was already
 * closed when it ran. File dialogs never appear: answerWith replaces the editor's chooseFile hook
 * with one that answers at once with a fixed path. chooseAndWait then waits until that answer has
 * been asked for and its work is done. The shared DesignMemory held by the fixture carries the
 * last used design from one window to the next within a test.
 */
#include "dialogs/DecentTemplateEditor.h"

#include "dialogs/DesignFiles.h"

#include "DialogDriver.h"
#include "support/FileBytes.h"
#include "support/PictureBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace quillmere
{
namespace
{
using test::buttonCaptioned;
using test::editorNamed;
using test::openDialog;
using test::pumpUntil;
using test::readBytes;
using test::retype;
using test::TempFolder;

class DecentTemplateEditorTest : public testing::Test
{
protected:
    // Closing every window after each test keeps a dialog left by a failed assertion from being
    // found by the next test's openDialog lookup.
    void TearDown() override { test::closeAllWindows(); }

    /** Opens the design window with a callback that records what it delivers. */
    DecentTemplateEditor& open(const juce::String& defaultTitle)
    {
        showDecentTemplate(defaultTitle,
                           [this](DecentTemplate design)
                           {
                               ++uses;
                               // This is checked inside the callback, so it records the order of
                               // events: true means the window had already closed before the
                               // design was delivered.
                               windowGoneWhenUsed = openDialog<DecentTemplateEditor>() == nullptr;
                               used = std::move(design);
                           });
        // The window is looked up straight after showDecentTemplate returns, with no message
        // pumping, so it must already be open by then.
        auto* editor = openDialog<DecentTemplateEditor>();
        EXPECT_NE(editor, nullptr);
        return *editor;
    }

    /** Answers the editor's file questions with file, as a user choosing it would, and counts them. */
    void answerWith(DecentTemplateEditor& editor, const std::filesystem::path& file)
    {
        // The answer is given inside the hook itself, with no dialog and no waiting; the
        // FileRequest describing what is asked for is ignored.
        editor.chooseFile =
            [this, file](const DecentTemplateEditor::FileRequest&, DecentTemplateEditor::FileAnswer answer)
        {
            ++questions;
            answer(juce::File(file.string()));
        };
    }

    /** Clicks the button that asks for a file and waits until the work on the answer is done. */
    void chooseAndWait(DecentTemplateEditor& editor, const juce::String& caption)
    {
        // Taking the count before the click lets the wait tell this answer from earlier ones.
        // Waiting for the button to be enabled again covers the editor's work after the answer,
        // not just the question.
        const auto asked = questions;
        click(editor, caption);
        ASSERT_TRUE(pumpUntil([&] { return questions > asked && buttonCaptioned(editor, caption)->isEnabled(); }));
    }

    // ASSERT_NE in a void helper returns only from the helper, so a missing button fails the test
    // while the caller carries on.
    static void click(DecentTemplateEditor& editor, const juce::String& caption)
    {
        auto* button = buttonCaptioned(editor, caption);
        ASSERT_NE(button, nullptr) << caption;
        button->triggerClick();
    }

    /** Clicks "Use Design" and waits for the delivery. */
    void use(DecentTemplateEditor& editor)
    {
        click(editor, "Use Design");
        // Delivery happens through the message loop, so the loop is pumped until the callback has
        // run at least once.
        ASSERT_TRUE(pumpUntil([this] { return uses > 0; }));
        test::settle();
    }

    /** Waits for the warning box, checks its title and dismisses it. */
    static void expectWarning()
    {
        // Dismissing with exitModalState(0) closes the box as a button in it would. The last wait
        // lets it disappear before later steps look for alerts or windows.
        ASSERT_TRUE(pumpUntil([] { return test::openAlert() != nullptr; }));
        EXPECT_EQ(test::openAlert()->getName(), "Decent Sampler Template");
        test::openAlert()->exitModalState(0);
        pumpUntil([] { return test::openAlert() == nullptr; });
    }

    // What the application holds for the whole run.
    juce::SharedResourcePointer<DesignMemory> memory;
    // Number of times the editor called the replaced chooseFile hook.
    int questions = 0;
    // Number of deliveries made by the callback that open() installs.
    int uses = 0;
    bool windowGoneWhenUsed = false;
    // Empty until the first delivery, then the most recent design delivered.
    std::optional<DecentTemplate> used;
};
} // namespace

TEST_F(DecentTemplateEditorTest, UseDesignDeliversOnceAfterTheWindowIsGoneAndIsKeptForTheNextWindow)
{
    auto& first = open("Grand Piano");
    EXPECT_EQ(editorNamed(first, "Instrument title")->getText(), "Grand Piano");
    // Each retype is followed by settle so the field changes are processed before Use Design reads
    // them.
    retype(*editorNamed(first, "Instrument title"), "Felt Keys");
    retype(*editorNamed(first, "Description"), "Soft and close");
    test::settle();
    use(first);
    EXPECT_EQ(uses, 1);
    // The callback found no open editor, so the window was gone before delivery.
    EXPECT_TRUE(windowGoneWhenUsed);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->title, "Felt Keys");
    EXPECT_EQ(used->description, "Soft and close");

    // The next window starts from that design, title included; Cancel there changes nothing.
    auto& second = open("Other Default");
    // The remembered design wins over the new default title because it has a title of its own.
    EXPECT_EQ(editorNamed(second, "Instrument title")->getText(), "Felt Keys");
    retype(*editorNamed(second, "Instrument title"), "Discarded");
    test::settle();
    // Cancel closes the window without delivering and without updating the remembered design,
    // which the third window confirms.
    click(second, "Cancel");
    ASSERT_TRUE(pumpUntil([] { return openDialog<DecentTemplateEditor>() == nullptr; }));
    test::settle();
    EXPECT_EQ(uses, 1);

    auto& third = open("Other Default");
    EXPECT_EQ(editorNamed(third, "Instrument title")->getText(), "Felt Keys");
    EXPECT_EQ(editorNamed(third, "Description")->getText(), "Soft and close");
}

TEST_F(DecentTemplateEditorTest, ClearedTitleIsDeliveredEmpty)
{
    auto& editor = open("Grand Piano");
    // A cleared title is delivered empty; it is not replaced by the default title the field would
    // otherwise show.
    retype(*editorNamed(editor, "Instrument title"), "");
    test::settle();
    use(editor);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->title, "");
}

TEST_F(DecentTemplateEditorTest, SavingOverAnExistingTemplateIsRefusedAndChangesNothing)
{
    TempFolder folder;
    const auto existing = folder / "Mine.qmdstemplate";
    DecentTemplate earlier;
    earlier.title = "Earlier";
    // An empty string from saveTemplate means success; anything else is the sentence to show.
    ASSERT_EQ(DesignFiles::saveTemplate(earlier, existing), "");
    const auto before = readBytes(existing);

    auto& editor = open("Grand Piano");
    retype(*editorNamed(editor, "Instrument title"), "Newer");
    test::settle();
    // The hook answers with a file that already exists, so the save must be refused.
    answerWith(editor, existing);
    click(editor, "Save Template...");
    expectWarning();
    // The refusal leaves the existing file byte for byte as it was.
    EXPECT_EQ(readBytes(existing), before);
    // After the refusal the same editor stays open with its typed title, and its save button works
    // again.
    ASSERT_EQ(openDialog<DecentTemplateEditor>(), &editor);
    EXPECT_EQ(editorNamed(editor, "Instrument title")->getText(), "Newer");
    EXPECT_TRUE(buttonCaptioned(editor, "Save Template...")->isEnabled());

    // A new name is saved, with the template extension whatever was typed.
    answerWith(editor, folder / "Fresh.txt");
    chooseAndWait(editor, "Save Template...");
    EXPECT_EQ(test::openAlert(), nullptr);
    EXPECT_EQ(DesignFiles::loadTemplate(folder / "Fresh.qmdstemplate").design->title, "Newer");
}

TEST_F(DecentTemplateEditorTest, LoadedTemplateWithoutTitleShowsTheDefaultTitle)
{
    TempFolder folder;
    DecentTemplate saved;
    saved.description = "From a file";
    saved.accent = juce::Colours::orange;
    ASSERT_EQ(DesignFiles::saveTemplate(saved, folder / "t.qmdstemplate"), "");

    auto& editor = open("Grand Piano");
    answerWith(editor, folder / "t.qmdstemplate");
    chooseAndWait(editor, "Load Template...");
    EXPECT_EQ(editorNamed(editor, "Description")->getText(), "From a file");
    // The loaded template has no title, so the field falls back to this window's default title and
    // not to an empty field.
    EXPECT_EQ(editorNamed(editor, "Instrument title")->getText(), "Grand Piano");
    use(editor);
    EXPECT_EQ(used->accent, juce::Colours::orange);
    // A template with no title is delivered with the default title, unlike a field the user
    // cleared.
    EXPECT_EQ(used->title, "Grand Piano");
}

TEST_F(DecentTemplateEditorTest, ChosenPicturesAreDownscaledOrRefused)
{
    TempFolder folder;
    const auto wide = folder / "wide.png";
    const auto huge = folder / "huge.png";
    // 4000 x 1000 is stored as 2048 x 512: the longer side is capped at 2048 and the other side is
    // scaled by 2048/4000 = 0.512.
    test::writeBytes(wide, test::pngBytes(test::solid(4000, 1000, juce::Colours::red)));
    // Only a header declaring 9000 pixels wide, which is over the 8192-pixel limit, so the
    // background is refused with a warning.
    test::writeBytes(huge, test::pngHeaderOnly(9000, 10));

    auto& editor = open("Grand Piano");
    answerWith(editor, wide);
    chooseAndWait(editor, "Choose logo...");

    answerWith(editor, huge);
    click(editor, "Choose background...");
    expectWarning();

    use(editor);
    ASSERT_TRUE(used->logo.isValid());
    EXPECT_EQ(used->logo.getWidth(), 2048);
    EXPECT_EQ(used->logo.getHeight(), 512);
    // After the refusal the background picture stays unset, while the logo chosen earlier is kept.
    EXPECT_FALSE(used->backgroundImage.isValid());
}

TEST_F(DecentTemplateEditorTest, ColourCallOutEditsTheDesignLive)
{
    auto& editor = open("Grand Piano");
    click(editor, "Accent");
    juce::ColourSelector* selector = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            // The call-out box is a separate desktop window and not a child of the editor, so it
            // is found by scanning the desktop's top-level components.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::CallOutBox*>(juce::Desktop::getInstance().getComponent(i)))
                    selector = test::findDescendant<juce::ColourSelector>(*box);
            return selector != nullptr;
        }));
    // The selector opens on the current accent, which is the default here.
    EXPECT_EQ(selector->getCurrentColour(), DecentTemplate().accent);
    // No OK step follows: changing the selector alone changes the design that Use Design delivers.
    selector->setCurrentColour(juce::Colours::hotpink);
    test::settle();
    use(editor);
    EXPECT_EQ(used->accent, juce::Colours::hotpink);
    // Only the accent slot changes; the background keeps its default.
    EXPECT_EQ(used->background, DecentTemplate().background);
}
} // namespace quillmere
