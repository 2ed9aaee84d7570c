#include "workspace/BatchListPainter.h"

#include <gtest/gtest.h>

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
} // namespace
} // namespace quillmere
