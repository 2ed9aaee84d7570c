/*
 * Draws the product logo: a square mark and, beside it, the word in two colours. drawBrandLogo
 * sizes the square from the area's height (82% of it, capped by the width), insets it 2 from the
 * left and centres it vertically. It then passes the square to drawMark and sets the word in bold
 * at 52% of the height, a quarter-height to the right. drawMark places every shape through unit
 * coordinates scaled to the square's side, so the mark keeps its proportions at any size.
 */
#include "ui/BrandLogo.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>
#include <numbers>

namespace quillui
{
namespace
{
// The light end of the loop and vane gradients, paired with the theme's cyan.
const juce::Colour quillTip{0xff53ddf7};

void drawMark(juce::Graphics& g, juce::Rectangle<float> square)
{
    const auto s = square.getWidth();
    // Maps unit coordinates across the square to points; for a 40-wide square at (10, 10),
    // at(0.5f, 0.5f) is (30, 30).
    const auto at = [&](float u, float v) { return square.getTopLeft() + juce::Point<float>(u * s, v * s); };

    g.setGradientFill(juce::ColourGradient(design::raised.brighter(0.15f), square.getTopLeft(), design::background,
                                           square.getBottomRight(), false));
    g.fillRoundedRectangle(square, 0.24f * s);
    g.setColour(design::cyan.withAlpha(0.55f));
    // The border is inset half a pixel so that its 1-pixel line falls inside the filled shape.
    g.drawRoundedRectangle(square.reduced(0.5f), 0.24f * s, 1.0f);

    // The loop: the bowl of the Q.
    const auto centre = at(0.46f, 0.46f);
    const auto radius = 0.26f * s;
    g.setGradientFill(juce::ColourGradient(quillTip, at(0.2f, 0.2f), design::cyan.darker(0.3f), at(0.7f, 0.7f), false));
    g.drawEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 0.085f * s);

    // A wave inside the loop.
    juce::Path wave;
    // 24 segments, so 25 points from t = 0 to t = 1 inclusive.
    const int points = 24;
    for (int i = 0; i <= points; ++i)
    {
        const auto t = static_cast<float>(i) / static_cast<float>(points);
        // x runs from 0.31 to 0.61 of the side, and y swings by 0.075 through one and a half sine
        // periods; sin(0) and sin(3π) are 0, so both ends sit on the loop's centre line.
        const auto p = at(0.31f + 0.30f * t, 0.46f - 0.075f * std::sin(3.0f * std::numbers::pi_v<float> * t));
        if (i == 0)
            wave.startNewSubPath(p);
        else
            wave.lineTo(p);
    }
    g.setColour(design::text.withAlpha(0.9f));
    g.strokePath(wave, juce::PathStrokeType(0.045f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The quill: the tail of the Q, a vane with its shaft.
    juce::Path vane;
    // A leaf between the two ends of the diagonal, with one quadratic curve bowing to each side of
    // it.
    vane.startNewSubPath(at(0.55f, 0.55f));
    vane.quadraticTo(at(0.86f, 0.60f), at(0.90f, 0.90f));
    vane.quadraticTo(at(0.60f, 0.86f), at(0.55f, 0.55f));
    vane.closeSubPath();
    g.setGradientFill(juce::ColourGradient(design::cyan, at(0.55f, 0.55f), quillTip, at(0.9f, 0.9f), false));
    g.fillPath(vane);
    g.setColour(design::background);
    // A background-coloured stroke along the diagonal reads as the shaft, splitting the vane.
    g.drawLine(juce::Line<float>(at(0.58f, 0.58f), at(0.88f, 0.88f)), 0.03f * s);
}
} // namespace

void drawBrandLogo(juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto h = static_cast<float>(area.getHeight());
    // For a 200 x 40 area, side = min(32.8, 200) = 32.8, and the square starts 3.6 below the top.
    const auto side = std::min(0.82f * h, static_cast<float>(area.getWidth()));
    const juce::Rectangle<float> square(static_cast<float>(area.getX()) + 2.0f,
                                        static_cast<float>(area.getY()) + 0.5f * (h - side), side, side);
    drawMark(g, square);

    const auto words = boldFont(0.52f * h);
    const auto left = square.getRight() + 0.25f * h;
    const auto right = static_cast<float>(area.getRight());
    // When the mark fills the width, only the mark is drawn.
    if (left >= right)
        return;

    const juce::Rectangle<float> line(left, static_cast<float>(area.getY()), right - left, h);
    const auto quillWidth = words.getStringWidthFloat("Quill");
    g.setFont(words);
    g.setColour(design::text);
    g.drawText("Quill", line, juce::Justification::centredLeft, false);
    g.setColour(design::cyan);
    // The second part starts where the measured width of the first ends, so both read as one word
    // in two colours.
    g.drawText("mere", line.withTrimmedLeft(quillWidth), juce::Justification::centredLeft, false);
}
} // namespace quillui
