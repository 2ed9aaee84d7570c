/*
 * Tests CrossfadeAnalysis on synthetic assets. assess measures one crossfade setting at a loop
 * seam and returns peak, click and error terms folded into a score. choose starts from the dry
 * seam, searches fades and curves, and returns the best with the dry score and the number of
 * trials. cost turns a suggestion into a penalty that the search compares, and invalid input
 * yields a suggestion with every measurement at zero.
 */
#include "engine/analysis/CrossfadeAnalysis.h"

#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quillmere;
using quillmere::synth::makeAsset;
using quillmere::synth::noise;
using quillmere::synth::sine;
using quillmere::synth::synthesise;

namespace
{
constexpr auto linear = CrossfadeCurve::linear;
constexpr auto equalPower = CrossfadeCurve::equalPower;

// True only for a suggestion with every measurement zero, no trials and clean unset. The tests
// expect this from choose on invalid input.
bool unmeasured(const CrossfadeSuggestion& s)
{
    return s.peak == 0.0 && s.click == 0.0 && s.score == 0.0 && s.seamError == 0.0 && s.levelError == 0.0 &&
           s.timbreError == 0.0 && s.roughnessError == 0.0 && s.stereoError == 0.0 && s.dryScore == 0.0 &&
           s.trials == 0 && ! s.clean;
}

// 441 Hz at 44.1 kHz: exactly 100 samples per period, so loops of whole hundreds are seamless.
const auto steadyTone = makeAsset(44100, {sine(44100, 441, 88200, 0.5), sine(44100, 441, 88200, 0.4, 1.0)});
} // namespace

TEST(CrossfadeAnalysisTest, ExactPeriodLoopIsCleanWithoutAFade)
{
    // A seamless loop needs only the dry trial, which scores 1 and is kept with fade 0 and method
    // 1.
    const auto s = CrossfadeAnalysis::choose(steadyTone, 20000, 40000, nullptr);
    EXPECT_TRUE(s.clean);
    EXPECT_EQ(s.fade, 0);
    EXPECT_EQ(s.method, 1);
    EXPECT_EQ(s.trials, 1);
    EXPECT_NEAR(s.score, 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.dryScore, s.score);
}

TEST(CrossfadeAnalysisTest, SilenceOnBothSidesOfTheSeamIsClean)
{
    const auto silence = makeAsset(44100, {std::vector<float>(44100, 0.0f)});
    const auto s = CrossfadeAnalysis::choose(silence, 10000, 30000, nullptr);
    EXPECT_TRUE(s.clean);
    EXPECT_EQ(s.seamError, 0.0);
    EXPECT_EQ(s.roughnessError, 0.0);
}

TEST(CrossfadeAnalysisTest, SeamInsideWhiteNoiseIsNoSharperThanTheNoiseItself)
{
    // The channels use different seeds, so they are not identical.
    const auto white = makeAsset(44100, {noise(88200, 0.3, 11), noise(88200, 0.3, 12)});
    const auto s = CrossfadeAnalysis::choose(white, 30000, 60000, nullptr);
    EXPECT_TRUE(s.clean);
    EXPECT_EQ(s.fade, 0);
}

TEST(CrossfadeAnalysisTest, DrySeamOfAJumpIsWorseThanOfAWholePeriod)
{
    const auto whole = CrossfadeAnalysis::assess(steadyTone, 20000, 40000, {0, linear, 1});
    // Adding 50 frames shifts Loop End by half of the 100-frame period, so the waveform flips sign
    // at the seam. With no fade, the click, level, timbre and stereo terms stay at zero.
    const auto broken = CrossfadeAnalysis::assess(steadyTone, 20000, 40050, {0, linear, 1}); // half a period off
    EXPECT_LT(whole.seamError, 1e-5);
    EXPECT_GT(broken.seamError, 0.5);
    EXPECT_LT(broken.score, whole.score - 0.3);
    EXPECT_EQ(broken.click, 0.0);
    EXPECT_EQ(broken.levelError, 0.0);
    EXPECT_EQ(broken.timbreError, 0.0);
    EXPECT_EQ(broken.stereoError, 0.0);
    EXPECT_GT(broken.peak, 0.49);
}

