/*
 * Builds and drives the Decent Sampler design window: three text fields, picture and template
 * buttons, colour pickers and a preview drawn from a DesignDraft. Every edit goes through update,
 * which copies the three text fields into the draft, renders a new preview image and repaints.
 * File work asks through chooseFile, then hands the read or write to startJob, which runs it on
 * DesignMemory's thread and posts the result back to the message thread. There, a SafePointer and
 * a generation counter, bumped by Reset, decide whether the result still applies. Use Design
 * stores the design in DesignMemory and posts onUse with its own copy after leaving the modal
 * state.
 */
#include "dialogs/DecentTemplateEditor.h"

#include "dialogs/DesignFiles.h"
#include "ui/Design.h"
#include "ui/Fonts.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace quillmere
{
namespace design = quillui::design;

namespace
{
// Used both for the dialog's title bar and for every warning box the editor raises.
constexpr auto windowTitle = "Decent Sampler Template";

/** A colour selector that reports every change as it happens. */
class Picker final : public juce::ColourSelector, private juce::ChangeListener
{
public:
    // The flags leave out the alpha slider, so only opaque colours can be picked; 4 and 7 are the
    // edge gap and the gap around the colour space.
    Picker()
        : juce::ColourSelector(juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders |
                                   juce::ColourSelector::showColourspace,
                               4, 7)
    {
        // The selector listens to its own change broadcasts; the destructor removes the listener
        // again.
        addChangeListener(this);
    }
    ~Picker() override { removeChangeListener(this); }

    // Set by the editor; while it is empty, changes are ignored.
    std::function<void(juce::Colour)> onColour;

private:
    // Change messages are delivered asynchronously and can be coalesced, so a quick drag may
    // arrive as fewer calls, each reading the colour current at that moment.
    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        if (onColour)
            onColour(getCurrentColour());
    }
};

// One line, left-aligned and vertically centred, ending in an ellipsis when it does not fit.
void label(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawText(text, area, juce::Justification::centredLeft, true);
}

// Start folder for the template choosers: the documents folder where it exists, otherwise the home
// folder.
juce::File documentsFolder()
{
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}
} // namespace

// The dialog owns the editor and deletes both when closed; launchAsync returns before the user
// acts, so every outcome arrives through onUse or not at all.
void showDecentTemplate(const juce::String& defaultTitle, std::function<void(DecentTemplate)> onUse)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = windowTitle;
    options.dialogBackgroundColour = design::background;
    options.content.setOwned(new DecentTemplateEditor(defaultTitle, std::move(onUse)));
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    options.launchAsync();
}

