#include "editor/WaveGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmere::wave
{
namespace
{
constexpr int64_t bigFile = int64_t{1} << 26;

TEST(WaveGeometryTest, ViewRangeShowsThePartThatZoomAndPositionSelect)
{
    struct Case
    {
        int64_t lo, hi;
        double zoom, position;
        double start, span;
    };
    const Case cases[] = {
        {0, 0, 1.0, 0.0, 0.0, 1.0},                              // no audio: one sample wide, never 0
        {0, 1, 1.0, 1.0, 0.0, 1.0},                              // one frame
        {0, bigFile, 1.0, 0.7, 0.0, 67108864.0},                 // the whole range ignores the position
        {0, bigFile, 65536.0, 1.0, 67108864.0 - 1024.0, 1024.0}, // 2^26 / 65536 at the far end
        {100, 1100, 4.0, 0.5, 475.0, 250.0},                     // trimmed: 100 + 0.5 x (1000 - 250)
        {0, 10, 65536.0, 1.0, 9.0, 1.0},                         // deeper than one sample: span stays 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " zoom " << c.zoom << " position " << c.position);
        const auto view = viewRange({c.lo, c.hi}, {c.zoom, c.position});
        EXPECT_DOUBLE_EQ(view.start, c.start);
        EXPECT_DOUBLE_EQ(view.span, c.span);
    }
}

TEST(WaveGeometryTest, SampleAtInvertsXAtAndHoldsThePointerInsideThePlot)
{
    for (const auto frames : {int64_t{1}, int64_t{1000}, bigFile})
    {
        for (const auto zoom : {1.0, 8.0, 65536.0})
        {
            SCOPED_TRACE(testing::Message() << frames << " frames, zoom " << zoom);
            const Plot plot{viewRange({0, frames}, {zoom, 0.5}), 1306.0f};
            const auto& view = plot.view;
            EXPECT_EQ(plot.sampleAt(0.0f), std::llround(view.start)); // left of the plot
            EXPECT_EQ(plot.sampleAt(plot.width), std::llround(view.start + view.span));
            if (view.span <= plotWidth(plot.width)) // every sample has its own x
            {
                for (auto s = static_cast<int64_t>(std::ceil(view.start));
                     s <= static_cast<int64_t>(view.start + view.span); ++s)
                    ASSERT_EQ(plot.sampleAt(plot.xAt(static_cast<double>(s))), s);
            }
        }
    }
    // Exactly half way between two samples rounds away from zero: plot 4 wide, 2 samples across.
    EXPECT_EQ((Plot{{0.0, 2.0}, 56.0f}.sampleAt(33.0f)), 1);
    // A view no wider than its margins has no plot: every x maps to the first sample.
    EXPECT_EQ((Plot{{10.0, 5.0}, 52.0f}.sampleAt(40.0f)), 10);
}

TEST(WaveGeometryTest, RulerTicksUseOneTwoFiveStepsAndMinuteLabelsFromOneSecond)
{
    struct Case
    {
        double start, span, rate;
        std::vector<const char*> labels;
    };
    const Case cases[] = {
        // 3 s visible: steps of 0.1 and 0.2 give more than 10, 0.5 gives 6.
        {0, 144000, 48000, {"0.000s", "0.500s", "1.000s", "1.500s", "2.000s", "2.500s", "3.000s"}},
        // 10 minutes: 50 s gives 12 steps, so the next decade's 100 s.
        {0, 28800000, 48000, {"0:00", "1:40", "3:20", "5:00", "6:40", "8:20", "10:00"}},
        // From 59.5 s over 8 s: whole seconds, minutes carried, seconds padded.
        {59.5 * 44100, 8 * 44100, 44100, {"1:00", "1:01", "1:02", "1:03", "1:04", "1:05", "1:06", "1:07"}},
        // Not at a multiple of the step: the first tick is the next multiple.
        {70000,
         48000,
         48000,
         {"1.500s", "1.600s", "1.700s", "1.800s", "1.900s", "2.000s", "2.100s", "2.200s", "2.300s", "2.400s"}},
        {0, 1000, 0.0, {}}, // no rate, no ruler
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " span " << c.span << " rate " << c.rate);
        const auto ticks = rulerTicks({c.start, c.span}, c.rate);
        ASSERT_EQ(ticks.size(), c.labels.size());
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_EQ(ticks[i].label, juce::String(c.labels[i]));
    }
    // A view of one sample still gets a handful of ticks, not thousands.
    EXPECT_LE(rulerTicks({0, 1}, 48000).size(), 11u);
}

TEST(WaveGeometryTest, PeakColumnsCoverTheViewWithoutGapsAndNeverEmpty)
{
    struct Case
    {
        int64_t lo, hi;
        double zoom, position;
        int columns;
    };
    const Case cases[] = {
        {0, 1, 1.0, 0.0, 2456},                                   // one frame under every column
        {0, 2, 1.0, 0.0, 2456},        {0, 1000, 1.0, 0.0, 2456}, // fewer frames than columns
        {0, 1000, 3.0, 0.4, 2456},     {0, bigFile, 1.0, 0.0, 2456}, {0, bigFile, 65536.0, 0.999, 2456},
        {5000, 90000, 7.5, 1.0, 1000}, // a trimmed range at its far end
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " zoom " << c.zoom << " position " << c.position);
        const auto view = viewRange({c.lo, c.hi}, {c.zoom, c.position});
        const ColumnGrid grid{view, {c.lo, c.hi}, c.columns};
        FrameRange previous{};
        for (int j = 0; j < c.columns; ++j)
        {
            const auto frames = grid.frames(j);
            ASSERT_LT(frames.first, frames.end) << "column " << j;
            ASSERT_GE(frames.first, c.lo) << "column " << j;
            ASSERT_LE(frames.end, c.hi) << "column " << j;
            if (j == 0)
                EXPECT_EQ(frames.first, std::clamp(static_cast<int64_t>(view.start), c.lo, c.hi - 1));
            else
                ASSERT_LE(frames.first, previous.end) << "gap before column " << j;
            previous = frames;
        }
        EXPECT_EQ(previous.end, std::min(c.hi, static_cast<int64_t>(view.start + view.span) + 1));
    }
    EXPECT_EQ((ColumnGrid{{0.0, 1.0}, {0, 0}, 100}.frames(0).end), 0); // no audio: nothing to read
}

