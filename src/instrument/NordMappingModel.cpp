/*
 * Lays out and checks the key zones of a Nord Sample Editor project on keys 21..108, working on a
 * SampleMapping list the caller owns. rootRuns sorts the rooted entries by root and groups equal
 * roots. zonesBetweenRoots then gives each group the keys between the midpoints to its
 * neighbouring roots; both autoMap and propose use this. inspect only reads the list, resizeEdge
 * moves one pair of facing edges in place, and parseNote turns typed text into a key. No state is
 * kept between calls.
 */
#include "instrument/NordMappingModel.h"

#include "instrument/NameTokens.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string_view>

namespace quillmere
{
namespace
{
// The 88-key window: propose and parseNote refuse keys outside it, and inspect uses it unless
// importedRoots is set.
constexpr int firstKey = 21;
constexpr int lastKey = 108;

// Mapping values are plain ints that nothing validates; limits and key steps are worked out in
// 64 bits so that no sum can overflow.
using Wide = int64_t;

/** Positions of the rooted entries, sorted stably by root and cut into runs of equal root. */
std::vector<std::vector<size_t>> rootRuns(const std::vector<SampleMapping>& maps, bool keyRootsOnly)
{
    // With keyRootsOnly, entries whose roots lie outside 0..127 are left out, so they keep their
    // ranges and every run's root is a real key.
    std::vector<size_t> order;
    for (size_t i = 0; i < maps.size(); ++i)
        if (maps[i].hasRoot && (! keyRootsOnly || (maps[i].root >= 0 && maps[i].root <= 127)))
            order.push_back(i);
    // The stable sort keeps entries that share a root in list order within their run.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return maps[a].root < maps[b].root; });

    std::vector<std::vector<size_t>> runs;
    for (auto i : order)
    {
        // Sorting puts equal roots next to each other, so a new run starts only when the root
        // differs from the current run's first entry.
        if (runs.empty() || maps[runs.back().front()].root != maps[i].root)
            runs.emplace_back();
        runs.back().push_back(i);
    }
    return runs;
}

/** Zones between neighbouring roots; the outermost end at `outerLow` / `outerHigh`, or at their
    own roots when those are not given. */
void zonesBetweenRoots(std::vector<SampleMapping>& maps, const std::vector<std::vector<size_t>>& runs,
                       std::optional<int> outerLow, std::optional<int> outerHigh, bool limitToWindow)
{
    // Only the inner boundaries are clamped to the window; the outer edges take outerLow and
    // outerHigh as given.
    const auto limit = [&](Wide key) { return limitToWindow ? std::clamp(key, Wide(firstKey), Wide(lastKey)) : key; };
    for (size_t k = 0; k < runs.size(); ++k)
    {
        const Wide root = maps[runs[k].front()].root;
        // The low edge is one above the truncated midpoint to the previous root, so the midpoint
        // key goes to the lower zone. Without outer bounds, roots 48 and 60 give 48..54 and
        // 55..60.
        const Wide low = k == 0 ? outerLow.value_or(int(root)) : limit((maps[runs[k - 1].front()].root + root) / 2 + 1);
        const Wide high =
            k + 1 == runs.size() ? outerHigh.value_or(int(root)) : limit((root + maps[runs[k + 1].front()].root) / 2);
        for (auto i : runs[k])
        {
            maps[i].low = int(low);
            maps[i].high = int(high);
            maps[i].hasRange = true;
            maps[i].edited = true;
        }
    }
}
} // namespace

// The window ends serve as outer edges, so the lowest-rooted zone reaches down to 21 and the
// highest-rooted zone up to 108.
void NordMappingModel::autoMap(std::vector<SampleMapping>& maps)
{
    zonesBetweenRoots(maps, rootRuns(maps, true), firstKey, lastKey, true);
}

std::optional<std::vector<SampleMapping>> NordMappingModel::propose(const std::vector<SampleMapping>& maps,
                                                                    bool oneShot, int startKey, int spacing)
{
    if (startKey < firstKey || startKey > lastKey || spacing <= 0)
        return std::nullopt;

    // The work is done on a copy, so a failed request returns nothing and leaves maps unchanged.
    auto copy = maps;
    Wide key = startKey;
    // In one-shot mode every entry, rooted or not, is overwritten with a one-key zone at the next
    // step: start 36 with spacing 2 gives 36, 38, 40.
    if (oneShot)
    {
        for (auto& m : copy)
        {
            // The check comes before the key is assigned, so the last entry may land exactly on
            // 108.
            if (key > lastKey)
                return std::nullopt;
            m.root = m.low = m.high = int(key);
            m.hasRoot = m.hasRange = m.edited = true;
            key += spacing;
        }
        return copy;
    }

    // Keys that existing roots already hold are skipped when new roots are handed out.
    std::array<bool, 128> used{};
    for (const auto& m : copy)
        if (m.hasRoot && m.root >= 0 && m.root <= 127)
            used[size_t(m.root)] = true;
    for (auto& m : copy)
    {
        if (m.hasRoot)
            continue;
        // key only ever grows, so a skipped key is never revisited: start 60, spacing 1, with 60
        // and 61 taken, gives the first unrooted entry 62.
        while (key <= lastKey && used[size_t(key)])
            key += spacing;
        if (key > lastKey)
            return std::nullopt;
        m.root = int(key);
        m.hasRoot = m.edited = true;
        used[size_t(key)] = true;
        key += spacing;
    }

    // Roots that existed before are checked too; a single root outside 21..108 makes the whole
    // proposal fail.
    for (const auto& m : copy)
        if (m.root < firstKey || m.root > lastKey)
            return std::nullopt;

    // No outer bounds are passed here, so the lowest and highest zones end at their own roots, not
    // at the window ends.
    zonesBetweenRoots(copy, rootRuns(copy, false), std::nullopt, std::nullopt, false);
    return copy;
}

NordMappingIssues NordMappingModel::inspect(const std::vector<SampleMapping>& maps, bool importedRoots)
{
    const int lo = importedRoots ? 0 : firstKey;
    const int hi = importedRoots ? 127 : lastKey;
    const auto n = maps.size();
    NordMappingIssues issues{std::vector<bool>(n), std::vector<bool>(n), std::vector<bool>(n), std::vector<bool>(n)};

    // owner holds the first valid zone that claims each key, or -1 for none. Any later zone that
    // claims the key flags both itself and that first zone.
    std::array<Wide, 128> owner;
    owner.fill(-1);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& m = maps[i];
        issues.missingRoot[i] = ! m.hasRoot;
        const bool rootOutside =
            m.hasRoot && (m.root < lo || m.root > hi || (! importedRoots && (m.root < m.low || m.root > m.high)));
        issues.invalid[i] = m.low < lo || m.high > hi || m.low > m.high || rootOutside;
        // Skipping invalid zones also keeps key inside 0..127 below, because a valid zone has lo
        // <= low and high <= hi.
        if (issues.invalid[i])
            continue;
        for (int key = m.low; key <= m.high; ++key)
        {
            auto& first = owner[size_t(key)];
            if (first < 0)
                first = Wide(i);
            else
                issues.overlap[i] = issues.overlap[size_t(first)] = true;
        }
    }

