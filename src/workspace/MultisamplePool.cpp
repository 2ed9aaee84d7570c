/*
 * Builds the multisample pool from the batch. Each batch row is reduced to a sample with a root,
 * key range, velocity and velocity range, and the pool is then grouped by root into list lines or
 * searched for duplicate takes. Two samples are the same take when they share a root, their key
 * ranges do not disagree, and either both velocity ranges match or, lacking ranges on both, both
 * single velocities match. Both conflict and alternatives are built on that test.
 */
#include "workspace/MultisamplePool.h"

#include <algorithm>
#include <map>

namespace quillmere
{
PoolSample PoolSample::of(const BatchRow& row)
{
    PoolSample sample;
    sample.root = row.recognition.root;
    sample.velocity = row.recognition.velocity;
    sample.velocityRange = row.recognition.velocityRange;
    sample.inInstrument = row.inInstrument;
    const auto& state = row.state;
    // A velocity override replaces the recognised velocity with the recorded one and drops the
    // recognised range, so only a mapping's velocity range can set one again below.
    if (state.velocityOverride)
    {
        sample.velocity = state.recorded;
        sample.velocityRange.reset();
    }
    // Each mapping field applies only when its has-flag is set; an unset flag keeps the recognised
    // value.
    if (state.mapping)
    {
        const auto& mapping = *state.mapping;
        if (mapping.hasRoot)
            sample.root = mapping.root;
        if (mapping.hasRange)
            sample.keyRange = std::make_pair(mapping.low, mapping.high);
        if (mapping.hasVelocity)
            sample.velocityRange = std::make_pair(mapping.vl, mapping.vh);
    }
    return sample;
}

std::vector<PoolRow> MultisamplePool::view(const std::vector<PoolSample>& pool, const std::set<int>& expandedRoots)
{
    std::map<int, std::vector<int>> groups;
    std::vector<int> unrooted;
    for (size_t i = 0; i < pool.size(); ++i)
    {
        if (pool[i].root)
            groups[*pool[i].root].push_back(static_cast<int>(i));
        else
            unrooted.push_back(static_cast<int>(i));
    }

    // Sort key: the single velocity, else the low end of the velocity range, else 128, so samples
    // with neither sort after the rest.
    const auto key = [&pool](int index)
    {
        const auto& sample = pool[static_cast<size_t>(index)];
        if (sample.velocity)
            return *sample.velocity;
        return sample.velocityRange ? sample.velocityRange->first : 128;
    };

    std::vector<PoolRow> lines;
    // std::map visits roots in ascending order. A root with one take gets a plain line. A root
    // with more gets a header line with index -1 and, only when expanded, its takes sorted by
    // velocity; the sort is stable, so equal keys keep pool order.
    for (auto& [root, takes] : groups)
    {
        if (takes.size() == 1)
        {
            lines.push_back({takes.front(), root});
            continue;
        }
        std::stable_sort(takes.begin(), takes.end(), [&key](int a, int b) { return key(a) < key(b); });
        lines.push_back({-1, root});
        if (expandedRoots.count(root) != 0)
            for (const auto take : takes)
                lines.push_back({take, root});
    }
    // Samples without a root come last, each with root -1.
    for (const auto index : unrooted)
        lines.push_back({index, -1});
    return lines;
}

bool MultisamplePool::sameTake(const PoolSample& a, const PoolSample& b)
{
    if (! a.root || ! b.root || *a.root != *b.root)
        return false;
    // Key ranges rule out a match only when both samples have one.
    if (a.keyRange && b.keyRange && *a.keyRange != *b.keyRange)
        return false;
    if (a.velocityRange && b.velocityRange)
        return *a.velocityRange == *b.velocityRange;
    // Without velocity ranges on both sides, both samples must carry the same single velocity.
    return a.velocity && b.velocity && *a.velocity == *b.velocity;
}

bool MultisamplePool::conflict(const std::vector<PoolSample>& pool, int index)
{
    // Out-of-range indices and samples outside the instrument never conflict, and only other
    // samples in the instrument are compared.
    if (index < 0 || static_cast<size_t>(index) >= pool.size() || ! pool[static_cast<size_t>(index)].inInstrument)
        return false;
    const auto& take = pool[static_cast<size_t>(index)];
    for (size_t j = 0; j < pool.size(); ++j)
        if (static_cast<int>(j) != index && pool[j].inInstrument && sameTake(take, pool[j]))
            return true;
    return false;
}

std::vector<int> MultisamplePool::alternatives(const std::vector<PoolSample>& pool, int index)
{
    std::vector<int> found;
    // Unlike conflict, this ignores inInstrument and includes the sample itself, so a valid index
    // always yields at least its own index.
    if (index < 0 || static_cast<size_t>(index) >= pool.size())
        return found;
    const auto& take = pool[static_cast<size_t>(index)];
    for (size_t j = 0; j < pool.size(); ++j)
        if (static_cast<int>(j) == index || sameTake(take, pool[j]))
            found.push_back(static_cast<int>(j));
    return found;
}
} // namespace quillmere
