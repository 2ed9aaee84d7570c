#pragma once

#include "instrument/NordMappingModel.h"
#include "instrument/SampleMapping.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace quillmere
{
/** Geometry of the Nord mapping keyboard: the 88 keys 21..108 across a strip `width` pixels wide with
    12 pixels of margin at either end, the zones drawn above them, and which zone edge or key a press
    lands on. Positions are single-precision pixels from the strip's left edge; y grows downwards.
    Plain values: safe on any thread. */
struct NordKeyboardLayout
{
    static constexpr int firstKey = 21;
    static constexpr int lastKey = 108;
    /** Presses above this line may take a zone edge; the zone band ends just above it. */
    static constexpr float handleBand = 42.0f;
    /** A zone edge is taken by a press nearer than this. */
    static constexpr float handleReach = 11.0f;

    float width = 0.0f;

    /** Width of one key. */
    float keyWidth() const noexcept { return (width - 24.0f) / 88.0f; }

    /** Left edge of key (21..108); key + 1 gives its right edge, so a zone low..high spans
        keyLeft(low) to keyLeft(high + 1). */
    float keyLeft(int key) const noexcept { return float(key - firstKey) * (width - 24.0f) / 88.0f + 12.0f; }

    /** The key under x for a click: the outermost keys take everything beyond them. */
    int keyAt(float x) const noexcept;

    /** The key a dragged edge moves to: for a lower edge the key under x, for an upper edge the key
        whose right edge is nearest at or below x (never below 21, never above 108). */
    int edgeKey(float x, bool upper) const noexcept;

    struct Edge
    {
        size_t row = 0;
        bool upper = false;

        friend bool operator==(const Edge&, const Edge&) = default;
    };

    /** The zone edge a press at (x, y) takes: the selected zone's nearer edge when it is within reach,
        else the nearest edge within reach of any rooted zone inside the window (earlier rows and
        lower edges win ties). Nothing at or below the handle band. */
    std::optional<Edge> pickEdge(const std::vector<SampleMapping>& maps, size_t selected, float x,
                                 float y) const noexcept;

    /** The first rooted zone that holds key. */
    static std::optional<size_t> zoneAt(const std::vector<SampleMapping>& maps, int key) noexcept;

    /** Horizontal extent of a zone as drawn: its part inside the window. Nothing for a zone without
        a root or with no key inside the window. */
    struct Span
    {
        float left = 0.0f;
        float width = 0.0f;
    };
    std::optional<Span> zoneSpan(const SampleMapping& mapping) const noexcept;

    /** A run of keys covered by the same number of rooted zones, other than exactly one: 0 is a gap,
        2 or more an overlap. */
    struct Run
    {
        int first = 0;
        int last = 0;
        int count = 0;

        friend bool operator==(const Run&, const Run&) = default;
    };

    /** Gap and overlap runs between the lowest and highest key of the rooted zones that issues does
        not flag invalid. */
    static std::vector<Run> coverageRuns(const std::vector<SampleMapping>& maps, const NordMappingIssues& issues);

    /** Left edge of a run's 10-pixel mark, centred under its keys. */
    float markLeft(const Run& run) const noexcept { return (keyLeft(run.first) + keyLeft(run.last + 1)) / 2.0f - 5.0f; }

private:
    /** (x - 12) x 88 / (width - 24), cut toward zero; 0 on a strip too narrow for keys. */
    int column(float x) const noexcept;
};
} // namespace quillmere