    // a and b are the lowest and highest owned keys inside 21..108. Only the keys between them are
    // scanned for gaps, even when importedRoots is set.
    int a = -1;
    int b = -1;
    for (int key = firstKey; key <= lastKey; ++key)
    {
        if (owner[size_t(key)] >= 0)
        {
            a = a < 0 ? key : a;
            b = key;
        }
    }
    Wide below = -1;
    // Each empty key flags the zone that owns the nearest owned key below it. Because a is owned,
    // below is set before the first empty key. For zones 21..40 and 45..60, only the first is
    // flagged.
    for (int key = a; a >= 0 && key <= b; ++key)
    {
        if (owner[size_t(key)] >= 0)
            below = owner[size_t(key)];
        else
            issues.gap[size_t(below)] = true;
    }
    return issues;
}

int NordMappingModel::resizeEdge(std::vector<SampleMapping>& maps, size_t index, bool upper, int key)
{
    if (index >= maps.size())
        return -2;
    auto& own = maps[index];

    // The neighbour is the zone whose low edge lies nearest beyond own.low in the direction of the
    // move. Zones with low > high are ignored, and a tie goes to the earlier index.
    Wide neighbour = -1;
    for (size_t i = 0; i < maps.size(); ++i)
    {
        const auto& m = maps[i];
        if (i == index || m.low > m.high)
            continue;
        const bool beyond = upper ? m.low > own.low : m.low < own.low;
        const bool closer =
            neighbour < 0 || (upper ? m.low < maps[size_t(neighbour)].low : m.low > maps[size_t(neighbour)].low);
        if (beyond && closer)
            neighbour = Wide(i);
    }
    auto* other = neighbour >= 0 ? &maps[size_t(neighbour)] : nullptr;

    Wide lowest = 0;
    Wide highest = 0;
    // The edge may not pass its own root or its opposite edge, and it must leave the neighbour at
    // least one key and its root. Own zone 48..54 rooted at 48, with neighbour 55..60 rooted at
    // 60, allows an upper edge anywhere in 48..59.
    if (upper)
    {
        lowest = own.hasRoot ? std::max(own.low, own.root) : own.low;
        highest = lastKey;
        if (other != nullptr)
        {
            // other->high is capped at 109 before the subtraction, which keeps highest at or below
            // 108.
            highest = std::min(Wide(other->high), Wide(lastKey + 1)) - 1;
            if (other->hasRoot)
                highest = std::min(highest, Wide(other->root) - 1);
        }
    }
    else
    {
        highest = own.hasRoot ? std::min(own.high, own.root) : own.high;
        lowest = firstKey;
        if (other != nullptr)
        {
            lowest = std::max(Wide(other->low), Wide(firstKey - 1)) + 1;
            if (other->hasRoot)
                lowest = std::max(lowest, Wide(other->root) + 1);
        }
    }
    if (highest < lowest)
        return -2;

    const auto t = int(std::clamp(Wide(key), lowest, highest));
    const int facing = upper ? t + 1 : t - 1;
    auto& edge = upper ? own.high : own.low;
    // The own edge already sits at the clamped key, so only the neighbour's facing edge may still
    // need to move, to close a gap or overlap between the two zones.
    if (t == edge)
    {
        if (other == nullptr || (upper ? other->low : other->high) == facing)
            return -2;
    }
    else
    {
        edge = t;
        own.edited = true;
        if (other == nullptr)
            return -1;
    }
    (upper ? other->low : other->high) = facing;
    // The neighbour's facing edge now sits one key past t, so the two zones meet with no gap and
    // no overlap.
    own.edited = true;
    other->edited = true;
    return int(neighbour);
}

