#include "workspace/BatchListPainter.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere
{
namespace
{
TEST(BatchListPainterTest, ALinesTooltipHoldsTheTextsItCutsShort)
{
    const juce::String longName = "Grand_Piano_Concert_Hall_Close_Microphones_Long_Name_C3.wav";
    const juce::String longDetail = "Unassigned root / /home/someone/Recordings/Grand Piano Concert Hall Session";
    const juce::String exported = "Exported: " + longName;
    const juce::String unsupported =
        "Error: Unsupported container. Use RIFF WAV, AIFF or uncompressed AIFF-C (RF64/RIFX not supported).";
    const auto endless = "Error: " + juce::String::repeatedString("The file could not be read. ", 12);
    struct Case
    {
        const char* what;
        bool loaded; // the row shows its levels under the status, which then has two lines
        juce::String name, detail, status;
        juce::String tooltip;
    };
    const Case cases[] = {
        {"every text whole", true, "Piano_C3.wav", "C3 / V100", "Ready", ""},
        {"a long name", true, longName, "C3 / V100", "Ready", longName},
        {"a long folder", false, "Broken.wav", longDetail, "Error: Source could not be loaded.", longDetail},
        {"an export over two lines", true, "Piano_C3.wav", "C3 / V100", exported, exported},
        {"an error in the whole column", false, "Broken.wav", "Unassigned root", unsupported, ""},
        {"an error beyond the whole column", false, "Broken.wav", "Unassigned root", endless, endless},
        {"a long name and an export", true, longName, "C3 / V100", exported, longName + "\n" + exported},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BatchRow row;
        row.sampleRate = c.loaded ? 44100.0 : 0.0;
        row.status = c.status;
        SampleLineText text;
        text.name = c.name;
        text.detail = c.detail;
        text.status = c.status;
        // The list's lines in the smallest main window: 1,280 less the margins and the scroll bar.
        EXPECT_EQ(lineTooltip(row, text, 1216, 90), c.tooltip);
    }
}

TEST(BatchListPainterTest, AFaceChangesWithEverythingALinePaints)
{
    BatchRow row;
    row.sampleRate = 48000.0;
    row.frames = 48000;
    row.overview = {{-0.5f, 0.5f}, {-0.25f, 0.75f}};
    row.state.hasLoop = true;
    row.state.model = {100, 1000, 40000, 47000};
    SampleLineText text;
    text.name = "Piano_C3.wav";
    text.status = "Ready";
    const auto face = [](const BatchRow& r, const SampleLineText& t, int width = 1200, bool selected = false,
                         std::optional<int64_t> playFrame = std::nullopt)
    { return sampleLineFace(r, t, width, 90, selected, playFrame); };
    const auto shown = face(row, text);
    EXPECT_EQ(face(row, text), shown);

    struct Case
    {
        const char* what;
        std::function<LineFace(BatchRow, SampleLineText)> changed;
    };
    const Case cases[] = {
        {"a status",
         [&](auto r, auto t)
         {
             t.status = "Edited";
             return face(r, t);
         }},
        {"a status tone",
         [&](auto r, auto t)
         {
             t.tone = StatusTone::failed;
             return face(r, t);
         }},
        {"the crossfade",
         [&](auto r, auto t)
         {
             t.fade = 10;
             return face(r, t);
         }},
        {"the trim",
         [&](auto r, auto t)
         {
             r.state.model.start = 200;
             return face(r, t);
         }},
        {"the loop",
         [&](auto r, auto t)
         {
             r.state.model.loopEnd = 41000;
             return face(r, t);
         }},
        {"the gain",
         [&](auto r, auto t)
         {
             r.state.normalize.gain = 2.0;
             return face(r, t);
         }},
        {"the overview",
         [&](auto r, auto t)
         {
             r.overview[1].max = 0.5f;
             return face(r, t);
         }},
        {"the length",
         [&](auto r, auto t)
         {
             r.frames = 96000;
             return face(r, t);
         }},
        {"the rate",
         [&](auto r, auto t)
         {
             r.sampleRate = 0.0;
             return face(r, t);
         }},
        {"the check box",
         [&](auto r, auto t)
         {
             r.checked = false;
             return face(r, t);
         }},
        {"the instrument",
         [&](auto r, auto t)
         {
             r.inInstrument = false;
             return face(r, t);
         }},
        {"the width", [&](auto r, auto t) { return face(r, t, 1100); }},
        {"the selection", [&](auto r, auto t) { return face(r, t, 1200, true); }},
        {"the play position", [&](auto r, auto t) { return face(r, t, 1200, false, 4800); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NE(c.changed(row, text), shown);
    }

    // What the painter never reads leaves the face as it is.
    auto other = row;
    other.exportedAs.push_back(juce::File("/out/Piano_C3.wav"));
    other.sourceSha256 = "ab";
    EXPECT_EQ(face(other, text), shown);

    const auto header = headerLineFace(60, {3, 2, false}, true, 1200, 90, false);
    EXPECT_EQ(headerLineFace(60, {3, 2, false}, true, 1200, 90, false), header);
    EXPECT_NE(headerLineFace(60, {3, 2, true}, true, 1200, 90, false), header);
    EXPECT_NE(headerLineFace(60, {3, 2, false}, false, 1200, 90, false), header);
    EXPECT_NE(headerLineFace(62, {3, 2, false}, true, 1200, 90, false), header);
    EXPECT_NE(header, shown);
}
} // namespace
} // namespace quillmere
