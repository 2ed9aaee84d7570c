#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillui
{
/** Shows menu asynchronously at target, drawn in target's look-and-feel as a combo box draws its list:
    a menu that names no look-and-feel of its own is drawn in the framework's default one, whichever
    window opened it. onChosen gets the chosen item id, 0 when the menu was dismissed; it runs later on
    the message thread and must itself check that what it touches still exists. */
void showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> onChosen);

/** The same for a menu of a click inside a large component (a list row, a zone on a map): shown at the
    screen point clicked, drawn in lookOf's look-and-feel, instead of beside the whole of lookOf. */
void showMenu(juce::PopupMenu menu, juce::Component& lookOf, juce::Point<int> screenPoint,
              std::function<void(int)> onChosen);
} // namespace quillui
