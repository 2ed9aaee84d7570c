/*
 * Pins the text forms of gain, level and time. Gains read in decibels with two decimals and a plus
 * sign from zero up. Levels read in dBFS with no plus sign. Times read as minutes, a colon and
 * two-digit seconds with three decimals. Zero, negative and NaN gains and levels read as minus
 * infinity, and negative or infinite times read as zero.
 */
#include "ui/ValueText.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillui
{
namespace
{
TEST(ValueText, GainsReadInDecibelsWithAPlusFromZeroUp)
{
    const struct
    {
        double gain;
        const char* text;
    } cases[] = {
        {1.0, "+0.00 dB"},
        {0.5, "-6.02 dB"},
        {2.0, "+6.02 dB"},
        {0.9995, "+0.00 dB"}, // -0.004 dB rounds to zero and keeps the plus, never "-0.00"
        {0.999, "-0.01 dB"},
        {1.78250, "+5.02 dB"},
        {0.0, "-inf dB"},
        {-1.0, "-inf dB"},
        {std::numeric_limits<double>::quiet_NaN(), "-inf dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gain);
        EXPECT_EQ(gainText(c.gain), c.text);
    }
}

TEST(ValueText, LevelsReadInDbfsAndSilenceAsMinusInfinity)
{
    // 20 × log10(0.5) is about -6.02, the same figure gainText gives for a gain of 0.5.
    EXPECT_EQ(levelText(0.5), "-6.02 dBFS");
    EXPECT_EQ(levelText(1.0), "0.00 dBFS");
    EXPECT_EQ(levelText(0.0), "-inf dBFS");
    EXPECT_EQ(levelText(-0.25), "-inf dBFS");
}

// 3700.25 s reads as 61:40.250, so minutes keep counting past 59 and never roll into hours.
TEST(ValueText, TimesReadAsMinutesAndPaddedSeconds)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0:00.000"},     {75.5, "1:15.500"},
        {9.25, "0:09.250"},    {3700.25, "61:40.250"},
        {59.9996, "1:00.000"}, // rounds to the millisecond before splitting, never "0:60.000"
        {-3.0, "0:00.000"},    {std::numeric_limits<double>::infinity(), "0:00.000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(timeText(c.seconds), c.text);
    }
}
} // namespace
} // namespace quillui
