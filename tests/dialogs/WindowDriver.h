#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillmere::test
{
/** Runs the message loop for the given time, so posted messages, timers and repaints happen. */
void pump(int milliseconds = 30);

/** Runs the message loop until done() holds or the time is up; returns done(). */
bool pumpUntil(const std::function<bool()>& done, int timeoutMilliseconds = 5000);

/** Shows content as the owners do: in a modal, asynchronously launched DialogWindow that owns it, at
    the content's own size. */
juce::DialogWindow* launchDialog(std::unique_ptr<juce::Component> content, const juce::String& title);

/** The topmost modal AlertWindow on the desktop, or null. */
juce::AlertWindow* shownAlert();

/** The first descendant of parent of type T that passes the test, or null. */
template <typename T>
T* findDescendant(
    juce::Component& parent, const std::function<bool(T&)>& test = [](T&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<T*>(child); match != nullptr && test(*match))
            return match;
        if (auto* deeper = findDescendant<T>(*child, test))
            return deeper;
    }
    return nullptr;
}

/** The button with this caption among parent's descendants, or null. */
juce::Button* findButton(juce::Component& parent, const juce::String& caption);

/** The descendant with this component name, or null. */
juce::Component* findNamed(juce::Component& parent, const juce::String& name);

/** Clicks the button as a mouse click would and runs the click it posts. */
void click(juce::Button& button);
} // namespace quillmere::test
