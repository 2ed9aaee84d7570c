/*
 * Tests LoopAnalysisEngine's two searches on synthetic audio: the sustain search, under default
 * settings, finds loop points in held tones, and the rhythm search, mode 1, cuts loops of whole
 * bars from a BPM and meter. The static helpers for minimum loop length, analysis width and
 * refined score are checked with traced numbers. analyze is checked for its refusal messages,
 * cancellation, bounds, ordering and, through the optional Work counters, the amount of searching
 * it did. The last test pins exact proposals and crossfade choices for a seeded bowed tone, so any
 * change in the search arithmetic shows as a changed double.
 */
#include "engine/analysis/LoopAnalysisEngine.h"

#include "engine/analysis/CrossfadeAnalysis.h"

#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace quillmere;
using quillmere::synth::makeAsset;
using quillmere::synth::noise;
using quillmere::synth::sine;
using quillmere::synth::synthesise;

namespace
{
// The exact messages analyze returns; tests compare whole strings, so any change of wording in the
// engine must be made here too.
constexpr auto noSustain = "No reliable loop found";
constexpr auto sustainFound = "Sustain candidates found - relative scores; audition before applying.";
constexpr auto noRhythm = "No rhythmic loop found at this BPM / bar length";
constexpr auto rhythmFound =
    "Rhythm proposals at supplied BPM; check the downbeat by auditioning. Crossfade off to preserve timing.";
constexpr double twoPi = 2.0 * std::numbers::pi;

// A model from Start 0 to End frameCount, covering the whole asset, with the other two fields
// zero.
LoopModel whole(const harrowgleam::AudioAsset& asset)
{
    return {0, 0, 0, asset.frameCount()};
}

// Mode 1 selects the rhythm search; the other fields give the meter, one bar of 4/4 unless stated.
AnalysisSettings rhythmAt(double bpm, uint32_t beats = 4, uint32_t noteValue = 4, uint32_t bars = 1)
{
    AnalysisSettings settings;
    settings.mode = 1;
    settings.bpm = bpm;
    settings.beatsPerBar = beats;
    settings.noteValue = noteValue;
    settings.bars = bars;
    return settings;
}

// A tone with a few harmonics, the way an organ pipe sounds once it speaks.
double organ(double hz, double t)
{
    // Harmonic levels of 0.3, 0.12 and 0.05 keep the peak below 0.47.
    const auto phase = twoPi * hz * t;
    return 0.3 * std::sin(phase) + 0.12 * std::sin(2 * phase + 0.3) + 0.05 * std::sin(3 * phase + 1.1);
}

// A bowed tone of two seconds: eight harmonics, slow vibrato and tremolo, an attack, a slow decay and a
// faint seeded noise floor, the left and right channels a little apart.
harrowgleam::AudioAsset bowedTone()
{
    constexpr double rate = 44100.0;
    constexpr int64_t frames = 88200;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    std::mt19937 generator(1);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    for (int c = 0; c < 2; ++c)
    {
        // Phase is summed per sample from the instantaneous frequency, 220 Hz varied by ±0.3% at
        // 5.1 Hz, so the vibrato bends the pitch without a jump.
        double phase = 0.0;
        for (int64_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            phase += twoPi * 220.0 * (1.0 + 0.003 * std::sin(twoPi * 5.1 * t)) / rate;
            double v = 0.0;
            for (int k = 1; k <= 8; ++k)
                v += std::sin(k * phase + 0.7 * c * k) / k;
            // A linear rise over 50 ms, an exponential fall with a 20 s time constant, and a ±5%
            // tremolo at 4.3 Hz.
            const double envelope =
                std::min(t / 0.05, 1.0) * std::exp(-t / 20.0) * (1.0 + 0.05 * std::sin(twoPi * 4.3 * t));
            // A draw divided by 2^32 lies in [0, 1); centred and scaled, the floor stays within
            // ±0.003. The generator is seeded and shared by both channels, so the left channel
            // takes the first 88200 draws and the tone is the same on every run.
            const double floor = (static_cast<double>(generator()) / 4294967296.0 - 0.5) * 0.006;
            channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                static_cast<float>((c == 0 ? 0.3 : 0.24) * envelope * v + floor);
        }
    }
    harrowgleam::AudioAsset asset;
    asset.sampleRate = rate;
    asset.channels = std::move(channels);
    return asset;
}

// Checks the shape every proposal list must have: at most five entries, scores never rising, equal
// scores in ascending loopStart, and no pair whose starts and whose ends both lie closer than
// duplicateDistance.
void expectDistinctAndOrdered(const LoopAnalysisResult& result, int64_t duplicateDistance)
{
    ASSERT_LE(result.candidates.size(), 5u);
    for (size_t i = 0; i < result.candidates.size(); ++i)
    {
        const auto& a = result.candidates[i];
        if (i > 0)
        {
            const auto& previous = result.candidates[i - 1];
            EXPECT_TRUE(previous.score > a.score || (previous.score == a.score && previous.loopStart <= a.loopStart))
                << "order at " << i;
        }
        for (size_t j = 0; j < i; ++j)
        {
            const auto& b = result.candidates[j];
            EXPECT_FALSE(std::abs(a.loopStart - b.loopStart) < duplicateDistance &&
                         std::abs(a.loopEnd - b.loopEnd) < duplicateDistance)
                << "candidates " << j << " and " << i << " are near duplicates";
        }
    }
}

// A kick-like hit: a falling sine that has died out completely after 150 ms.
void addHit(std::vector<float>& audio, int64_t at, double sampleRate, double level, double hz)
{
    // The hit is cut off after 0.15 s or at the end of the buffer, and it is added rather than
    // written, so overlapping hits sum.
    for (int64_t k = 0; k < static_cast<int64_t>(0.15 * sampleRate) && at + k < static_cast<int64_t>(audio.size()); ++k)
    {
        const auto t = static_cast<double>(k) / sampleRate;
        audio[static_cast<size_t>(at + k)] +=
            static_cast<float>(level * std::exp(-t / 0.02) * std::sin(twoPi * hz * t + 0.5));
    }
}
} // namespace

