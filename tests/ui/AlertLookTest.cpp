#include "ui/AlertLook.h"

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

/** The smallest rectangle holding every point inside the window's frame that pick accepts; empty when none
    does. */
template <typename Pick> juce::Rectangle<int> boundsOf(const juce::Image& image, Pick pick)
{
    juce::Rectangle<int> bounds;
    for (int y = 3; y < image.getHeight() - 3; ++y)
        for (int x = 3; x < image.getWidth() - 3; ++x)
            if (pick(image.getPixelAt(x, y)))
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}

int spread(juce::Colour c)
{
    const auto r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    return std::max({r, g, b}) - std::min({r, g, b});
}

TEST(AlertLookTest, AMessageBoxIconStaysClearOfItsTitleAndText)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    AlertLook look;
    for (auto type : {juce::MessageBoxIconType::InfoIcon, juce::MessageBoxIconType::WarningIcon,
                      juce::MessageBoxIconType::QuestionIcon})
    {
        SCOPED_TRACE(static_cast<int>(type));
        juce::AlertWindow box("Unsaved library changes",
                              "Save first to keep your changes, or discard them to continue.", type);
        box.setLookAndFeel(&look);
        box.addButton("Discard", 1);
        box.addButton("Cancel", 0);

        // The window's own drawing, without its buttons: the title and message are neutral light text on
        // a neutral dark ground, the icon is the one coloured thing.
        juce::Image image(juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        {
            juce::Graphics g(image);
            static_cast<juce::Component&>(box).paint(g);
        }
        const auto ground = box.findColour(juce::AlertWindow::backgroundColourId);
        const auto icon = boundsOf(image, [](juce::Colour c) { return spread(c) > 60; });
        const auto text = boundsOf(image, [&](juce::Colour c)
                                   { return spread(c) <= 20 && c.getBrightness() > ground.getBrightness() + 0.3f; });
        ASSERT_FALSE(icon.isEmpty());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(icon.intersects(text)) << "icon " << icon.toString() << ", text " << text.toString();
        EXPECT_GT(icon.getX(), 3); // not cut off at the window's edge either
        EXPECT_GT(icon.getY(), 3);
        box.setLookAndFeel(nullptr);
    }
}
} // namespace
} // namespace quillui
