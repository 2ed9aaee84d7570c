#include "workspace/ExportMenuLook.h"
#include "editor/WindowTesting.h"
#include "workspace/ExportMenu.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
/** The workspace's corner with its destination list: the list near the bottom, as in the batch view. */
struct MenuHost : juce::Component
{
    MenuHost()
    {
        setSize(720, 480);
        for (const auto& item : exportMenuItems())
            box.addItem(item.text, static_cast<int>(item.id));
        box.setSelectedId(static_cast<int>(ExportMenuId::nord), juce::dontSendNotification);
        box.setLookAndFeel(&look);
        box.setBounds(110, 402, 340, 36);
        addAndMakeVisible(box);
    }
    ~MenuHost() override { box.setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff04141d)); }

    ExportMenuLook look;
    juce::ComboBox box;
};
} // namespace

TEST(ExportMenuLookTest, TheDestinationListOpensUpwardsInOneColumnOfTallRows)
{
    MenuHost host;
    juce::Label label;
    const auto options = host.look.getOptionsForComboBoxPopupMenu(host.box, label);
    EXPECT_EQ(options.getTargetComponent(), &host.box);
    EXPECT_EQ(options.getParentComponent(), &host);
    EXPECT_EQ(options.getPreferredPopupDirection(), juce::PopupMenu::Options::PopupDirection::upwards);
    EXPECT_EQ(options.getInitiallySelectedItemId(), static_cast<int>(ExportMenuId::nord));
    EXPECT_EQ(options.getMinimumWidth(), 340);
    EXPECT_EQ(options.getMaximumNumColumns(), 1);
    EXPECT_EQ(options.getStandardItemHeight(), 36);

    // The real pop-up, shown inside the window: it sits above the list, at least as wide, 36 px a row.
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    host.box.showPopup();
    juce::Component* popup = nullptr;
    for (auto* child : host.getChildren())
        if (child != &host.box)
            popup = child;
    ASSERT_NE(popup, nullptr);
    EXPECT_LE(popup->getBottom(), host.box.getY() + 1);
    EXPECT_GE(popup->getWidth(), 340);
    EXPECT_GE(popup->getHeight(), 8 * 36);
    EXPECT_LT(popup->getHeight(), 8 * 36 + 24);
    juce::PopupMenu::dismissAllActiveMenus();
}
} // namespace quillmere
