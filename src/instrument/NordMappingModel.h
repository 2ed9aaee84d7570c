#pragma once

#include "instrument/SampleMapping.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** Result of NordMappingModel::inspect: one flag per mapping in each list. */
struct NordMappingIssues
{
    std::vector<bool> gap;         // a key just above this zone, inside the covered part of 21..108, has no zone
    std::vector<bool> overlap;     // a key of this zone also belongs to another zone
    std::vector<bool> invalid;     // the zone's range or root is unusable
    std::vector<bool> missingRoot; // hasRoot is not set
};

/** Key zones of a Nord Sample Editor project, laid out on the 88 keys 21..108 (A-1 to C7).
    Only root, low, high, hasRoot, hasRange and edited are read or written; velocities, level and
    the loop flag pass through. Nothing throws; a request that cannot be met leaves its input
    unchanged. Stateless: safe on any thread for a list the caller owns.
*/
class NordMappingModel
{
public:
    /** Spreads zones between the rooted entries (roots 0..127) over the whole window; entries with
        equal roots share a zone, entries without a root stay as they are. */
    static void autoMap(std::vector<SampleMapping>& maps);

    /** A copy with roots assigned in steps of spacing from startKey: one key per entry (oneShot),
        or pitched zones between roots where entries with a root keep it. Nothing when startKey is
        outside 21..108, spacing is not positive, or a root would fall outside 21..108. */
    static std::optional<std::vector<SampleMapping>> propose(const std::vector<SampleMapping>& maps, bool oneShot,
                                                             int startKey, int spacing);

    /** Gaps, overlaps, invalid zones and missing roots. The window is 21..108, or 0..127 with
        importedRoots, where a root may also lie outside its own zone. */
    static NordMappingIssues inspect(const std::vector<SampleMapping>& maps, bool importedRoots);

    /** Moves the upper or lower edge of maps[index] towards key and the facing edge of the
        neighbouring zone with it. Returns the neighbour's index, -1 when only the own edge moved,
        -2 when nothing changed. Never sets hasRange. */
    static int resizeEdge(std::vector<SampleMapping>& maps, size_t index, bool upper, int key);

    /** A typed key 21..108: a number, or a note name such as 'C3', 'a-1', 'Bb2' (H is not read). */
    static std::optional<int> parseNote(const std::string& text);
};
} // namespace quillmere
