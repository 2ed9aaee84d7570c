/*
 * Checks design::icon and design::card by drawing them into small transparent images and counting
 * pixels that are at least half opaque. Every name in the table must draw visibly and inside its
 * area, including the empty name and one name outside the table. Names are matched exactly, so
 * unknown ones draw the same mark as the empty name, and a zero-sized area draws nothing. A card
 * must be opaque inside its rectangle, transparent outside, and lighter at top-left than at
 * bottom-right.
 */
#include "ui/Design.h"

#include "support/PictureBytes.h"

#include <gtest/gtest.h>

namespace quillui::design
{
namespace
{
using quillmere::test::samePixels;

// The last two entries are not icon names: the empty string and an unknown name both take the
// fallback drawing.
const char* const iconNames[] = {"play", "stop",     "folder", "wave",   "check", "close",
                                 "loop", "settings", "reset",  "upload", "",      "anything else"};

juce::Image drawIcon(const juce::String& name, juce::Rectangle<float> area)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    icon(g, name, area, juce::Colours::red);
    return image;
}

/** Pixels at least half covered, and whether any of them lies outside bounds. */
struct Coverage
{
    int pixels = 0;
    bool outside = false;
};

// A pixel counts when its alpha is at least 128. outside records whether any counted pixel falls
// outside bounds.
Coverage coverage(const juce::Image& image, juce::Rectangle<int> bounds)
{
    Coverage c;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() >= 128)
            {
                ++c.pixels;
                c.outside = c.outside || ! bounds.contains(x, y);
            }
    return c;
}

TEST(DesignTest, EveryIconDrawsInsideItsAreaScaledToIt)
{
    for (const auto* name : iconNames)
    {
        SCOPED_TRACE(name);
        // A wide area: an icon that mixes up width and height leaves it.
        const auto c = coverage(drawIcon(name, {6.0f, 12.0f, 28.0f, 16.0f}), {5, 11, 30, 18});
        EXPECT_GT(c.pixels, 8);
        EXPECT_FALSE(c.outside);
    }
}

TEST(DesignTest, NamesOutsideTheTableDrawTheInformationMark)
{
    const juce::Rectangle<float> area(10.0f, 10.0f, 20.0f, 20.0f);
    const auto mark = drawIcon("", area);
    EXPECT_TRUE(samePixels(drawIcon("anything else", area), mark));
    // "Play" differs from a known name only in case and still falls back to the same mark as the
    // empty name.
    EXPECT_TRUE(samePixels(drawIcon("Play", area), mark)); // names are compared exactly
    EXPECT_FALSE(samePixels(drawIcon("play", area), mark));
}

TEST(DesignTest, AZeroSizedAreaDrawsNothingVisible)
{
    for (const auto* name : iconNames)
    {
        SCOPED_TRACE(name);
        // The whole 40 by 40 image is searched, so any half-opaque pixel from a degenerate path
        // fails the test.
        EXPECT_EQ(coverage(drawIcon(name, {20.0f, 20.0f, 0.0f, 0.0f}), {0, 0, 40, 40}).pixels, 0);
    }
}

TEST(DesignTest, ACardFillsItsAreaAndLeavesTheRestAlone)
{
    juce::Image image(juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g(image);
        card(g, {10.0f, 5.0f, 40.0f, 30.0f});
    }
    // The card spans x 10 to 50 and y 5 to 35: (30, 20) is inside it, (5, 20) is left of it and
    // (30, 38) is below it.
    EXPECT_EQ(image.getPixelAt(30, 20).getAlpha(), 255);
    EXPECT_EQ(image.getPixelAt(5, 20).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(30, 38).getAlpha(), 0);
    // The gradient runs from the lighter top-left to the darker bottom-right.
    EXPECT_GT(image.getPixelAt(16, 11).getBrightness(), image.getPixelAt(44, 29).getBrightness());
}
} // namespace
} // namespace quillui::design