TEST(CrossfadeAnalysisTest, NoisySeamGetsAPreLoopFade)
{
    struct Case
    {
        const char* what;
        harrowgleam::AudioAsset asset;
        int64_t start, end;
    };
    // At 261.63 Hz a period is about 168.6 frames, so no whole-frame loop closes on a period
    // boundary.
    const Case cases[] = {
        {"tone cut mid-period", makeAsset(44100, {sine(44100, 261.63, 88200, 0.5)}), 30000, 60000},
        {"noisy tone",
         makeAsset(44100, {synthesise(44100, 88200,
                                      [n = noise(88200, 0.05, 3)](double t) {
                                          return 0.4 * std::sin(2 * std::numbers::pi * 196 * t) +
                                                 n[static_cast<size_t>(std::llround(t * 44100))];
                                      })}),
         25000, 57777},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto dry = CrossfadeAnalysis::assess(c.asset, c.start, c.end, {0, linear, 1});
        const auto s = CrossfadeAnalysis::choose(c.asset, c.start, c.end, nullptr);
        EXPECT_FALSE(s.clean);
        EXPECT_EQ(s.method, 1);
        EXPECT_GE(s.fade, 2);
        EXPECT_LE(s.fade, 22050);
        EXPECT_GT(s.trials, 40);
        // The trial count is at most 131.
        EXPECT_LE(s.trials, 1 + 32 + 8 + 3 * 3 * 10);
        EXPECT_DOUBLE_EQ(s.dryScore, dry.score);
        EXPECT_GT(s.score, dry.score);
        const auto dryCost = CrossfadeAnalysis::cost(dry, c.start, c.end, 44100);
        // The chosen fade must cut the dry cost by at least 5% of it, and by no less than 0.002.
        EXPECT_GE(dryCost - CrossfadeAnalysis::cost(s, c.start, c.end, 44100), std::max(0.05 * dryCost, 0.002));

        // Repeating the search must give the same fade, curve and trial count.
        const auto again = CrossfadeAnalysis::choose(c.asset, c.start, c.end, nullptr);
        EXPECT_EQ(again.fade, s.fade);
        EXPECT_EQ(again.curve, s.curve);
        EXPECT_EQ(again.trials, s.trials);
    }
}

TEST(CrossfadeAnalysisTest, LinearFadeOfLikeAudioKeepsItsLevelAndEqualPowerSwellsIt)
{
    // Across an exact-period loop the fading and the incoming audio are the same waveform.
    const auto lin = CrossfadeAnalysis::assess(steadyTone, 20000, 40000, {2000, linear, 1});
    EXPECT_LT(lin.levelError, 0.01);
    EXPECT_LT(lin.seamError, 1e-6);
    EXPECT_LT(lin.click, 1e-3);
    EXPECT_LT(lin.timbreError, 0.01);
    EXPECT_LT(lin.stereoError, 0.01);
    EXPECT_GT(lin.score, 0.97);

    const auto power = CrossfadeAnalysis::assess(steadyTone, 20000, 40000, {2000, equalPower, 1});
    EXPECT_GT(power.levelError, 0.2);
    EXPECT_GT(power.peak, 0.6) << "sin + cos reaches 1.41 of the amplitude 0.5";
    EXPECT_LT(power.score, lin.score);

    // Uncorrelated audio is the opposite: a linear fade dips, equal power holds the level.
    const auto noisy = makeAsset(44100, {noise(88200, 0.3, 5)});
    // For uncorrelated signals, linear weights of 0.5 give power 0.25 + 0.25 = 0.5, a dip. Equal
    // power gives cos^2 + sin^2 = 1.
    const auto dip = CrossfadeAnalysis::assess(noisy, 20000, 40000, {4000, linear, 1});
    const auto even = CrossfadeAnalysis::assess(noisy, 20000, 40000, {4000, equalPower, 1});
    EXPECT_GT(dip.levelError, 0.15);
    EXPECT_LT(even.levelError, 0.1);
}

TEST(CrossfadeAnalysisTest, ClippingMixPaysFourTimesItsExcess)
{
    const auto loud = makeAsset(44100, {sine(44100, 441, 88200, 0.95)});
    // An amplitude of 0.95 times the equal-power swell of about 1.41 peaks near 1.34.
    const auto s = CrossfadeAnalysis::assess(loud, 20000, 40000, {3000, equalPower, 1});
    EXPECT_GT(s.peak, 1.2);
    auto unclipped = s;
    unclipped.peak = 1.0;
    // Only peak differs between the two suggestions, so the cost difference isolates the clipping
    // term, four times the excess over 1.0.
    EXPECT_NEAR(CrossfadeAnalysis::cost(s, 20000, 40000, 44100) -
                    CrossfadeAnalysis::cost(unclipped, 20000, 40000, 44100),
                4.0 * (s.peak - 1.0), 1e-12);
}

