/*
 * Tests how a waveform dialog picks the frames to draw and reduces them to columns.
 * WaveformSpan::of picks the whole sample or the loop, held inside the audio. waveformColumns
 * turns a span into min/max columns over all channels, and xOf places frames on the plot.
 */
#include "dialogs/WaveformColumns.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
harrowgleam::AudioAsset audioOf(std::vector<std::vector<float>> channels)
{
    harrowgleam::AudioAsset asset;
    asset.channels = std::move(channels);
    return asset;
}

std::vector<std::pair<float, float>> levels(const std::vector<harrowgleam::LevelRange>& columns)
{
    std::vector<std::pair<float, float>> pairs;
    for (const auto& c : columns)
        pairs.emplace_back(c.min, c.max);
    return pairs;
}
} // namespace

TEST(WaveformColumnsTest, SpanHoldsAStaleLoopInsideTheAudio)
{
    struct Case
    {
        const char* name;
        LoopSpan loop;
        int64_t frames;
        bool showLoop;
        int64_t start;
        int64_t length;
    };
    // The loop is cut at the audio's end. An empty loop, or one wholly past the end, falls back to
    // the whole sample, and negative positions clamp to 0.
    const std::vector<Case> cases{
        {"whole sample", {100, 200}, 1000, false, 0, 1000},
        {"loop", {100, 200}, 1000, true, 100, 100},
        {"loop end past a shortened file", {500, 900}, 600, true, 500, 100},
        {"loop wholly past a shortened file", {700, 900}, 600, true, 0, 600},
        {"empty loop", {300, 300}, 1000, true, 0, 1000},
        {"negative positions", {-40, 20}, 30, true, 0, 20},
        {"no audio", {0, 10}, 0, true, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto span = WaveformSpan::of(c.loop, c.frames, c.showLoop);
        EXPECT_EQ(span.start, c.start);
        EXPECT_EQ(span.length, c.length);
    }
}

TEST(WaveformColumnsTest, ColumnsTakeTheExtremesOfTheirFramesOverEveryChannel)
{
    // 8 frames over 4 columns: column c reads frames 2c .. 2c + 2 (one frame of overlap), the last
    // one stops at the end of the span.
    const auto audio = audioOf(
        {{0.1f, 0.2f, -0.3f, 0.4f, 0.0f, 0.0f, 0.5f, -0.6f}, {0.0f, -0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7f}});
    // Column 1, frames 2 to 4, sees -0.3, 0.4 and 0.0 on channel 0 and only zeros on channel 1, so
    // it spans -0.3 to 0.4.
    EXPECT_EQ(levels(waveformColumns(audio, {0, 8}, 4)),
              (std::vector<std::pair<float, float>>{{-0.3f, 0.2f}, {-0.3f, 0.4f}, {0.0f, 0.5f}, {-0.6f, 0.7f}}));

    // A span that runs past the audio reads only what is there; an empty one reads nothing.
    EXPECT_EQ(levels(waveformColumns(audio, {4, 100}, 2)),
              (std::vector<std::pair<float, float>>{{0.0f, 0.5f}, {-0.6f, 0.7f}}));
    // A span past the audio still gives the requested column count, each 0 to 0.
    EXPECT_EQ(levels(waveformColumns(audio, {20, 5}, 2)), (std::vector<std::pair<float, float>>{{0, 0}, {0, 0}}));
    EXPECT_TRUE(waveformColumns(audio, {0, 8}, 0).empty());
}

TEST(WaveformColumnsTest, MarkersStayInsideThePlot)
{
    const WaveformSpan span{100, 100};
    // Frame 150 is halfway through the span, so it lands at 10 + 200 * 0.5 = 110. Frames outside
    // clamp to the plot edges, and an empty span puts every frame at the left.
    EXPECT_FLOAT_EQ(span.xOf(150, 10.0f, 200.0f), 110.0f);
    EXPECT_FLOAT_EQ(span.xOf(0, 10.0f, 200.0f), 10.0f);
    EXPECT_FLOAT_EQ(span.xOf(1000000, 10.0f, 200.0f), 210.0f);
    EXPECT_FLOAT_EQ(WaveformSpan{}.xOf(5, 10.0f, 200.0f), 10.0f);
}
} // namespace quillmere
