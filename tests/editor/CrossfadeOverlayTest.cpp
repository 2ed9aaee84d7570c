/*
 * Tests overlayColumns, which turns samples, a waveform plot and a crossfade description into
 * per-pixel min/max columns. The columns draw either the incoming audio or the mixed result over
 * the fade span. The ramp makes each sample value name its own frame, so the expected value for
 * any column can be recomputed from its x. The cases cover both crossfade methods, both curves, a
 * dense view that reads a stride of frames, and a loop that runs past shorter audio.
 */
#include "editor/CrossfadeOverlay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere
{
namespace
{
/** Sample i holds i / 1000, so every value tells which frame it came from. */
std::vector<float> ramp(int64_t frames)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i) / 1000.0f;
    return samples;
}

// One sample per pixel: frame 1700 + (px - 32) sits under pixel column px of a view 452 wide.
const wave::Plot onePerPixel{{1700.0, 400.0}, 452.0f};

TEST(CrossfadeOverlayTest, IncomingAudioIsTheSourceLaidOverTheFadeSpan)
{
    const auto samples = ramp(4000);
    struct Case
    {
        int32_t method;
        int64_t offset; // source frame minus fade frame
    };
    // Sustain X-Fade: the audio before Loop Start; overlap: the audio after it.
    for (const auto& c : {Case{1, -1000}, Case{0, -800}})
    {
        SCOPED_TRACE(testing::Message() << "method " << c.method);
        // The crossfade is given as loop 1000..2000, fade 200 and a method. The fade covers the
        // last 200 loop frames, 1800..1999. Method 1 reads frame 1800 from 800, just before Loop
        // Start, while method 0 reads it from 1000, Loop Start itself.
        const auto columns = overlayColumns(samples, onePerPixel, {1000, 2000, 200, c.method}, OverlayKind::incoming);
        ASSERT_EQ(columns.size(), 200u); // frames 1800..1999
        for (const auto& column : columns)
        {
            // This maps the column back to its frame using the plot's one-sample-per-pixel layout.
            const auto frame = 1700 + (column.x - 32);
            EXPECT_FLOAT_EQ(column.min, samples[static_cast<size_t>(frame + c.offset)]) << "column " << column.x;
            // With one frame per column there is a single sample, so min and max are expected to
            // match.
            EXPECT_FLOAT_EQ(column.max, column.min);
        }
    }
}

TEST(CrossfadeOverlayTest, ResultMixesTheLoopTailIntoTheSourceAlongTheCurve)
{
    const auto samples = ramp(4000);
    for (const auto curve : {CrossfadeCurve::linear, CrossfadeCurve::equalPower})
    {
        SCOPED_TRACE(testing::Message() << "curve " << static_cast<int>(curve));
        const auto columns = overlayColumns(samples, onePerPixel, {1000, 2000, 200, 1, curve}, OverlayKind::result);
        ASSERT_EQ(columns.size(), 200u);
        for (const auto& column : columns)
        {
            const auto frame = 1700 + (column.x - 32);
            // t runs from 0 at frame 1800 to 0.995 at frame 1999. The loop tail is the frame
            // itself, and the source is 1000 frames earlier. Linear weights always sum to 1, while
            // equal-power uses the cosine and sine of a quarter turn.
            const auto t = static_cast<double>(frame - 1800) / 200.0;
            const auto tail = samples[static_cast<size_t>(frame)];
            const auto source = samples[static_cast<size_t>(frame - 1000)];
            const auto expected = curve == CrossfadeCurve::linear
                                      ? (1.0 - t) * tail + t * source
                                      : std::cos(t * M_PI / 2.0) * tail + std::sin(t * M_PI / 2.0) * source;
            EXPECT_NEAR(column.min, expected, 1e-6) << "column " << column.x;
        }
    }
}

TEST(CrossfadeOverlayTest, DenseColumnsReadAStrideAndTheirLastFrame)
{
    // 1000 frames a pixel: stride 15 from the column's first frame, plus its last frame.
    const auto samples = ramp(2000000);
    // This plot shows 400,000 frames across 400 pixels from frame 800,000, so each pixel covers
    // 1000 frames.
    const wave::Plot dense{{800000.0, 400000.0}, 452.0f};
    const auto columns = overlayColumns(samples, dense, {500000, 1000000, 100000, 1}, OverlayKind::incoming);
    ASSERT_EQ(columns.size(), 100u);
    for (const auto& column : columns)
    {
        const auto i0 = static_cast<int64_t>(std::floor(800000.0 + 400000.0 * (column.x - 32) / 400.0));
        const auto i1 =
            std::min<int64_t>(1000000, static_cast<int64_t>(std::ceil(800000.0 + 400000.0 * (column.x - 31) / 400.0)));
        // The fade covers 900,000..999,999 and method 1 reads 500,000 frames earlier. Because the
        // ramp rises, the column minimum is its first frame read, clamped to the fade start. The
        // maximum must be the column's last frame, clamped to Loop End, which a stride of 15 alone
        // could skip.
        const auto first = std::max<int64_t>(i0, 900000);
        EXPECT_FLOAT_EQ(column.min, samples[static_cast<size_t>(first - 500000)]) << column.x;
        EXPECT_FLOAT_EQ(column.max, samples[static_cast<size_t>(i1 - 1 - 500000)]) << column.x;
    }
}

TEST(CrossfadeOverlayTest, ALoopPastTheEndOfShorterAudioReadsOnlyFramesThatExist)
{
    // The model says Loop End 2000, but the file now holds 1900 frames.
    const auto samples = ramp(1900);
    for (const auto kind : {OverlayKind::incoming, OverlayKind::result})
    {
        const auto columns = overlayColumns(samples, onePerPixel, {1000, 2000, 200, 1}, kind);
        // The fade wants 1800..1999, but the audio ends at frame 1899, so only 100 columns remain.
        EXPECT_EQ(columns.size(), 100u); // frames 1800..1899
        for (const auto& column : columns)
            EXPECT_LT(1700 + (column.x - 32), 1900);
    }
    // A zero-length fade is expected to produce no columns at all.
    EXPECT_TRUE(overlayColumns(samples, onePerPixel, {1000, 2000, 0, 1}, OverlayKind::incoming).empty());
}
} // namespace
} // namespace quillmere
