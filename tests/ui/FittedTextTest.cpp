/*
 * Checks fitText, which takes a text, a box width and height, a starting font height and a line
 * limit, and returns the lines, the font height used and a flag saying whether all text was kept.
 * When the text can fit, every character except spaces must appear, each line must be narrower
 * than the box, and the stacked lines must fit its height. Shrinking is expected only for the
 * cases marked for it. Text that fits no way comes back cut to the lines there is room for.
 */
#include "ui/FittedText.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

namespace quillui
{
namespace
{
juce::String withoutSpaces(const juce::String& text)
{
    // Spaces are dropped before comparing because a break between words can remove the space it
    // replaced.
    return text.removeCharacters(" ");
}

TEST(FittedTextTest, TextIsMadeSmallerOrWrappedBeforeAnyOfItIsCut)
{
    struct Case
    {
        const char* name;
        juce::String text;
        float width, height, fontHeight;
        int maxLines;
        // Lines expected, checked only when greater than zero.
        int lines; // 0: any number that fits
        // Whether the font height returned must be below the one asked for.
        bool shrinks;
    };
    const juce::String unsupported =
        "Error: Unsupported container. Use RIFF WAV, AIFF or uncompressed AIFF-C (RF64/RIFX not supported).";
    const Case cases[] = {
        {"a caption that fits stays as it is", "Remove Selected", 140, 36, 14, 2, 1, false},
        {"a caption beside the scissors wraps between its words", "Remove Silence...", 91, 44, 14, 2, 2, false},
        {"a status one line can hold at a slightly smaller size",
         "Audio unavailable - open Audio Settings: No active output device", 277, 24, 11, 2, 1, true},
        {"a status with room for two lines only at a smaller size",
         "Audio unavailable - open Audio Settings: No active output device", 200, 20, 12, 2, 2, true},
        {"a long reason wraps at its own size", unsupported, 198, 76, 12, 6, 0, false},
        {"a path without spaces breaks between its characters",
         "/home/someone/Music/Exports/Grand_Piano/Release/Piano_C3_V100.wav", 150, 76, 12, 6, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto fitted = fitText(c.text, c.width, c.height, c.fontHeight, c.maxLines);
        EXPECT_TRUE(fitted.whole);
        EXPECT_EQ(withoutSpaces(fitted.lines.joinIntoString("")), withoutSpaces(c.text)); // nothing left out
        if (c.lines > 0)
        {
            EXPECT_EQ(fitted.lines.size(), c.lines);
        }
        EXPECT_EQ(fitted.fontHeight < c.fontHeight, c.shrinks);
        // Lines stack at the font height, so their count times that height must not exceed the box
        // height.
        EXPECT_LE(fitted.fontHeight * static_cast<float>(fitted.lines.size()), c.height);
        for (const auto& line : fitted.lines)
            EXPECT_LE(font(fitted.fontHeight).getStringWidthFloat(line), c.width) << line;
    }
    // The caption is split exactly at its space, with no word broken.
    EXPECT_EQ(fitText("Remove Silence...", 91, 44, 14, 2).lines, juce::StringArray("Remove", "Silence..."));
}

TEST(FittedTextTest, TextThatFitsNoWayIsCutInTheLinesThereIsRoomFor)
{
    const auto endless = juce::String::repeatedString("word ", 60);
    // 300 characters cannot fit 100 pixels wide. Height 24 at font 12 leaves room for two lines,
    // and height 12 for one, so that is all that is returned.
    const auto twoLines = fitText(endless, 100, 24, 12, 2);
    EXPECT_FALSE(twoLines.whole);
    EXPECT_EQ(twoLines.lines.size(), 2);

    const auto oneLine = fitText(endless, 100, 12, 12, 2);
    EXPECT_FALSE(oneLine.whole);
    EXPECT_EQ(oneLine.lines.size(), 1);
}
} // namespace
} // namespace quillui
