/*
 * Turns an EditorState into the texts, numbers and small refresh decisions the editor screen
 * shows, and keeps no state of its own. Frame counts become seconds or milliseconds through
 * rateOf, which yields 0 when no audio is loaded, so every conversion gives 0 instead of dividing
 * by zero. Loop and crossfade values come from activeLoop and activeCrossfade, so a previewed
 * proposal is shown in place of the model's loop. proposalAt and firstShownProposal agree on which
 * five proposal rows are visible.
 */
#include "editor/EditorReadouts.h"

#include "editor/EditorTerms.h"
#include "engine/dsp/CrossfadeDSP.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
/** Sample rate of the loaded audio; 0 without one, so callers test before dividing. */
double rateOf(const EditorState& state)
{
    // Written as "not greater than zero" so that a NaN rate is rejected along with zero and
    // negative rates.
    if (state.source == nullptr || state.source->asset == nullptr || ! (state.source->asset->sampleRate > 0.0))
        return 0.0;
    return state.source->asset->sampleRate;
}

double seconds(int64_t frames, double rate)
{
    return rate > 0.0 ? static_cast<double>(frames) / rate : 0.0;
}

double fadeMilliseconds(const EditorState& state)
{
    const auto rate = rateOf(state);
    return rate > 0.0 ? static_cast<double>(activeCrossfade(state).fade) * 1000.0 / rate : 0.0;
}

// Proposal list geometry on the design canvas: rows are 48 units tall from y 634, so the five
// shown rows end at y 874, and they span x 493 to 757.
constexpr int proposalListTop = 634;
constexpr int proposalRowPitch = 48;
constexpr float proposalListLeft = 493.0f;
constexpr float proposalListRight = 757.0f;
constexpr size_t recentLimit = 30;
} // namespace

juce::String bpmText(double bpm)
{
    // Three decimals, then trimmed: 120.000 loses its zeros and its point to give 120, and 98.500
    // becomes 98.5. The decimal-point test stops an integer text such as 100 from losing its
    // zeros.
    auto text = juce::String(bpm, 3);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text;
}

juce::String containerText(Container container)
{
    switch (container)
    {
    case Container::aiff:
        return "AIFF";
    case Container::aiffc:
        return "AIFF-C";
    case Container::wav:
        break;
    }
    return "WAV";
}

juce::String channelsText(const EditorState& state)
{
    const auto channels =
        state.source != nullptr && state.source->asset != nullptr ? state.source->asset->channels.size() : size_t(0);
    return channels == 1 ? "Mono" : "Stereo";
}

int firstShownProposal(int selected) noexcept
{
    // Keeps the selected row last once it is past the fifth: selected 7 shows rows 3 to 7, while
    // selected 2 shows rows 0 to 4.
    return selected < proposalRowsShown ? 0 : selected - (proposalRowsShown - 1);
}

std::optional<int> proposalAt(juce::Point<float> design, const EditorState& state) noexcept
{
    const auto count = state.proposals != nullptr ? static_cast<int>(state.proposals->candidates.size()) : 0;
    const auto selected = state.selected;
    const auto bottom = proposalListTop + proposalRowsShown * proposalRowPitch;
    if (design.x < proposalListLeft || design.x > proposalListRight || design.y < static_cast<float>(proposalListTop) ||
        design.y >= static_cast<float>(bottom) || count < 1)
        return std::nullopt;
    const auto row = static_cast<int>((design.y - static_cast<float>(proposalListTop)) / proposalRowPitch);
    // Gives the same first row as firstShownProposal. With selected 7, a point at y 700 is row
    // (700 - 634) / 48 = 1 after truncation, so it hits proposal 3 + 1 = 4.
    const auto index = std::max(selected, proposalRowsShown - 1) - (proposalRowsShown - 1) + row;
    if (index >= count)
        return std::nullopt;
    return index;
}