TEST(WaveGeometryTest, MarkerLabelsTakeTheSecondRowOnlyWhenTheyWouldOverlap)
{
    const auto width = 1306.0f;
    struct Case
    {
        const char* what;
        MarkerXs xs;
        std::array<float, 4> lefts; // -1: no box
        std::array<float, 4> tops;
    };
    const Case cases[] = {
        {"apart", {100.0f, 400.0f, 700.0f, 1200.0f}, {55, 355, 655, 1155}, {5, 5, 5, 5}},
        {"Start and Loop Start close", {100.0f, 150.0f, 700.0f, 1200.0f}, {55, 105, 655, 1155}, {5, 24, 5, 5}},
        // Three close together: the third overlaps the first, and there is no third row.
        {"three close", {100.0f, 150.0f, 180.0f, 1200.0f}, {55, 105, 135, 1155}, {5, 24, 24, 5}},
        // Held inside the view at both edges; a marker that is not drawn gets no box.
        {"edges", {31.0f, std::nullopt, std::nullopt, 1287.0f}, {2, -1, -1, 1214}, {5, 0, 0, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto boxes = markerLabelBoxes(c.xs, width);
        for (size_t m = 0; m < 4; ++m)
        {
            if (c.lefts[m] < 0)
            {
                EXPECT_TRUE(boxes[m].isEmpty()) << "marker " << m;
                continue;
            }
            EXPECT_EQ(boxes[m], juce::Rectangle<float>(c.lefts[m], c.tops[m], 90, 20)) << "marker " << m;
        }
    }
}

TEST(WaveGeometryTest, MarkersOutsideThePlotAreNotDrawn)
{
    const auto xs = markerXs({{1000.0, 1000.0}, 1306.0f}, {900, 1000, 2000, 2100});
    EXPECT_FALSE(xs[0].has_value());
    EXPECT_FLOAT_EQ(*xs[1], 32.0f);
    EXPECT_FLOAT_EQ(*xs[2], 1286.0f);
    EXPECT_FALSE(xs[3].has_value());
}

TEST(WaveGeometryTest, APressTakesHoldOfWhatLiesUnderIt)
{
    // Markers at 100, 400, 420 and 1200 of a 1306 x 306 view; the crossfade handle at Loop End.
    GrabTargets targets;
    targets.width = 1306.0f;
    targets.height = 306.0f;
    targets.markers = {100.0f, 400.0f, 420.0f, 1200.0f};
    targets.labels = markerLabelBoxes(targets.markers, targets.width);
    targets.fadeHandle = {413.0f, 260.0f, 14.0f, 14.0f};
    targets.fadeBox = {281.0f, 223.0f, 130.0f, 35.0f};

    struct Case
    {
        const char* what;
        float px, py;
        bool selectionMode;
        Grab expected;
    };
    const Case cases[] = {
        {"handle dot, grown by 3", 429.0f, 262.0f, false, Grab::fadeHandle},
        {"callout", 300.0f, 240.0f, true, Grab::fadeHandle},
        {"Start label", 60.0f, 10.0f, false, Grab::start},
        {"Loop End label in the second row", 460.0f, 40.0f, false, Grab::loopEnd},
        {"label wins in selection mode", 1160.0f, 10.0f, true, Grab::end},
        {"handle band: first marker within 8", 407.0f, 54.0f, false, Grab::loopStart},
        {"handle band: Loop End", 425.0f, 45.0f, false, Grab::loopEnd},
        {"plot: a tie goes to Loop Start", 410.0f, 150.0f, false, Grab::loopStart},
        {"plot: nearer loop marker", 412.0f, 150.0f, false, Grab::loopEnd},
        {"plot: Start is no candidate above the feet", 114.0f, 150.0f, false, Grab::region},
        {"plot: far from markers starts a region", 800.0f, 150.0f, false, Grab::region},
        {"selection mode on a marker", 400.0f, 150.0f, true, Grab::region},
        {"feet: only Start and End", 405.0f, 268.0f, false, Grab::region},
        {"feet: Start within 14", 114.0f, 268.0f, false, Grab::start},
        {"feet: Start 15 away", 115.0f, 268.0f, false, Grab::region},
        {"below the plot", 800.0f, 290.0f, false, Grab::none},
        {"above the plot", 800.0f, 30.0f, false, Grab::none},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        targets.selectionMode = c.selectionMode;
        EXPECT_EQ(grabAt(targets, {c.px, c.py}), c.expected);
    }

    // A marker that is not drawn cannot be grabbed, and an undrawn handle has no hit area at all.
    GrabTargets bare;
    bare.width = 1306.0f;
    bare.height = 306.0f;
    bare.markers = {std::nullopt, 400.0f, 420.0f, std::nullopt};
    EXPECT_EQ(grabAt(bare, {32.0f, 45.0f}), Grab::none);
    EXPECT_EQ(grabAt(bare, {1.0f, 1.0f}), Grab::none);
}

TEST(WaveGeometryTest, ZoomLimitIsASixteenthOfTheFramesWithinOneTo65536)
{
    const std::pair<int64_t, double> cases[] = {{0, 1.0}, {1, 1.0}, {15, 1.0}, {32, 2.0}, {bigFile, 65536.0}};
    for (const auto& [frames, limit] : cases)
        EXPECT_DOUBLE_EQ(zoomLimit(frames), limit) << frames << " frames";
}

TEST(WaveGeometryTest, ZoomAboutThePointerKeepsTheSampleUnderItInPlace)
{
    struct Case
    {
        int64_t lo, hi;
        Viewport current;
        double wanted;
        float px;
    };
    const Case cases[] = {
        {0, 48000, {1.0, 0.0}, 4.0, 400.0f},          {0, 48000, {4.0, 0.3}, 16.0, 1000.0f},
        {0, 48000, {16.0, 0.5}, 4.0, 100.0f},         {2000, 30000, {2.0, 0.5}, 3.0, 700.0f},
        {0, bigFile, {100.0, 0.25}, 50000.0, 600.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " zoom " << c.current.zoom << " -> " << c.wanted);
        const Plot before{viewRange({c.lo, c.hi}, c.current), 1306.0f};
        const auto next = zoomAbout({c.lo, c.hi}, c.current, {c.wanted, before.fraction(c.px)});
        const Plot after{viewRange({c.lo, c.hi}, next), 1306.0f};
        EXPECT_DOUBLE_EQ(next.zoom, c.wanted);
        const auto sampleUnder = [&](const Plot& plot)
        { return plot.view.start + plot.fraction(c.px) * plot.view.span; };
        EXPECT_NEAR(sampleUnder(before), sampleUnder(after), 1e-6 * before.view.span);
    }

    // Held to the limits: no zoom for a file under 16 frames, never past 65536, position 0 at the full range.
    EXPECT_DOUBLE_EQ(zoomAbout({0, 10}, {1.0, 0.0}, {8.0, 0.5}).zoom, 1.0);
    EXPECT_DOUBLE_EQ(zoomAbout({0, 0}, {1.0, 0.0}, {8.0, 0.5}).zoom, 1.0);
    EXPECT_DOUBLE_EQ(zoomAbout({0, bigFile}, {60000.0, 0.5}, {1e9, 0.5}).zoom, 65536.0);
    const auto out = zoomAbout({0, 48000}, {4.0, 0.7}, {0.5, 0.5});
    EXPECT_DOUBLE_EQ(out.zoom, 1.0);
    EXPECT_DOUBLE_EQ(out.position, 0.0);
    // Zooming in at the very left keeps the position at 0 rather than running past the start.
    EXPECT_DOUBLE_EQ(zoomAbout({0, 48000}, {1.0, 0.0}, {4.0, 0.0}).position, 0.0);
}

TEST(WaveGeometryTest, TheOverviewWindowFollowsTheViewAndAPressCentresItOnThePointer)
{
    const juce::Rectangle<float> strip(600.0f, 30.0f);
    EXPECT_EQ(overviewWindow(strip, {4.0, 0.5}), juce::Rectangle<float>(225.0f, 1.0f, 150.0f, 28.0f));
    EXPECT_EQ(overviewWindow(strip, {1.0, 0.0}), juce::Rectangle<float>(0.0f, 1.0f, 600.0f, 28.0f));

    const std::tuple<float, double, double> presses[] = {
        {300.0f, 4.0, 0.5}, // centre
        {75.0f, 4.0, 0.0},  // the window's half width from the left edge
        {10.0f, 4.0, 0.0},  // held at 0
        {590.0f, 4.0, 1.0}, // held at 1
        {300.0f, 1.0, 0.0}, // at zoom 1 there is no room to move
    };
    for (const auto& [px, zoom, position] : presses)
        EXPECT_DOUBLE_EQ(overviewPosition(strip, {px, 15.0f}, zoom), position)
            << "press at " << px << ", zoom " << zoom;
}
} // namespace
} // namespace quillmere::wave
