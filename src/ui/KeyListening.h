#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Windows that hear the keys of their widgets, whichever of them has the keyboard focus. Message
    thread only. */
namespace quillui
{
/** Calls visit for root and then for every component below it, each parent before its children. visit
    may change a component but not add or remove children while the walk is on. */
void forEachComponent(juce::Component& root, const std::function<void(juce::Component&)>& visit);

/** Makes listener hear the keys of root and of every component below it now; a component added later
    is not heard until it is passed here itself. */
void listenToKeys(juce::Component& root, juce::KeyListener& listener);

/** Undoes listenToKeys for root and everything below it; a component that never had listener is not an
    error. */
void stopListeningToKeys(juce::Component& root, juce::KeyListener& listener);
} // namespace quillui
