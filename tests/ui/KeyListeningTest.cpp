#include "ui/KeyListening.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quillui
{
namespace
{
bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

/** A window with a panel holding two buttons and a field that takes the keyboard focus, and a button
    beside the panel. */
struct Tree
{
    juce::Component window{"window"};
    juce::Component panel{"panel"};
    juce::TextButton first{"first"};
    juce::TextButton second{"second"};
    juce::Component field{"field"};
    juce::TextButton beside{"beside"};

    Tree()
    {
        window.setBounds(100, 100, 300, 200);
        panel.setBounds(0, 0, 200, 200);
        for (auto* child : {static_cast<juce::Component*>(&first), static_cast<juce::Component*>(&second)})
            panel.addAndMakeVisible(child);
        panel.addAndMakeVisible(field);
        field.setBounds(10, 60, 150, 24);
        field.setWantsKeyboardFocus(true);
        window.addAndMakeVisible(panel);
        window.addAndMakeVisible(beside);
    }
};

/** Takes every key and remembers whose listener list it was heard through. */
struct Recorder final : juce::KeyListener
{
    std::vector<juce::Component*> heardAt;

    bool keyPressed(const juce::KeyPress&, juce::Component* origin) override
    {
        heardAt.push_back(origin);
        return true;
    }
};

TEST(KeyListeningTest, EveryComponentIsVisitedAfterItsParent)
{
    Tree tree;
    std::vector<juce::String> names;
    forEachComponent(tree.window, [&](juce::Component& component) { names.push_back(component.getName()); });
    EXPECT_EQ(names, (std::vector<juce::String>{"window", "panel", "first", "second", "field", "beside"}));
}

TEST(KeyListeningTest, TheKeysOfTheDeepestWidgetAreHeardUntilListeningStops)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    Tree tree;
    tree.window.addToDesktop(0);
    tree.window.setVisible(true);
    Recorder recorder;
    listenToKeys(tree.window, recorder);
    tree.field.grabKeyboardFocus();
    ASSERT_TRUE(tree.field.hasKeyboardFocus(false));

    auto* peer = tree.window.getPeer();
    ASSERT_NE(peer, nullptr);
    // A listener of the field itself hears the key first; one only on its parents would be told the
    // key came through them.
    peer->handleKeyPress(juce::KeyPress('a'));
    EXPECT_EQ(recorder.heardAt, std::vector<juce::Component*>{&tree.field});

    // Stopping below the panel leaves the window listening, and only the window.
    stopListeningToKeys(tree.panel, recorder);
    peer->handleKeyPress(juce::KeyPress('b'));
    EXPECT_EQ(recorder.heardAt, (std::vector<juce::Component*>{&tree.field, &tree.window}));

    stopListeningToKeys(tree.window, recorder);
    peer->handleKeyPress(juce::KeyPress('c'));
    EXPECT_EQ(recorder.heardAt.size(), 2u);
    tree.window.removeFromDesktop();
}
} // namespace
} // namespace quillui
