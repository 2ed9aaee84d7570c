#include "app/AppRules.h"
#include "app/HeldWindowEvents.h"
#include "dialogs/DesignMemory.h"
#include "engine/session/Session.h"
#include "ui/AlertLook.h"
#include "workspace/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quillmere
{
/** The application: owns the one Session and the main window. The Session is created first and
    destroyed last, since every view holds a reference to it. Message thread only. */
class QuillmereApp final : public juce::JUCEApplication
{
public:
    /** The main window. Closing it is exactly a quit request, never a hide. */
    class Window final : public juce::DocumentWindow
    {
    public:
        explicit Window(Session& session)
            : juce::DocumentWindow("Quillmere " QUILLMERE_VERSION_STRING, juce::Colour(0xff08151e),
                                   juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar(true);
            setContentOwned(new Workspace(session), true);
            setResizable(true, true);
            setResizeLimits(1280, 800, 2400, 1500);
            centreWithSize(getWidth(), getHeight());
            setVisible(true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

    ~QuillmereApp() override
    {
        heldEvents.reset();
        window.reset();
        session.reset();
    }

    const juce::String getApplicationName() override { return "Quillmere"; }
    const juce::String getApplicationVersion() override { return QUILLMERE_VERSION_STRING; }

    void initialise(const juce::String& commandLine) override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(&defaultLook);
        session = std::make_unique<Session>();
        window = std::make_unique<Window>(*session);
        heldEvents = std::make_unique<HeldWindowEvents>();
        // Without a usable output the program still starts; the status shows the audio state.
        session->startDevice();
        if (const auto file = commandLineFile(commandLine))
            session->open(file->getFullPathName().toStdString());
    }

    void shutdown() override
    {
        heldEvents.reset();
        window.reset();
        session.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    void systemRequestedQuit() override
    {
        if (session == nullptr || window == nullptr)
        {
            quit();
            return;
        }

        const auto state = session->view();
        const auto* workspace = dynamic_cast<Workspace*>(window->getContentComponent());
        const QuitCheck check{state.busy, workspace != nullptr && workspace->isBusy(), state.edited,
                              workspace != nullptr && workspace->hasUnsavedWork()};
        switch (decideQuit(check))
        {
        case QuitAnswer::quit:
            quit();
            break;
        case QuitAnswer::refuse:
            juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                             .withIconType(juce::MessageBoxIconType::InfoIcon)
                                             .withTitle("Operation in progress")
                                             .withMessage("Wait for loading or saving to finish before quitting.")
                                             .withButton("OK"),
                                         nullptr);
            break;
        case QuitAnswer::ask:
            juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                             .withIconType(juce::MessageBoxIconType::QuestionIcon)
                                             .withTitle("Discard unexported edits and batch proposals?")
                                             .withMessage("The original audio file is unchanged.")
                                             .withButton("Discard and Quit")
                                             .withButton("Cancel"),
                                         [](int result)
                                         {
                                             if (result == 1)
                                                 quit();
                                         });
            break;
        }
    }

private:
    // What message boxes and every component without a look of its own are drawn with; it outlives the
    // window, and is handed back to the framework's own at shutdown.
    quillui::AlertLook defaultLook;
    // The design editor's last design and file thread, shared by its windows for the whole run and
    // released with the application, before JUCE shuts down.
    juce::SharedResourcePointer<DesignMemory> designMemory;
    std::unique_ptr<Session> session;
    std::unique_ptr<Window> window;
    std::unique_ptr<HeldWindowEvents> heldEvents;
};
} // namespace quillmere

START_JUCE_APPLICATION(quillmere::QuillmereApp)
