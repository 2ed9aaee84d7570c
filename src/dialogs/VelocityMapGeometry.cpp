/*
 * Converts key and velocity numbers to pixels and back with plain arithmetic. Key width splits the
 * space between the 58 px left margin and the 80 px right margin among the white keys in the
 * window. White keys sit at half-key centres, black keys sit on the boundary between white
 * neighbours, and a column edge is the midpoint of two neighbouring centres. keyAt, velocityAt and
 * boundaryAt search or invert these same formulas, so a change has to keep both directions in
 * step.
 */
#include "dialogs/VelocityMapGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
VelocityMapGeometry::VelocityMapGeometry(float width, float height, std::pair<int, int> window) noexcept
    : w(width), h(height), low(window.first), high(window.second)
{
}

bool VelocityMapGeometry::isBlack(int note) noexcept
{
    // The double modulo maps negative notes into 0 to 11 as well: -1 gives 11.
    const int pitch = ((note % 12) + 12) % 12;
    return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

int VelocityMapGeometry::whiteKeysBelow(int note) const noexcept
{
    int count = 0;
    // A linear scan from low, so each call to keyWidth or keyCentre costs one pass over the
    // window.
    for (int n = low; n < note; ++n)
        count += isBlack(n) ? 0 : 1;
    return count;
}

float VelocityMapGeometry::keyWidth() const noexcept
{
    // 138 is the two margins together. Width 1000 with window 21..108 holds 52 white keys, so each
    // is 862 / 52, about 16.6 px. max(1, ...) keeps an empty window from dividing by zero.
    return (w - 138.0f) / float(std::max(1, whiteKeysBelow(high + 1)));
}

float VelocityMapGeometry::keyCentre(int note) const noexcept
{
    // A black key adds no half-key offset, so its centre is the left edge of the next white key,
    // between two whites.
    return gridLeft + keyWidth() * (float(whiteKeysBelow(note)) + (isBlack(note) ? 0.0f : 0.5f));
}

float VelocityMapGeometry::noteX(int note) const noexcept
{
    if (note <= low)
        return gridLeft;
    if (note > high)
        return w - 80.0f;
    // Places the column edge halfway between the centres of the two notes it separates.
    return (keyCentre(note - 1) + keyCentre(note)) / 2.0f;
}

float VelocityMapGeometry::velocityY(int velocity) const noexcept
{
    // Velocity 128 maps to gridTop and 0 to gridTop + gridHeight, which equals gridBottom.
    return gridTop + gridHeight() * float(128 - velocity) / 128.0f;
}

juce::Rectangle<float> VelocityMapGeometry::zone(const SampleMapping& m) const noexcept
{
    const bool keysInOrder = 0 <= m.low && m.low <= m.high && m.high <= 127;
    const bool velocitiesInOrder = 0 <= m.vl && m.vl <= m.vh && m.vh <= 127;
    if (! keysInOrder || ! velocitiesInOrder || m.high < low || m.low > high)
        return {};
    const float x1 = noteX(std::max(m.low, low));
    // Keys are clipped to the window, and the + 1 here and on vh turn inclusive ranges into far
    // edges.
    const float x2 = noteX(std::min(m.high, high) + 1);
    const float y1 = velocityY(m.vh + 1);
    const float y2 = velocityY(m.vl);
    return {x1, y1, std::max(x2 - x1, 0.0f), std::max(y2 - y1, 0.0f)};
}

juce::Rectangle<float> VelocityMapGeometry::pianoKey(int note) const noexcept
{
    const float kw = keyWidth();
    const float centre = keyCentre(note);
    if (isBlack(note))
        return {centre - 0.31f * kw, h - 82.0f, 0.62f * kw, 39.0f};
    return {centre - kw / 2.0f, h - 82.0f, kw, 60.0f};
}

int VelocityMapGeometry::keyAt(juce::Point<float> p) const noexcept
{
    if (p.x < gridLeft || p.x >= w - 20.0f || p.y < h - 82.0f || p.y >= h - 22.0f)
        return -1;
    // Black keys are tested first because they lie over the white ones.
    for (const bool black : {true, false})
        for (int n = low; n <= high; ++n)
            if (isBlack(n) == black && pianoKey(n).contains(p))
                return n;
    return -1;
}

int VelocityMapGeometry::velocityAt(float y) const noexcept
{
    const double v = double(y - gridTop) * -128.0 / double(gridHeight()) + 128.0;
    // A zero grid height gives a non-finite value, which is reported as 0.
    if (! std::isfinite(v))
        return 0;
    return int(std::clamp(std::round(v), 0.0, 128.0)); // std::round rounds halves away from zero
}

int VelocityMapGeometry::boundaryAt(float x) const noexcept
{
    int best = low;
    for (int n = low + 1; n <= high + 1; ++n)
        if (std::abs(noteX(n) - x) < std::abs(noteX(best) - x))
            best = n;
    return best;
}

VelocityMapGeometry::Hover VelocityMapGeometry::hit(const std::vector<juce::Rectangle<float>>& zones,
                                                    juce::Point<float> p) noexcept
{
    Hover hover{zones.size(), false, false};
    // best starts at the 7 px grab distance, so when every edge is farther, index stays at
    // zones.size().
    float best = 7.0f;
    const auto consider = [&](float distance, size_t i, bool upper, bool velocity)
    {
        if (distance < best)
        {
            best = distance;
            hover = {i, upper, velocity};
        }
    };
    for (size_t i = 0; i < zones.size(); ++i)
    {
        const auto& z = zones[i];
        if (z.isEmpty())
            continue;
        // Velocity edges count only inside the zone's horizontal span.
        if (z.getX() <= p.x && p.x <= z.getRight())
        {
            consider(std::abs(p.y - z.getBottom()), i, false, true);
            consider(std::abs(p.y - z.getY()), i, true, true);
        }
        // Key edges are ignored within 7 px of the top and bottom, which leaves the corners to the
        // velocity edges.
        if (z.getY() + 7.0f <= p.y && p.y <= z.getBottom() - 7.0f)
        {
            consider(std::abs(p.x - z.getX()), i, false, false);
            consider(std::abs(p.x - z.getRight()), i, true, false);
        }
    }
    return hover;
}
} // namespace quillmere
