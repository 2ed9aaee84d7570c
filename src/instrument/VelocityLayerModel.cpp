/*
 * Builds and edits velocity layers, which are zones that share a root key and are told apart by
 * velocity range. recognize makes one VelocityLayer per ExportItem from the file's declared zone,
 * velocity and detected mapping, then splits each root group or flags it ambiguous. inspect
 * reports problems for each layer, and extendOuterZones and the two resize methods edit a layer
 * list in place. Groups come from rootGroups, a map ordered by root, so a neighbouring group is
 * the next lower or higher root that is present. Layers without a root belong to no group.
 */
#include "instrument/VelocityLayerModel.h"

#include "engine/io/AudioFileService.h"
#include "export/DestinationExport.h"
#include "instrument/VelocityRecognition.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace quillmere
{
namespace
{
// Mapping values are plain ints that nothing validates; limits are worked out in 64 bits so that
// "edge - 1" of an extreme value cannot overflow.
using Wide = int64_t;

/** Indices of the layers of each root-key group, in layer order, keyed by root. */
std::map<int, std::vector<size_t>> rootGroups(const std::vector<VelocityLayer>& layers)
{
    // std::map keeps the groups in ascending root order, which extendOuterZones and resizeKeyEdge
    // use to find the outermost and neighbouring groups; indices within a group stay in list
    // order.
    std::map<int, std::vector<size_t>> groups;
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].mapping.hasRoot)
            groups[layers[i].mapping.root].push_back(i);
    return groups;
}

bool coversEverything(const SampleMapping& m) noexcept
{
    // Velocity 0 is not required: a range that starts at 0 or 1 and ends at 127 counts as covering
    // every velocity.
    return m.vl <= 1 && m.vh == 127;
}

bool isInvalid(const SampleMapping& m) noexcept
{
    // False only for a rooted zone whose root lies inside its own key range, and whose key and
    // velocity ranges lie inside 0..127 with low <= high.
    return ! m.hasRoot || m.root < 0 || m.root > 127 || m.low < 0 || m.high > 127 || m.low > m.high || m.root < m.low ||
           m.root > m.high || m.vl < 0 || m.vh > 127 || m.vl > m.vh;
}

void markKeyEdited(SampleMapping& m) noexcept
{
    m.edited = true;
    m.hasRange = true;
}

/** Splits 0..127 at the midpoints of the members' distinct velocities, or marks every member
    ambiguous when two share a velocity. */
void splitByVelocity(std::vector<VelocityLayer>& layers, std::vector<size_t> members)
{
    // Every member must have a velocity, which recognize checks before calling. The stable sort
    // keeps layers with equal velocities in list order.
    std::stable_sort(members.begin(), members.end(),
                     [&](size_t a, size_t b) { return *layers[a].velocity < *layers[b].velocity; });
    for (size_t k = 1; k < members.size(); ++k)
    {
        // Two equal velocities leave no midpoint to split at, so every member of the group is
        // flagged and no range is changed.
        if (*layers[members[k - 1]].velocity == *layers[members[k]].velocity)
        {
            for (auto i : members)
                layers[i].ambiguous = true;
            return;
        }
    }

    const auto velocity = [&](size_t k) { return Wide(*layers[members[k]].velocity); };
    const auto last = members.size() - 1;
    for (size_t k = 0; k <= last; ++k)
    {
        auto& layer = layers[members[k]];
        // Boundaries sit at truncated midpoints, with the lower layer taking the midpoint:
        // velocities 40, 80, 120 give 0..60, 61..100 and 101..127.
        layer.mapping.vl = k == 0 ? 0 : int((velocity(k - 1) + velocity(k)) / 2 + 1);
        layer.mapping.vh = k == last ? 127 : int((velocity(k) + velocity(k + 1)) / 2);
        layer.velocitySplit = true;
    }
}
} // namespace

