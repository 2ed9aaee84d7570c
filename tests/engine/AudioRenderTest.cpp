/*
 * Checks how AudioRender turns float samples into file bytes, how it blends a loop's tail into the
 * audio before Loop Start, and how it refuses values that would clip. encodeSample writes one
 * value under a SampleEncoding. sample reads one frame of an asset through the loop and crossfade
 * settings. encode applies the gain to a range of frames and throws std::runtime_error when a
 * result lies beyond full scale or is not a number.
 */
#include "engine/io/AudioRender.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

using quillmere::AudioRender;
using quillmere::SampleEncoding;

TEST(AudioRenderTest, IntegerAndFloatEncodings)
{
    // In each SampleEncoding the cases set the bit depth, then float, then big-endian, then an
    // unsigned offset. WAV 8-bit is the only unsigned case, which is why its minimum is 0 and not
    // 0x80.
    struct Case
    {
        const char* name;
        SampleEncoding encoding;
        float v;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"16-bit full scale", {16, false, false, false}, 1.0f, {0xFF, 0x7F}},
        {"16-bit minimum", {16, false, false, false}, -1.0f, {0x00, 0x80}},
        {"16-bit half step away from zero", {16, false, false, false}, 0.5f / 32768.0f, {0x01, 0x00}},
        {"16-bit negative half step", {16, false, false, false}, -0.5f / 32768.0f, {0xFF, 0xFF}},
        {"8-bit WAV full scale", {8, false, false, true}, 1.0f, {255}},
        {"8-bit WAV minimum", {8, false, false, true}, -1.0f, {0}},
        {"8-bit AIFF full scale", {8, false, true, false}, 1.0f, {127}},
        {"8-bit AIFF minimum", {8, false, true, false}, -1.0f, {0x80}},
        {"24-bit big-endian", {24, false, true, false}, 0.5f, {0x40, 0x00, 0x00}},
        {"32-bit integer full scale", {32, false, false, false}, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"float little-endian", {32, true, false, false}, 1.0f, {0x00, 0x00, 0x80, 0x3F}},
        {"float big-endian", {32, true, true, false}, -2.0f, {0xC0, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The buffer is zero-filled and sized for the widest encoding, 4 bytes.
        std::array<uint8_t, 4> out{};
        quillmere::encodeSample(c.v, c.encoding, out.data());
        // Only the first bytes() bytes are compared, so bytes the encoder left untouched do not
        // matter.
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.encoding.bytes()), c.expected);
    }
}

TEST(AudioRenderTest, SeamMixFadesTheLoopTailIntoTheAudioBeforeLoopStart)
{
    harrowgleam::AudioAsset asset;
    // Each sample holds its frame index divided by 64, negated on channel 1, so any mixed result
    // shows which two frames were blended.
    asset.channels = {std::vector<float>(32), std::vector<float>(32)};
    for (size_t i = 0; i < 32; ++i)
    {
        asset.channels[0][i] = static_cast<float>(i) / 64.0f;
        asset.channels[1][i] = -static_cast<float>(i) / 64.0f;
    }
    // Loop 16..28 with a fade of 4: frames 24..27 mix in frames 12..15.
    AudioRender linear{true, 16, 28, 4, harrowgleam::CrossfadeCurve::linear, 1.0};
    // Frame 23 lies before the fade and passes through unchanged. At frame 24 the tail's weight is
    // still 1.
    EXPECT_EQ(linear.sample(asset, 0, 23), 23.0f / 64.0f);
    EXPECT_EQ(linear.sample(asset, 0, 24), 24.0f / 64.0f);
    // At frame 26, t = (26 - 24) / 4 = 0.5. The partner frame is 26 - (28 - 16) = 14, so the tail
    // and the incoming frame get equal weights.
    EXPECT_FLOAT_EQ(linear.sample(asset, 0, 26), 0.5f * 26.0f / 64.0f + 0.5f * 14.0f / 64.0f);
    EXPECT_FLOAT_EQ(linear.sample(asset, 1, 27), -(0.25f * 27.0f / 64.0f + 0.75f * 15.0f / 64.0f));
    // Loop End itself is outside the fade window.
    EXPECT_EQ(linear.sample(asset, 0, 28), 28.0f / 64.0f);

    // The copy keeps the loop and fade, then swaps in cos/sin weights and halves the output. At t
    // = 0.5 both weights are about 0.707.
    AudioRender equalPower = linear;
    equalPower.curve = harrowgleam::CrossfadeCurve::equalPower;
    equalPower.gain = 0.5;
    const double t = 2.0 / 4.0;
    const double expected =
        0.5 * (std::cos(t * std::numbers::pi / 2) * 26.0 / 64.0 + std::sin(t * std::numbers::pi / 2) * 14.0 / 64.0);
    EXPECT_NEAR(equalPower.sample(asset, 0, 26), expected, 1e-7);
}

TEST(AudioRenderTest, EncodeRefusesClippingValues)
{
    harrowgleam::AudioAsset asset;
    asset.channels = {{0.25f, 0.6f, -0.5f}};
    std::array<uint8_t, 6> out{};
    const SampleEncoding pcm16{16, false, false, false};

    // Looping is off here, so only the gain of 2.0 changes the samples.
    AudioRender louder{false, 0, 0, 0, harrowgleam::CrossfadeCurve::linear, 2.0};
    // Frame 2 alone is encoded. -0.5 x 2 = -1.0 is still accepted, which shows the full-scale
    // limit is inclusive.
    EXPECT_NO_THROW(louder.encode(asset, pcm16, 2, 1, out.data())); // -0.5 x 2 is exactly full scale
    try
    {
        // Frame 1 becomes 0.6 x 2 = 1.2, beyond full scale, so the whole call throws.
        louder.encode(asset, pcm16, 0, 3, out.data());
        FAIL() << "a clipping sample was encoded";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(),
                     "Audio would clip: preview Normalize again or reduce the crossfade before exporting");
    }
    AudioRender notANumber = louder;
    // A NaN gain turns every sample into NaN, and encode refuses NaN the same way as clipping.
    notANumber.gain = std::nan("");
    EXPECT_THROW(notANumber.encode(asset, pcm16, 0, 1, out.data()), std::runtime_error);
}
