#include "editor/PeakLevels.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
/** Widens range by samples [first, end). Eight running extremes let the compiler use vector registers. */
void scan(const float* data, int64_t count, LevelRange& range) noexcept
{
    int64_t i = 0;
    if (count >= 16)
    {
        float lo[8];
        float hi[8];
        for (int k = 0; k < 8; ++k)
            lo[k] = hi[k] = data[k];
        for (i = 8; i + 8 <= count; i += 8)
        {
            for (int k = 0; k < 8; ++k)
            {
                lo[k] = std::min(lo[k], data[i + k]);
                hi[k] = std::max(hi[k], data[i + k]);
            }
        }
        for (int k = 0; k < 8; ++k)
        {
            range.min = std::min(range.min, lo[k]);
            range.max = std::max(range.max, hi[k]);
        }
    }
    for (; i < count; ++i)
    {
        range.min = std::min(range.min, data[i]);
        range.max = std::max(range.max, data[i]);
    }
}

void merge(LevelRange& range, const LevelRange& other) noexcept
{
    range.min = std::min(range.min, other.min);
    range.max = std::max(range.max, other.max);
}

void scanFrames(const std::vector<float>& samples, int64_t first, int64_t end, LevelRange& range) noexcept
{
    if (end > first)
        scan(samples.data() + first, end - first, range);
}
} // namespace

LevelPyramid buildLevels(const std::vector<float>& samples, int64_t blockFrames, const std::atomic<bool>* cancel)
{
    LevelPyramid levels;
    const auto frames = static_cast<int64_t>(samples.size());
    blockFrames = std::max<int64_t>(blockFrames, 1);
    if (frames < 1)
        return levels;

    const auto entries = (frames + blockFrames - 1) / blockFrames;
    const auto entriesPerCheck = std::max<int64_t>(65536 / blockFrames, 1);
    std::vector<LevelRange> level(static_cast<size_t>(entries));
    for (int64_t entry = 0; entry < entries; ++entry)
    {
        if (cancel != nullptr && entry % entriesPerCheck == 0 && cancel->load(std::memory_order_relaxed))
            return {};
        const auto first = entry * blockFrames;
        const auto end = std::min(frames, first + blockFrames);
        LevelRange range{samples[static_cast<size_t>(first)], samples[static_cast<size_t>(first)]};
        scanFrames(samples, first, end, range);
        level[static_cast<size_t>(entry)] = range;
    }
    levels.push_back(std::move(level));

    while (levels.back().size() >= 2)
    {
        const auto& previous = levels.back();
        std::vector<LevelRange> next((previous.size() + 1) / 2);
        for (size_t k = 0; k < next.size(); ++k)
        {
            next[k] = previous[2 * k];
            if (2 * k + 1 < previous.size())
                merge(next[k], previous[2 * k + 1]);
        }
        levels.push_back(std::move(next));
    }
    return levels;
}

LevelRange levelOf(const std::vector<float>& samples, const LevelPyramid& levels, int64_t blockFrames, int64_t first,
                   int64_t end) noexcept
{
    LevelRange range{1.0f, -1.0f};
    const auto frames = static_cast<int64_t>(samples.size());
    first = std::clamp<int64_t>(first, 0, frames);
    end = std::clamp<int64_t>(end, first, frames);
    if (end <= first)
        return range;

    // Whole blocks [p, q) of level 0 that the levels cover; the rest is read sample by sample.
    blockFrames = std::max<int64_t>(blockFrames, 1);
    const auto covered = levels.empty() ? int64_t{0} : static_cast<int64_t>(levels.front().size());
    auto p = (first + blockFrames - 1) / blockFrames;
    auto q = std::min(end / blockFrames, covered);
    if (p >= q)
    {
        scanFrames(samples, first, end, range);
        return range;
    }
    scanFrames(samples, first, p * blockFrames, range);
    scanFrames(samples, q * blockFrames, end, range);

    // Walk up the levels: an odd edge entry is taken at its own level, the rest pairs up one level higher.
    for (size_t level = 0; p < q; ++level)
    {
        if (level >= levels.size())
        {
            const auto levelFrames = blockFrames << level;
            scanFrames(samples, p * levelFrames, std::min(frames, q * levelFrames), range);
            break;
        }
        const auto& entries = levels[level];
        if ((p & 1) != 0)
            merge(range, entries[static_cast<size_t>(p++)]);
        if ((q & 1) != 0)
            merge(range, entries[static_cast<size_t>(--q)]);
        p >>= 1;
        q >>= 1;
    }
    return range;
}

void peakColumns(const std::vector<float>& samples, const LevelPyramid& levels, int64_t blockFrames,
                 const wave::ColumnGrid& grid, std::vector<LevelRange>& out)
{
    out.assign(static_cast<size_t>(std::max(grid.columns, 0)), LevelRange{1.0f, -1.0f});
    blockFrames = std::max<int64_t>(blockFrames, 1);
    for (int j = 0; j < grid.columns; ++j)
    {
        auto frames = grid.frames(j);
        if (frames.end - frames.first >= 16 * blockFrames)
        {
            // Reading the samples at the edges of a wide column would touch memory far apart for
            // every column; a few frames more make no visible difference.
            frames.first = frames.first / blockFrames * blockFrames;
            frames.end = (frames.end + blockFrames - 1) / blockFrames * blockFrames;
        }
        out[static_cast<size_t>(j)] = levelOf(samples, levels, blockFrames, frames.first, frames.end);
    }
}

std::array<float, overviewBinCount> overviewBins(const harrowgleam::AudioAsset& asset, int64_t lo, int64_t hi)
{
    std::array<float, overviewBinCount> bins{};
    const auto frames = asset.frameCount();
    lo = std::clamp<int64_t>(lo, 0, frames);
    hi = std::clamp<int64_t>(hi, lo, frames);
    if (hi <= lo)
        return bins;

    const auto total = hi - lo;
    for (int b = 0; b < overviewBinCount; ++b)
    {
        const auto first = lo + (b * total) / overviewBinCount;
        const auto end = std::min(hi, std::max(lo + ((b + 1) * total) / overviewBinCount, first + 1));
        float peak = 0.0f;
        for (const auto& channel : asset.channels)
        {
            const auto range = levelOf(channel, asset.overview, overviewBlockFrames, first, end);
            if (range.min <= range.max)
                peak = std::max({peak, std::abs(range.min), std::abs(range.max)});
        }
        bins[static_cast<size_t>(b)] = peak;
    }
    return bins;
}
} // namespace quillmere
