/*
 * Tests TempoDetector on synthetic stereo drum patterns, on inputs it must refuse, and on the
 * bpmFromLength arithmetic. Each test builds an asset with drums, runs detect over a frame range
 * with a cancellation flag, and checks the message, the cancelled bit and the candidate list. The
 * checks cover candidate bounds, rounding, spacing and ranking, exact values for fixed inputs, the
 * refusal messages, cancellation, and the limit on long ranges. offGrid checks that a reported
 * beat time sits on the pattern's grid.
 */
#include "engine/analysis/TempoDetector.h"

#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmere
{
namespace
{
using harrowgleam::AudioAsset;

// Passed as the cancellation flag to every run; it stays false, so no run is stopped, unlike the
// flag set to true near the end of the refusal test.
const std::atomic<bool> running{false};

// Builds a stereo asset whose two channels hold the same drum pattern, so any difference between
// channels cannot sway the detector.
AudioAsset drums(double bpm, double seconds, double rate = 44100.0, double firstBeat = 0.0, uint32_t seed = 7)
{
    auto pattern = synth::drumPattern(rate, bpm, seconds, seed, firstBeat);
    // The copy has to be taken before pattern is moved into the list, or the right channel would
    // be built from a moved-from vector.
    auto right = pattern;
    return synth::makeAsset(rate, {std::move(pattern), std::move(right)});
}

TempoDetectionResult detectAll(const AudioAsset& asset)
{
    return TempoDetector::detect(asset, 0, asset.frameCount(), running);
}

/** Distance in seconds from t to the nearest beat of a grid. */
double offGrid(double t, double firstBeat, double bpm)
{
    // std::remainder returns a value within half a beat period of zero, so its absolute value is
    // the distance to the nearest beat; at 120 BPM (period 0.5 s) with firstBeat 0.25, t = 1.3
    // gives remainder(1.05, 0.5) = 0.05.
    return std::abs(std::remainder(t - firstBeat, 60.0 / bpm));
}

// For each tempo the true value must appear within 0.5 BPM, but it only has to rank first for
// three of the four tempi.
TEST(TempoDetectorTest, DrumPatternsAreFoundAmongTheSuggestionsAndMostlyFirst)
{
    int bestRight = 0;
    const double tempi[] = {90.0, 100.0, 128.0, 140.0};
    for (const auto bpm : tempi)
    {
        SCOPED_TRACE(bpm);
        const double firstBeat = 0.25;
        const auto result = detectAll(drums(bpm, 20.0, 44100.0, firstBeat));
        ASSERT_FALSE(result.candidates.empty()) << result.message;
        EXPECT_EQ(result.message, "Tempo suggestions \xE2\x80\x94 audition before using");
        EXPECT_FALSE(result.cancelled);
        EXPECT_LE(result.candidates.size(), 4u);

        bool listed = false;
        for (size_t i = 0; i < result.candidates.size(); ++i)
        {
            const auto& candidate = result.candidates[i];
            EXPECT_GE(candidate.bpm, 45.0);
            EXPECT_LE(candidate.bpm, 210.0);
            // The reported BPM must equal itself rounded to thousandths, so the detector gives at
            // most three decimals.
            EXPECT_EQ(candidate.bpm, std::round(candidate.bpm * 1000.0) / 1000.0);
            for (size_t j = 0; j < i; ++j)
                EXPECT_GE(std::abs(result.candidates[j].bpm / candidate.bpm - 1.0), 0.035);
            if (std::abs(candidate.bpm - bpm) <= 0.5)
            {
                listed = true;
                // The beat time lands on an attack of the pattern (every eighth note holds one).
                EXPECT_LT(offGrid(candidate.offsetSeconds, firstBeat, bpm * 2.0), 0.02);
            }
        }
        EXPECT_TRUE(listed);
        // Counts a tempo as ranked right only when the first candidate is within 0.5 BPM of it.
        bestRight += std::abs(result.candidates.front().bpm - bpm) <= 0.5 ? 1 : 0;
    }
    EXPECT_GE(bestRight, 3);
}

TEST(TempoDetectorTest, SuggestionsForDrumPatternsStayAsFirstMeasured)
{
    // Frames are transformed two at a time; the suggestions must stay exactly what one frame at a time
    // gave, also when the last frame is left alone (the first case has an odd number of frames).
    struct Case
    {
        double bpm, seconds, rate, firstBeat;
        std::vector<TempoCandidate> expected;
    };
    // Exact values recorded from one known run; the second case pairs 48 kHz audio with three
    // candidates, including two slower ones that share or shift the beat time.
    const Case cases[] = {
        {100.0, 19.996, 44100.0, 0.25, {{100.012, 0.25015873015873014}, {50.005000000000003, 0.84997732426303851}}},
        {140.0,
         12.0,
         48000.0,
         0.1,
         {{139.97300000000001, 0.10022675736961452},
          {69.992000000000004, 0.52870748299319725},
          {46.661999999999999, 0.10022675736961452}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        const auto result = detectAll(drums(c.bpm, c.seconds, c.rate, c.firstBeat));
        ASSERT_EQ(result.candidates.size(), c.expected.size()) << result.message;
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the values must come
            // out practically unchanged.
            EXPECT_DOUBLE_EQ(result.candidates[i].bpm, c.expected[i].bpm);
            EXPECT_DOUBLE_EQ(result.candidates[i].offsetSeconds, c.expected[i].offsetSeconds);
        }
    }
}

TEST(TempoDetectorTest, RefusesWhatCannotBeAnalysed)
{
    const auto good = drums(120.0, 3.0);
    auto mono = synth::makeAsset(44100.0, {good.channels[0]});
    auto uneven = good;
    // Cutting the second channel to 1,000 frames makes the channels unequal in length, which
    // detect must reject.
    uneven.channels[1].resize(1000);
    auto slow = good;
    // Rates of 800 Hz and 800 kHz sit outside what detect accepts, so both get the invalid-range
    // message.
    slow.sampleRate = 800.0;
    auto fast = good;
    fast.sampleRate = 800000.0;
    AudioAsset empty;
    const auto silence = synth::makeAsset(44100.0, {std::vector<float>(88200, 0.0f)});
    const auto tone = synth::makeAsset(44100.0, {synth::sine(44100.0, 440.0, 88200)});

    const auto invalid = "No valid audio range to analyze";
    const auto n = good.frameCount();
    struct Case
    {
        const char* name;
        // A reference is enough because every asset named in the cases is a local that outlives
        // the array.
        const AudioAsset& asset;
        int64_t start;
        int64_t end;
        const char* message;
    };
    // 52,479 frames at 44.1 kHz is just under 1.19 s and fails the length check. Silence and a
    // steady sine each pass it but are refused for different reasons.
    const Case cases[] = {
        {"800 Hz", slow, 0, n, invalid},
        {"800 kHz", fast, 0, n, invalid},
        {"negative start", good, -1, n, invalid},
        {"end beyond the audio", good, 0, n + 1, invalid},
        {"empty range", good, 100, 100, invalid},
        {"no channels", empty, 0, 10, invalid},
        {"second channel shorter", uneven, 0, n, invalid},
        {"1.19 s", good, 0, 52479, "Range too short: use at least a few beats"},
        {"silence", silence, 0, 88200, "No reliable tempo found: silence or very quiet audio"},
        {"a steady tone", tone, 0, 88200, "No reliable tempo found: too few rhythmic attacks"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = TempoDetector::detect(c.asset, c.start, c.end, running);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(result.candidates.empty());
        EXPECT_FALSE(result.cancelled);
    }

    // 1.2 seconds is long enough to be analysed, whatever it then finds.
    const auto edge = TempoDetector::detect(mono, 0, 52920, running);
    // 52,920 frames at 44.1 kHz is exactly 1.2 s, which passes both the range and length checks.
    EXPECT_NE(edge.message, "Range too short: use at least a few beats");
    EXPECT_NE(edge.message, invalid);

    // A flag that is already set makes detect stop at once, report cancelled and return no
    // candidates.
    const std::atomic<bool> cancelled{true};
    const auto stopped = TempoDetector::detect(good, 0, n, cancelled);
    EXPECT_EQ(stopped.message, "Tempo detection cancelled");
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.candidates.empty());
}

// A 125 s asset analysed from one second in checks that only 60 s are used, and that beat times
// are given from the start of the asset.
TEST(TempoDetectorTest, ALongRangeIsAnalysedOverItsFirstMinuteOnly)
{
    const double rate = 22050.0;
    const auto asset = drums(110.0, 125.0, rate, 0.1);
    // 22,050 frames at this 22,050 Hz rate is one second, which is why every offset must be at
    // least 1.0.
    const int64_t start = 22050; // one second in
    const auto result = TempoDetector::detect(asset, start, asset.frameCount(), running);
    ASSERT_FALSE(result.candidates.empty()) << result.message;
    EXPECT_EQ(result.message, "Tempo suggestions from the first 60 seconds \xE2\x80\x94 audition before using");
    for (const auto& candidate : result.candidates)
    {
        EXPECT_GE(candidate.offsetSeconds, 1.0);
        EXPECT_LE(candidate.offsetSeconds, 61.0);
    }
}

// The BPM is beats times 60 times rate over length. For example, 88,200 frames at 44.1 kHz is 2 s,
// and 4 beats in 2 s gives 120 BPM.
TEST(TempoDetectorTest, BpmFromLength)
{
    struct Case
    {
        int64_t length;
        double beats;
        double rate;
        std::optional<double> bpm;
    };
    // Zero or negative lengths and beats, NaN beats, and infinite or zero rates yield no value.
    // 100 frames for 4 beats would be 105,840 BPM, and 120 s per beat would be 0.5 BPM; both fall
    // outside the range, while 60 s per beat (1 BPM) is kept.
    const Case cases[] = {
        {88200, 4.0, 44100.0, 120.0},
        {44100, 1.5, 44100.0, 90.0},
        {0, 4.0, 44100.0, std::nullopt},
        {-5, 4.0, 44100.0, std::nullopt},
        {88200, -4.0, 44100.0, std::nullopt},
        {88200, 0.0, 44100.0, std::nullopt},
        {88200, std::nan(""), 44100.0, std::nullopt},
        {88200, 4.0, INFINITY, std::nullopt},
        {88200, 4.0, 0.0, std::nullopt},
        {100, 4.0, 44100.0, std::nullopt},         // far above 999
        {44100 * 120, 1.0, 44100.0, std::nullopt}, // 0.5 BPM
        {44100 * 60, 1.0, 44100.0, 1.0},           // the lowest tempo allowed
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " samples, " << c.beats << " beats, " << c.rate << " Hz");
        const auto bpm = TempoDetector::bpmFromLength(c.length, c.beats, c.rate);
        // Checked with ASSERT so the expected value is never dereferenced when it is empty.
        ASSERT_EQ(bpm.has_value(), c.bpm.has_value());
        if (bpm)
        {
            EXPECT_DOUBLE_EQ(*bpm, *c.bpm);
        }
    }
}
} // namespace
} // namespace quillmere
