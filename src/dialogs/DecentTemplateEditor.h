#pragma once

#include "dialogs/DesignDraft.h"
#include "dialogs/DesignMemory.h"
#include "ui/LibraryLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillmere
{
/** Opens the modal "Decent Sampler Template" window, in which the user designs the artwork of a
    Decent Sampler preset with a live preview, saves it as a design template or loads one, and returns
    at once. The window starts from the design of the last "Use Design" of the run (DesignMemory);
    defaultTitle stands in for an empty title.

    onUse is called at most once, with a copy of the design, from a message posted after the window
    has left its modal state: the window may already be deleted then. Cancel, the close button and
    Escape deliver nothing. Failures show in a warning box and leave the design as it was. */
void showDecentTemplate(const juce::String& defaultTitle, std::function<void(DecentTemplate)> onUse);

/** The content of the design window. Pictures and template files are read and written on the design
    thread (DesignMemory::run); while such a job runs, the buttons that start one are disabled, and a
    result is applied only when it is still the newest (a Reset in between drops a picture or a loaded
    template). Message thread only. */
class DecentTemplateEditor : public juce::Component
{
public:
    DecentTemplateEditor(juce::String defaultTitle, std::function<void(DecentTemplate)> onUse);
    ~DecentTemplateEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** A question for a file: the chooser's title, where it starts, its patterns, and whether it
        names a file to write. */
    struct FileRequest
    {
        juce::String title;
        juce::File initial;
        juce::String patterns;
        bool save = false;
    };
    using FileAnswer = std::function<void(const juce::File& chosen)>;

    /** How the editor asks for files: by default an asynchronous juce::FileChooser, owned by the
        editor, that answers the empty file when cancelled. Tests put their answers here. */
    std::function<void(const FileRequest&, FileAnswer)> chooseFile;

private:
    void update();
    void showFields();
    void image(bool logo);
    void file(bool save);
    void colour(DesignColour which, juce::TextButton& anchor);
    void reset();
    void use();
    void closeWindow();
    void launchChooser(const FileRequest& request, FileAnswer answer);

    /** Runs work on the design thread, then apply on the message thread with the result and the
        editor, or with nullptr once the editor is gone or a Reset came after the start. */
    template <typename Result>
    void startJob(std::function<Result()> work, std::function<void(DecentTemplateEditor*, Result)> apply);
    void setBusy(bool isBusy);

    static void error(const juce::String& message);

    juce::SharedResourcePointer<DesignMemory> memory;
    LibraryLook look;
    DesignDraft draft;
    juce::TextEditor titleEditor;
    juce::TextEditor descriptionEditor;
    juce::TextEditor creditEditor;
    juce::TextButton backgroundImageButton{"Choose background..."};
    juce::TextButton logoButton{"Choose logo..."};
    juce::TextButton removeBackgroundButton{"Remove"};
    juce::TextButton removeLogoButton{"Remove"};
    juce::TextButton saveTemplateButton{"Save Template..."};
    juce::TextButton loadTemplateButton{"Load Template..."};
    juce::TextButton resetButton{"Reset"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton useDesignButton{"Use Design"};
    juce::TextButton backgroundColourButton{"Background"};
    juce::TextButton textColourButton{"Text"};
    juce::TextButton accentColourButton{"Accent"};
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Image preview;
    std::function<void(DecentTemplate)> onUse;
    int generation = 0;
};
} // namespace quillmere
