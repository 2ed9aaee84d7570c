/*
 * Checks the pure helpers behind the batch panel: the transport strip text and numbers for the
 * selected row, the footer status line, and which footer text becomes a tooltip at a given mouse
 * point. Each helper takes plain values or a row pointer and returns text or a small struct, so
 * the tests call them directly with hand-built rows and no window.
 */
#include "workspace/BatchPanel.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere
{
namespace
{
TEST(BatchPanel, TransportStripOfTheSelectedSample)
{
    // With no row and no playhead, the strip falls back to a placeholder name and phase, with zero
    // for both position and length.
    const auto none = transportStrip(nullptr, std::nullopt);
    EXPECT_EQ(none.name, "Select a sample");
    EXPECT_EQ(none.phase, "Start from the attack, then repeat its loop");
    EXPECT_EQ(none.position, 0.0);
    EXPECT_EQ(none.length, 0.0);

    // This row has a source and a duration but no sample rate or frames. The name is the file name
    // without its extension, and the phase and position keep their defaults.
    BatchRow row;
    row.source = juce::File("/samples/Flute A4.aif");
    row.seconds = 2.5;
    auto strip = transportStrip(&row, std::nullopt);
    EXPECT_EQ(strip.name, "Flute A4");
    EXPECT_EQ(strip.length, 2.5);
    EXPECT_EQ(strip.phase, none.phase); // unreadable: the default phase and no position
    EXPECT_EQ(strip.position, 0.0);

    // Once rate and frames are known and no playhead is given, position is Start in seconds: 4000
    // / 40000 = 0.1. Without a loop the phase says the sample plays once.
    row.sampleRate = 40000.0;
    row.frames = 100000;
    row.state.model = {4000, 20000, 60000, 96000};
    EXPECT_EQ(transportStrip(&row, std::nullopt).phase, "Full sample / plays once");
    EXPECT_EQ(transportStrip(&row, std::nullopt).position, 0.1);

    row.state.hasLoop = true;
    EXPECT_EQ(transportStrip(&row, std::nullopt).phase, "Attack -> Loop");
    // A playhead at frame 30000 sits at 30000 / 40000 = 0.75 s, inside the loop from 20000 to
    // 60000, so the phase names that loop as 0.5 to 1.5 s.
    strip = transportStrip(&row, 30000.0);
    EXPECT_EQ(strip.position, 0.75);
    EXPECT_EQ(strip.phase, "Loop 0.500 - 1.500 s");

    // An active proposal's loop (40000 to 80000) takes the place of the model's loop even with
    // hasLoop off. Frame 30000 lies before it, so the phase reads Attack -> Loop, while frame
    // 40000, at its start, reads 1.000 - 2.000 s.
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(1);
    proposals->candidates[0].loopStart = 40000;
    proposals->candidates[0].loopEnd = 80000;
    row.state.proposals = proposals;
    row.state.hasLoop = false;
    row.state.candidateActive = true;
    EXPECT_EQ(transportStrip(&row, 30000.0).phase, "Attack -> Loop");
    EXPECT_EQ(transportStrip(&row, 40000.0).phase, "Loop 1.000 - 2.000 s");
}

TEST(BatchPanel, StatusLineShowsProgressWhileAJobRuns)
{
    // When idle the line is the message alone; while a job runs it leads with done / total.
    EXPECT_EQ(statusLine(false, 3, 10, "Ready."), "Ready.");
    EXPECT_EQ(statusLine(true, 3, 10, "Analyzing selected files..."),
              "Working: 3 / 10  /  Analyzing selected files...");
}

TEST(BatchPanel, TheStatusesAtTheFootOfferTheirWholeTextWhereTheyAreCutShort)
{
    const juce::String ready = "Ready. Select a sample and press Space, or click a waveform to review.";
    const auto exported =
        "Exported all 24 samples to " + juce::String::repeatedString("/A Folder With A Long Name", 12);
    const juce::String noDevice = "Audio unavailable - open Audio Settings: No active output device";
    const auto failedDevice = noDevice + ". " + juce::String::repeatedString("The device reported an error. ", 4);
    struct Case
    {
        const char* what;
        juce::Point<int> at;
        juce::String status, audioStatus;
        juce::String tooltip;
    };
    // On a 1280 x 800 panel, y 775 lies on the footer, with x 100 over the status and x 1100 over
    // the audio status. The tooltip is the whole text only where that text is cut short, and it is
    // empty at (640, 700), away from both.
    const Case cases[] = {
        {"a status that fits", {100, 775}, ready, noDevice, ""},
        {"a status cut short", {100, 775}, exported, noDevice, exported},
        {"an audio status that fits", {1100, 775}, ready, noDevice, ""},
        {"an audio status cut short", {1100, 775}, ready, failedDevice, failedDevice},
        {"away from both", {640, 700}, exported, failedDevice, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(panelTooltip(1280, 800, c.status, c.audioStatus, c.at), c.tooltip);
    }
}
} // namespace
} // namespace quillmere