TEST(LoopAnalysisEngineTest, MinimumSustainLengthIsAQuarterOfTheRangeHeldBetweenAQuarterSecondAndFourSeconds)
{
    struct Case
    {
        double rate;
        int64_t length;
        int64_t expected;
    };
    // Traces: 40 s at 44.1 kHz gives a quarter of 10 s, held to 4 s = 176400; 2 s gives 0.5 s =
    // 22050; 0.5 s would give 5512, raised to 0.25 s = 11025; 0.2 s, 8820 frames, cannot reach
    // 0.25 s and is held to its own length. A zero rate, a zero length or a NaN rate gives 0.
    const Case cases[] = {
        {44100, 40 * 44100, 176400},
        {44100, 2 * 44100, 22050},
        {44100, 22050, 11025},
        {44100, 8820, 8820},
        {0, 44100, 0},
        {44100, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 44100, 0},
        {48000, 10 * 48000, 120000},
        {1e300, 1000, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.length << " samples");
        EXPECT_EQ(LoopAnalysisEngine::minimumSustainLength(c.rate, c.length), c.expected);
    }
}

TEST(LoopAnalysisEngineTest, AnalysisWidthIsSixMillisecondsHeldTo32Through512)
{
    // 6 ms at 44.1 kHz is 264.6 frames, expected as 264, so the width is rounded down; 192 and 96
    // kHz reach the ceiling of 512, and 4 kHz, 24 frames, is raised to 32.
    const std::pair<double, int64_t> cases[] = {{44100, 264}, {8000, 48}, {192000, 512}, {96000, 512}, {4000, 32}};
    for (const auto& [rate, width] : cases)
    {
        SCOPED_TRACE(rate);
        EXPECT_EQ(LoopAnalysisEngine::analysisWidth(rate), width);
    }
}