std::vector<VelocityLayer> VelocityLayerModel::recognize(const std::vector<ExportItem>& items)
{
    // layers and metadataRange are filled in item order, so index i means the same sample in
    // layers, metadataRange and items; the group pass below relies on this.
    std::vector<VelocityLayer> layers;
    std::vector<bool> metadataRange;
    layers.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto& state = item.state;
        // The file's declared zone is read once, for the velocity marks and the detected mapping alike.
        const auto declared = AudioFileService::declaredZone(item.sourcePath);
        const auto recognised = VelocityRecognition::inspect(item.sourcePath, declared);

        VelocityLayer layer;
        layer.item = i;
        // With an override the recognised velocity is ignored: the recorded value is used when
        // present, and otherwise the layer has no velocity.
        if (state.velocityOverride)
        {
            if (state.recorded)
                layer.velocity = int(*state.recorded);
        }
        else
            layer.velocity = recognised.velocity;
        // A velocity range from file metadata counts only when there is no override; it makes the
        // group keep its ranges rather than be split.
        const bool hasMetadataRange = ! state.velocityOverride && recognised.velocityRange.has_value();

        auto detected = DestinationExport::detectedMapping(item.sourcePath, declared);
        // An explicit mapping is used as it is; otherwise the detected mapping takes its loop flag
        // from the item's loop or loop candidate.
        if (state.mapping)
            layer.mapping = *state.mapping;
        else
        {
            layer.mapping = detected;
            layer.mapping.loopOn = state.hasLoop || state.candidateActive;
        }
        // Set before grouping. The group pass does not clear it; splitByVelocity sets it again on
        // the members it splits.
        layer.velocitySplit = ! state.mapping && layer.velocity && ! hasMetadataRange;

        layers.push_back(layer);
        metadataRange.push_back(hasMetadataRange);
    }

    for (const auto& [root, members] : rootGroups(layers))
    {
        // A root with only one layer is never split and never flagged ambiguous.
        if (members.size() < 2)
            continue;

        bool explicitRanges = false;
        bool everyVelocity = true;
        for (auto i : members)
        {
            const auto& m = layers[i].mapping;
            const bool isExplicit = items[i].state.mapping.has_value();
            // Any sign that ranges were chosen or declared blocks the automatic split for the
            // whole group, including a single member whose velocity range is narrower than 1..127.
            explicitRanges = explicitRanges || metadataRange[i] || (isExplicit && (m.hasVelocity || m.hasRange)) ||
                             m.vl > 1 || m.vh < 127;
            everyVelocity = everyVelocity && layers[i].velocity.has_value();
        }

        // The group is split only when nothing is declared and every member has a velocity: three
        // unmapped layers at 40, 80 and 120 on one root are split at 60 and 100.
        if (! explicitRanges && everyVelocity)
        {
            splitByVelocity(layers, members);
            continue;
        }
        // Otherwise, members that still cover every velocity, with no metadata range and no
        // explicitly chosen velocity, are left for the user to place.
        for (auto i : members)
        {
            const auto& m = layers[i].mapping;
            const bool chosen = items[i].state.mapping.has_value() && m.hasVelocity;
            if (! metadataRange[i] && ! chosen && coversEverything(m))
                layers[i].ambiguous = true;
        }
    }
    return layers;
}

