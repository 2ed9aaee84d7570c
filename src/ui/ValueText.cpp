#include "ui/ValueText.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace quillui
{
namespace
{
/** Decibels of a linear value; nothing when the value has no finite level. */
std::optional<double> decibels(double linear)
{
    if (! (linear > 0.0) || ! std::isfinite(linear))
        return std::nullopt;
    return 20.0 * std::log10(linear);
}
} // namespace

juce::String gainText(double gain)
{
    const auto db = decibels(gain);
    if (! db)
        return "-inf dB";
    // Values that print as 0.00 print unsigned-zero with a plus, never "-0.00".
    const auto shown = std::abs(*db) < 0.005 ? 0.0 : *db;
    return juce::String(shown >= -0.005 ? "+" : "") + juce::String(shown, 2) + " dB";
}

juce::String levelText(double level)
{
    const auto db = decibels(level);
    return db ? juce::String(*db, 2) + " dBFS" : juce::String("-inf dBFS");
}

juce::String timeText(double seconds)
{
    const auto milliseconds =
        std::isfinite(seconds) && seconds > 0.0 ? static_cast<int64_t>(std::llround(seconds * 1000.0)) : int64_t{0};
    const auto minutes = milliseconds / 60000;
    const auto rest = static_cast<double>(milliseconds % 60000) / 1000.0;
    return juce::String(minutes) + ":" + juce::String(rest, 3).paddedLeft('0', 6);
}
} // namespace quillui
