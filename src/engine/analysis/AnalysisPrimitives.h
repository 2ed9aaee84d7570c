#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

/** The small rules every analyser shares: how a sample outside a channel reads, how the caller's
    cancel flag is looked at, and the pairs of values that let two measurements run side by side. */
namespace quillmere::analysis
{
/** Two doubles side by side, one per lane: the same step of two measurements, of two frames or two
    channels. Arithmetic on it is the arithmetic of each lane on its own, operation for operation, so
    that each lane ends exactly where its measurement would end alone (a GCC and Clang vector type:
    SSE2 on x86-64). Comparisons give -1 in a lane where they hold, 0 elsewhere. */
using DoublePair = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));
using MaskPair = int64_t __attribute__((vector_size(16)));

/** The sample at index, or silence outside the channel. */
inline float sampleAt(const std::vector<float>& channel, int64_t index) noexcept
{
    return index >= 0 && index < static_cast<int64_t>(channel.size()) ? channel[static_cast<size_t>(index)] : 0.0f;
}

inline double squared(double value) noexcept
{
    return value * value;
}

/** Whether the caller asked the analysis to stop; a null flag never does. Only a flag: nothing else is
    ordered by it. */
inline bool cancelled(const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}
} // namespace quillmere::analysis
