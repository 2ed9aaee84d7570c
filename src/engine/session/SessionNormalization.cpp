/*
 * Manages the normalisation gain held in state.normalize: gain is applied, previewGain is used
 * while previewing, undoGain gives one undo step, and targetDb is the last target. Gains come from
 * normalizeGain, which divides a target level by the peak that Normalization::peak reports for the
 * state. normalize applies a gain at once. previewNormalize followed by applyNormalize previews
 * first and checks the peak again before committing. undoNormalize restores the previous gain
 * once.
 */
#include "engine/session/Session.h"

#include "engine/analysis/Normalization.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace quillmere
{
namespace
{
// Targets below this use a fixed level of 0.001, which is -60 dBFS.
constexpr double lowestTargetDb = -60.0;
// Caps the target level just under 1.0, so a 0 dBFS target does not reach full scale.
constexpr double largestFloatBelowOne = 0.99999994;
// Gains closer than this count as equal, so repeating a normalize records no new undo point.
constexpr double gainTolerance = 1e-12;

/** The peak in force, or nothing when the state names a proposal that does not exist (a restored
    state can); the normalisation operations then refuse. */
std::optional<double> peakOf(const EditorState& state)
{
    try
    {
        return Normalization::peak(state);
    }
    catch (const std::out_of_range&)
    {
        return std::nullopt;
    }
}
} // namespace

// Reads state without locking, and every caller here holds mutex. Example: peak 0.5 and -6 dBFS
// give 10^(-0.3) ≈ 0.501, divided by 0.5 ≈ 1.002; 0 dBFS gives about 2.0. A zero, negative or
// non-finite peak yields unity gain.
std::optional<double> Session::normalizeGain(double dBFS) const
{
    const auto peak = peakOf(state);
    if (! peak)
        return std::nullopt;
    if (! (*peak > 0.0) || ! std::isfinite(*peak))
        return 1.0;
    // Targets above 0 are treated as 0 dBFS, and targets below -60 as exactly 0.001.
    const auto level = dBFS < lowestTargetDb ? 0.001 : std::pow(10.0, std::min(dBFS, 0.0) / 20.0);
    return std::min(level, largestFloatBelowOne) / *peak;
}

void Session::setNormalizeTarget(double dBFS)
{
    std::lock_guard lock(mutex);
    if (guardFails() || ! std::isfinite(dBFS) || state.analyzing)
        return;
    state.normalize.targetDb = std::clamp(dBFS, lowestTargetDb, 0.0);
    changed();
}

void Session::normalize(double dBFS)
{
    std::lock_guard lock(mutex);
    if (guardFails() || ! std::isfinite(dBFS) || state.analyzing)
        return;
    const auto aimed = normalizeGain(dBFS);
    if (! aimed)
        return;
    auto& n = state.normalize;
    const auto gain = *aimed;
    const bool changes = std::abs(n.gain - gain) > gainTolerance;
    n.targetDb = std::clamp(dBFS, lowestTargetDb, 0.0);
    n.previewGain = gain;
    // undoGain is replaced only when the gain really changes, so applying the same target twice
    // keeps the earlier undo point.
    if (changes)
        n.undoGain = n.gain;
    n.gain = gain;
    n.previewing = false;
    if (changes)
        state.edited = true;
    state.status = changes ? "Normalized in memory - Undo to revert, save/export to write audio"
                           : "Already at the selected Normalize target";
    changed();
}

void Session::previewNormalize(bool on, double dBFS)
{
    std::lock_guard lock(mutex);
    if (guardFails() || ! std::isfinite(dBFS) || state.analyzing)
        return;
    const auto gain = normalizeGain(dBFS);
    if (! gain)
        return;
    auto& n = state.normalize;
    n.targetDb = std::clamp(dBFS, lowestTargetDb, 0.0);
    n.previewing = on;
    // Turning preview off sets previewGain back to the applied gain.
    n.previewGain = on ? *gain : n.gain;
    state.status = on ? "Normalize preview - Apply to include in export" : "Normalize preview off";
    changed();
}

void Session::applyNormalize()
{
    std::lock_guard lock(mutex);
    if (guardFails() || ! state.normalize.previewing || state.analyzing)
        return;
    const auto peak = peakOf(state);
    if (! peak)
        return;
    auto& n = state.normalize;
    // A loop or crossfade changed since the preview can make the previewed gain clip.
    if (*peak * n.previewGain > 1.00000001)
    {
        state.status = "Loop changed: preview Normalize again before Apply";
        changed();
        return;
    }
    if (std::abs(n.gain - n.previewGain) > gainTolerance)
        n.undoGain = n.gain;
    n.gain = n.previewGain;
    n.previewing = false;
    state.edited = true;
    state.status = "Normalize applied in memory - export to write audio";
    changed();
}

void Session::undoNormalize()
{
    std::lock_guard lock(mutex);
    if (guardFails() || ! state.normalize.undoGain)
        return;
    auto& n = state.normalize;
    // Only one step: undoGain is cleared, so a second undo does nothing.
    n.gain = n.previewGain = *n.undoGain;
    n.undoGain.reset();
    n.previewing = false;
    state.edited = true;
    state.status = "Normalize undone";
    changed();
}

void Session::setNormalization(NormalizeState normalization)
{
    std::lock_guard lock(mutex);
    // Only finite positive gain and previewGain are accepted; undoGain and targetDb are taken as
    // given.
    const auto usable = [](double gain) { return std::isfinite(gain) && gain > 0.0; };
    if (guardFails() || ! usable(normalization.gain) || ! usable(normalization.previewGain))
        return;
    state.normalize = normalization;
    changed();
}
} // namespace quillmere
