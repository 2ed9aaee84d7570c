/*
 * Draws the card panel and the icon set. icon sets the colour once, picks a shape by exact name,
 * and builds it from fractions of the area's width and height. Stroke widths are fixed in pixels,
 * so lines keep their thickness as icons grow. Names it does not know fall through to
 * informationMark.
 */
#include "ui/Design.h"

#include <cmath>
#include <numbers>

namespace quillui::design
{
namespace
{
void stroke(juce::Graphics& g, const juce::Path& path, float thickness)
{
    // A PathStrokeType built from a thickness alone uses mitred joins and butt ends.
    g.strokePath(path, juce::PathStrokeType(thickness));
}

void informationMark(juce::Graphics& g, float x, float y, float w, float h)
{
    const auto cx = x + 0.5f * w;
    // The circle is inset 2 on every side; the clamp keeps areas under 4 from giving a negative
    // size.
    g.drawEllipse(x + 2.0f, y + 2.0f, std::max(w - 4.0f, 0.0f), std::max(h - 4.0f, 0.0f), 1.4f);
    // The stem runs down the centre from 30% to 65% of the height.
    g.drawLine(cx, y + 0.3f * h, cx, y + 0.65f * h, 1.4f);
}
} // namespace

void card(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill(
        juce::ColourGradient(panel.brighter(0.06f), area.getTopLeft(), background, area.getBottomRight(), false));
    g.fillRoundedRectangle(area, 8.0f);
    g.setColour(border.withAlpha(0.75f));
    // The border is inset half a pixel so its 1-pixel line lies on whole pixels inside the fill;
    // the size is clamped at zero for tiny areas.
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, std::max(area.getWidth() - 1.0f, 0.0f),
                           std::max(area.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);
}

void icon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour(colour);
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto cx = x + 0.5f * w;
    const auto cy = y + 0.5f * h;
    juce::Path path;

