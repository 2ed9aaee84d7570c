#pragma once

#include "instrument/SampleMapping.h"

namespace quillmere::test
{
/** A mapping of the keys low..high and velocities vl..vh; a negative root stands for none (root 60, no
    root set), as mapping tables write it. */
inline SampleMapping keyZone(int root, int low, int high, int vl, int vh)
{
    SampleMapping mapping;
    mapping.hasRoot = root >= 0;
    mapping.root = root >= 0 ? root : 60;
    mapping.low = low;
    mapping.high = high;
    mapping.vl = vl;
    mapping.vh = vh;
    return mapping;
}
} // namespace quillmere::test
