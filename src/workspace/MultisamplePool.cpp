#include "workspace/MultisamplePool.h"

#include <algorithm>
#include <map>

namespace quillmere
{
namespace
{
bool inside(const std::vector<PoolSample>& pool, int index) noexcept
{
    return index >= 0 && static_cast<size_t>(index) < pool.size();
}

/** Where a take sorts inside its root group: takes of unknown velocity go last. */
int velocityKey(const PoolSample& sample) noexcept
{
    if (sample.velocity)
        return *sample.velocity;
    if (sample.velocityRange)
        return sample.velocityRange->first;
    return 128;
}
} // namespace

PoolSample PoolSample::of(const VelocityRecognition::Result& recognised, const EditorState& state, bool inInstrument)
{
    PoolSample sample;
    sample.root = recognised.root;
    sample.velocity = recognised.velocity;
    sample.velocityRange = recognised.velocityRange;
    sample.inInstrument = inInstrument;

    if (state.velocityOverride)
    {
        sample.velocity = state.recorded;
        sample.velocityRange.reset();
    }
    if (const auto& mapping = state.mapping)
    {
        if (mapping->hasRoot)
            sample.root = mapping->root;
        if (mapping->hasRange)
            sample.keyRange = std::pair{mapping->low, mapping->high};
        if (mapping->hasVelocity)
            sample.velocityRange = std::pair{mapping->vl, mapping->vh};
    }
    return sample;
}

std::vector<PoolRow> MultisamplePool::view(const std::vector<PoolSample>& pool, const std::set<int>& expandedRoots)
{
    std::map<int, std::vector<int>> groups;
    std::vector<int> unrooted;
    for (int i = 0; i < static_cast<int>(pool.size()); ++i)
    {
        if (const auto root = pool[static_cast<size_t>(i)].root)
            groups[*root].push_back(i);
        else
            unrooted.push_back(i);
    }

    std::vector<PoolRow> lines;
    for (auto& [root, takes] : groups)
    {
        std::stable_sort(
            takes.begin(), takes.end(),
            [&pool](int a, int b)
            { return velocityKey(pool[static_cast<size_t>(a)]) < velocityKey(pool[static_cast<size_t>(b)]); });
        if (takes.size() == 1)
        {
            lines.push_back({takes.front(), root});
            continue;
        }
        lines.push_back({-1, root});
        if (expandedRoots.count(root) != 0)
            for (const auto take : takes)
                lines.push_back({take, root});
    }
    for (const auto index : unrooted)
        lines.push_back({index, -1});
    return lines;
}

bool MultisamplePool::sameNoteAndVelocity(const PoolSample& a, const PoolSample& b) noexcept
{
    if (! a.root || ! b.root || *a.root != *b.root)
        return false;
    if (a.keyRange && b.keyRange && *a.keyRange != *b.keyRange)
        return false;
    if (a.velocityRange && b.velocityRange)
        return *a.velocityRange == *b.velocityRange;
    return a.velocity && b.velocity && *a.velocity == *b.velocity;
}

bool MultisamplePool::conflict(const std::vector<PoolSample>& pool, int index)
{
    if (! inside(pool, index) || ! pool[static_cast<size_t>(index)].inInstrument)
        return false;
    const auto& take = pool[static_cast<size_t>(index)];
    for (int other = 0; other < static_cast<int>(pool.size()); ++other)
        if (other != index && pool[static_cast<size_t>(other)].inInstrument &&
            sameNoteAndVelocity(take, pool[static_cast<size_t>(other)]))
            return true;
    return false;
}

std::vector<int> MultisamplePool::alternatives(const std::vector<PoolSample>& pool, int index)
{
    std::vector<int> found;
    if (! inside(pool, index))
        return found;
    const auto& take = pool[static_cast<size_t>(index)];
    for (int other = 0; other < static_cast<int>(pool.size()); ++other)
        if (other == index || sameNoteAndVelocity(take, pool[static_cast<size_t>(other)]))
            found.push_back(other);
    return found;
}
} // namespace quillmere