    if (name == "play")
    {
        // The left edge stands at 20% of the width over the full height, and the point is at 90%
        // and mid-height.
        path.addTriangle(x + 0.2f * w, y, x + 0.2f * w, y + h, x + 0.9f * w, cy);
        g.fillPath(path);
    }
    else if (name == "stop")
    {
        g.fillRoundedRectangle(x + 2.0f, y + 2.0f, std::max(w - 4.0f, 0.0f), std::max(h - 4.0f, 0.0f), 2.0f);
    }
    else if (name == "folder")
    {
        // An outline with a tab: the top steps down from 12% to 30% of the height between 40% and
        // 55% of the width.
        path.startNewSubPath(x, y + 0.85f * h);
        path.lineTo(x, y + 0.12f * h);
        path.lineTo(x + 0.4f * w, y + 0.12f * h);
        path.lineTo(x + 0.55f * w, y + 0.3f * h);
        path.lineTo(x + w, y + 0.3f * h);
        path.lineTo(x + w, y + 0.85f * h);
        path.closeSubPath();
        stroke(g, path, 1.4f);
        // A line at 45% of the height marks the folder's front.
        g.drawLine(x, y + 0.45f * h, x + w, y + 0.45f * h, 1.3f);
    }
    else if (name == "wave")
    {
        // Bar heights as fractions of the area's height; the pattern repeats every three bars.
        static constexpr float heights[] = {0.25f, 0.8f, 0.5f, 0.25f, 0.8f, 0.5f, 0.25f};
        for (int i = 0; i < 7; ++i)
        {
            // Seven bars spaced w/6 apart, so the first is at x and the last at x + w; an 18-wide
            // area spaces them 3 apart.
            const auto lx = x + static_cast<float>(i) * w / 6.0f;
            const auto half = 0.5f * heights[i] * h;
            // Each bar is centred on cy; at h = 18, a 0.8 bar runs 14.4 long.
            g.drawLine(lx, cy - half, lx, cy + half, 1.4f);
        }
    }
    else if (name == "check")
    {
        // From mid-left down to 35% across near the bottom, then up to the top-right.
        path.startNewSubPath(x, cy);
        path.lineTo(x + 0.35f * w, y + 0.85f * h);
        path.lineTo(x + w, y + 0.15f * h);
        stroke(g, path, 1.8f);
    }
    else if (name == "close")
    {
        g.drawLine(x, y, x + w, y + h, 1.5f);
        g.drawLine(x + w, y, x, y + h, 1.5f);
    }
    else if (name == "loop")
    {
        // Two open strokes: the top one rises from the left and runs right to 90% of the width,
        // and the bottom one mirrors it leftwards.
        path.startNewSubPath(x + 0.15f * w, y + 0.38f * h);
        path.quadraticTo(x + 0.15f * w, y + 0.15f * h, x + 0.4f * w, y + 0.15f * h);
        path.lineTo(x + 0.9f * w, y + 0.15f * h);
        path.startNewSubPath(x + 0.85f * w, y + 0.62f * h);
        path.quadraticTo(x + 0.85f * w, y + 0.85f * h, x + 0.6f * w, y + 0.85f * h);
        path.lineTo(x + 0.1f * w, y + 0.85f * h);
        stroke(g, path, 1.5f);

        // The same path is reused for the two arrowheads, which are filled rather than stroked.
        path.clear();
        // The arrowhead at the top end points right; the one at the bottom end points left.
        path.addTriangle(x + 0.7f * w, y, x + w, y + 0.15f * h, x + 0.7f * w, y + 0.3f * h);
        path.addTriangle(x + 0.3f * w, y + 0.7f * h, x, y + 0.85f * h, x + 0.3f * w, y + h);
        g.fillPath(path);
    }
    else if (name == "settings")
    {
        g.drawEllipse(x + 4.0f, y + 4.0f, std::max(w - 8.0f, 0.0f), std::max(h - 8.0f, 0.0f), 1.5f);
        // Eight teeth 45 degrees apart, each from 32% to 48% of the size out from the centre.
        for (int k = 0; k < 8; ++k)
        {
            // 0 points right; angles grow downward, as screen y does.
            const auto a = static_cast<float>(k) * std::numbers::pi_v<float> / 4.0f;
            const auto c = std::cos(a);
            const auto s = std::sin(a);
            g.drawLine(cx + 0.32f * w * c, cy + 0.32f * h * s, cx + 0.48f * w * c, cy + 0.48f * h * s, 2.0f);
        }
    }
    else if (name == "reset")
    {
        // The framework's centred arc measures angles clockwise from 12 o'clock.
        path.addCentredArc(cx, cy, 0.38f * w, 0.38f * h, 0.0f, 0.5f, 5.9f, true);
        // The arc runs from 0.5 to 5.9 radians, leaving a gap at the top.
        stroke(g, path, 1.4f);
        // A short slanting stroke lies in that gap, between the arc's two ends.
        g.drawLine(x + 0.6f * w, y, x + 0.45f * w, y + 0.2f * h, 1.4f);
    }
    else if (name == "upload")
    {
        // A shaft from the bottom edge up to 20% of the height, with one head stroke to each side.
        path.startNewSubPath(cx, y + h);
        path.lineTo(cx, y + 0.2f * h);
        path.lineTo(x + 0.25f * w, y + 0.45f * h);
        path.startNewSubPath(cx, y + 0.2f * h);
        path.lineTo(x + 0.75f * w, y + 0.45f * h);
        stroke(g, path, 1.7f);
        // A rounded box over the top 70% of the area, behind the arrow.
        g.drawRoundedRectangle(x, y, w, std::max(0.7f * h, 0.0f), 6.0f, 1.5f);
    }
    else
    {
        // Any other name, the empty one included, lands here.
        informationMark(g, x, y, w, h);
    }
}
} // namespace quillui::design