// The draft starts from the design DesignMemory remembers; memory is declared before draft, so it
// is already constructed when this initialiser reads it.
DecentTemplateEditor::DecentTemplateEditor(juce::String defaultTitle, std::function<void(DecentTemplate)> onUseToCall)
    : draft(memory->lastDesign(), std::move(defaultTitle)), onUse(std::move(onUseToCall))
{
    // Children inherit this look; the destructor detaches it before the look member itself is
    // destroyed.
    setLookAndFeel(&look);
    // The default way to ask for files; a test may replace chooseFile after construction.
    chooseFile = [this](const FileRequest& request, FileAnswer answer) { launchChooser(request, std::move(answer)); };

    // Typed input is capped at the draft's own length limits.
    titleEditor.setInputRestrictions(DesignDraft::titleLength);
    titleEditor.setTextToShowWhenEmpty("Instrument title", design::muted);
    descriptionEditor.setMultiLine(true, true);
    descriptionEditor.setReturnKeyStartsNewLine(true);
    descriptionEditor.setInputRestrictions(DesignDraft::descriptionLength);
    creditEditor.setInputRestrictions(DesignDraft::creditLength);
    for (auto* editor : {&titleEditor, &descriptionEditor, &creditEditor})
    {
        addAndMakeVisible(*editor);
        // Each keystroke writes the texts back into the draft and redraws the preview.
        editor->onTextChange = [this] { update(); };
    }
    titleEditor.setTitle("Instrument title");
    descriptionEditor.setTitle("Description");
    creditEditor.setTitle("Credit / author");

    backgroundImageButton.onClick = [this] { image(false); };
    logoButton.onClick = [this] { image(true); };
    // Removing needs no design-thread job, so these two buttons are not among those setBusy
    // disables.
    removeBackgroundButton.onClick = [this]
    {
        draft.setBackgroundImage({});
        update();
    };
    removeLogoButton.onClick = [this]
    {
        draft.setLogo({});
        update();
    };
    saveTemplateButton.onClick = [this] { file(true); };
    loadTemplateButton.onClick = [this] { file(false); };
    resetButton.onClick = [this] { reset(); };
    cancelButton.onClick = [this] { closeWindow(); };
    useDesignButton.onClick = [this] { use(); };
    useDesignButton.getProperties().set("primary", true);
    backgroundColourButton.onClick = [this] { colour(DesignColour::background, backgroundColourButton); };
    textColourButton.onClick = [this] { colour(DesignColour::text, textColourButton); };
    accentColourButton.onClick = [this] { colour(DesignColour::accent, accentColourButton); };
    for (auto* button : {&backgroundImageButton, &logoButton, &removeBackgroundButton, &removeLogoButton,
                         &saveTemplateButton, &loadTemplateButton, &resetButton, &cancelButton, &useDesignButton,
                         &backgroundColourButton, &textColourButton, &accentColourButton})
        addAndMakeVisible(*button);
    removeBackgroundButton.setTitle("Remove background");
    removeLogoButton.setTitle("Remove logo");

    // 370 + 756 = 1126 for the preview's right edge leaves the same 24-pixel margin as the left
    // column in this 1150-wide window.
    setSize(1150, 640);
    // showFields must come first: update reads the text editors back into the draft, so they must
    // already hold the draft's texts, including the fallback title.
    showFields();
    update();
}

DecentTemplateEditor::~DecentTemplateEditor()
{
    setLookAndFeel(nullptr);
}

void DecentTemplateEditor::showFields()
{
    // An empty title comes back as the fallback title, which then fills the title field.
    const auto texts = draft.fieldTexts();
    // false sends no change message, so filling the fields does not run update with a mix of old
    // and new texts.
    titleEditor.setText(texts.title, false);
    descriptionEditor.setText(texts.description, false);
    creditEditor.setText(texts.credit, false);
}

void DecentTemplateEditor::update()
{
    // The fields are the only source of the texts: whatever they show replaces the draft's title,
    // description and credit.
    draft.setTexts({titleEditor.getText(), descriptionEditor.getText(), creditEditor.getText()});
    preview = draft.preview();
    repaint();
}

template <typename Result>
void DecentTemplateEditor::startJob(std::function<Result()> work,
                                    std::function<void(DecentTemplateEditor*, Result)> apply)
{
    // The reply message turns the buttons back on whenever the editor still exists, even when a
    // Reset made its result stale.
    setBusy(true);
    // The job captures the generation at its start and a SafePointer, because the window may close
    // or be reset before the work ends.
    memory->run(
        [work = std::move(work), apply = std::move(apply), editor = juce::Component::SafePointer(this),
         started = generation]() mutable
        {
            // This runs on the design thread, so work must not touch the editor.
            auto result = work();
            // The result moves into a message posted back to the message thread, where components
            // may be used.
            juce::MessageManager::callAsync(
                [apply = std::move(apply), editor, started, result = std::move(result)]() mutable
                {
                    auto* current = editor.getComponent();
                    if (current != nullptr)
                        current->setBusy(false);
                    // What nullptr means is up to apply: the picture and load jobs drop their
                    // result, while the save job still reports a failure.
                    apply(current != nullptr && current->generation == started ? current : nullptr, std::move(result));
                });
        });
}

void DecentTemplateEditor::setBusy(bool isBusy)
{
    // Only the four buttons that start a job; Remove, the colours, Reset, Cancel and Use stay
    // usable meanwhile.
    for (auto* button : {&backgroundImageButton, &logoButton, &saveTemplateButton, &loadTemplateButton})
        button->setEnabled(! isBusy);
}

