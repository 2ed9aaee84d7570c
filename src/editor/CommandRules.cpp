/*
 * Pure conversions between the editor's widget values and what the Session takes. Combo ids become
 * analysis settings, and typed text becomes a tempo or a marker position. Milliseconds convert to
 * samples and back, and a loop becomes a zoomed viewport. The file's state becomes the metadata
 * box text. Both the tempo field and the seconds marker fields parse through plainDecimal, so both
 * accept the same number forms.
 */
#include "editor/CommandRules.h"

#include "editor/EditorReadouts.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
// Indexed by meterId - 1, in the order of the meter combo items; noteValue is chosen separately
// below.
constexpr std::array<uint32_t, 5> beatsPerBar{2, 3, 4, 6, 7};
constexpr std::array<uint32_t, 4> barCounts{1, 2, 4, 8};

size_t itemIndex(int id, size_t count) noexcept
{
    // Clamps id into 1..count, then makes it zero-based; e.g. id 0 gives 0, and id 9 with count 4
    // gives 3.
    return static_cast<size_t>(std::clamp(id, 1, static_cast<int>(count)) - 1);
}

bool onlyDigits(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789");
}
} // namespace

AnalysisSettings analysisSettingsFrom(const AnalysisControls& controls) noexcept
{
    AnalysisSettings settings;
    // Only modeId 2 selects mode 1; every other id, including out-of-range ones, gives 0.
    settings.mode = controls.modeId == 2 ? 1 : 0;
    settings.bpm = controls.bpm;
    settings.beatsPerBar = beatsPerBar[itemIndex(controls.meterId, beatsPerBar.size())];
    // Ids up to 3 are quarter-note meters and 4 and above eighth-note ones; e.g. meterId 4 gives 6
    // beats over 8.
    settings.noteValue = controls.meterId < 4 ? 4 : 8;
    settings.bars = barCounts[itemIndex(controls.barsId, barCounts.size())];
    settings.targetSeconds = controls.targetSeconds;
    return settings;
}

std::optional<double> plainDecimal(const juce::String& text)
{
    const auto trimmed = text.trim();
    // Rejects a second '.' and text with no digit, so "." and "1.2.3" fail while ".5" gives 0.5
    // and "5." gives 5.
    if (trimmed.isEmpty() || ! trimmed.containsOnly("0123456789.") || ! trimmed.containsAnyOf("0123456789") ||
        trimmed.indexOfChar('.') != trimmed.lastIndexOfChar('.'))
        return std::nullopt;
    return trimmed.getDoubleValue();
}

FileBpmEntry fileBpmEntry(const juce::String& text)
{
    if (text.trim().isEmpty())
        return {FileBpmEntry::Kind::clear, 0.0};
    // Both bounds are inclusive; "0.5" or "1000" fall through to the default, which is
    // Kind::reject.
    if (const auto value = plainDecimal(text); value && *value >= 1.0 && *value <= 999.0)
        return {FileBpmEntry::Kind::set, *value};
    return {};
}

juce::String markerFieldText(int64_t position, MarkerUnit unit, double sampleRate)
{
    if (unit == MarkerUnit::samples)
        return juce::String(position);
    // A non-positive rate shows 0 rather than dividing by it.
    return juce::String(sampleRate > 0.0 ? static_cast<double>(position) / sampleRate : 0.0, 6);
}

std::optional<int64_t> markerFieldValue(const juce::String& text, const MarkerField& field)
{
    const auto limit = std::max<int64_t>(field.frames, 0);
    int64_t position = 0;
    if (field.unit == MarkerUnit::samples)
    {
        const auto trimmed = text.trim();
        // Signs, decimals and inner spaces all fail here, so a samples field accepts only whole
        // non-negative numbers.
        if (! onlyDigits(trimmed))
            return std::nullopt;
        // More digits than a 64-bit number holds still mean "past the end".
        position = trimmed.length() > 18 ? limit : std::min<int64_t>(trimmed.getLargeIntValue(), limit);
    }
    else
    {
        const auto seconds = plainDecimal(text);
        if (! seconds || ! (field.sampleRate > 0.0))
            return std::nullopt;
        const auto samples = *seconds * field.sampleRate;
        // Times at or past the end give frames; otherwise the nearest sample, e.g. 0.5 s at 48000
        // Hz is 24000.
        position = samples >= static_cast<double>(limit) ? limit : static_cast<int64_t>(std::llround(samples));
    }
    // Typing the position already shown asks for no change.
    if (position == field.shown)
        return std::nullopt;
    return position;
}

int64_t fadeSamples(double milliseconds, double sampleRate) noexcept
{
    const auto samples = milliseconds * sampleRate / 1000.0;
    // Catches infinite or NaN input and a zero, negative or NaN rate.
    if (! std::isfinite(samples) || ! (sampleRate > 0.0))
        return 0;
    // llround needs the value to fit int64 (about 9.22e18), so the clamp stays just below that.
    constexpr auto largest = 9.0e18;
    return static_cast<int64_t>(std::llround(std::clamp(samples, -largest, largest)));
}

double fadeMilliseconds(int64_t samples, double sampleRate) noexcept
{
    return sampleRate > 0.0 ? static_cast<double>(samples) * 1000.0 / sampleRate : 0.0;
}

Viewport wholeRecordingFit(LoopSpan loop, int64_t frames) noexcept
{
    if (frames < 1)
        return {};
    const auto total = static_cast<double>(frames);
    // An empty or inverted loop counts as one frame long, keeping the zoom finite.
    const auto length = static_cast<double>(std::max<int64_t>(loop.end - loop.start, 1));
    const auto span = 1.16 * length;
    const auto shown = std::min(span, total);
    const auto start = static_cast<double>(loop.start) - 0.08 * length;
    // position is the fraction of the scrollable range; e.g. frames 10000 and loop 1000..2000 give
    // span 1160, zoom about 8.62 and position 920 / 8840, about 0.104; a span covering everything
    // gives zoom 1 and position 0.
    const auto position = span < total ? std::clamp(start, 0.0, total - shown) / (total - shown) : 0.0;
    return {total / shown, position};
}

juce::String metadataText(const EditorState& state)
{
    const auto yesNo = [](bool yes) { return juce::String(yes ? "Yes" : "No"); };
    // state.source must be non-null; it is dereferenced without a check.
    const auto& source = *state.source;
    return "File: " + juce::String(source.path.string()) +
           "\nBPM (on save): " + (state.bpm > 0.0 ? bpmText(state.bpm) : juce::String("Unset")) +
           "\nEmbedded Loop: " + yesNo(source.embeddedLoop.has_value()) +
           "\nQuillmere Metadata: " + yesNo(source.crossfade.has_value()) +
           "\nStart: " + juce::String(state.model.start) + "\nLoop Start: " + juce::String(state.model.loopStart) +
           "\nLoop End (exclusive): " + juce::String(state.model.loopEnd) +
           "\nEnd (exclusive): " + juce::String(state.model.end);
}

std::optional<SilenceSettings> silencePresetFor(int menuResult) noexcept
{
    // Linear search over the three presets; the first matching id wins.
    for (const auto& preset : silencePresets)
        if (preset.menuId == menuResult)
            return preset.settings;
    return std::nullopt;
}
} // namespace quillmere