TEST(LoopAnalysisEngineTest, RefinedScoreKeepsOnlyStrongLoops)
{
    struct Case
    {
        const char* what;
        double evaluation, timbre, level, stability, crossfade;
        std::optional<double> expected;
    };
    // The crossfade quality scales the evaluation by 0.7 + 0.3·quality: 72 with quality 0 gives
    // 50.4 and is kept, while 52 gives 36.4, below 50, and is dropped. A kept loop also needs an
    // evaluation of at least 52, timbre 0.45, level 0.4 and stability 0.3; the last case sits on
    // every limit.
    const Case cases[] = {
        {"evaluation below 52", 51.9, 1, 1, 1, 1, std::nullopt},
        {"52 with a failed crossfade falls below 50", 52, 1, 1, 1, 0, std::nullopt},
        {"72 with a failed crossfade passes", 72, 1, 1, 1, 0, 50.4},
        {"perfect crossfade keeps the evaluation", 80, 1, 1, 1, 1, 80.0},
        {"timbre too unlike", 90, 0.44, 1, 1, 1, std::nullopt},
        {"level too unlike", 90, 1, 0.39, 1, 1, std::nullopt},
        {"too unsteady", 90, 1, 1, 0.29, 1, std::nullopt},
        {"every limit just met", 52, 0.45, 0.4, 0.3, 1, 52.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SustainEvaluation e;
        e.score = c.evaluation;
        e.timbreSimilarity = c.timbre;
        e.levelSimilarity = c.level;
        e.stability = c.stability;
        const auto score = LoopAnalysisEngine::refinedScore(e, c.crossfade);
        ASSERT_EQ(score.has_value(), c.expected.has_value());
        if (score)
        {
            EXPECT_NEAR(*score, *c.expected, 1e-9);
        }
    }
}

TEST(LoopAnalysisEngineTest, RefusesUnusableAudioInBothModes)
{
    const auto tone = sine(44100, 440, 88200);
    auto noRate = makeAsset(44100, {tone});
    noRate.sampleRate = 0.0;
    // Three channels, no channels or a zero sample rate: both modes must return the sustain
    // search's message, not the rhythm one.
    const std::pair<const char*, harrowgleam::AudioAsset> cases[] = {
        {"three channels", makeAsset(44100, {tone, tone, tone})},
        {"no channels", makeAsset(44100, {})},
        {"no sample rate", noRate},
    };
    for (const auto& [what, asset] : cases)
    {
        for (const int mode : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << what << ", mode " << mode);
            AnalysisSettings settings;
            settings.mode = mode;
            const auto result = LoopAnalysisEngine::analyze(asset, {0, 0, 0, 88200}, nullptr, settings);
            EXPECT_TRUE(result.candidates.empty());
            EXPECT_EQ(result.message, noSustain);
            EXPECT_FALSE(result.cancelled);
            EXPECT_FALSE(result.manual);
        }
    }
}