std::vector<VelocityLayerIssues> VelocityLayerModel::inspect(const std::vector<VelocityLayer>& layers)
{
    std::vector<VelocityLayerIssues> issues(layers.size());
    const auto groups = rootGroups(layers);

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& layer = layers[i];
        const auto& m = layer.mapping;
        // Duplicate means an ambiguous layer still spanning all velocities on a root that other
        // layers share. groups.at cannot throw, because every rooted layer is in groups.
        if (m.hasRoot && groups.at(m.root).size() > 1 && m.vl < 2 && m.vh == 127 && layer.ambiguous)
            issues[i].duplicate = true;
        issues[i].invalid = isInvalid(m);
    }

    // Inside each root group: every key of its span and every velocity from 1 up.
    for (const auto& [root, all] : groups)
    {
        // Invalid members are dropped, so their ranges, which may lie outside 0..127, never index
        // count.
        std::vector<size_t> members;
        for (auto i : all)
            if (! issues[i].invalid)
                members.push_back(i);
        if (members.empty())
            continue;

        int spanLow = 127;
        int spanHigh = 0;
        // count[key][velocity] is how many valid members of this group cover that cell, with
        // velocity 0 not counted. The table takes 128*128*4 = 65536 bytes of stack for each group.
        std::array<std::array<uint32_t, 128>, 128> count{};
        for (auto i : members)
        {
            const auto& m = layers[i].mapping;
            spanLow = std::min(spanLow, m.low);
            spanHigh = std::max(spanHigh, m.high);
            for (int key = m.low; key <= m.high; ++key)
                for (int velocity = std::max(1, m.vl); velocity <= m.vh; ++velocity)
                    ++count[size_t(key)][size_t(velocity)];
        }

        // A gap is any key in the span with some velocity from 1 to 127 left uncovered; members
        // 0..60 and 70..127 on the same keys leave 61..69 open. Every valid member of the group
        // gets the same flag.
        bool gap = false;
        for (int key = spanLow; key <= spanHigh && ! gap; ++key)
            for (int velocity = 1; velocity <= 127 && ! gap; ++velocity)
                gap = count[size_t(key)][size_t(velocity)] == 0;

        for (auto i : members)
        {
            const auto& m = layers[i].mapping;
            issues[i].gap = gap;
            // A member overlaps when any cell of its own area is covered more than once; the loops
            // stop at the first such cell.
            for (int key = m.low; key <= m.high && ! issues[i].overlap; ++key)
                for (int velocity = std::max(1, m.vl); velocity <= m.vh && ! issues[i].overlap; ++velocity)
                    issues[i].overlap = count[size_t(key)][size_t(velocity)] > 1;
        }
    }

    // Across groups: any intersection of key and velocity ranges, velocity 0 included.
    for (size_t i = 0; i < layers.size(); ++i)
    {
        // Pairs on different roots overlap when both their key ranges and their velocity ranges
        // intersect. This is the only check where velocity 0 counts.
        if (issues[i].invalid)
            continue;
        const auto& a = layers[i].mapping;
        for (size_t j = i + 1; j < layers.size(); ++j)
        {
            const auto& b = layers[j].mapping;
            if (issues[j].invalid || a.root == b.root)
                continue;
            if (a.low <= b.high && b.low <= a.high && a.vl <= b.vh && b.vl <= a.vh)
                issues[i].overlap = issues[j].overlap = true;
        }
    }
    return issues;
}

void VelocityLayerModel::extendOuterZones(std::vector<VelocityLayer>& layers, int lowKey, int highKey)
{
    // Only the lowest-root and highest-root groups are extended; when there is a single group,
    // both passes touch the same members.
    const auto groups = rootGroups(layers);
    if (groups.empty())
        return;

    for (auto i : groups.begin()->second)
    {
        auto& m = layers[i].mapping;
        // low moves down to lowKey only when the member's root is at or above lowKey and its low
        // is above it, but every member of the group is marked edited either way.
        if (m.root >= lowKey && m.low > lowKey)
            m.low = lowKey;
        markKeyEdited(m);
    }
    for (auto i : groups.rbegin()->second)
    {
        auto& m = layers[i].mapping;
        if (m.root <= highKey && m.high < highKey)
            m.high = highKey;
        markKeyEdited(m);
    }
}

