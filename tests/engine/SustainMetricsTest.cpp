/*
 * Tests for sustain metrics: how a window length in milliseconds becomes a decimated frame with an
 * FFT size, the features measured in one frame, spectral bands, distances, stability, and the
 * scoring of a pair of loop positions. Inputs built with the synth helpers have known level, pitch
 * and phase, so the expected values can be worked out by hand. Every refused input must produce
 * the default record, which the two helpers below check field by field.
 */
#include "engine/analysis/SustainMetrics.h"

#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using namespace quillmere;
using quillmere::synth::makeAsset;
using quillmere::synth::sine;
using quillmere::synth::synthesise;

namespace
{
// True when every feature is zero, which is the record returned for a frame that cannot be
// measured.
bool allZero(const SustainFeatures& f)
{
    if (f.rms != 0.0 || f.roughness != 0.0 || f.zeroCrossingRate != 0.0 || f.centroid != 0.0 || f.decay != 0.0)
        return false;
    for (const auto b : f.bands)
        if (b != 0.0)
            return false;
    return true;
}

// The default evaluation: every similarity and the score are zero, except crossfade quality, which
// is 1.
bool isDefault(const SustainEvaluation& e)
{
    return e.waveContinuity == 0.0 && e.levelSimilarity == 0.0 && e.textureSimilarity == 0.0 &&
           e.timbreSimilarity == 0.0 && e.stereoSimilarity == 0.0 && e.stability == 0.0 && e.decayMismatch == 0.0 &&
           e.phaseSimilarity == 0.0 && e.crossfadeQuality == 1.0 && e.score == 0.0;
}
} // namespace

TEST(SustainMetricsTest, FrameLayoutDecimatesLongWindowsToAtMost1024Points)
{
    struct Case
    {
        double rate;
        double ms;
        int64_t window, decimation, points, fft;
    };
    // Window is the length in samples, at least 32, and decimation is the smallest step that keeps
    // the points at 1024 or fewer. For 50 ms at 44.1 kHz, 2,205 samples need a step of 3 and give
    // 735 points, padded to an FFT of 1024.
    const Case cases[] = {
        {44100, 5, 220, 1, 220, 256},         {44100, 50, 2205, 3, 735, 1024},
        {44100, 200, 8820, 9, 980, 1024},     {44100, 0.1, 32, 1, 32, 32},
        {44100, 1000, 44100, 44, 1002, 1024}, {48000, 100, 4800, 5, 960, 1024},
        {192000, 23.22, 4458, 5, 891, 1024},  {8000, 4, 32, 1, 32, 32},
        {44100, 23.2, 1023, 1, 1023, 1024},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        const auto layout = SustainMetrics::layout(c.rate, c.ms);
        EXPECT_EQ(layout.windowSamples, c.window);
        EXPECT_EQ(layout.decimation, c.decimation);
        EXPECT_EQ(layout.points, c.points);
        EXPECT_EQ(layout.fftSize, c.fft);
    }
}

