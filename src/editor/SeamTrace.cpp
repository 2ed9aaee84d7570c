/*
 * Turns an editor state into a SeamScene, and a scene into the trace the seam window draws.
 * seamTrace maps each column to a time offset around Loop End and wraps it into the played period.
 * It then reads what is heard there, blending in the crossfade's incoming audio inside the fade
 * zone.
 */
#include "editor/SeamTrace.h"

#include "editor/CommandRules.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
SeamScene seamScene(const EditorState& state) noexcept
{
    const auto crossfade = activeCrossfade(state);
    const auto rate = state.source != nullptr && state.source->asset != nullptr ? state.source->asset->sampleRate : 0.0;
    return {activeLoop(state), effectiveFade(state), crossfade.curve, crossfade.method, shownGain(state), rate};
}

double seamZoomAfterWheel(double zoom, float deltaY) noexcept
{
    // Example: deltaY 1/3 gives exp2(-1), so 10 ms becomes 5 ms; deltaY -1/3 turns 10 ms into 20
    // ms.
    return std::clamp(zoom * std::exp2(-3.0 * static_cast<double>(deltaY)), narrowestSeamZoom, widestSeamZoom);
}

std::vector<float> seamTrace(const std::vector<float>& channel, const SeamScene& scene, double zoom)
{
    constexpr int columns = seamColumns;
    const auto sampleRate = scene.sampleRate;
    const auto ls = scene.loop.start;
    const auto le = scene.loop.end;
    if (le <= ls || ! (sampleRate > 0.0) || channel.empty())
        return {};

    const bool sustain = scene.method == 1;
    // For sustain, the zone [le - v, le) fades into audio starting at ls - v, so at le the
    // incoming side reaches ls exactly where the jump lands. For overlap, it fades into audio from
    // ls, and playback resumes at ls + v.
    const auto v = limitFade(scene.fade, ls, le, scene.method);
    const auto firstPlayed = ls + (sustain ? 0 : v); // the overlap crossfade shortens the period from the front
    const auto period = le - firstPlayed;            // at least 1: v is at most half the loop for the overlap
    const auto zone = le - v;
    const auto source = sustain ? ls - v : ls;
    const auto last = static_cast<int64_t>(channel.size()) - 1;

    const auto at = [&](int64_t k)
    { return static_cast<double>(channel[static_cast<size_t>(std::clamp<int64_t>(k, 0, last))]); };
    const auto heard = [&](int64_t k)
    {
        const auto dry = at(k);
        if (v < 1 || k < zone || k >= le)
            return dry;
        const auto u = std::clamp(static_cast<double>(k - zone) / static_cast<double>(v), 0.0, 1.0);
        const auto incoming = at(source + (k - zone));
        if (scene.curve == CrossfadeCurve::equalPower)
            return std::cos(u * juce::MathConstants<double>::halfPi) * dry +
                   std::sin(u * juce::MathConstants<double>::halfPi) * incoming;
        return (1.0 - u) * dry + u * incoming;
    };

    constexpr auto half = static_cast<double>(columns - 1) / 2.0;
    std::vector<float> shown(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
    {
        // half is 366, so column 0 is -zoom ms, column 366 is the jump and column 732 is +zoom ms.
        const auto milliseconds = (c - half) / half * zoom;
        // Example: at 48 kHz with zoom 10, column 0 is -480 frames. With a period of 1000, fmod
        // gives -480, which is shifted to 520, so i = firstPlayed + 520, which is 480 frames
        // before le.
        auto offset = std::fmod(milliseconds * sampleRate / 1000.0, static_cast<double>(period));
        if (offset < 0.0)
            offset += static_cast<double>(period);
        if (offset >= static_cast<double>(period)) // a tiny negative remainder can round up to the period
            offset = 0.0;
        const auto whole = std::floor(offset);
        const auto frac = offset - whole;
        const auto i = firstPlayed + static_cast<int64_t>(whole);
        // The sample after the period's last one is the first played one, so the interpolation
        // across the jump follows playback.
        const auto next = i + 1 >= le ? firstPlayed : i + 1;
        shown[static_cast<size_t>(c)] = static_cast<float>((heard(i) * (1.0 - frac) + heard(next) * frac) * scene.gain);
    }
    return shown;
}

juce::String seamFooter(double zoom, int64_t fade, double sampleRate, double gain)
{
    return "Scroll to zoom  |  +/- " + juce::String(zoom, 2) + " ms  |  " +
           juce::String(fadeMilliseconds(fade, sampleRate), 2) + " ms overlap  |  Display x" + juce::String(gain, 1);
}
} // namespace quillmere