TEST(LoopAnalysisEngineTest, SustainSearchGivesNothingForShortSilentOrCancelledRanges)
{
    const auto tone = makeAsset(44100, {synthesise(44100, 3 * 44100, [](double t) { return organ(261.63, t); })});
    const auto silence = makeAsset(44100, {std::vector<float>(3 * 44100, 0.0f)});
    std::atomic<bool> cancel{true};
    struct Case
    {
        const char* what;
        const harrowgleam::AudioAsset& asset;
        LoopModel model;
        const std::atomic<bool>* cancel;
        bool cancelled;
    };
    // A cancel flag already set shows as cancelled only when the range is long enough to search;
    // for the 14994-frame range the result does not report cancellation.
    const Case cases[] = {
        {"range of 0.34 s", tone, {10000, 0, 0, 10000 + 14994}, nullptr, false},
        {"digital silence", silence, whole(silence), nullptr, false},
        {"cancelled before the call", tone, whole(tone), &cancel, true},
        {"cancelled, but too short to search", tone, {10000, 0, 0, 10000 + 14994}, &cancel, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto result = LoopAnalysisEngine::analyze(c.asset, c.model, c.cancel, {});
        EXPECT_TRUE(result.candidates.empty());
        EXPECT_EQ(result.message, noSustain);
        EXPECT_EQ(result.cancelled, c.cancelled);
    }
}

TEST(LoopAnalysisEngineTest, SteadyToneLoopsOverAWholeNumberOfPeriods)
{
    // 261.63 Hz at 44.1 kHz has a period of 168.56 samples, so no loop length is exact by accident.
    const double hz = 261.63;
    const double period = 44100 / hz;
    const auto asset =
        makeAsset(44100, {synthesise(44100, 3 * 44100, [&](double t) { return organ(hz, t); }),
                          synthesise(44100, 3 * 44100, [&](double t) { return 0.8 * organ(hz, t + 0.0004); })});
    LoopAnalysisEngine::Work work;
    const auto result = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, {}, &work);

    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.message, sustainFound);
    EXPECT_FALSE(result.cancelled);
    const auto span = asset.frameCount();
    // The span is 132300 frames, so span/30 is 4410 and the distance used is 5292.
    expectDistinctAndOrdered(result, std::max<int64_t>(span / 30, 5292));

    // 132300/12 is 11025 frames, a quarter second that no loop point may enter at either end.
    const auto margin = std::max<int64_t>(span / 12, 266);
    for (const auto& c : result.candidates)
    {
        SCOPED_TRACE(testing::Message() << c.loopStart << ".." << c.loopEnd);
        const auto periods = static_cast<double>(c.loopEnd - c.loopStart) / period;
        // Turns the length's distance from a whole number of periods back into frames, which must
        // be within one.
        EXPECT_NEAR((periods - std::round(periods)) * period, 0.0, 1.0) << "length " << c.loopEnd - c.loopStart;
        EXPECT_GE(c.loopStart, margin);
        EXPECT_LE(c.loopEnd, span - margin);
        EXPECT_GE(c.loopEnd - c.loopStart, LoopAnalysisEngine::minimumSustainLength(44100, span));
        EXPECT_GT(c.score, 90.0);
        EXPECT_EQ(c.method, 1);
        EXPECT_LT(c.seamWave, 1e-3);
        EXPECT_GT(c.metrics.waveContinuity, 0.95);
        EXPECT_GT(c.metrics.stereoSimilarity, 0.99);
        // The score is the evaluation scaled by crossfade quality, the same rule refinedScore
        // follows.
        EXPECT_NEAR(c.score, c.metrics.score * (0.7 + 0.3 * c.metrics.crossfadeQuality), 1e-9);
    }

    // The Work counters pin the amount of searching: the anchor count exactly, the others as upper
    // bounds.
    EXPECT_EQ(work.anchors, 192);
    EXPECT_LE(work.pairsConsidered, 18336);
    EXPECT_LE(work.refined, 32);
    EXPECT_LE(work.seamMeasurements, work.refined * (2 * 529 + 1 + 68 * 8));

    // A second run without Work must give the same list, so the search is repeatable and
    // collecting counters leaves the result alone.
    const auto again = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, {});
    ASSERT_EQ(again.candidates.size(), result.candidates.size());
    for (size_t i = 0; i < again.candidates.size(); ++i)
    {
        EXPECT_EQ(again.candidates[i].loopStart, result.candidates[i].loopStart);
        EXPECT_EQ(again.candidates[i].loopEnd, result.candidates[i].loopEnd);
        EXPECT_EQ(again.candidates[i].score, result.candidates[i].score);
    }
}

