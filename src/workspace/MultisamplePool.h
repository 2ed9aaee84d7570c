#pragma once

#include "engine/model/EditorState.h"
#include "instrument/VelocityRecognition.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmere
{
/** What one batch row stands for in the instrument: its root key, its recorded velocity or velocity
    range, its key range, and whether it takes part in instrument exports. */
struct PoolSample
{
    std::optional<int> root;
    std::optional<int> velocity;
    std::optional<std::pair<int, int>> velocityRange; // low, high
    bool inInstrument = true;
    std::optional<std::pair<int, int>> keyRange; // low, high; only from an explicit mapping

    /** The record of a row: what its file says, then the recorded-velocity override, then the row's
        mapping (its root, its key range and its explicit velocity range), in that order. */
    static PoolSample of(const VelocityRecognition::Result& recognised, const EditorState& state, bool inInstrument);

    friend bool operator==(const PoolSample&, const PoolSample&) = default;
};

/** One line of the batch list: a sample (row >= 0) or the header of a root key with several takes. */
struct PoolRow
{
    int row = -1;  // index of the batch row; -1 for a group header
    int root = -1; // root key of the line's group; -1 for a sample without a root

    friend bool operator==(const PoolRow&, const PoolRow&) = default;
};

/** Groups the takes of a batch by root key and decides which of them are still ambiguous.
    Pure functions of the pool; any thread may call them on a pool it owns. */
class MultisamplePool
{
public:
    /** The list lines: one group per root in ascending order, its takes sorted by velocity (else
        the low end of the velocity range, else last; ties keep pool order). A group of two or more
        takes has a header and shows its takes only while its root is expanded; a single take shows
        without a header. Samples without a root follow, in pool order. */
    static std::vector<PoolRow> view(const std::vector<PoolSample>& pool, const std::set<int>& expandedRoots);

    /** Whether take index is in the instrument and another take in the instrument stands for the
        same note and velocity. False for an index outside the pool. */
    static bool conflict(const std::vector<PoolSample>& pool, int index);

    /** Every take, in pool order, that is index itself or stands for the same note and velocity,
        whether in the instrument or not. Empty for an index outside the pool. */
    static std::vector<int> alternatives(const std::vector<PoolSample>& pool, int index);

    /** Both roots known and equal; key ranges equal when both have one; velocity ranges equal when
        both have one, otherwise both velocities known and equal. */
    static bool sameNoteAndVelocity(const PoolSample& a, const PoolSample& b) noexcept;
};
} // namespace quillmere
