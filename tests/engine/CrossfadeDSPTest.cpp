#include "engine/dsp/CrossfadeDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillmere
{
namespace
{
using harrowgleam::AudioAsset;
using harrowgleam::CrossfadeCurve;

AudioAsset stairs(int64_t frames)
{
    // Distinct values per frame: frame i holds i + 1.
    AudioAsset asset;
    asset.channels.emplace_back(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        asset.channels[0][static_cast<size_t>(i)] = static_cast<float>(i + 1);
    return asset;
}

TEST(CrossfadeDSPTest, ReadsAcrossTheSeamWithWeightsOfTheIntegerFrames)
{
    // Loop 40..60 with a linear fade of 10: frames 50..59 are mixed.
    const auto asset = stairs(100);
    const LoopModel model{0, 40, 60, 100};
    const auto s = [](int64_t i) { return static_cast<double>(i + 1); };
    // Frame k of the tail, mixed with the frame fade-relative in the source region.
    const auto mixed = [&](int64_t k, int64_t source)
    {
        const auto w = static_cast<double>(k - 50) / 10.0;
        return (1 - w) * s(k) + w * s(source + k - 50);
    };

    struct Case
    {
        const char* what;
        int64_t fade;
        int32_t method;
        double position;
        double expected;
    };
    const Case cases[] = {
        {"before the fade", 10, 1, 45.5, 0.5 * s(45) + 0.5 * s(46)},
        {"sustain: weights follow the integer frames", 10, 1, 52.25, 0.75 * mixed(52, 30) + 0.25 * mixed(53, 30)},
        {"sustain: the last frame reads on into Loop Start", 10, 1, 59.5, 0.5 * mixed(59, 30) + 0.5 * s(40)},
        {"overlap: mixes the start of the loop", 10, 0, 52.25, 0.75 * mixed(52, 40) + 0.25 * mixed(53, 40)},
        {"overlap: the last frame reads on past the fade", 10, 0, 59.5, 0.5 * mixed(59, 40) + 0.5 * s(50)},
        {"no fade still reads across the seam", 0, 1, 59.5, 0.5 * s(59) + 0.5 * s(40)},
        {"Loop Start itself", 10, 1, 40.0, s(40)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CrossfadeSettings settings;
        settings.fade = c.fade;
        settings.method = c.method;
        EXPECT_FLOAT_EQ(CrossfadeDSP::loopSample(asset, 0, c.position, model, settings),
                        static_cast<float>(c.expected));
    }
}

TEST(CrossfadeDSPTest, EqualPowerGainsAreSineAndCosine)
{
    const auto half = CrossfadeDSP::gains(0.5, CrossfadeCurve::equalPower);
    EXPECT_DOUBLE_EQ(half.out, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(half.in, std::sqrt(0.5));
    const auto beyond = CrossfadeDSP::gains(1.5, CrossfadeCurve::linear);
    EXPECT_EQ(beyond.out, 0.0);
    EXPECT_EQ(beyond.in, 1.0);
}

TEST(CrossfadeDSPTest, ReadsOutsideTheAudioAsSilenceAndBeyondTheLastChannelAsTheLast)
{
    const auto asset = stairs(10);
    CrossfadeSettings settings;
    settings.fade = 8;
    settings.method = 1;
    // A fade beyond its limit mixes frames before the first; they read as 0. Frame 3 is the second
    // of the fade and mixes frame -5.
    EXPECT_FLOAT_EQ(CrossfadeDSP::loopSample(asset, 3, 3.0, {0, 2, 10, 10}, settings), static_cast<float>(0.875 * 4));
    EXPECT_EQ(CrossfadeDSP::loopSample(AudioAsset{}, 0, 1.0, {0, 0, 4, 4}, settings), 0.0f);
}
} // namespace
} // namespace quillmere
