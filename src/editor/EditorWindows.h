#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How the editor opens its own windows (the loop seam and tempo windows): one window each, found
    again through a safe pointer. Message thread only. */
namespace quillmere
{
/** Whether the component or one of its parents is a text field: Space is typed there, never a shortcut. */
bool isInTextEditor(const juce::Component* component);

/** Shows the window and brings it to the front with keyboard focus; false when it no longer exists. */
bool raiseWindow(juce::Component::SafePointer<juce::DialogWindow>& window);

/** Sets the options the editor's windows share: the title, the palette's background, content owned by
    the window, centred around owner, the native title bar, a fixed size, and Escape to close. */
void setEditorWindowOptions(juce::DialogWindow::LaunchOptions& options, const juce::String& title,
                            juce::Component* content, juce::Component& owner);

/** Gives a new window's content its own size again (the window sized itself with the framework's
    title bar before it switched to the native one), then shows the window in front. */
void presentWindow(juce::DialogWindow& window, int contentWidth, int contentHeight);
} // namespace quillmere
