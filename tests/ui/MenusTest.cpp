/*
 * Checks that showMenu opens a popup, shown as the newest desktop window and named "menu", drawn
 * in the look of the component it is opened from, and that dismissing all menus reports 0 to the
 * callback. It needs a display and skips without one.
 */
#include "ui/Menus.h"
#include "ui/QuillLook.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillui
{
namespace
{
bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

TEST(MenusTest, AMenuOpenedAtAComponentIsDrawnInThatComponentsLook)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    quillmere::QuillLook look;
    juce::Component window;
    juce::TextButton button("Export...");
    window.setLookAndFeel(&look);
    window.setBounds(100, 100, 300, 200);
    button.setBounds(10, 10, 100, 30);
    window.addAndMakeVisible(button);
    window.addToDesktop(0);
    window.setVisible(true);

    juce::PopupMenu menu;
    menu.addItem(1, "Audio File (WAV / AIFF)...");
    int chosen = -1;
    showMenu(menu, button, [&](int id) { chosen = id; });
    auto& desktop = juce::Desktop::getInstance();
    // The popup is taken to be the newest desktop component. The check that it is not the test
    // window guards against no menu having opened.
    auto* shown = desktop.getComponent(desktop.getNumComponents() - 1); // the newest window
    ASSERT_NE(shown, &window);
    EXPECT_EQ(shown->getName(), "menu");
    EXPECT_EQ(&shown->getLookAndFeel(), &look);

    juce::PopupMenu::dismissAllActiveMenus();
    // The dismissal result reaches the callback through the message loop, so the loop is run in 5
    // ms steps, at most 100 times, until chosen is set.
    for (int i = 0; i < 100 && chosen < 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(chosen, 0);
    window.removeFromDesktop();
    // The look is cleared from the window before the locals go out of scope.
    window.setLookAndFeel(nullptr);
}
} // namespace
} // namespace quillui