FadeSliderRange fadeSliderRange(const EditorState& state)
{
    FadeSliderRange range;
    const auto rate = rateOf(state);
    if (rate <= 0.0)
        return range;
    const auto loop = activeLoop(state);
    const auto crossfade = activeCrossfade(state);
    const auto limit = crossfadeLimit(loop.start, loop.end, crossfade.method);
    // crossfadeLimit gives the longest fade in frames for this loop and method, so 22050 frames at
    // 44100 Hz give 500 ms. The 0.001 floor keeps the slider range non-empty when the limit is
    // zero.
    range.maximum = std::max(static_cast<double>(limit) * 1000.0 / rate, 0.001);
    range.value = static_cast<double>(crossfade.fade) * 1000.0 / rate;
    return range;
}

bool raisesSaveFailure(const std::string& shownStatus, const std::string& newStatus)
{
    // The text must differ from the one already shown, so a repeated failure is reported once and
    // not on every refresh.
    return newStatus != shownStatus && newStatus.starts_with("Save failed:");
}

bool crossfadeViewChanged(const EditorState& before, const EditorState& after)
{
    if (before.source != after.source)
        return true;
    const auto a = activeCrossfade(before);
    const auto b = activeCrossfade(after);
    // A change of method alone counts only when the new fade is non-zero; with no fade, nothing
    // drawn depends on the method.
    if (a.fade != b.fade || a.curve != b.curve || (a.method != b.method && b.fade != 0))
        return true;
    return before.proposals != after.proposals || before.selected != after.selected ||
           before.candidateActive != after.candidateActive || before.model.loopStart != after.model.loopStart ||
           before.model.loopEnd != after.model.loopEnd;
}

float crossfadeTailPeak(const EditorState& state)
{
    if (state.source == nullptr || state.source->asset == nullptr)
        return 0.0f;
    const auto& channels = state.source->asset->channels;
    const auto loop = activeLoop(state);
    const auto crossfade = activeCrossfade(state);
    const auto fade = limitFade(crossfade.fade, loop.start, loop.end, crossfade.method);
    if (fade < 1)
        return 0.0f;

    // The tail is the last fade frames before loop end. It blends with frames starting at loop
    // start, or fade frames before loop start for a sustain crossfade.
    const auto fadeStart = loop.end - fade;
    const auto sourceStart = loop.start - (crossfade.isSustain() ? fade : 0);
    // Keeps reads near 8192 per channel: a fade of 20000 frames gives stride 2, and below 16384
    // frames every frame is read.
    const auto stride = std::max<int64_t>(fade / 8192, 1);
    float peak = 0.0f;
    for (const auto& x : channels)
    {
        const auto frames = static_cast<int64_t>(x.size());
        for (auto i = fadeStart; i < loop.end; i += stride)
        {
            const auto source = sourceStart + (i - fadeStart);
            // Channels may differ in length, so each frame pair is checked against this channel's
            // size and skipped when it falls outside.
            if (i < 0 || i >= frames || source < 0 || source >= frames)
                continue;
            const auto t = std::clamp(static_cast<double>(i - fadeStart) / static_cast<double>(fade), 0.0, 1.0);
            const auto gains = CrossfadeDSP::gains(t, crossfade.curve);
            const auto mixed = gains.out * x[static_cast<size_t>(i)] + gains.in * x[static_cast<size_t>(source)];
            peak = std::max(peak, static_cast<float>(std::abs(mixed)));
        }
    }
    return peak;
}

std::array<juce::String, 7> sourceMetadataTexts(const juce::StringPairArray& metadata)
{
    std::array<juce::String, 7> texts;
    // Every field starts as -- and put replaces it only with a non-empty value. Missing keys,
    // which StringPairArray reads as empty, therefore keep the placeholder.
    texts.fill("--");
    const auto put = [&](size_t field, const juce::String& value)
    {
        if (value.isNotEmpty())
            texts[field] = value;
    };

    if (metadata.containsKey("MidiUnityNote"))
        put(0, juce::MidiMessage::getMidiNoteName(metadata["MidiUnityNote"].getIntValue(), true, true, 3));
    if (metadata.containsKey("LowVelocity"))
        put(1, metadata["LowVelocity"] + " - " + metadata["HighVelocity"]);
    // Round Robin (2) and Articulation (3) have no standard key.
    put(4, metadata["instrument"]);
    put(5, metadata.containsKey("IART") ? metadata["IART"] : metadata["artist"]);
    put(6, metadata["ICMT"]);
    return texts;
}

