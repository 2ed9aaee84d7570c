/*
 * Implements the dialog test driver: lookups walk the component tree, the top-level window list or
 * the desktop's components, typing goes through the editor's own insertion, and waiting runs the
 * message loop through pumpUntil.
 */
#include "DialogDriver.h"

namespace quillmere::test
{
void settle(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

bool makeActive(juce::Component& component)
{
    // Polls until the component has a peer and is showing, asks for focus only while another
    // program is in front, and returns false if the program never became the foreground one within
    // pumpUntil's wait.
    return pumpUntil(
        [&]
        {
            auto* peer = component.getPeer();
            if (peer == nullptr || ! component.isShowing())
                return false;
            if (! juce::Process::isForegroundProcess())
                peer->grabFocus();
            return juce::Process::isForegroundProcess();
        });
}

juce::TextButton* buttonCaptioned(juce::Component& root, const juce::String& caption, int nth)
{
    int seen = 0;
    // Because && short-circuits, seen counts only buttons with the caption, so nth picks the nth
    // match in the order findDescendant visits them.
    return findDescendant<juce::TextButton>(root, [&](juce::TextButton& button)
                                            { return button.getButtonText() == caption && seen++ == nth; });
}

juce::TextEditor* editorNamed(juce::Component& root, const juce::String& name)
{
    return findDescendant<juce::TextEditor>(root, [&](juce::TextEditor& editor)
                                            { return editor.getName() == name || editor.getTitle() == name; });
}

void retype(juce::TextEditor& editor, const juce::String& text)
{
    // Selecting everything first makes the insertion replace the whole text instead of adding to
    // it.
    editor.selectAll();
    editor.insertTextAtCaret(text);
}

juce::AlertWindow* openAlert()
{
    // Returns the first alert among the top-level windows, not necessarily the newest.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return alert;
    return nullptr;
}

juce::Component* openMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window != nullptr && window->getName() == "menu")
            return window;
    return nullptr;
}

juce::DialogWindow* launchDialog(juce::Component* content, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    // The window owns and deletes the content, so callers must not keep or delete it themselves.
    options.content.setOwned(content);
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}

void closeAllWindows()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Waits at most two seconds for the windows to be deleted; the result is ignored, so windows
    // still open after that are not reported.
    pumpUntil([] { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }, std::chrono::seconds(2));
}
} // namespace quillmere::test
