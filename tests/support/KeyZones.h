#pragma once

#include "instrument/SampleMapping.h"

namespace quillmere::test
{
/** One row of a table of mappings: a negative root stands for none (root 60, no root set). Rows that
    name only root and keys get the full velocity range. */
struct KeyZone
{
    int root = 60;
    int low = 0;
    int high = 127;
    int vl = 0;
    int vh = 127;

    friend bool operator==(const KeyZone&, const KeyZone&) = default;
};

inline SampleMapping mappingOf(const KeyZone& zone)
{
    SampleMapping mapping;
    mapping.hasRoot = zone.root >= 0;
    mapping.root = zone.root >= 0 ? zone.root : 60;
    mapping.low = zone.low;
    mapping.high = zone.high;
    mapping.vl = zone.vl;
    mapping.vh = zone.vh;
    return mapping;
}
} // namespace quillmere::test
