/*
 * Both overloads give the menu the look-and-feel of a component and then show it asynchronously.
 * The first anchors the menu beside the component; the second anchors it to a 1 by 1 screen area
 * at the clicked point.
 */
#include "ui/Menus.h"

#include <utility>

namespace quillui
{
void showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> onChosen)
{
    // Without this, the menu would be drawn in the framework's default look.
    menu.setLookAndFeel(&target.getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target), std::move(onChosen));
}

void showMenu(juce::PopupMenu menu, juce::Component& lookOf, juce::Point<int> screenPoint,
              std::function<void(int)> onChosen)
{
    menu.setLookAndFeel(&lookOf.getLookAndFeel());
    // A one-pixel area makes the menu open at the click itself rather than beside a whole
    // component.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({screenPoint.x, screenPoint.y, 1, 1}),
                       std::move(onChosen));
}
} // namespace quillui
