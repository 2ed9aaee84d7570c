#pragma once

#include <juce_core/juce_core.h>

/** The texts that show a gain, a level or a time the same way in every window. Pure functions. */
namespace quillui
{
/** A linear gain in decibels with 2 decimals: "+0.00 dB" for 1, "-6.02 dB" for 0.5, "+6.02 dB" for 2.
    The sign "+" stands for everything that rounds to 0 or above; a gain of 0 or less, or one that is
    not a number, reads "-inf dB". */
juce::String gainText(double gain);

/** A linear peak level in dBFS with 2 decimals ("-6.02 dBFS" for 0.5); "-inf dBFS" for 0 or less. */
juce::String levelText(double level);

/** Minutes and seconds to the millisecond: "0:00.000", "1:15.500", "61:40.250". Negative and non-finite
    times read as 0. The seconds are rounded to the millisecond before they are split into minutes, so
    59.9996 reads "1:00.000". */
juce::String timeText(double seconds);
} // namespace quillui
