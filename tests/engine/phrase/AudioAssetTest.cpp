#include "engine/phrase/AudioAsset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace harrowgleam
{
namespace
{
TEST(AudioAssetTest, OneFrameHasOneLevelOfOneEntry)
{
    AudioAsset asset;
    asset.channels = {{0.5f}};
    asset.buildOverview();
    ASSERT_EQ(asset.overview.size(), 1u);
    ASSERT_EQ(asset.overview[0].size(), 1u);
    EXPECT_EQ(asset.overview[0][0].min, 0.0f);
    EXPECT_EQ(asset.overview[0][0].max, 0.5f);
}

TEST(AudioAssetTest, LevelsHalveDownToTheGlobalExtremes)
{
    AudioAsset asset;
    const size_t frames = 5 * 256 + 3; // six entries at level 0, the last covering three frames
    asset.channels.assign(2, std::vector<float>(frames, 0.1f));
    asset.channels[0][300] = -0.75f; // entry 1
    asset.channels[1][1281] = 0.9f;  // entry 5, the short one
    asset.buildOverview();

    ASSERT_EQ(asset.overview.size(), 4u);
    EXPECT_EQ(asset.overview[0].size(), 6u);
    EXPECT_EQ(asset.overview[1].size(), 3u);
    EXPECT_EQ(asset.overview[2].size(), 2u); // an odd last entry stands alone
    EXPECT_EQ(asset.overview[3].size(), 1u);

    EXPECT_EQ(asset.overview[0][0].min, 0.0f);
    EXPECT_FLOAT_EQ(asset.overview[0][0].max, 0.1f);
    EXPECT_EQ(asset.overview[0][1].min, -0.75f);
    EXPECT_EQ(asset.overview[0][5].max, 0.9f);
    EXPECT_EQ(asset.overview[2][1].max, 0.9f);
    EXPECT_EQ(asset.overview[3][0].min, -0.75f);
    EXPECT_EQ(asset.overview[3][0].max, 0.9f);
}

TEST(AudioAssetTest, EntriesHoldTheBitsOfASampleBySampleFold)
{
    // Each entry starts from +0 and takes in a sample only when it lies strictly beyond: NaN never
    // joins and -0 never replaces +0, however the samples of an entry are taken in.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    AudioAsset asset;
    const size_t frames = 4 * 256 + 77;
    asset.channels.assign(2, std::vector<float>(frames));
    for (auto& channel : asset.channels)
        for (auto& sample : channel)
            sample = level(random);
    for (size_t i = 0; i < 256; ++i) // entry 0: zeros of both signs and NaN only
        asset.channels[0][i] = asset.channels[1][i] = i % 3 == 0 ? -0.0f : i % 3 == 1 ? nan : 0.0f;
    for (const size_t at : {256u, 300u, 511u}) // entry 1: NaN at the first, a middle and the last sample
        asset.channels[0][at] = nan;
    asset.channels[1][600] = infinity;
    asset.channels[0][700] = -infinity;
    asset.channels[1][frames - 1] = nan;
    asset.buildOverview();

    ASSERT_FALSE(asset.overview.empty());
    ASSERT_EQ(asset.overview[0].size(), 5u);
    for (size_t entry = 0; entry < 5; ++entry)
    {
        SCOPED_TRACE(entry);
        LevelRange expected;
        for (const auto& channel : asset.channels)
            for (size_t i = entry * 256; i < std::min(frames, entry * 256 + 256); ++i)
            {
                expected.min = channel[i] < expected.min ? channel[i] : expected.min;
                expected.max = expected.max < channel[i] ? channel[i] : expected.max;
            }
        EXPECT_EQ(std::memcmp(&asset.overview[0][entry], &expected, sizeof expected), 0);
    }
    EXPECT_FALSE(std::signbit(asset.overview[0][0].min));
    EXPECT_EQ(asset.overview[0][2].max, infinity);
    EXPECT_EQ(asset.overview[0][2].min, -infinity);
}

TEST(AudioAssetTest, NoChannelsNoLevels)
{
    AudioAsset asset;
    asset.buildOverview();
    EXPECT_TRUE(asset.overview.empty());
    EXPECT_EQ(asset.frameCount(), 0);
}
} // namespace
} // namespace harrowgleam
