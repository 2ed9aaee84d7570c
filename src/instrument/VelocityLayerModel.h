#pragma once

#include "instrument/ExportItem.h"
#include "instrument/ExportRecords.h"

#include <cstddef>
#include <vector>

namespace quillmere
{
/** What the user still has to settle about one layer. */
struct VelocityLayerIssues
{
    bool invalid = false;   // its own key, root or velocity values are unusable
    bool gap = false;       // a key and velocity inside its root group's span is covered by no member
    bool overlap = false;   // a key and velocity it covers is covered twice
    bool duplicate = false; // shares its root, still spans every velocity and is ambiguous
};

/** Velocity layers of a multisample instrument: recognising them from file metadata and names,
    checking them, and the edge-dragging edits of the mapping review.

    A root-key group is the set of layers whose mapping has hasRoot and the same root; layers
    without a root belong to no group. Edits return the indices they changed, in the order
    "own layers, then neighbours"; an empty list means refused or nothing to change, and the
    layers are then unchanged. Stateless: safe on any thread for a list the caller owns.
*/
class VelocityLayerModel
{
public:
    /** One layer per item, in item order, with the velocity range of each root group split at
        the midpoints between recorded velocities where that is unambiguous. Reads every item's
        file metadata; throws "Cannot read source mapping." when one file cannot be opened, and
        then returns no list at all. Keys, roots and levels are never changed. */
    static std::vector<VelocityLayer> recognize(const std::vector<ExportItem>& items);

    /** One set of issues per layer, in layer order. Velocity 0 is not examined for gaps. */
    static std::vector<VelocityLayerIssues> inspect(const std::vector<VelocityLayer>& layers);

    /** Stretches the lowest root group down to lowKey and the highest up to highKey (never
        shrinking a zone, never past its own root); their members are marked edited with an
        explicit range. */
    static void extendOuterZones(std::vector<VelocityLayer>& layers, int lowKey, int highKey);

    /** Moves the upper or lower key edge of the whole root group of layers[index], and the facing
        edge of the neighbouring root group, keeping every root inside its zone and every zone at
        least one key wide. */
    static std::vector<size_t> resizeKeyEdge(std::vector<VelocityLayer>& layers, size_t index, bool upper, int key);

    /** Moves a velocity edge shared by every layer (of any root) with the same velocity range as
        layers[index], and the facing edge of the layers just above or below that band. */
    static std::vector<size_t> resizeVelocityEdge(std::vector<VelocityLayer>& layers, size_t index, bool upper,
                                                  int velocity);
};
} // namespace quillmere
