/*
 * Tests the level pyramid of one channel: blocks of samples reduced to min/max, then each level
 * halves the one below. levelOf must give the exact extremes of any frame range, using the levels
 * where they cover the samples and reading samples elsewhere. peakColumns fills a column grid from
 * the levels; overviewBins gives the loudest magnitude of all channels per bin. Each result is
 * compared with bruteForce, which reads the samples one by one.
 */
#include "editor/PeakLevels.h"

#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace quillmere
{
namespace
{
/** min and max of samples[first, end) read one by one, from (1, -1) as the view starts its columns. */
LevelRange bruteForce(const std::vector<float>& samples, int64_t first, int64_t end)
{
    // Starting from (1, -1) and clamping to [0, size) means an empty, reversed or out-of-range
    // span returns (1, -1) unchanged, and levelOf must return the same for it.
    LevelRange range{1.0f, -1.0f};
    for (auto i = std::max<int64_t>(first, 0); i < std::min<int64_t>(end, static_cast<int64_t>(samples.size())); ++i)
    {
        range.min = std::min(range.min, samples[static_cast<size_t>(i)]);
        range.max = std::max(range.max, samples[static_cast<size_t>(i)]);
    }
    return range;
}

void expectSame(const LevelRange& actual, const LevelRange& expected)
{
    EXPECT_EQ(actual.min, expected.min);
    EXPECT_EQ(actual.max, expected.max);
}

TEST(PeakLevelsTest, LevelOfAnyRangeIsTheExactMinimumAndMaximum)
{
    // A fixed seed makes every failing range repeat on the next run.
    std::mt19937 random(7);
    for (const auto block : {channelBlockFrames, overviewBlockFrames})
    {
        // Frame counts include a single frame and counts near a multiple of the block, so partial
        // last blocks at every level are covered.
        for (const auto frames :
             {int64_t{1}, int64_t{63}, int64_t{255}, int64_t{256}, int64_t{257}, int64_t{5000}, int64_t{65537}})
        {
            // Positive noise, so a level that wrongly includes 0 shows.
            auto samples = synth::noise(frames, 0.4, static_cast<uint32_t>(frames));
            for (auto& s : samples)
                s += 0.5f;
            const auto levels = buildLevels(samples, block);
            // Positions reach 3 frames past either end, so ranges that start before 0, end after
            // the last sample, or are reversed (first > end) are all drawn.
            std::uniform_int_distribution<int64_t> position(-3, frames + 3);
            for (int n = 0; n < 400; ++n)
            {
                auto first = position(random);
                auto end = position(random);
                // Every fourth draw rounds both edges toward zero to a multiple of the block, so
                // whole-block spans that need no sample reads are tested as often as ragged ones.
                if (n % 4 == 0) // block-aligned edges
                {
                    first = (first / block) * block;
                    end = (end / block) * block;
                }
                SCOPED_TRACE(testing::Message()
                             << "blocks of " << block << ", " << frames << " frames, [" << first << ", " << end << ")");
                // Exact equality: the levels must hold the very sample values, not approximations.
                expectSame(levelOf(samples, levels, block, first, end), bruteForce(samples, first, end));
            }
        }
    }
}

TEST(PeakLevelsTest, LevelsThatDoNotCoverTheSamplesAreReadAroundNotTrusted)
{
    const auto samples = synth::noise(10000, 0.9, 3);
    const std::vector<float> prefix(samples.begin(), samples.begin() + 3000);
    // Levels built from only the first 3,000 samples stand for a pyramid that has not caught up
    // with the channel.
    const auto shortLevels = buildLevels(prefix, channelBlockFrames);
    // An empty pyramid must fall back to reading every sample.
    const LevelPyramid none;
    for (const auto& [first, end] : {std::pair<int64_t, int64_t>{0, 10000}, {2000, 9000}, {5000, 6000}})
    {
        SCOPED_TRACE(testing::Message() << "[" << first << ", " << end << ")");
        expectSame(levelOf(samples, shortLevels, channelBlockFrames, first, end), bruteForce(samples, first, end));
        expectSame(levelOf(samples, none, channelBlockFrames, first, end), bruteForce(samples, first, end));
    }
}

TEST(PeakLevelsTest, LevelsKeepTheEngineLayoutAndStopWhenCancelled)
{
    // Every sample is 0.25, so any level whose min or max came from a starting value of 0 would
    // show.
    const std::vector<float> samples(65537, 0.25f);
    const auto levels = buildLevels(samples, overviewBlockFrames);
    std::vector<size_t> sizes;
    for (const auto& level : levels)
        sizes.push_back(level.size());
    // 65,537 frames give 257 first-level entries; each level above halves the one below, rounding
    // up, down to a single entry.
    EXPECT_EQ(sizes, (std::vector<size_t>{257, 129, 65, 33, 17, 9, 5, 3, 2, 1}));
    EXPECT_EQ(levels.back().front().min, 0.25f); // exact: not widened to 0

    // No samples give no levels.
    EXPECT_TRUE(buildLevels({}, channelBlockFrames).empty());
    // A cancel flag that is already set makes the build stop and return an empty pyramid.
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(buildLevels(samples, channelBlockFrames, &cancelled).empty());
}

TEST(PeakLevelsTest, PeakColumnsHoldTheExtremesOfTheirFrames)
{
    const auto samples = synth::noise(200000, 0.9, 17);
    const auto levels = buildLevels(samples, channelBlockFrames);
    struct Case
    {
        int64_t lo, hi;
        double zoom, position;
        int columns;
    };
    // Each case is the file range lo..hi, a zoom and position for the view, and a column count.
    const Case cases[] = {
        {0, 200000, 1.0, 0.0, 2456},  // about 81 frames a column: levels and partial blocks
        {0, 200000, 90.0, 0.3, 2456}, // fewer frames than columns
        {1, 2, 1.0, 0.0, 100},        // a single frame
        {12345, 150000, 2.5, 1.0, 999}, {0, 200000, 1.0, 0.0, 100}, // 2,000 frames a column: widened to whole blocks
        {777, 199999, 1.0, 0.0, 61},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " zoom " << c.zoom << ", " << c.columns
                                        << " columns");
        // The grid maps the visible range of the file onto the given number of columns;
        // grid.frames(j) gives column j's frames.
        const wave::ColumnGrid grid{wave::viewRange({c.lo, c.hi}, {c.zoom, c.position}), {c.lo, c.hi}, c.columns};
        std::vector<LevelRange> columns;
        peakColumns(samples, levels, channelBlockFrames, grid, columns);
        ASSERT_EQ(columns.size(), static_cast<size_t>(c.columns));
        for (int j = 0; j < c.columns; ++j)
        {
            const auto frames = grid.frames(j);
            const auto exact = bruteForce(samples, frames.first, frames.end);
            const auto& column = columns[static_cast<size_t>(j)];
            // Columns narrower than 16 blocks must be exact; wider ones are only bounded below.
            if (frames.end - frames.first < 16 * channelBlockFrames)
            {
                ASSERT_EQ(column.min, exact.min) << j;
                ASSERT_EQ(column.max, exact.max) << j;
                continue;
            }
            // Wide: at least the column's own extremes, at most those of its whole blocks.
            const auto widened =
                bruteForce(samples, frames.first / channelBlockFrames * channelBlockFrames,
                           (frames.end + channelBlockFrames - 1) / channelBlockFrames * channelBlockFrames);
            // A wide column holds at least its own extremes and at most those of the whole blocks
            // it touches.
            ASSERT_LE(column.min, exact.min) << j;
            ASSERT_GE(column.max, exact.max) << j;
            ASSERT_GE(column.min, widened.min) << j;
            ASSERT_LE(column.max, widened.max) << j;
        }
    }
}

// A wide column's frames are widened to whole blocks, and then it holds exactly their extremes, read
// from as many levels of the pyramid as the column spans.
TEST(PeakLevelsTest, WideColumnsHoldExactlyTheExtremesOfTheirWholeBlocks)
{
    // 2,443 frames a column across the whole file, 1,221 at zoom 2: 38 and 19 blocks.
    constexpr int64_t frames = 6000000;
    const auto samples = synth::noise(frames, 0.9, 23);
    const auto levels = buildLevels(samples, channelBlockFrames);
    for (const auto& [zoom, position] : {std::pair{1.0, 0.0}, std::pair{1.0001, 0.5}, std::pair{2.0, 0.41},
                                         std::pair{2.0, 0.4100021}, std::pair{2.0, 1.0}})
    {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom << " at " << position);
        const wave::ColumnGrid grid{wave::viewRange({0, frames}, {zoom, position}), {0, frames}, 2456};
        std::vector<LevelRange> columns;
        peakColumns(samples, levels, channelBlockFrames, grid, columns);
        ASSERT_EQ(columns.size(), size_t{2456});
        for (int j = 0; j < grid.columns; ++j)
        {
            const auto column = grid.frames(j);
            // With 2,456 columns over these ranges every column is at least 16 blocks wide, so
            // each one takes the widened rule.
            ASSERT_GE(column.end - column.first, 16 * channelBlockFrames);
            const auto widened =
                bruteForce(samples, column.first / channelBlockFrames * channelBlockFrames,
                           (column.end + channelBlockFrames - 1) / channelBlockFrames * channelBlockFrames);
            // Here the bound is exact: each column equals the extremes of its frames rounded out
            // to whole blocks.
            ASSERT_EQ(columns[static_cast<size_t>(j)].min, widened.min) << j;
            ASSERT_EQ(columns[static_cast<size_t>(j)].max, widened.max) << j;
        }
    }
}

