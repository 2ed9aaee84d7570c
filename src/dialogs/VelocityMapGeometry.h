#pragma once

#include "instrument/SampleMapping.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace quillmere
{
/** Where things sit on the keyboard-by-velocity map of the mapping review, for a map of the given
    size showing the inclusive key window lo..hi: key columns from x 58 to width - 80, velocity 128
    at y 40 down to velocity 0 at height - 92, and a piano strip from height - 82 to height - 22.
    A plain value; every position is worked out on demand. */
class VelocityMapGeometry
{
public:
    static constexpr float gridLeft = 58.0f;
    static constexpr float gridTop = 40.0f;

    /** The zone edge under the pointer; index is the number of zones when there is none. */
    struct Hover
    {
        size_t index = 0;
        bool upper = false;
        bool velocity = false;
    };

    VelocityMapGeometry(float width, float height, std::pair<int, int> window) noexcept;

    int lo() const noexcept { return low; }
    int hi() const noexcept { return high; }
    float width() const noexcept { return w; }
    float height() const noexcept { return h; }
    /** Height of the velocity grid. */
    float gridHeight() const noexcept { return h - 132.0f; }
    float gridBottom() const noexcept { return h - 92.0f; }
    /** Right end of the key columns. */
    float right() const noexcept { return noteX(high + 1); }
    float keyWidth() const noexcept;

    static bool isBlack(int note) noexcept;
    /** Left edge of note n's column: 58 up to lo, width - 80 past hi. */
    float noteX(int note) const noexcept;
    /** y of the boundary below velocity v (0..128). */
    float velocityY(int velocity) const noexcept;
    /** The rectangle of a mapping, empty unless its keys and velocities are in order and inside
        0..127 and some of its keys lie in the window. */
    juce::Rectangle<float> zone(const SampleMapping& mapping) const noexcept;
    juce::Rectangle<float> pianoKey(int note) const noexcept;

    /** The piano key under the point, black keys first; -1 when none. */
    int keyAt(juce::Point<float> point) const noexcept;
    /** The velocity boundary nearest y, 0..128. */
    int velocityAt(float y) const noexcept;
    /** The key boundary nearest x, lo..hi + 1; ties keep the lower note. */
    int boundaryAt(float x) const noexcept;

    /** The zone edge within 7 px of the point, nearest first; velocity edges of a zone before its key
        edges, and an earlier zone before a later one at the same distance. Empty zones are skipped. */
    static Hover hit(const std::vector<juce::Rectangle<float>>& zones, juce::Point<float> point) noexcept;

private:
    float keyCentre(int note) const noexcept;
    int whiteKeysBelow(int note) const noexcept; // white keys in lo..note-1

    float w;
    float h;
    int low;
    int high;
};
} // namespace quillmere
