#pragma once

#include <cstdint>

/** Where a loop or a play range ends, as the formats at our edges name it. Our ends are exclusive: the
    first frame after the range. WAV "smpl" loop records, SFZ (end, loop_end) and Decent Sampler (end,
    loopEnd) name the last frame inside it, so a range that runs to the end of a file of n frames ends
    at n here and at n - 1 there. SF2 sample headers end where ours do, and AIFF markers sit between
    frames, so neither needs a conversion. */
namespace harrowgleam
{
/** The last frame inside a range that ends before exclusiveEnd: what an inclusive format stores. */
constexpr int64_t inclusiveEnd(int64_t exclusiveEnd) noexcept
{
    return exclusiveEnd - 1;
}

/** Our end of a range whose last frame an inclusive format stores as lastFrame. */
constexpr int64_t exclusiveEnd(int64_t lastFrame) noexcept
{
    return lastFrame + 1;
}
} // namespace harrowgleam
