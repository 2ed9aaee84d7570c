#include "editor/PeakLevels.h"

#include <algorithm>
#include <bit>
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

/** Block arithmetic on frame positions of 0 or more. The block sizes in use are powers of two, whose
    divisions are shifts: a paint divides a few times for each of thousands of columns. */
class Blocks
{
public:
    explicit Blocks(int64_t blockFrames) noexcept
        : size(std::max<int64_t>(blockFrames, 1)),
          shift(std::has_single_bit(static_cast<uint64_t>(size)) ? std::countr_zero(static_cast<uint64_t>(size)) : -1)
    {
    }

    int64_t frames() const noexcept { return size; }
    /** The block that holds frame. */
    int64_t floor(int64_t frame) const noexcept { return shift >= 0 ? frame >> shift : frame / size; }
    /** The first block that starts at or after frame. */
    int64_t ceil(int64_t frame) const noexcept { return floor(frame + size - 1); }

private:
    int64_t size;
    int shift;
};

/** The whole level-0 blocks [p, q) of a range still to be merged into its extremes; empty once done. */
struct BlockSpan
{
    int64_t p = 0;
    int64_t q = 0;
};

/** levelOf for count ranges at once, into out. The pyramid is walked level by level for all ranges
    together, so that neighbouring ranges (a view's columns) read each level as one stream in
    ascending order, instead of every range jumping through all the levels on its own: on a long file
    the levels are far larger than the caches. spans is scratch space for count entries. */
void levelsOf(const std::vector<float>& samples, const LevelPyramid& levels, const Blocks& blocks,
              const wave::FrameRange* ranges, size_t count, LevelRange* out, BlockSpan* spans) noexcept
{
    const auto frames = static_cast<int64_t>(samples.size());
    const auto blockFrames = blocks.frames();
    const auto covered = levels.empty() ? int64_t{0} : static_cast<int64_t>(levels.front().size());
    bool pending = false;
    for (size_t i = 0; i < count; ++i)
    {
        LevelRange& range = out[i] = {1.0f, -1.0f};
        BlockSpan& span = spans[i] = {};
        const auto first = std::clamp<int64_t>(ranges[i].first, 0, frames);
        const auto end = std::clamp<int64_t>(ranges[i].end, first, frames);

        // Whole blocks [p, q) of level 0 that the levels cover; the rest is read sample by sample.
        const auto p = blocks.ceil(first);
        const auto q = std::min(blocks.floor(end), covered);
        if (p >= q)
        {
            scanFrames(samples, first, end, range);
            continue;
        }
        scanFrames(samples, first, p * blockFrames, range);
        scanFrames(samples, q * blockFrames, end, range);
        span = {p, q};
        pending = true;
    }

    // Walk up the levels: an odd edge entry is taken at its own level, the rest pairs up one level
    // higher. The entries at both ends are taken whatever their parity: an even one lies inside the
    // range as well, and taking it again changes no extreme, while a branch on the parity would be
    // mispredicted half the time.
    for (size_t level = 0; pending; ++level)
    {
        pending = false;
        if (level >= levels.size())
        {
            const auto levelFrames = blockFrames << level;
            for (size_t i = 0; i < count; ++i)
                if (spans[i].p < spans[i].q)
                    scanFrames(samples, spans[i].p * levelFrames, std::min(frames, spans[i].q * levelFrames), out[i]);
            break;
        }
        const auto* entries = levels[level].data();
        for (size_t i = 0; i < count; ++i)
        {
            auto& [p, q] = spans[i];
            if (p >= q)
                continue;
            merge(out[i], entries[p]);
            merge(out[i], entries[q - 1]);
            p = (p + 1) >> 1;
            q >>= 1;
            pending = pending || p < q;
        }
    }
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
    const wave::FrameRange range{first, end};
    LevelRange result;
    BlockSpan span;
    levelsOf(samples, levels, Blocks(blockFrames), &range, 1, &result, &span);
    return result;
}

void peakColumns(const std::vector<float>& samples, const LevelPyramid& levels, int64_t blockFrames,
                 const wave::ColumnGrid& grid, std::vector<LevelRange>& out)
{
    const auto columns = static_cast<size_t>(std::max(grid.columns, 0));
    const Blocks blocks(blockFrames);
    blockFrames = blocks.frames();
    std::vector<wave::FrameRange> ranges(columns);
    for (size_t j = 0; j < columns; ++j)
    {
        auto& frames = ranges[j] = grid.frames(static_cast<int>(j));
        if (frames.end - frames.first >= 16 * blockFrames)
        {
            // Reading the samples at the edges of a wide column would touch memory far apart for
            // every column; a few frames more make no visible difference.
            frames.first = blocks.floor(frames.first) * blockFrames;
            frames.end = blocks.ceil(frames.end) * blockFrames;
        }
    }
    out.resize(columns);
    std::vector<BlockSpan> spans(columns);
    levelsOf(samples, levels, blocks, ranges.data(), columns, out.data(), spans.data());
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