std::optional<int> NordMappingModel::parseNote(const std::string& text)
{
    std::string_view t = text;
    while (! t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (! t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    if (t.empty())
        return std::nullopt;

    // The range check runs on the 64-bit value; saturatedValue has already pushed very long
    // numbers far outside 21..108.
    const auto accept = [](Wide key) -> std::optional<int>
    {
        if (key < firstKey || key > lastKey)
            return std::nullopt;
        return int(key);
    };
    // Plain digits are read as a MIDI key number: '60' gives 60, and '200' gives nothing.
    if (nametokens::allDigits(t))
        return accept(nametokens::saturatedValue(t));
    // At least two characters are required, so octave is never empty when its front is read below.
    if (t.size() < 2)
        return std::nullopt;

    static constexpr std::string_view letters = "CDEFGAB";
    static constexpr std::array<int, 7> semitones{0, 2, 4, 5, 7, 9, 11};
    const auto letter = letters.find(nametokens::toUpper(t[0]));
    if (letter == std::string_view::npos)
        return std::nullopt;

    int accidental = 0;
    auto octave = t.substr(1);
    // A 'b' or 'B' after the letter is a flat, so 'Bb2' and 'BB2' both read as 58.
    if (octave.front() == '#' || octave.front() == 'b' || octave.front() == 'B')
    {
        accidental = octave.front() == '#' ? 1 : -1;
        octave.remove_prefix(1);
    }
    const auto digits = ! octave.empty() && octave.front() == '-' ? octave.substr(1) : octave;
    if (! nametokens::allDigits(digits))
        return std::nullopt;
    // The octave's minus sign goes into saturatedValue with it. C3 = 12*3+0+24 = 60, A-1 =
    // -12+9+24 = 21, and C7 = 84+0+24 = 108.
    return accept(12 * nametokens::saturatedValue(octave) + semitones[letter] + accidental + 24);
}
} // namespace quillmere
