#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

/** The small rules every analyser shares: how a sample outside a channel reads, and how the caller's
    cancel flag is looked at. */
namespace quillmere::analysis
{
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
