/*
 * Tests the cache that builds min/max level pyramids for every channel of one audio asset in the
 * background. levelsFor returns null while a build runs and the finished levels once it is done.
 * The callback given to the constructor runs through the message loop after a build, so the tests
 * pump that loop while they poll. The cache keeps the levels of one asset only: asking for another
 * asset, or for null, drops the ones it held. Destroying the cache during a build must leave a
 * callback that is already posted touching only what it captured.
 */
#include "editor/PeakLevelCache.h"

#include "support/SyntheticAudio.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace quillmere
{
namespace
{
using harrowgleam::AudioAsset;

// Two channels of noise with different amplitudes and seeds, so each channel's levels differ and a
// swapped channel would show.
std::shared_ptr<const AudioAsset> stereoAsset(int64_t frames, uint32_t seed)
{
    return std::make_shared<const AudioAsset>(
        synth::makeAsset(48000.0, {synth::noise(frames, 0.5, seed), synth::noise(frames, 0.9, seed + 1)}));
}

/** Asks until the levels arrive, letting posted messages run meanwhile; null after 10 seconds. */
std::shared_ptr<const ChannelLevels> waitForLevels(PeakLevelCache& cache,
                                                   const std::shared_ptr<const AudioAsset>& asset)
{
    // Polls levelsFor until it stops returning null, and gives up after 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (auto levels = cache.levelsFor(asset))
            return levels;
        // Running the dispatch loop for 2 ms between polls lets the build's posted notification
        // run on this thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return nullptr;
}

TEST(PeakLevelCacheTest, BuildsEachChannelsLevelsInTheBackgroundAndTellsTheView)
{
    // The counter lives in a shared_ptr captured by value, so the callback can still reach it
    // after the cache is gone, as the second test needs.
    auto built = std::make_shared<int>(0);
    PeakLevelCache cache([built] { ++*built; });
    const auto first = stereoAsset(300000, 1);
    // The first request starts the build and returns at once, with nothing ready yet.
    EXPECT_EQ(cache.levelsFor(first), nullptr);

    const auto levels = waitForLevels(cache, first);
    ASSERT_NE(levels, nullptr);
    ASSERT_EQ(levels->channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        // Every level count must match a direct build, and the top level's single entry, the whole
        // channel's min and max, must match too.
        const auto expected = buildLevels(first->channels[c], channelBlockFrames);
        ASSERT_EQ(levels->channels[c].size(), expected.size());
        EXPECT_EQ(levels->channels[c].back().front().min, expected.back().front().min) << "channel " << c;
        EXPECT_EQ(levels->channels[c].back().front().max, expected.back().front().max) << "channel " << c;
    }
    // Gives the posted notification time to run, then expects exactly one call for one build.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(*built, 1);

    // Another file replaces the first; asking for the first again builds it anew.
    const auto second = stereoAsset(1000, 3);
    EXPECT_EQ(cache.levelsFor(second), nullptr);
    const auto secondLevels = waitForLevels(cache, second);
    ASSERT_NE(secondLevels, nullptr);
    EXPECT_EQ(secondLevels->asset.lock(), second);
    // The cache now holds the second asset only, so the first gives null and is built again.
    EXPECT_EQ(cache.levelsFor(first), nullptr);
    EXPECT_NE(waitForLevels(cache, first), nullptr);
    // Without a file the cache lets go of the levels it held.
    EXPECT_EQ(cache.levelsFor(nullptr), nullptr);
    EXPECT_EQ(cache.levelsFor(first), nullptr);
}

TEST(PeakLevelCacheTest, GoingAwayDuringABuildCancelsItSafely)
{
    auto built = std::make_shared<int>(0);
    // Two channels of 2^21 samples, large enough that the build is likely still running when the
    // cache is destroyed just below.
    auto large = std::make_shared<AudioAsset>();
    large->channels.assign(2, std::vector<float>(size_t{1} << 21, 0.25f));
    const std::shared_ptr<const AudioAsset> asset = large;
    {
        PeakLevelCache cache([built] { ++*built; });
        EXPECT_EQ(cache.levelsFor(asset), nullptr);
    }
    // A callback posted just before the cache went holds only what it captured.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // At most one call, since the build may or may not have finished and posted before the cache
    // went away.
    EXPECT_LE(*built, 1);
}
} // namespace
} // namespace quillmere
