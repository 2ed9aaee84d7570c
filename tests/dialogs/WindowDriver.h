#pragma once

#include "support/windows/Driving.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillmere::test
{
/** Runs the message loop for the given time, so posted messages, timers and repaints happen. */
void pump(int milliseconds = 30);

/** Shows content as the owners do: in a modal, asynchronously launched DialogWindow that owns it, at
    the content's own size. */
juce::DialogWindow* launchDialog(std::unique_ptr<juce::Component> content, const juce::String& title);

/** The topmost modal AlertWindow on the desktop, or null. */
juce::AlertWindow* shownAlert();

/** The button with this caption among parent's descendants, or null. */
juce::Button* findButton(juce::Component& parent, const juce::String& caption);

/** The descendant with this component name, or null. */
juce::Component* findNamed(juce::Component& parent, const juce::String& name);

/** Clicks the button as a mouse click would and runs the click it posts. */
void click(juce::Button& button);
} // namespace quillmere::test