void DecentTemplateEditor::launchChooser(const FileRequest& request, FileAnswer answer)
{
    // The editor holds the chooser so it stays alive while its dialog is open; a new request
    // replaces the previous one.
    chooser = std::make_unique<juce::FileChooser>(request.title, request.initial, request.patterns);
    // Files only, never folders; save mode allows a name that does not exist yet.
    const auto flags = (request.save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode) |
                       juce::FileBrowserComponent::canSelectFiles;
    // A cancelled chooser gives the empty File, which every answer checks for.
    chooser->launchAsync(flags, [answer = std::move(answer)](const juce::FileChooser& finished)
                         { answer(finished.getResult()); });
}

void DecentTemplateEditor::image(bool logo)
{
    chooseFile({logo ? "Choose logo" : "Choose background", {}, "*.png;*.jpg;*.jpeg", false},
               [editor = juce::Component::SafePointer(this), logo](const juce::File& chosen)
               {
                   // The SafePointer covers a window closed while the chooser was open.
                   if (editor == nullptr || chosen == juce::File())
                       return;
                   const auto path = std::filesystem::path(chosen.getFullPathName().toStdString());
                   // The picture is read on the design thread; only the finished result comes
                   // back.
                   editor->startJob<DesignFiles::Picture>(
                       [path] { return DesignFiles::readPicture(path); },
                       [logo](DecentTemplateEditor* current, DesignFiles::Picture picture)
                       {
                           // Closed, or reset since the read began: the picture belongs to no
                           // current design.
                           if (current == nullptr)
                               return;
                           // A failed read shows its message and leaves the draft unchanged.
                           if (picture.error.isNotEmpty())
                               return error(picture.error);
                           if (logo)
                               current->draft.setLogo(picture.image);
                           else
                               current->draft.setBackgroundImage(picture.image);
                           current->update();
                       });
               });
}

void DecentTemplateEditor::file(bool save)
{
    // Both directions suggest the same file in the documents folder.
    const FileRequest request{save ? "Save Quillmere design template" : "Load Quillmere design template",
                              documentsFolder().getChildFile("My Design.qmdstemplate"), "*.qmdstemplate", save};
    chooseFile(request,
               [editor = juce::Component::SafePointer(this), save](const juce::File& chosen)
               {
                   if (editor == nullptr || chosen == juce::File())
                       return;
                   const auto path = std::filesystem::path(chosen.getFullPathName().toStdString());
                   if (save)
                   {
                       editor->update();
                       // The design as it stands now, texts as typed; a failure is reported even when the
                       // window has closed meanwhile.
                       editor->startJob<juce::String>([path, design = editor->draft.design()]
                                                      { return DesignFiles::saveTemplate(design, path); },
                                                      [](DecentTemplateEditor*, juce::String failure)
                                                      {
                                                          // An empty string means the save succeeded; any text
                                                          // is the failure.
                                                          if (failure.isNotEmpty())
                                                              error(failure);
                                                      });
                       return;
                   }
                   // A loaded template replaces the whole draft, images and colours included; the
                   // fields are then refilled from it before update reads them back.
                   editor->startJob<DesignFiles::Loaded>([path] { return DesignFiles::loadTemplate(path); },
                                                         [](DecentTemplateEditor* current, DesignFiles::Loaded loaded)
                                                         {
                                                             if (current == nullptr)
                                                                 return;
                                                             // Without a design, loaded.error holds the reason.
                                                             if (! loaded.design)
                                                                 return error(loaded.error);
                                                             current->draft.replace(std::move(*loaded.design));
                                                             current->showFields();
                                                             current->update();
                                                         });
               });
}

void DecentTemplateEditor::colour(DesignColour which, juce::TextButton& anchor)
{
    // Each click makes a new picker; the call-out box takes ownership and deletes it when
    // dismissed.
    auto picker = std::make_unique<Picker>();
    picker->setSize(300, 350);
    // dontSendNotification keeps the starting colour from being reported back as an edit.
    picker->setCurrentColour(draft.colour(which), juce::dontSendNotification);
    // Changes apply live with no confirm step, so dismissing the box keeps the last colour chosen.
    picker->onColour = [editor = juce::Component::SafePointer(this), which](juce::Colour chosen)
    {
        if (editor == nullptr)
            return;
        editor->draft.setColour(which, chosen);
        editor->update();
    };
    // Placed beside the button's screen area; with a null parent the box goes on the desktop.
    juce::CallOutBox::launchAsynchronously(std::move(picker), anchor.getScreenBounds(), nullptr);
}

