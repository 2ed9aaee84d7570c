/*
 * Tests the layout, hit testing and texts of a batch list line. LineGeometry::of derives the left
 * edge, right reserve and waveform width from the line width, and xAt maps a frame to an x within
 * that waveform. lineClick maps a point to its target using the same layout. sampleLineText builds
 * a row's name, detail, loop, level and status strings from the row and its pool sample.
 * sampleLineName and headerLineName give the line names, and groupFacts counts the takes that
 * share a root.
 */
#include "workspace/BatchLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace quillmere
{
namespace
{
TEST(BatchLine, GeometryOfTheLine)
{
    // In every row of this table the waveform width is width - left - reserve - 24, but never less
    // than 40, and statusX is left + wave + 22. At 1200 that gives 1200 - 336 - 200 - 24 = 640 and
    // 336 + 640 + 22 = 998; at 500 it gives 300 + 40 + 22 = 362.
    const struct
    {
        int width;
        int left;
        int reserve;
        float wave;
        int statusX;
    } cases[] = {
        {1200, 336, 200, 640.0f, 998},  // L = 0.28 w, reserve w / 6
        {1000, 300, 166, 510.0f, 832},  // L held at 300
        {989, 300, 165, 500.0f, 822},   // below 990 the reserve is fixed
        {1600, 410, 230, 936.0f, 1368}, // L and reserve at their largest
        {500, 300, 165, 40.0f, 362},    // no room left: the waveform keeps 40
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        const auto geometry = LineGeometry::of(c.width, 90);
        EXPECT_EQ(geometry.left, c.left);
        EXPECT_EQ(geometry.reserve, c.reserve);
        EXPECT_EQ(geometry.waveWidth, c.wave);
        EXPECT_EQ(geometry.statusX(), c.statusX);
        // At row height 90 the waveform spans y 20 to 71.
        EXPECT_EQ(geometry.waveform(), juce::Rectangle<float>(static_cast<float>(c.left), 20.0f, c.wave, 51.0f));
    }
}

TEST(BatchLine, PositionsOfAnEmptyRowAreFinite)
{
    // Left 336 and width 640 put frame 50 of 100 at 336 + 0.5 × 640 = 656. Frames are clamped to
    // the waveform, and a row of zero frames puts every frame at the left edge.
    const auto geometry = LineGeometry::of(1200, 90);
    EXPECT_EQ(geometry.xAt(0, 0), 336.0f);
    EXPECT_EQ(geometry.xAt(500, 0), 336.0f);
    EXPECT_TRUE(std::isfinite(geometry.xAt(-7, 0)));
    EXPECT_EQ(geometry.xAt(50, 100), 656.0f);
    EXPECT_EQ(geometry.xAt(250, 100), 976.0f); // beyond a file re-read shorter: at its end
    EXPECT_EQ(geometry.xAt(-5, 100), 336.0f);
}

TEST(BatchLine, ClicksOnALineFindTheirTarget)
{
    // Width 1200, row height 90: waveform (336, 20, 640, 51), status column from 998.
    const struct
    {
        int x;
        int y;
        LineClick target;
    } cases[] = {
        {998, 58, LineClick::chooseTake}, {1190, 89, LineClick::chooseTake}, {997, 80, LineClick::none},
        {998, 57, LineClick::none},       {34, 45, LineClick::toggleCheck},  {0, 80, LineClick::toggleCheck},
        {35, 45, LineClick::none},        {336, 8, LineClick::review},       {975, 82, LineClick::review},
        {976, 45, LineClick::none},       {335, 45, LineClick::none},        {500, 7, LineClick::none},
        {500, 83, LineClick::none},
    };
    // The paired cases pin each edge. The take chooser starts at x 998 and y 58. The check box
    // spans x 0 to 34. Review covers x 336 to 975 and y 8 to 82, taller than the waveform's drawn
    // 20 to 71.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.x) + ", " + juce::String(c.y));
        EXPECT_EQ(lineClick(c.x, c.y, 1200, 90), c.target);
    }
}

// 96000 frames at 48 kHz make 2 s, and a peak of 0.5 at unity gain reads as -6.02 dBFS.
BatchRow loadedRow()
{
    BatchRow row;
    row.source = juce::File("/samples/Piano C3.wav");
    row.status = "Ready";
    row.sampleRate = 48000.0;
    row.frames = 96000;
    row.seconds = 2.0;
    row.bitsPerSample = 24;
    row.channels = 2;
    row.container = "WAV";
    row.peak = 0.5;
    return row;
}

TEST(BatchLine, TextsOfASampleLine)
{
    // A default PoolSample has no root, which the detail shows as Unassigned root.
    const PoolSample unrooted;
    auto row = loadedRow();
    auto text = sampleLineText(row, unrooted, false, false);
    EXPECT_EQ(text.name, "Piano C3.wav");
    EXPECT_EQ(text.detail, "Unassigned root / WAV / 48.0 kHz / 24 bit / Stereo");
    EXPECT_EQ(text.loop, "Full sample / no loop");
    EXPECT_FALSE(text.loopShown);
    EXPECT_EQ(text.loopTimes, "");
    EXPECT_EQ(text.status, "Ready");
    EXPECT_EQ(text.gain, "Gain +0.00 dB");
    EXPECT_EQ(text.peak, "Peak -6.02 dBFS");
    EXPECT_EQ(text.length, "2.000 s");
    EXPECT_EQ(text.takeButton, "");

    // A trimmed loop with a sustain crossfade, at gain 2.
    row.state.hasLoop = true;
    row.state.trim = true;
    // Loop frames 24000 to 72000 at 48 kHz read 0.500 to 1.500 s, and 600 fade frames read 12.5
    // ms; a gain of 2 lifts the 0.5 peak to 0 dBFS.
    row.state.model = {2400, 24000, 72000, 90000};
    row.state.crossfade = {600, CrossfadeCurve::linear, 1};
    row.state.normalize.gain = 2.0;
    text = sampleLineText(row, unrooted, false, false);
    EXPECT_EQ(text.loop, "Loop 1.000 s  /  Trim on export");
    EXPECT_EQ(text.fade, 600);
    EXPECT_EQ(text.loopTimes, "0.500 - 1.500 s  /  X-Fade 12.5 ms");
    EXPECT_EQ(text.gain, "Gain +6.02 dB");
    EXPECT_EQ(text.peak, "Peak 0.00 dBFS");

    // The active proposal's loop and crossfade win; a fade longer than the loop allows is held to it.
    auto proposals = std::make_shared<LoopAnalysisResult>();
    // Candidate 1 loops frames 48000 to 48960, which is 1.000 to 1.020 s and 960 frames long. Its
    // 4800-frame fade is held to 480, half the loop, or 10.0 ms. A score of 91.6 rounds to 92.
    proposals->candidates.resize(2);
    proposals->candidates[1].loopStart = 48000;
    proposals->candidates[1].loopEnd = 48960;
    proposals->candidates[1].score = 91.6;
    row.state.proposals = proposals;
    row.state.selected = 1;
    row.state.candidateActive = true;
    row.state.candidateCrossfade = {4800, CrossfadeCurve::linear, 0};
    row.proposal = true;
    text = sampleLineText(row, unrooted, false, false);
    EXPECT_EQ(text.fade, 480);
    EXPECT_EQ(text.loopTimes, "1.000 - 1.020 s  /  X-Fade 10.0 ms");
    EXPECT_EQ(text.quality, "Quality 92 / 100");
    // proposals is shared with row.state, so setting manual here reaches the row without copying
    // it again.
    proposals->manual = true;
    EXPECT_EQ(sampleLineText(row, unrooted, false, false).quality, "Manual loop");
    row.proposal = false;
    // With proposal off and embeddedLoop on, the label reads Embedded loop even though
    // proposals->manual is still set.
    row.embeddedLoop = true;
    EXPECT_EQ(sampleLineText(row, unrooted, false, false).quality, "Embedded loop");
}

TEST(BatchLine, TextsOfATakeInThePool)
{
    auto row = loadedRow();
    PoolSample sample;
    // Root 60 reads C3 and 61 reads C#3 under this naming.
    sample.root = 60;
    sample.velocity = 100;
    EXPECT_EQ(sampleLineText(row, sample, false, false).detail, "C3 / recorded V100");

    sample.velocityRange = std::make_pair(1, 64);
    // With both flags set the line asks for a choice and the button replaces gain and peak; with
    // only the last flag, the button reads In instrument.
    auto text = sampleLineText(row, sample, true, true);
    EXPECT_EQ(text.detail, "C3 / recorded V100 / plays at 1-64 / choose one recording");
    EXPECT_EQ(text.status, "Choice needed");
    EXPECT_EQ(text.takeButton, "Use this recording");
    EXPECT_EQ(text.gain, ""); // the button takes the place of gain and peak
    EXPECT_EQ(sampleLineText(row, sample, false, true).takeButton, "In instrument");

    row.inInstrument = false;
    row.status = "Exported: Piano C3.wav";
    PoolSample other;
    other.root = 61;
    text = sampleLineText(row, other, false, true);
    EXPECT_EQ(text.detail, "C#3 / Not used in instrument");
    EXPECT_EQ(text.status, "Not used");
    EXPECT_EQ(text.tone, StatusTone::exported); // its last status still colours it
    EXPECT_EQ(text.takeButton, "Use this recording");
    EXPECT_EQ(sampleLineName(row), "Piano C3.wav - Not used in instrument");
    EXPECT_EQ(headerLineName(60), "C3 sample group - click to expand or collapse");
}

TEST(BatchLine, AnUnreadableRowShowsItsFolderAndNoLevels)
{
    // This row gets no rate or frames, so the detail falls back to the source's folder and the
    // loop, length and level texts stay empty.
    BatchRow row;
    row.source = juce::File("/samples/broken/bad.wav");
    row.status = "Error: Unsupported or damaged audio. Use mono/stereo WAV, AIFF or uncompressed AIFF-C.";
    const auto text = sampleLineText(row, PoolSample{}, false, false);
    EXPECT_EQ(text.detail, "Unassigned root / /samples/broken");
    EXPECT_EQ(text.tone, StatusTone::failed);
    EXPECT_EQ(text.loop, "");
    EXPECT_EQ(text.length, "");
    EXPECT_EQ(text.gain, "");
    EXPECT_EQ(text.peak, "");
    // The name joins the file name and the full status with " - ".
    EXPECT_EQ(sampleLineName(row), "bad.wav - " + row.status);
}

TEST(BatchLine, GroupFactsCountTakesAndConflicts)
{
    std::vector<PoolSample> pool(4);
    // Root 60 has three takes, two of them in the instrument and both at velocity 100, so the
    // group is ambiguous; once one leaves, it is not.
    pool[0].root = pool[1].root = pool[2].root = 60;
    pool[3].root = 62;
    pool[0].velocity = pool[1].velocity = 100;
    pool[2].velocity = 40;
    pool[2].inInstrument = false;
    const auto facts = groupFacts(pool, 60);
    EXPECT_EQ(facts.count, 3);
    EXPECT_EQ(facts.active, 2);
    EXPECT_TRUE(facts.ambiguous);
    pool[1].inInstrument = false;
    EXPECT_FALSE(groupFacts(pool, 60).ambiguous);
    EXPECT_EQ(groupFacts(pool, 62).count, 1);
}
} // namespace
} // namespace quillmere