TEST(PeakLevelsTest, OverviewBinsHoldTheLoudestChannelOfTheirFrames)
{
    // The right channel is the louder one in the second half only.
    auto left = synth::noise(100000, 0.3, 11);
    auto right = synth::noise(100000, 0.2, 12);
    // Right noise at 0.2 times 4 reaches 0.8 from frame 50,000 on, above the left channel's 0.3,
    // so the loudest channel changes mid-file.
    for (size_t i = 50000; i < right.size(); ++i)
        right[i] *= 4.0f;
    const auto asset = synth::makeAsset(48000.0, {left, right});

    // The ranges cover the whole file, a middle span, a short tail, and a single frame, which has
    // fewer frames than there are bins.
    const std::pair<int64_t, int64_t> ranges[] = {{0, 100000}, {30000, 70000}, {99000, 99500}, {5, 6}};
    for (const auto& [lo, hi] : ranges)
    {
        SCOPED_TRACE(testing::Message() << lo << ".." << hi);
        const auto bins = overviewBins(asset, lo, hi);
        const auto total = hi - lo;
        for (int b = 0; b < overviewBinCount; ++b)
        {
            // Bin b spans lo + b * total / overviewBinCount up to the next such edge, but at least
            // one frame and never past hi. For 5..6 every edge rounds to 5, so each bin reads
            // frame 5 alone.
            const auto first = lo + b * total / overviewBinCount;
            const auto end = std::min(hi, std::max(lo + (b + 1) * total / overviewBinCount, first + 1));
            // Starting at 0 and taking absolute values makes the bin the peak magnitude, whichever
            // sign the extreme has.
            float expected = 0.0f;
            for (const auto& channel : asset.channels)
            {
                const auto range = bruteForce(channel, first, end);
                expected = std::max({expected, std::abs(range.min), std::abs(range.max)});
            }
            ASSERT_EQ(bins[static_cast<size_t>(b)], expected) << "bin " << b;
        }
    }
    // An empty range gives bins that are all zero.
    const auto empty = overviewBins(asset, 500, 500);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](float bin) { return bin == 0.0f; }));
}
} // namespace
} // namespace quillmere
