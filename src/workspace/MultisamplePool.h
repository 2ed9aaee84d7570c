#pragma once

#include "workspace/BatchRow.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmere
{
/** What one batch row stands for in the instrument: its root key, velocity and ranges after the user's
    corrections. One per row, in row order. */
struct PoolSample
{
    std::optional<int> root;
    std::optional<int> velocity;
    std::optional<std::pair<int, int>> velocityRange; // low, high
    bool inInstrument = true;
    std::optional<std::pair<int, int>> keyRange; // low, high; only from an explicit mapping

    /** The row's recognised values with its overrides applied: the velocity override first (the recorded
        velocity replaces the recognised one and drops the recognised range), then an explicit mapping's
        root, key range and velocity range. */
    static PoolSample of(const BatchRow& row);

    friend bool operator==(const PoolSample&, const PoolSample&) = default;
};

/** One line of the batch list: a sample (row >= 0) or the header of a root key's group (row -1).
    root is the group's key, -1 for a sample without a root. */
struct PoolRow
{
    int row = -1;
    int root = -1;

    bool isHeader() const noexcept { return row < 0; }

    friend bool operator==(const PoolRow&, const PoolRow&) = default;
};

/** The rules of the pool of takes: the list lines, and which takes stand for the same note and velocity.
    Pure functions of the pool. */
class MultisamplePool
{
public:
    /** The list: groups in ascending root order, each of two or more takes as a header followed, only when
        its root is expanded, by its takes sorted by velocity (else the low end of the velocity range, else
        last; ties keep row order); a group of one take as that take alone; then the rows without a root. */
    static std::vector<PoolRow> view(const std::vector<PoolSample>& pool, const std::set<int>& expandedRoots);

    /** Whether take index is in the instrument together with another take of the same note and velocity.
        False outside the pool and for takes outside the instrument. */
    static bool conflict(const std::vector<PoolSample>& pool, int index);

    /** Every index of the same note and velocity as index, itself included, in pool order, whether in the
        instrument or not. Empty outside the pool. */
    static std::vector<int> alternatives(const std::vector<PoolSample>& pool, int index);

    /** Same note and velocity: equal known roots; equal key ranges when both have one; equal velocity
        ranges when both have one, else equal known velocities. */
    static bool sameTake(const PoolSample& a, const PoolSample& b);
};
} // namespace quillmere
