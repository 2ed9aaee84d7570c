#include "ui/Menus.h"

#include <utility>

namespace quillui
{
void showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> onChosen)
{
    menu.setLookAndFeel(&target.getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target), std::move(onChosen));
}
} // namespace quillui
