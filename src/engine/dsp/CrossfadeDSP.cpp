/*
 * Computes crossfade gains and reads a looping channel as it sounds with its crossfade. Frames in
 * the last fade frames before the loop end are mixed with earlier audio, and the interpolation
 * partner of the last frame wraps back into the loop.
 */
#include "engine/dsp/CrossfadeDSP.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
constexpr double halfPi = 1.57079632679489661923;

double frameOf(const std::vector<float>& samples, int64_t index) noexcept
{
    return index >= 0 && index < static_cast<int64_t>(samples.size()) ? samples[static_cast<size_t>(index)] : 0.0;
}
} // namespace

CrossfadeGains CrossfadeDSP::gains(double w, harrowgleam::CrossfadeCurve curve) noexcept
{
    w = std::clamp(w, 0.0, 1.0);
    // With equal power both gains are 0.707 at w = 0.5 and their squares sum to 1; linear gains
    // sum to 1.
    if (curve == harrowgleam::CrossfadeCurve::equalPower)
        return {std::cos(w * halfPi), std::sin(w * halfPi)};
    return {1.0 - w, w};
}

float CrossfadeDSP::loopSample(const harrowgleam::AudioAsset& asset, int channel, double position,
                               const LoopModel& model, CrossfadeSettings crossfade) noexcept
{
    if (asset.channels.empty())
        return 0.0f;
    const auto& samples =
        asset.channels[static_cast<size_t>(std::clamp<int>(channel, 0, static_cast<int>(asset.channels.size()) - 1))];

    // Held so that the integer part is always representable; inside the loop nothing changes.
    position = position > 0.0 ? std::min(position, static_cast<double>(std::max<int64_t>(model.loopEnd, 0))) : 0.0;
    const auto i = static_cast<int64_t>(position);
    const auto f = position - static_cast<double>(i);

    const auto fade = crossfade.fade;
    const auto overlap = crossfade.isSustain() ? 0 : fade;
    auto j = i + 1;
    // Example: a loop of 1000..5000 with a fade of 100. Without sustain, frames 4900..4999 blend
    // in 1000..1099, so frame 4999 is followed by 1100. With sustain they blend in 900..999, and
    // 4999 is followed by 1000.
    if (j >= model.loopEnd)
        j = j - model.loopEnd + model.loopStart + overlap;

    const auto fadeStart = model.loopEnd - fade;
    const auto mixedFrom = crossfade.isSustain() ? model.loopStart - fade : model.loopStart;
    const auto mixed = [&](int64_t k)
    {
        const auto own = frameOf(samples, k);
        if (fade < 1 || k < fadeStart || k >= model.loopEnd)
            return own;
        // The weight runs from 0 at fadeStart to (fade - 1) / fade at the last frame.
        const auto g = gains(static_cast<double>(k - fadeStart) / static_cast<double>(fade), crossfade.curve);
        return g.out * own + g.in * frameOf(samples, mixedFrom + k - fadeStart);
    };
    return static_cast<float>(mixed(i) * (1.0 - f) + mixed(j) * f);
}
} // namespace quillmere