bool rememberRecent(juce::Array<juce::File>& recent, const juce::File& file)
{
    if (recent.contains(file))
        return false;
    recent.insert(0, file);
    // A single insert adds one entry, so removing the last one restores the 30-file cap.
    if (static_cast<size_t>(recent.size()) > recentLimit)
        recent.removeLast();
    return true;
}

juce::String overviewLine(const EditorState& state)
{
    const auto rate = rateOf(state);
    const auto s = [rate](int64_t frames) { return juce::String(seconds(frames, rate), 2); };
    const auto [low, high] = state.displayBounds();
    const auto loop = activeLoop(state);
    const auto dash = juce::String(juce::CharPointer_UTF8("\xe2\x80\x93"));
    const auto fade = activeCrossfade(state).fade;
    return "Original " + s(state.frameCount()) + " s   |   Trim " + s(low) + dash + s(high) + " s   |   Loop " +
           s(loop.start) + dash + s(loop.end) + " s   |   Crossfade " +
           (fade < 1 ? juce::String("Off") : juce::String(fadeMilliseconds(state), 1) + " ms");
}

ColumnText crossfadeShareText(const EditorState& state)
{
    if (fadeMilliseconds(state) > 0.0)
    {
        const auto loopLength = activeLoop(state).length();
        const auto share = static_cast<double>(activeCrossfade(state).fade) * 100.0 /
                           static_cast<double>(loopLength < 2 ? 1 : loopLength);
        return {juce::String(share, 1) + "% of loop", false};
    }
    return {juce::String(state.status.starts_with("Crossfade off:") ? "No crossfade suggested" : "Crossfade off"),
            true};
}

ColumnText crossfadeNote(const EditorState& state, float tailPeak)
{
    // The peak is scaled by the gain heard: gain 1.2 on a tail peak of 0.9 gives 1.08, which is
    // above full scale, so the warning replaces the repeat length.
    if (shownGain(state) * static_cast<double>(tailPeak) > 1.0)
        return {"Peak > 0 dB: try Linear", true};
    const auto loopSeconds = seconds(activeLoop(state).length(), rateOf(state));
    if (loopSeconds <= 0.0)
        return {};
    // Only method 0 shortens each repeat by the fade: a 2 s loop with a 100 ms fade reads Repeat
    // 1.900 s, while other methods keep the full loop length.
    const auto shortening = activeCrossfade(state).method == 0 ? fadeMilliseconds(state) / 1000.0 : 0.0;
    return {"Repeat " + juce::String(loopSeconds - shortening, 3) + " s", false};
}

std::optional<ManualSelectionNote> manualSelectionNote(const EditorState& state)
{
    if (state.proposals == nullptr || ! state.proposals->manual || state.proposals->candidates.empty())
        return std::nullopt;
    if (state.candidateActive)
        return ManualSelectionNote{"Selection preview / not yet applied", "Play Loop to listen, then Apply Loop."};
    const auto& selection = state.proposals->candidates.front();
    if (selection.loopStart == state.model.loopStart && selection.loopEnd == state.model.loopEnd)
        return ManualSelectionNote{"Manual loop applied", "Used for playback and Save As."};
    return ManualSelectionNote{"Selection dismissed / not applied", "Playback and Save As use the Loop Points."};
}

juce::String barsText(const EditorState& state)
{
    if (! (state.bpm > 0.0) || state.analysis.beatsPerBar == 0)
        return "--";
    const auto loopSeconds = seconds(activeLoop(state).length(), rateOf(state));
    // Loop seconds times beats per second, divided by beats per bar: 2 s at 120 BPM in 4/4 gives 2
    // * 120 / 60 / 4 = 1.00.
    return juce::String(loopSeconds * state.bpm / 60.0 / static_cast<double>(state.analysis.beatsPerBar), 2);
}
} // namespace quillmere
