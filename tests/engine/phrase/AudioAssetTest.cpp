#include "engine/phrase/AudioAsset.h"

#include <gtest/gtest.h>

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

TEST(AudioAssetTest, NoChannelsNoLevels)
{
    AudioAsset asset;
    asset.buildOverview();
    EXPECT_TRUE(asset.overview.empty());
    EXPECT_EQ(asset.frameCount(), 0);
}
} // namespace
} // namespace harrowgleam
