/*
 * Converts pixel positions on the 88-key strip into keys and zone edges, and finds where rooted
 * zones leave gaps or overlap. column turns x into a key index that keyAt and edgeKey offset by
 * firstKey. pickEdge measures a press against zone edges placed through keyLeft. coverageRuns
 * walks the keys one at a time, counting zones. Only width is stored, so each call works from the
 * mappings passed to it.
 */
#include "dialogs/NordKeyboardLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillmere
{
int NordKeyboardLayout::column(float x) const noexcept
{
    // The negated test also rejects a NaN width; a width of 24 or less would divide by zero or by
    // a negative span.
    if (! (width > 24.0f))
        return 0;
    // Held inside the int range before the cut, so a press far outside the strip cannot overflow.
    const auto n = std::clamp((x - 12.0f) * 88.0f / (width - 24.0f), -1000.0f, 1000.0f);
    // int() cuts toward zero, so a press just left of the first key still gives column 0: with
    // width 904 (10-pixel keys), x = 5 gives -0.7, and so 0.
    return int(n);
}

int NordKeyboardLayout::keyAt(float x) const noexcept
{
    const auto n = column(x);
    return n < 0 ? firstKey : std::min(n, 87) + firstKey;
}

int NordKeyboardLayout::edgeKey(float x, bool upper) const noexcept
{
    if (! upper)
        return keyAt(x);
    const auto n = column(x);
    // An upper edge at x lies on the right edge of key n + 20: with width 904, x = 52 gives n = 4
    // and key 24, whose right edge keyLeft(25) is exactly 52.
    return n < 1 ? firstKey : std::min(n, 88) + firstKey - 1;
}

std::optional<NordKeyboardLayout::Edge> NordKeyboardLayout::pickEdge(const std::vector<SampleMapping>& maps,
                                                                     size_t selected, float x, float y) const noexcept
{
    if (! (y < handleBand))
        return std::nullopt;

    // Keys from files may be any int: edges are placed in 64 bits before they become pixels.
    const auto left = [&](const SampleMapping& m) { return keyLeft(int(std::clamp<int64_t>(m.low, -1000, 1000))); };
    const auto right = [&](const SampleMapping& m)
    { return keyLeft(int(std::clamp<int64_t>(int64_t(m.high) + 1, -1000, 1000))); };

    // The selected zone is tried first, even when it lies outside the window, so its own edges
    // beat a nearer neighbour's; at equal distance it takes the lower edge.
    if (selected < maps.size() && maps[selected].hasRoot)
    {
        const auto toLeft = std::abs(x - left(maps[selected]));
        const auto toRight = std::abs(x - right(maps[selected]));
        if (toLeft < handleReach || toRight < handleReach)
            return Edge{selected, toRight < toLeft};
    }

    std::optional<Edge> best;
    auto nearest = handleReach;
    for (size_t i = 0; i < maps.size(); ++i)
    {
        const auto& m = maps[i];
        if (! m.hasRoot || m.low < firstKey || m.low > m.high || m.high > lastKey)
            continue;
        if (const auto d = std::abs(x - left(m)); d < nearest)
        {
            best = Edge{i, false};
            nearest = d;
        }
        if (const auto d = std::abs(x - right(m)); d < nearest)
        {
            best = Edge{i, true};
            nearest = d;
        }
    }
    return best;
}

std::optional<size_t> NordKeyboardLayout::zoneAt(const std::vector<SampleMapping>& maps, int key) noexcept
{
    for (size_t i = 0; i < maps.size(); ++i)
        if (maps[i].hasRoot && maps[i].low <= key && key <= maps[i].high)
            return i;
    return std::nullopt;
}

std::optional<NordKeyboardLayout::Span> NordKeyboardLayout::zoneSpan(const SampleMapping& m) const noexcept
{
    if (! m.hasRoot || m.low > lastKey || m.low > m.high || m.high < firstKey)
        return std::nullopt;
    // A zone 10..30 is clipped to keys 21..30, so it is drawn ten key widths wide from
    // keyLeft(21).
    const auto a = std::max(m.low, firstKey);
    const auto b = std::min(m.high, lastKey);
    return Span{keyLeft(a), keyWidth() * float(b - a + 1)};
}

std::vector<NordKeyboardLayout::Run> NordKeyboardLayout::coverageRuns(const std::vector<SampleMapping>& maps,
                                                                      const NordMappingIssues& issues)
{
    // Valid zones lie inside 0..127, so the walk below is never longer than the MIDI range.
    int lo = 128;
    // With no qualifying zone, lo stays 128 and hi stays -1, so the walk is skipped and the result
    // is empty.
    int hi = -1;
    for (size_t i = 0; i < maps.size(); ++i)
    {
        if (! maps[i].hasRoot || (i < issues.invalid.size() && issues.invalid[i]))
            continue;
        lo = std::min(lo, std::max(maps[i].low, 0));
        hi = std::max(hi, std::min(maps[i].high, 127));
    }

    std::vector<Run> runs;
    for (int key = lo; key <= hi; ++key)
    {
        int count = 0;
        for (const auto& m : maps)
            count += m.hasRoot && m.low <= key && key <= m.high ? 1 : 0;
        // Neighbouring keys with the same count merge. Zones 21..40 and 36..60 give 21..35 (1),
        // 36..40 (2) and 41..60 (1), and the erase below keeps only 36..40.
        if (! runs.empty() && runs.back().count == count && runs.back().last == key - 1)
            runs.back().last = key;
        else
            runs.push_back({key, key, count});
    }
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& run) { return run.count == 1; }), runs.end());
    return runs;
}
} // namespace quillmere
