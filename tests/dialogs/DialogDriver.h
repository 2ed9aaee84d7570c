#pragma once

#include "support/windows/Driving.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Drives real dialog components in tests: finds widgets by what the user sees (captions, names),
    types through the same path as the keyboard, and runs the message loop until something happens. */
namespace quillmere::test
{
/** Runs the message loop for a while, so that late or repeated messages would arrive. */
void settle(int milliseconds = 100);

/** Gives the window holding component the display's keyboard focus and waits until the program counts
    as the active one: a pop-up menu closes itself at once while the program is not active. */
bool makeActive(juce::Component& component);

/** The nth (from 0) text button under root whose caption is caption, or nullptr. */
juce::TextButton* buttonCaptioned(juce::Component& root, const juce::String& caption, int nth = 0);

/** The text editor under root whose component name or title is name, or nullptr. */
juce::TextEditor* editorNamed(juce::Component& root, const juce::String& name);

/** Replaces the editor's whole text as typing would: through its input filter, with a change message. */
void retype(juce::TextEditor& editor, const juce::String& text);

/** The content of type T of an open dialog window, or nullptr. */
template <typename T> T* openDialog()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (auto* content = dynamic_cast<T*>(window->getContentComponent()))
                return content;
    return nullptr;
}

/** An open alert window, or nullptr. */
juce::AlertWindow* openAlert();

/** The pop-up menu on the desktop, or nullptr. */
juce::Component* openMenu();

/** Shows content in a modal dialog window as the program's owners do: owned, Escape closes. */
juce::DialogWindow* launchDialog(juce::Component* content, const juce::String& title);

/** Dismisses every modal window left open and lets their deletion happen. */
void closeAllWindows();
} // namespace quillmere::test