TEST(LoopAnalysisEngineTest, VibratoToneLoopsOverWholeVibratoCycles)
{
    // 220 Hz with a 5 Hz vibrato: only a whole number of 0.2 s cycles brings pitch and phase back.
    const auto asset = makeAsset(
        44100,
        {synthesise(44100, 4 * 44100,
                    [](double t) { return 0.4 * std::sin(twoPi * 220.0 * t + 0.176 * std::sin(twoPi * 5.0 * t)); })});
    const auto result = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, {});
    ASSERT_FALSE(result.candidates.empty());
    const auto& best = result.candidates.front();
    // Turns the loop length into vibrato cycles: 1 s, 44100 frames, would be 5 cycles.
    const auto cycles = static_cast<double>(best.loopEnd - best.loopStart) / 44100 * 5.0;
    EXPECT_NEAR(cycles, std::round(cycles), 0.05) << best.loopEnd - best.loopStart << " samples";
    EXPECT_GT(best.score, 95.0);
}

TEST(LoopAnalysisEngineTest, DecayingToneIsProposedWithTheLevelItLosesOverTheLoop)
{
    const double tau = 1.5;
    const auto asset = makeAsset(
        44100, {synthesise(44100, 4 * 44100, [&](double t) { return std::exp(-t / tau) * organ(196.0, t); })});
    const auto result = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, {});
    ASSERT_FALSE(result.candidates.empty());
    for (const auto& c : result.candidates)
    {
        SCOPED_TRACE(testing::Message() << c.loopStart << ".." << c.loopEnd);
        const auto seconds = static_cast<double>(c.loopEnd - c.loopStart) / 44100;
        // A loop of s seconds loses the level factor exp(-s/1.5), so a 1 s loop should report
        // about 0.51.
        EXPECT_NEAR(c.metrics.levelSimilarity, std::exp(-seconds / tau), 0.03);
        // The lost level keeps every score between 50 and 80, below those of the steady tone.
        EXPECT_LT(c.score, 80.0);
        EXPECT_GE(c.score, 50.0);
    }
}

TEST(LoopAnalysisEngineTest, NoiseScoresFarBelowATone)
{
    const auto asset = makeAsset(44100, {noise(3 * 44100, 0.3, 9)});
    const auto result = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, {});
    // Noise may give no proposal at all; only the ones proposed are checked.
    for (const auto& c : result.candidates)
    {
        EXPECT_LT(c.score, 60.0);
        EXPECT_LT(c.metrics.waveContinuity, 0.3);
    }
}

TEST(LoopAnalysisEngineTest, TargetLengthKeepsEveryProposalWithinItsTolerance)
{
    const auto asset = makeAsset(44100, {synthesise(44100, 4 * 44100, [](double t) { return organ(261.63, t); })});
    for (const double target : {1.0, 1.5, 2.0})
    {
        SCOPED_TRACE(target);
        AnalysisSettings settings;
        settings.targetSeconds = target;
        const auto result = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, settings);
        ASSERT_FALSE(result.candidates.empty());
        for (const auto& c : result.candidates)
            EXPECT_LE(std::abs(static_cast<double>(c.loopEnd - c.loopStart) / 44100 - target),
                      std::max(0.15 * target, 0.15));
    }
}

namespace
{
// Two bars at 120 BPM, 48 kHz: a hit on every beat and an eighth-note hit between, each hit 1 ms
// after its grid position, as a loop cut with a little pre-roll; silence after the two bars.
harrowgleam::AudioAsset twoBars(const std::vector<int64_t>& hitsPerBar)
{
    // 216000 frames at 48 kHz is 4.5 s: two bars of 96000 frames, each four beats of 24000, and
    // then 24000 frames of silence.
    std::vector<float> audio(216000, 0.0f);
    for (int64_t bar = 0; bar < 2; ++bar)
        for (const auto at : hitsPerBar)
            addHit(audio, bar * 96000 + at + 48, 48000, at % 24000 == 0 ? 0.8 : 0.4, at == 0 ? 70.0 : 180.0);
    return makeAsset(48000, {audio, audio});
}
} // namespace

