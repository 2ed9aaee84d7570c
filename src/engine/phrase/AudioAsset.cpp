#include "engine/phrase/AudioAsset.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace harrowgleam
{
namespace
{
/** Widens range to take in samples[0 .. count). A sample joins only when it lies strictly beyond the
    range, so NaN never does and a zero never replaces the zero the range starts from: the result is
    the same for any order of the samples, which lets whole vectors of them be taken in at once. */
void widen(LevelRange& range, const float* samples, size_t count) noexcept
{
    size_t i = 0;
#if defined(__SSE2__)
    if (count >= 8)
    {
        // _mm_min_ps(x, low) is x < low ? x : low, lane by lane: the scalar rule below.
        auto low = _mm_set1_ps(range.min);
        auto high = _mm_set1_ps(range.max);
        auto low1 = low;
        auto high1 = high;
        for (; i + 8 <= count; i += 8)
        {
            const auto x = _mm_loadu_ps(samples + i);
            const auto y = _mm_loadu_ps(samples + i + 4);
            low = _mm_min_ps(x, low);
            high = _mm_max_ps(x, high);
            low1 = _mm_min_ps(y, low1);
            high1 = _mm_max_ps(y, high1);
        }
        alignas(16) float lows[8];
        alignas(16) float highs[8];
        _mm_store_ps(lows, low);
        _mm_store_ps(lows + 4, low1);
        _mm_store_ps(highs, high);
        _mm_store_ps(highs + 4, high1);
        for (int lane = 0; lane < 8; ++lane)
        {
            range.min = std::min(range.min, lows[lane]);
            range.max = std::max(range.max, highs[lane]);
        }
    }
#endif
    for (; i < count; ++i)
    {
        range.min = std::min(range.min, samples[i]);
        range.max = std::max(range.max, samples[i]);
    }
}
} // namespace

void AudioAsset::buildOverview()
{
    overview.clear();
    const auto frames = frameCount();
    if (frames < 1)
        return;

    std::vector<LevelRange> level(static_cast<size_t>((frames + framesPerOverviewEntry - 1) / framesPerOverviewEntry));
    for (const auto& channel : channels)
    {
        for (size_t entry = 0; entry < level.size(); ++entry)
        {
            const auto first = entry * framesPerOverviewEntry;
            const auto last = std::min(channel.size(), first + framesPerOverviewEntry);
            if (first < last)
                widen(level[entry], channel.data() + first, last - first);
        }
    }
    overview.push_back(std::move(level));

    while (overview.back().size() >= 2)
    {
        const auto& previous = overview.back();
        std::vector<LevelRange> next((previous.size() + 1) / 2);
        for (size_t k = 0; k < next.size(); ++k)
        {
            next[k] = previous[2 * k];
            if (2 * k + 1 < previous.size())
            {
                next[k].min = std::min(next[k].min, previous[2 * k + 1].min);
                next[k].max = std::max(next[k].max, previous[2 * k + 1].max);
            }
        }
        overview.push_back(std::move(next));
    }
}
} // namespace harrowgleam