void DecentTemplateEditor::reset()
{
    // A picture or template still being read belongs to the design that was reset.
    ++generation;
    draft.reset();
    // As in the constructor, the fields are refilled before update, or the old field texts would
    // be written back over the reset design.
    showFields();
    update();
}

void DecentTemplateEditor::use()
{
    update(); // texts typed since the last change message
    // The next opening of the window in this run starts from this design.
    memory->remember(draft.design());
    // Taken before leaving the modal state, since nothing may read a member afterwards.
    auto callback = onUse;
    auto design = draft.design();
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(0);
    // The window deletes itself and this editor; the message carries its own copies.
    if (callback)
        juce::MessageManager::callAsync([callback = std::move(callback), design = std::move(design)]
                                        { callback(design); });
}

void DecentTemplateEditor::closeWindow()
{
    // The same path as the title bar's close button and Escape, so all three close the window and
    // deliver nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
}

void DecentTemplateEditor::error(const juce::String& message)
{
    // Asynchronous and static, so it can be raised from a posted message even after the editor is
    // gone.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, windowTitle, message);
}

void DecentTemplateEditor::paint(juce::Graphics& g)
{
    // Positions match resized: the left column runs from x 24 to 334 and the preview column starts
    // at x 370.
    g.fillAll(design::background);
    g.setColour(design::text);
    g.setFont(quillui::font(24.0f));
    label(g, "Decent Sampler - Design", {24, 18, 800, 36});

    g.setColour(design::muted);
    g.setFont(quillui::font(13.0f));
    label(g, "Title", {24, 88, 310, 20});
    label(g, "Description", {24, 155, 310, 20});
    label(g, "Credit / author", {24, 273, 310, 20});
    label(g, "Colours", {24, 446, 310, 20});
    label(g, "LIVE DESIGN PREVIEW", {370, 88, 650, 24});

    const juce::Rectangle<int> previewArea(370, 130, 756, 224);
    // The preview image is scaled to exactly 756 by 224, whatever its own size.
    g.drawImage(preview, previewArea.toFloat(), juce::RectanglePlacement::stretchToFit);
    // Expanded by one pixel, so the frame sits just outside the image.
    g.drawRect(previewArea.expanded(1), 1);

    // At most 7 lines are fitted into the 740 by 140 box.
    g.drawFittedText("Artwork is exported exactly as shown. Decent Sampler adds its playable keyboard below.\n\n"
                     "Background images fill the panel; logos keep their proportions. Choose text colours that "
                     "stay readable over your image.\n\n"
                     "Saved templates include your images. Samples and mapping stay unchanged.",
                     {370, 389, 740, 140}, juce::Justification::topLeft, 7);
}

void DecentTemplateEditor::resized()
{
    // Absolute layout for the fixed window; the bottom row ends at 584 + 36 = 620, 20 pixels above
    // the 640-pixel bottom edge.
    titleEditor.setBounds(24, 110, 310, 34);
    descriptionEditor.setBounds(24, 177, 310, 85);
    creditEditor.setBounds(24, 295, 310, 34);
    backgroundImageButton.setBounds(24, 355, 220, 34);
    // 24 + 220 + 7 = 251, and 251 + 83 = 334, so each Remove ends flush with the text fields.
    removeBackgroundButton.setBounds(251, 355, 83, 34);
    logoButton.setBounds(24, 399, 220, 34);
    removeLogoButton.setBounds(251, 399, 83, 34);
    // Three colour buttons share the same 310-pixel column: 24 to 128, 135 to 227 and 234 to 334.
    backgroundColourButton.setBounds(24, 472, 104, 34);
    textColourButton.setBounds(135, 472, 92, 34);
    accentColourButton.setBounds(234, 472, 100, 34);
    loadTemplateButton.setBounds(24, 543, 146, 34);
    saveTemplateButton.setBounds(181, 543, 153, 34);
    // Reset lines up with the preview's left edge; Use ends at 994 + 132 = 1126, the preview's
    // right edge.
    resetButton.setBounds(370, 584, 90, 36);
    cancelButton.setBounds(871, 584, 110, 36);
    useDesignButton.setBounds(994, 584, 132, 36);
}
} // namespace quillmere