TEST(LoopAnalysisEngineTest, RhythmLoopOfOneBarStartsOnTheFirstOnset)
{
    const auto asset = twoBars({0, 12000, 24000, 36000, 48000, 60000, 72000, 84000});
    LoopAnalysisEngine::Work work;
    const auto result = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, rhythmAt(120), &work);

    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.message, rhythmFound);
    EXPECT_FALSE(result.cancelled);
    EXPECT_LE(result.candidates.size(), 5u);
    // The best loop begins at frame 0 and lasts exactly one bar.
    EXPECT_EQ(result.candidates.front().loopStart, 0);
    EXPECT_EQ(result.candidates.front().loopEnd, 96000);
    EXPECT_GT(result.candidates.front().score, 99.9);
    for (size_t i = 0; i < result.candidates.size(); ++i)
    {
        const auto& c = result.candidates[i];
        SCOPED_TRACE(testing::Message() << c.loopStart);
        // Every proposal is one bar long, and each starts on the eighth-note grid.
        EXPECT_EQ(c.loopEnd - c.loopStart, 96000);
        EXPECT_EQ(c.loopStart % 12000, 0) << "every onset sits on the eighth-note grid";
        // Rhythm proposals carry no crossfade and no seam measures: fade 0, a linear curve,
        // metrics.score 0 and crossfade quality 1.
        EXPECT_EQ(c.fade, 0);
        EXPECT_EQ(c.method, 1);
        EXPECT_EQ(c.curve, CrossfadeCurve::linear);
        EXPECT_EQ(c.seamLevel, 0.0);
        EXPECT_EQ(c.seamSlope, 0.0);
        EXPECT_EQ(c.metrics.score, 0.0);
        EXPECT_EQ(c.metrics.crossfadeQuality, 1.0);
        if (i > 0)
        {
            EXPECT_GE(result.candidates[i - 1].score, c.score);
        }
    }
    EXPECT_EQ(work.onsets, 16) << "Start, where the first hit is, and the 15 hits after it";

    // In 4/8 the loop is four eighths of 12000 frames at this BPM, 48000 in all.
    const auto eighths = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, rhythmAt(120, 4, 8));
    ASSERT_FALSE(eighths.candidates.empty());
    for (const auto& c : eighths.candidates)
        EXPECT_EQ(c.loopEnd - c.loopStart, 48000);
}

TEST(LoopAnalysisEngineTest, RhythmScoreCountsHowFarOnsetsLieFromTheSixteenthGrid)
{
    // Per bar: four beats and one hit halfway between two sixteenths (0.5 from the grid).
    const auto asset = twoBars({0, 24000, 33000, 48000, 72000});
    const auto result = LoopAnalysisEngine::analyze(asset, whole(asset), nullptr, rhythmAt(120));
    ASSERT_GE(result.candidates.size(), 3u);
    // Five onsets in the loop, one of them 0.5 off the grid, and the seams match exactly.
    const int64_t expectedStarts[] = {0, 24000, 48000};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.candidates[i].loopStart, expectedStarts[i]) << "equal scores keep the onset order";
        // A sixteenth is 6000 frames here, and 33000 is 5.5 sixteenths, 0.5 off the grid; with
        // five onsets the score is 100·(1 − 0.65·0.5/5) = 93.5.
        EXPECT_NEAR(result.candidates[i].score, 100.0 * (1.0 - 0.65 * 0.5 / 5.0), 1e-9);
        EXPECT_EQ(result.candidates[i].seamWave, 0.0);
    }
}