TEST(CrossfadeAnalysisTest, AssessRefusesFadesBeyondTheMethodsLimit)
{
    struct Case
    {
        int64_t start, end, fade;
        int32_t method;
        bool measured;
    };
    // Method 1 allows a fade up to min(loop length, Loop Start), and method 0 allows half the
    // loop. Method 2 accepts 10000 in a 20001-frame loop. Refused settings come back with their
    // fade, curve and method echoed, a score of 0, no trials and clean unset.
    const Case cases[] = {
        {20000, 40000, 20000, 1, true}, {20000, 40000, 20001, 1, false}, // min(loop, Loop Start) = 20000
        {5000, 40000, 5000, 1, true},   {5000, 40000, 5001, 1, false},   // Loop Start is the limit
        {0, 40000, 1, 1, false},        {0, 40000, 0, 1, true},          // nothing before Loop Start
        {20000, 40000, 10000, 0, true}, {20000, 40000, 10001, 0, false}, // half the loop
        {20000, 40001, 10000, 2, true}, {20000, 40000, -1, 1, false},
        {20000, 20000, 0, 1, false},    {20000, 88201, 0, 1, false}, // empty loop, beyond the audio
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " fade " << c.fade << " method " << c.method);
        const auto s = CrossfadeAnalysis::assess(steadyTone, c.start, c.end, {c.fade, equalPower, c.method});
        EXPECT_EQ(s.fade, c.fade);
        EXPECT_EQ(s.curve, equalPower);
        EXPECT_EQ(s.method, c.method);
        EXPECT_EQ(s.score > 0.0, c.measured);
        EXPECT_EQ(s.trials, 0);
        EXPECT_FALSE(s.clean);
    }
}

TEST(CrossfadeAnalysisTest, ChooseGivesTheDryRecordWhenNoFadeFitsOrItIsCancelled)
{
    const auto cut = makeAsset(44100, {sine(44100, 261.63, 88200, 0.5)});

    // With Loop Start at 0 no fade fits, so choose returns the dry result after one trial.
    const auto atZero = CrossfadeAnalysis::choose(cut, 0, 30000, nullptr);
    EXPECT_EQ(atZero.fade, 0);
    EXPECT_EQ(atZero.method, 1);
    EXPECT_EQ(atZero.trials, 1);
    EXPECT_GT(atZero.score, 0.0);

    std::atomic<bool> cancel{true};
    // The cancel flag is set beforehand, so only the dry trial runs and its score equals the dry
    // assess.
    const auto cancelled = CrossfadeAnalysis::choose(cut, 30000, 60000, &cancel);
    EXPECT_EQ(cancelled.fade, 0);
    EXPECT_EQ(cancelled.trials, 1);
    EXPECT_DOUBLE_EQ(cancelled.score, CrossfadeAnalysis::assess(cut, 30000, 60000, {0, linear, 1}).score);
}

TEST(CrossfadeAnalysisTest, ChooseRefusesInvalidInputWithAllZeros)
{
    const auto tone = sine(44100, 441, 44100);
    struct Case
    {
        const char* what;
        harrowgleam::AudioAsset asset;
        int64_t start, end;
    };
    auto noRate = makeAsset(44100, {tone});
    noRate.sampleRate = 0.0;
    // Refused inputs include more than two channels, no channels, a range outside the audio or
    // reversed, a negative start and a zero sample rate. Each yields the all-zero suggestion with
    // method 0 and a linear curve.
    const Case cases[] = {
        {"three channels", makeAsset(44100, {tone, tone, tone}), 10000, 20000},
        {"no channels", makeAsset(44100, {}), 0, 1},
        {"end beyond the audio", makeAsset(44100, {tone}), 10000, 44101},
        {"start after end", makeAsset(44100, {tone}), 20000, 10000},
        {"negative start", makeAsset(44100, {tone}), -1, 10000},
        {"no sample rate", noRate, 10000, 20000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto s = CrossfadeAnalysis::choose(c.asset, c.start, c.end, nullptr);
        EXPECT_TRUE(unmeasured(s));
        EXPECT_EQ(s.fade, 0);
        EXPECT_EQ(s.method, 0);
        EXPECT_EQ(s.curve, linear);
    }
}