std::vector<size_t> VelocityLayerModel::resizeKeyEdge(std::vector<VelocityLayer>& layers, size_t index, bool upper,
                                                      int key)
{
    if (index >= layers.size())
        return {};
    const auto& own = layers[index].mapping;
    // Because the root must be a real key, the own group exists in groups and find below never
    // returns end.
    if (! own.hasRoot || own.root < 0 || own.root > 127)
        return {};

    const auto groups = rootGroups(layers);
    const auto ownGroup = groups.find(own.root);
    const std::vector<size_t>* neighbour = nullptr;
    std::optional<int> neighbourRoot;
    // The neighbouring group is the next root present above (upper) or below; all its members move
    // their facing edge together with this one.
    if (upper && std::next(ownGroup) != groups.end())
    {
        neighbourRoot = std::next(ownGroup)->first;
        neighbour = &std::next(ownGroup)->second;
    }
    if (! upper && ownGroup != groups.begin())
    {
        neighbourRoot = std::prev(ownGroup)->first;
        neighbour = &std::prev(ownGroup)->second;
    }

    Wide lowest = 0;
    Wide highest = 127;
    // The edge may not cross the own root or any own-group member's opposite edge. It stays below
    // the neighbour's root and leaves each neighbour member at least one key. Own root 48 spanning
    // 40..54 with neighbour root 60 spanning 55..72, moved up to 58, allows 48..59: own highs
    // become 58 and neighbour lows become 59.
    if (upper)
    {
        lowest = own.root;
        for (auto i : ownGroup->second)
            lowest = std::max(lowest, Wide(layers[i].mapping.low));
        if (neighbour != nullptr)
        {
            highest = std::min(Wide(*neighbourRoot), Wide(128)) - 1;
            for (auto i : *neighbour)
                highest = std::min(highest, Wide(layers[i].mapping.high) - 1);
        }
    }
    else
    {
        highest = own.root;
        for (auto i : ownGroup->second)
            highest = std::min(highest, Wide(layers[i].mapping.high));
        if (neighbour != nullptr)
        {
            lowest = std::max(Wide(*neighbourRoot), Wide(-1)) + 1;
            for (auto i : *neighbour)
                lowest = std::max(lowest, Wide(layers[i].mapping.low) + 1);
        }
    }
    // An empty allowed range, for example when the edge already touches the neighbour's root,
    // changes nothing.
    if (highest < lowest)
        return {};

    const auto t = int(std::clamp(Wide(key), lowest, highest));
    std::vector<size_t> changed;
    // Every member of a group gets the same edge value; only members whose edge actually changes
    // are marked and reported, own-group members first.
    const auto moveEdges = [&](const std::vector<size_t>& members, bool highEdge, int value)
    {
        for (auto i : members)
        {
            auto& m = layers[i].mapping;
            auto& edge = highEdge ? m.high : m.low;
            if (edge == value)
                continue;
            edge = value;
            markKeyEdited(m);
            changed.push_back(i);
        }
    };
    moveEdges(ownGroup->second, upper, t);
    if (neighbour != nullptr)
        moveEdges(*neighbour, ! upper, upper ? t + 1 : t - 1);
    return changed;
}

std::vector<size_t> VelocityLayerModel::resizeVelocityEdge(std::vector<VelocityLayer>& layers, size_t index, bool upper,
                                                           int velocity)
{
    if (index >= layers.size())
        return {};
    // f and g are the chosen layer's velocity band. Every layer with exactly that band moves with
    // it, whatever its root or keys.
    const auto f = Wide(layers[index].mapping.vl);
    const auto g = Wide(layers[index].mapping.vh);

    std::vector<size_t> band;
    std::vector<size_t> neighbours;
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& m = layers[i].mapping;
        if (m.vl == f && m.vh == g)
            band.push_back(i);
        // Neighbours are the layers, on any root, whose band starts just above g (upper) or ends
        // just below f.
        if (upper ? Wide(m.vl) == g + 1 : Wide(m.vh) == f - 1)
            neighbours.push_back(i);
    }

    // The edge stays on its own side of the band's opposite edge and leaves each neighbour at
    // least one velocity. Band 0..60 with neighbour 61..100, moved up to 70, allows 0..99 and
    // gives 0..70 and 71..100.
    Wide lowest = upper ? f : 0;
    Wide highest = upper ? 127 : g;
    for (auto i : neighbours)
    {
        if (upper)
            highest = std::min(highest, Wide(layers[i].mapping.vh) - 1);
        else
            lowest = std::max(lowest, Wide(layers[i].mapping.vl) + 1);
    }
    if (highest < lowest)
        return {};

    const auto t = int(std::clamp(Wide(velocity), lowest, highest));
    std::vector<size_t> changed;
    // A velocity edit marks the band as chosen and clears the automatic-split and ambiguous flags,
    // so inspect no longer reports the layer as a duplicate.
    const auto setEdge = [&](size_t i, int& edge, int value)
    {
        if (edge == value)
            return;
        edge = value;
        auto& layer = layers[i];
        layer.mapping.edited = true;
        layer.mapping.hasVelocity = true;
        layer.velocitySplit = false;
        layer.ambiguous = false;
        changed.push_back(i);
    };
    for (auto i : band)
        setEdge(i, upper ? layers[i].mapping.vh : layers[i].mapping.vl, t);
    // Each neighbour's facing edge goes to one past t, which keeps the bands adjacent.
    for (auto i : neighbours)
        setEdge(i, upper ? layers[i].mapping.vl : layers[i].mapping.vh, upper ? t + 1 : t - 1);
    return changed;
}
} // namespace quillmere
