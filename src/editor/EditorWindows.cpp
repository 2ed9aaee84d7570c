/*
 * Small helpers the editor uses to set up, show and reuse its dialog windows, and to tell when
 * focus sits in a text field.
 */
#include "editor/EditorWindows.h"

#include "ui/Design.h"

namespace quillmere
{
bool isInTextEditor(const juce::Component* component)
{
    // Walks up the parent chain, so a component nested inside a text editor also counts.
    for (; component != nullptr; component = component->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*>(component) != nullptr)
            return true;
    return false;
}

bool raiseWindow(juce::Component::SafePointer<juce::DialogWindow>& window)
{
    // The SafePointer becomes null once its window is deleted, so a closed window is reported as
    // gone.
    if (window == nullptr)
        return false;
    window->setVisible(true);
    window->toFront(true);
    return true;
}

void setEditorWindowOptions(juce::DialogWindow::LaunchOptions& options, const juce::String& title,
                            juce::Component* content, juce::Component& owner)
{
    options.dialogTitle = title;
    options.dialogBackgroundColour = quillui::design::background;
    // setOwned makes the window delete the content when the window goes away.
    options.content.setOwned(content);
    options.componentToCentreAround = &owner;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
}

void presentWindow(juce::DialogWindow& window, int contentWidth, int contentHeight)
{
    window.setContentComponentSize(contentWidth, contentHeight);
    window.setVisible(true);
    window.toFront(true);
}
} // namespace quillmere
