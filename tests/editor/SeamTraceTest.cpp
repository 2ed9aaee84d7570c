#include "editor/SeamTrace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere
{
namespace
{
constexpr int columns = seamColumns;
constexpr int seam = 366;
// At 1000 Hz a span of 366 ms puts one sample on each column.
constexpr double rate = 1000.0;
constexpr double oneSamplePerColumn = 366.0;

/** Sample k holds k / 10000, so a value names the index it came from. */
std::vector<float> ramp(int64_t frames)
{
    std::vector<float> values(static_cast<size_t>(frames));
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = static_cast<float>(static_cast<double>(k) / 10000.0);
    return values;
}

float at(int64_t k)
{
    return static_cast<float>(static_cast<double>(k) / 10000.0);
}

SeamScene scene(int64_t ls, int64_t le, int32_t method, int64_t fade = 0, CrossfadeCurve curve = CrossfadeCurve::linear,
                double gain = 1.0)
{
    SeamScene s;
    s.loop = {ls, le};
    s.fade = fade;
    s.method = method;
    s.curve = curve;
    s.gain = gain;
    s.sampleRate = rate;
    return s;
}

TEST(SeamTraceTest, TheJumpSitsInTheMiddleColumn)
{
    const auto channel = ramp(6000);
    const auto dry = seamTrace(channel, scene(1000, 5000, 1), oneSamplePerColumn);
    ASSERT_EQ(dry.size(), static_cast<size_t>(columns));
    EXPECT_FLOAT_EQ(dry[seam], at(1000)); // Loop Start plays right after the jump
    EXPECT_FLOAT_EQ(dry[seam + 1], at(1001));
    EXPECT_FLOAT_EQ(dry[seam - 1], at(4999)); // the last sample before Loop End
    EXPECT_FLOAT_EQ(dry[0], at(5000 - 366));
    EXPECT_FLOAT_EQ(dry[columns - 1], at(1366));

    // Half a sample per column interpolates between neighbours, wrapping at Loop End.
    const auto fine = seamTrace(channel, scene(1000, 5000, 1), oneSamplePerColumn / 2);
    EXPECT_FLOAT_EQ(fine[seam - 1], (at(4999) + at(1000)) / 2);
    EXPECT_FLOAT_EQ(fine[seam + 1], (at(1000) + at(1001)) / 2);
}

TEST(SeamTraceTest, SustainCrossfadeMixesTheAudioBeforeLoopStartIntoTheTail)
{
    const auto channel = ramp(6000);
    struct Case
    {
        CrossfadeCurve curve;
        double dryWeight;
        double incomingWeight;
    };
    const auto quarter = std::cos(juce::MathConstants<double>::halfPi / 2);
    for (const auto& c : {Case{CrossfadeCurve::linear, 0.5, 0.5}, Case{CrossfadeCurve::equalPower, quarter, quarter}})
    {
        SCOPED_TRACE(static_cast<int>(c.curve));
        const auto mixed = seamTrace(channel, scene(1000, 5000, 1, 100, c.curve), oneSamplePerColumn);
        // Half way through the fade (Loop End - 50) the tail meets the audio 50 samples before Loop Start.
        EXPECT_NEAR(mixed[seam - 50], c.dryWeight * at(4950) + c.incomingWeight * at(950), 1e-6);
        EXPECT_FLOAT_EQ(mixed[seam - 101], at(4899)); // before the fade
        EXPECT_FLOAT_EQ(mixed[seam], at(1000));       // the loop keeps its length: the jump lands on Loop Start
    }
}

TEST(SeamTraceTest, OverlapCrossfadeShortensThePeriodFromTheFront)
{
    const auto channel = ramp(6000);
    const auto mixed = seamTrace(channel, scene(1000, 5000, 0, 100), oneSamplePerColumn);
    EXPECT_FLOAT_EQ(mixed[seam], at(1100)); // the period starts after the overlap
    // The last sample before the jump is fully the incoming audio from Loop Start on: weight 99 / 100.
    EXPECT_NEAR(mixed[seam - 1], 0.01 * at(4999) + 0.99 * at(1099), 1e-6);
}

TEST(SeamTraceTest, FadesAreHeldWithinWhatTheLoopAllows)
{
    const auto channel = ramp(6000);
    // Sustain: at most Loop Start (1000) samples, whatever was asked.
    EXPECT_EQ(seamTrace(channel, scene(1000, 5000, 1, 5000), oneSamplePerColumn),
              seamTrace(channel, scene(1000, 5000, 1, 1000), oneSamplePerColumn));
    // Overlap: at most half the loop, rounded down.
    EXPECT_EQ(seamTrace(channel, scene(1000, 1401, 0, 5000), oneSamplePerColumn),
              seamTrace(channel, scene(1000, 1401, 0, 200), oneSamplePerColumn));

    EditorState state;
    state.model = {0, 1000, 5000, 6000};
    state.crossfade = {5000, CrossfadeCurve::equalPower, 1};
    state.normalize.previewGain = 2.0;
    state.normalize.previewing = true;
    const auto chosen = seamScene(state);
    EXPECT_EQ(chosen.fade, 1000);
    EXPECT_EQ(chosen.curve, CrossfadeCurve::equalPower);
    EXPECT_EQ(chosen.gain, 2.0);

    // A selected proposal not yet applied shows its own loop and crossfade.
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(2);
    proposals->candidates[1].loopStart = 2000;
    proposals->candidates[1].loopEnd = 3000;
    state.proposals = proposals;
    state.selected = 1;
    state.candidateActive = true;
    state.candidateCrossfade = {300, CrossfadeCurve::linear, 0};
    const auto proposed = seamScene(state);
    EXPECT_EQ(proposed.loop.start, 2000);
    EXPECT_EQ(proposed.loop.end, 3000);
    EXPECT_EQ(proposed.fade, 300);
    EXPECT_EQ(proposed.method, 0);
}

TEST(SeamTraceTest, GainScalesAndShortAudioStillDraws)
{
    const auto channel = ramp(6000);
    const auto loud = seamTrace(channel, scene(1000, 5000, 1, 0, CrossfadeCurve::linear, 2.0), oneSamplePerColumn);
    EXPECT_FLOAT_EQ(loud[seam], 2 * at(1000));

    // The loop reaches past audio that became shorter: indices are held at the last sample.
    const auto shorter = ramp(3000);
    const auto clipped = seamTrace(shorter, scene(1000, 5000, 1), oneSamplePerColumn);
    ASSERT_EQ(clipped.size(), static_cast<size_t>(columns));
    EXPECT_FLOAT_EQ(clipped[seam - 300], at(2999)); // frame 4700 is past the end
    EXPECT_FLOAT_EQ(clipped[seam], at(1000));

    EXPECT_TRUE(seamTrace(channel, scene(5000, 5000, 1), 10.0).empty());
    auto noRate = scene(1000, 5000, 1);
    noRate.sampleRate = 0.0;
    EXPECT_TRUE(seamTrace(channel, noRate, 10.0).empty());
    EXPECT_TRUE(seamTrace({}, scene(1000, 5000, 1), 10.0).empty());
}

TEST(SeamTraceTest, WheelZoomsWithinItsLimitsAndTheFooterShowsTheOverlap)
{
    struct Case
    {
        double zoom;
        float deltaY;
        double expected;
    };
    const Case cases[] = {
        {10.0, 1.0f / 3.0f, 5.0}, {10.0, -1.0f / 3.0f, 20.0}, {0.3, 1.0f, 0.25},
        {90.0, -1.0f, 100.0},     {100.0, -5.0f, 100.0},      {10.0, 0.0f, 10.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.zoom << " by " << c.deltaY);
        EXPECT_NEAR(seamZoomAfterWheel(c.zoom, c.deltaY), c.expected, 1e-6);
    }
    EXPECT_EQ(seamFooter(10.0, 1000, 48000.0, 1.0),
              "Scroll to zoom  |  +/- 10.00 ms  |  20.83 ms overlap  |  Display x1.0");
}
} // namespace
} // namespace quillmere