TEST(SustainMetricsTest, UnusableRateOrWindowGivesTheAllZeroRecord)
{
    const auto asset = makeAsset(44100, {sine(44100, 440, 44100)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A window of 0 ms, a negative or NaN window, one longer than 1,000 ms and an infinite one
    // each give the zero record; 1,000 ms itself is accepted.
    for (const double ms : {0.0, -5.0, 1000.5, nan, std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(ms);
        EXPECT_TRUE(allZero(SustainMetrics::features(asset, 0, 22050, ms)));
    }
    EXPECT_FALSE(allZero(SustainMetrics::features(asset, 0, 22050, 1000.0)));

    for (const double rate : {0.0, -44100.0, nan})
    {
        SCOPED_TRACE(rate);
        auto broken = asset;
        broken.sampleRate = rate;
        EXPECT_TRUE(allZero(SustainMetrics::features(broken, 0, 22050, 50.0)));
    }
    // The mono asset has no channel 1, and silence measures as all zero.
    EXPECT_TRUE(allZero(SustainMetrics::features(asset, 1, 22050, 50.0))) << "a missing channel reads as silence";
    EXPECT_TRUE(allZero(SustainMetrics::features(makeAsset(44100, {std::vector<float>(44100, 0.0f)}), 0, 22050, 50.0)));
}

TEST(SustainMetricsTest, BinsFallIntoOneAndAHalfOctaveBandsFrom20Hz)
{
    // Band boundaries fall near 30.85, 73.4 and 13,250 Hz; anything below 20 Hz is in band 0 and
    // anything above the last boundary is in band 15.
    const std::pair<double, int> cases[] = {{10, 0},     {20, 0},     {30.8, 0},  {30.9, 1}, {73.3, 2},
                                            {73.5, 3},   {100, 3},    {113.0, 3}, {1000, 9}, {13200, 14},
                                            {13300, 15}, {15000, 15}, {96000, 15}};
    for (const auto& [hz, band] : cases)
    {
        SCOPED_TRACE(hz);
        EXPECT_EQ(SustainMetrics::band(hz), band);
    }
}

TEST(SustainMetricsTest, SineFrameHasItsLevelPitchAndBand)
{
    // 1250 Hz lies in the middle of band 9 (987 to 1522 Hz).
    const auto asset = makeAsset(44100, {sine(44100, 1250, 44100, 0.5)});
    const auto shortFrame = SustainMetrics::features(asset, 0, 22050, 5.0);
    // A sine at amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, and crosses zero twice a
    // period: 2,500 / 44,100, about 0.057 per sample.
    EXPECT_NEAR(shortFrame.rms, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(shortFrame.zeroCrossingRate, 2.0 * 1250 / 44100, 0.005);
    EXPECT_NEAR(shortFrame.decay, 0.0, 0.02);
    EXPECT_LT(shortFrame.roughness, 0.25);

    // The longer 100 ms frame gives the spectrum enough resolution to place the centroid within 10
    // Hz.
    const auto longFrame = SustainMetrics::features(asset, 0, 22050, 100.0);
    EXPECT_NEAR(longFrame.centroid, 1250.0, 10.0);
    EXPECT_GT(longFrame.bands[9], 0.99);
}

TEST(SustainMetricsTest, DecayIsNegativeForAFallingFrameAndMissingSamplesReadAsZero)
{
    const auto falling = makeAsset(
        44100, {synthesise(44100, 44100, [](double t) { return std::exp(-20.0 * t) * std::sin(6000.0 * t); })});
    // The envelope falls by a factor of e every 50 ms, so a 100 ms frame measures a clearly
    // negative decay.
    EXPECT_LT(SustainMetrics::features(falling, 0, 4410, 100.0).decay, -0.5);

    // Centred on the first sample of a constant signal: the first half of the frame lies before the audio.
    const auto constant = makeAsset(44100, {std::vector<float>(44100, 1.0f)});
    const auto atStart = SustainMetrics::features(constant, 0, 0, 5.0);
    // Half of the 5 ms frame is before sample 0 and reads as zero, so the mean square is 0.5 and
    // the level seems to rise, which gives a decay of 1.
    EXPECT_NEAR(atStart.rms, std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(atStart.decay, 1.0, 1e-9);
    EXPECT_NEAR(atStart.zeroCrossingRate, 0.0, 1e-12) << "0 and 1 both count as non-negative";
    // These frames lie entirely before the start or beyond the 44,100-sample end, so nothing is
    // measured.
    EXPECT_TRUE(allZero(SustainMetrics::features(constant, 0, -10000, 5.0)));
    EXPECT_TRUE(allZero(SustainMetrics::features(constant, 0, 60000, 5.0)));
}

TEST(SustainMetricsTest, FramesMeasuredTogetherGiveTheRecordsOfFramesMeasuredAlone)
{
    // Two frames share each pass, lane by lane; an odd one out, a frame at the edge and a frame of a
    // missing channel must come out exactly as when measured one at a time.
    const auto asset = makeAsset(
        44100, {synthesise(44100, 44100, [](double t) { return 0.4 * std::sin(2000.0 * t) * std::exp(-3.0 * t); }),
                sine(44100, 310, 44100, 0.3)});
    // Five frames, an odd count, including one centred at sample 100, one of channel 2, which this
    // stereo asset lacks, and one near the end.
    const std::vector<SustainMetrics::FramePosition> frames{{0, 22050}, {1, 22050}, {0, 100}, {2, 5000}, {1, 44000}};
    for (const double ms : {5.0, 50.0, 100.0})
    {
        SCOPED_TRACE(ms);
        std::vector<SustainFeatures> together(frames.size());
        SustainMetrics::features(asset, frames, ms, together);
        for (size_t i = 0; i < frames.size(); ++i)
        {
            SCOPED_TRACE(i);
            const auto alone = SustainMetrics::features(asset, frames[i].channel, frames[i].centre, ms);
            // The records are compared byte for byte, so the batched path must produce exactly the
            // same values.
            EXPECT_EQ(std::memcmp(&alone, &together[i], sizeof alone), 0);
        }
    }
}

TEST(SustainMetricsTest, SpectralDistanceIsZeroForLikeFramesAndOneForDisjointBands)
{
    SustainFeatures low;
    low.bands[2] = 1.0;
    SustainFeatures high;
    high.bands[12] = 0.6;
    high.bands[13] = 0.8;
    EXPECT_DOUBLE_EQ(SustainMetrics::spectralDistance(low, low), 0.0);
    EXPECT_DOUBLE_EQ(SustainMetrics::spectralDistance(high, high), 0.0);
    // Two empty spectra count as alike, but an empty spectrum against a non-empty one counts as
    // fully apart.
    EXPECT_DOUBLE_EQ(SustainMetrics::spectralDistance(SustainFeatures{}, SustainFeatures{}), 0.0);
    EXPECT_DOUBLE_EQ(SustainMetrics::spectralDistance(low, high), 1.0);
    EXPECT_DOUBLE_EQ(SustainMetrics::spectralDistance(low, SustainFeatures{}), 1.0);
}

TEST(SustainMetricsTest, StabilityIsHighForASteadyToneAndLowAcrossALevelJump)
{
    const auto steady = makeAsset(44100, {sine(44100, 330, 88200)});
    EXPECT_GT(SustainMetrics::stability(steady, 44100), 0.97);

    // The level drops tenfold halfway through, from 0.5 to 0.05.
    const auto jump = makeAsset(
        44100, {synthesise(44100, 88200, [](double t) { return (t < 1.0 ? 0.5 : 0.05) * std::sin(2000.0 * t); })});
    EXPECT_LT(SustainMetrics::stability(jump, 44100), 0.7);

    // The worst channel counts.
    const auto mixed = makeAsset(44100, {steady.channels[0], jump.channels[0]});
    // The stability of a stereo asset equals that of its worse channel.
    EXPECT_DOUBLE_EQ(SustainMetrics::stability(mixed, 44100), SustainMetrics::stability(jump, 44100));

    // With no channels nothing can vary, so stability is 1.
    EXPECT_DOUBLE_EQ(SustainMetrics::stability(makeAsset(44100, {}), 100), 1.0);
}

TEST(SustainMetricsTest, EvaluateRefusesPositionsOutsideTheAudioAndOddChannelCounts)
{
    const auto tone = sine(44100, 441, 44100);
    const auto mono = makeAsset(44100, {tone});
    struct Case
    {
        const char* what;
        harrowgleam::AudioAsset asset;
        int64_t a, b;
    };
    // Equal or reversed positions, a negative start, an end past the audio and channel counts
    // other than one or two must all give the default record.
    const Case cases[] = {
        {"a equals b", mono, 1000, 1000},
        {"a after b", mono, 2000, 1000},
        {"a negative", mono, -1, 1000},
        {"b beyond the end", mono, 1000, 44101},
        {"three channels", makeAsset(44100, {tone, tone, tone}), 1000, 2000},
        {"no channels", makeAsset(44100, {}), 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(isDefault(SustainMetrics::evaluate(c.asset, c.a, c.b)));
    }
    // An end equal to the length, 44,100, is still inside the audio.
    EXPECT_GT(SustainMetrics::evaluate(mono, 1000, 44100).score, 0.0) << "b at the end of the audio is accepted";
}

TEST(SustainMetricsTest, TwoStretchesOfASteadyToneOnePeriodApartAreAlike)
{
    // 441 Hz at 44.1 kHz: exactly 100 samples per period.
    const auto asset = makeAsset(44100, {sine(44100, 441, 88200, 0.5), sine(44100, 441, 88200, 0.3, 0.4)});
    const auto e = SustainMetrics::evaluate(asset, 30000, 30100);
    EXPECT_GT(e.waveContinuity, 0.999);
    EXPECT_GT(e.levelSimilarity, 0.999);
    EXPECT_GT(e.textureSimilarity, 0.999);
    EXPECT_GT(e.timbreSimilarity, 0.999);
    EXPECT_GT(e.stereoSimilarity, 0.999);
    EXPECT_GT(e.phaseSimilarity, 0.999);
    EXPECT_GT(e.stability, 0.97);
    EXPECT_LT(e.decayMismatch, 0.01);
    EXPECT_EQ(e.crossfadeQuality, 1.0);
    EXPECT_GT(e.score, 98.0);

    // Half a period apart the waveforms are opposite although level and timbre agree.
    const auto opposite = SustainMetrics::evaluate(asset, 30000, 30050);
    EXPECT_LT(opposite.phaseSimilarity, 0.05);
    EXPECT_LT(opposite.score, e.score - 10.0);
}

TEST(SustainMetricsTest, StereoSimilarityFollowsTheLeftRightBalance)
{
    const auto left = sine(44100, 441, 88200, 0.5);
    const auto right = synthesise(
        44100, 88200, [](double t) { return (t < 1.0 ? 0.5 : 0.1) * std::sin(2.0 * std::numbers::pi * 441 * t); });
    const auto asset = makeAsset(44100, {left, right});
    // The right channel drops from 0.5 to 0.1 at sample 44,100, so between 20,000 and 70,000 the
    // left-right balance changes.
    EXPECT_LT(SustainMetrics::evaluate(asset, 20000, 70000).stereoSimilarity, 0.75);
    // A single channel has no balance to compare, so mono scores 1.
    EXPECT_DOUBLE_EQ(SustainMetrics::evaluate(makeAsset(44100, {right}), 20000, 70000).stereoSimilarity, 1.0);
}