TEST(LoopAnalysisEngineTest, RhythmSearchRefusesSettingsOutOfRangeAndRangesTooShort)
{
    const auto asset = twoBars({0, 24000, 48000, 72000});
    const auto silence = makeAsset(48000, {std::vector<float>(216000, 0.0f)});
    struct Case
    {
        const char* what;
        AnalysisSettings settings;
        LoopModel model;
        const harrowgleam::AudioAsset* audio = nullptr;
    };
    // Each case sits just outside a limit or is zero or NaN: BPM 19.9 and 400.1, 13 beats, 17
    // bars, note values 2 and 16; a range of 95999 frames is one frame short of a bar.
    const Case cases[] = {
        {"BPM 19.9", rhythmAt(19.9), whole(asset)},
        {"BPM 400.1", rhythmAt(400.1), whole(asset)},
        {"BPM not a number", rhythmAt(std::numeric_limits<double>::quiet_NaN()), whole(asset)},
        {"13 beats per bar", rhythmAt(120, 13), whole(asset)},
        {"no beats", rhythmAt(120, 0), whole(asset)},
        {"17 bars", rhythmAt(120, 4, 4, 17), whole(asset)},
        {"no bars", rhythmAt(120, 4, 4, 0), whole(asset)},
        {"note value 2", rhythmAt(120, 4, 2), whole(asset)},
        {"note value 16", rhythmAt(120, 4, 16), whole(asset)},
        {"range shorter than the loop", rhythmAt(120), {0, 0, 0, 95999}},
        {"silent range", rhythmAt(120), whole(silence), &silence},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto result =
            LoopAnalysisEngine::analyze(c.audio != nullptr ? *c.audio : asset, c.model, nullptr, c.settings);
        EXPECT_TRUE(result.candidates.empty());
        EXPECT_EQ(result.message, noRhythm);
        EXPECT_FALSE(result.cancelled);
    }

    std::atomic<bool> cancel{true};
    // With the flag already set, the rhythm search reports cancellation together with its own
    // message.
    const auto cancelled = LoopAnalysisEngine::analyze(asset, whole(asset), &cancel, rhythmAt(120));
    EXPECT_TRUE(cancelled.candidates.empty());
    EXPECT_EQ(cancelled.message, noRhythm);
    EXPECT_TRUE(cancelled.cancelled);
}

TEST(LoopAnalysisEngineTest, BrokenSamplesAndOddRatesGiveAnOrdinaryResult)
{
    auto withNaN = twoBars({0, 24000, 48000, 72000});
    // A hundred NaN frames in both channels here, and one infinite sample in the left channel of
    // the next asset.
    for (auto& channel : withNaN.channels)
        for (size_t i = 50000; i < 50100; ++i)
            channel[i] = std::numeric_limits<float>::quiet_NaN();
    auto withInfinity = twoBars({0, 24000, 48000, 72000});
    withInfinity.channels[0][30000] = std::numeric_limits<float>::infinity();
    auto slow = makeAsset(100, {sine(100, 3, 20000, 0.5)});
    // A rate of 1e12 on audio made at 44.1 kHz; both extreme rates must still give bounded
    // results.
    auto fast = makeAsset(1e12, {sine(44100, 441, 44100, 0.5)});
    struct Case
    {
        const char* what;
        const harrowgleam::AudioAsset& asset;
    };
    const Case cases[] = {
        {"NaN samples", withNaN}, {"an infinite sample", withInfinity}, {"100 Hz", slow}, {"1 THz", fast}};
    for (const auto& c : cases)
    {
        for (const int mode : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            AnalysisSettings settings = mode == 1 ? rhythmAt(120) : AnalysisSettings{};
            const auto result = LoopAnalysisEngine::analyze(c.asset, whole(c.asset), nullptr, settings);
            EXPECT_FALSE(result.cancelled);
            EXPECT_LE(result.candidates.size(), 5u);
            // Only sanity is checked here: each score is a number from 0 to 100, and each loop is
            // non-empty and inside the file.
            for (const auto& candidate : result.candidates)
            {
                EXPECT_FALSE(std::isnan(candidate.score));
                EXPECT_GE(candidate.score, 0.0);
                EXPECT_LE(candidate.score, 100.0);
                EXPECT_LT(candidate.loopStart, candidate.loopEnd);
                EXPECT_LE(candidate.loopEnd, c.asset.frameCount());
            }
        }
    }
}

