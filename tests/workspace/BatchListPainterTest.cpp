/*
 * Tests two parts of the list painter. lineTooltip must return just the texts a line cuts short at
 * the given width and row height, one per line, and nothing when every text fits. sampleLineFace
 * and headerLineFace must give equal results for equal inputs. They must give a different result
 * when anything the painter draws changes, and an equal one when only fields it never reads
 * change.
 */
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
    // Twelve repeats make an error too long even for the whole column, unlike unsupported, which
    // fits in it.
    const auto endless = "Error: " + juce::String::repeatedString("The file could not be read. ", 12);
    struct Case
    {
        const char* what;
        bool loaded; // the row shows its levels under the status, which then has two lines
        juce::String name, detail, status;
        juce::String tooltip;
    };
    // An unloaded row's error may fill the whole column, so unsupported gets no tooltip. An export
    // text on a loaded row has less room, so it is cut and offered whole.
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
        // Only the rate marks a row as loaded here; zero means nothing was loaded.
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
    // Fixed at width 1200, row height 90, unselected and with no play position, so only the row
    // and the text vary.
    const auto face = [](const BatchRow& r, const SampleLineText& t)
    { return sampleLineFace(r, t, 1200, 90, false, {}); };
    const auto shown = face(row, text);
    // Two equal results for equal inputs are needed before any inequality below means anything.
    EXPECT_EQ(face(row, text), shown);

    // Each case changes one thing the painter reads.
    struct Case
    {
        const char* what;
        std::function<void(BatchRow&, SampleLineText&)> change;
        int width = 1200;
        bool selected = false;
        // The defaults match face's fixed arguments, so each case differs in exactly the one thing
        // its name gives.
        std::optional<int64_t> playFrame{};
    };
    const Case cases[] = {
        {"a status", [](auto&, auto& t) { t.status = "Edited"; }},
        {"a status tone", [](auto&, auto& t) { t.tone = StatusTone::failed; }},
        {"the crossfade", [](auto&, auto& t) { t.fade = 10; }},
        {"the trim", [](auto& r, auto&) { r.state.model.start = 200; }},
        {"the loop", [](auto& r, auto&) { r.state.model.loopEnd = 41000; }},
        {"the gain", [](auto& r, auto&) { r.state.normalize.gain = 2.0; }},
        {"the overview", [](auto& r, auto&) { r.overview[1].max = 0.5f; }},
        {"the length", [](auto& r, auto&) { r.frames = 96000; }},
        {"the rate", [](auto& r, auto&) { r.sampleRate = 0.0; }},
        {"the check box", [](auto& r, auto&) { r.checked = false; }},
        {"the instrument", [](auto& r, auto&) { r.inInstrument = false; }},
        {"the width", [](auto&, auto&) {}, 1100},
        {"the selection", [](auto&, auto&) {}, 1200, true},
        {"the play position", [](auto&, auto&) {}, 1200, false, 4800},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Fresh copies for each case keep one change from carrying into the next.
        auto changedRow = row;
        auto changedText = text;
        c.change(changedRow, changedText);
        EXPECT_NE(sampleLineFace(changedRow, changedText, c.width, 90, c.selected, c.playFrame), shown);
    }

    // What the painter never reads leaves the face as it is.
    auto other = row;
    other.exportedAs.push_back(juce::File("/out/Piano_C3.wav"));
    other.sourceSha256 = "ab";
    // exportedAs and sourceSha256 are the fields changed here.
    EXPECT_EQ(face(other, text), shown);

    // Each of the root, the third field of the braced argument and the bool after it changes the
    // header face, and a header face never equals the sample line's.
    const auto header = headerLineFace(60, {3, 2, false}, true, 1200, 90, false);
    EXPECT_EQ(headerLineFace(60, {3, 2, false}, true, 1200, 90, false), header);
    EXPECT_NE(headerLineFace(60, {3, 2, true}, true, 1200, 90, false), header);
    EXPECT_NE(headerLineFace(60, {3, 2, false}, false, 1200, 90, false), header);
    EXPECT_NE(headerLineFace(62, {3, 2, false}, true, 1200, 90, false), header);
    EXPECT_NE(header, shown);
}
} // namespace
} // namespace quillmere