TEST(LoopAnalysisEngineTest, ProposalsForABowedToneStayAsFirstMeasured)
{
    // The search's arithmetic is laid out for speed (frames and channels side by side, trials judged
    // in pairs); every proposal, score and crossfade must stay what it was before any of that.
    struct Expected
    {
        int64_t loopStart, loopEnd, fade;
        CrossfadeCurve curve;
        double score;
    };
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so these scores pin the
    // arithmetic and not just the ranking.
    const auto expect = [](const LoopAnalysisResult& result, const std::vector<Expected>& proposals)
    {
        ASSERT_EQ(result.candidates.size(), proposals.size());
        for (size_t i = 0; i < proposals.size(); ++i)
        {
            SCOPED_TRACE(i);
            const auto& candidate = result.candidates[i];
            EXPECT_EQ(candidate.loopStart, proposals[i].loopStart);
            EXPECT_EQ(candidate.loopEnd, proposals[i].loopEnd);
            EXPECT_EQ(candidate.fade, proposals[i].fade);
            EXPECT_EQ(candidate.curve, proposals[i].curve);
            EXPECT_DOUBLE_EQ(candidate.score, proposals[i].score);
        }
    };
    const auto stereo = bowedTone();
    LoopAnalysisEngine::Work work;
    expect(LoopAnalysisEngine::analyze(stereo, whole(stereo), nullptr, {}, &work),
           {{9274, 43151, 0, CrossfadeCurve::linear, 95.065734458655768},
            {7350, 75100, 0, CrossfadeCurve::linear, 95.023464907209174},
            {29284, 62363, 0, CrossfadeCurve::linear, 94.381139603688951},
            {18894, 52572, 0, CrossfadeCurve::linear, 94.331984998242049},
            {18894, 43151, 0, CrossfadeCurve::linear, 94.106024714763606}});
    // Only loops that could still be proposed get a crossfade search.
    EXPECT_LT(work.crossfadeChoices, work.evaluations);
    // Keeping only the left channel gives a different list and order, so the stereo result is not
    // that of one channel alone.
    auto mono = stereo;
    mono.channels.resize(1);
    expect(LoopAnalysisEngine::analyze(mono, whole(mono), nullptr, {}),
           {{18894, 52572, 0, CrossfadeCurve::linear, 96.163160366776722},
            {9274, 43151, 0, CrossfadeCurve::linear, 95.180393698542716},
            {38520, 71598, 0, CrossfadeCurve::linear, 94.767801417064661},
            {7350, 65476, 0, CrossfadeCurve::linear, 94.42828582457399},
            {18894, 43151, 0, CrossfadeCurve::linear, 94.242599034413303}});

    // Seams that need a crossfade, so that the search over fade lengths and curves is pinned too.
    const struct
    {
        int64_t loopStart, loopEnd, fade;
        double score, peak;
        int32_t trials;
    } seams[] = {{20000, 53017, 121, 0.96126811362959097, 0.49481743574142456, 105},
                 {30011, 80000, 1490, 0.83457434238801109, 0.47979450225830078, 113}};
    for (const auto& seam : seams)
    {
        SCOPED_TRACE(seam.loopStart);
        // Each seam is judged on its own; both must choose the equal-power curve, with fade,
        // score, peak and trial count exactly as listed.
        const auto chosen = CrossfadeAnalysis::choose(stereo, seam.loopStart, seam.loopEnd, nullptr);
        EXPECT_EQ(chosen.fade, seam.fade);
        EXPECT_EQ(chosen.curve, CrossfadeCurve::equalPower);
        EXPECT_DOUBLE_EQ(chosen.score, seam.score);
        EXPECT_DOUBLE_EQ(chosen.peak, seam.peak);
        EXPECT_EQ(chosen.trials, seam.trials);
    }
}
