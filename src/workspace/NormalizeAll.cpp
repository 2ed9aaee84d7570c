/*
 * Writes the outcome of a planned Normalize All into one row's editor state, puts back an earlier
 * gain on undo, and picks the status sentence that matches the plan and mode.
 */
#include "workspace/NormalizeAll.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
/** Gains closer than this count as equal. */
constexpr double gainTolerance = 1e-12;
} // namespace

void NormalizeAll::apply(EditorState& state, double newGain, double targetDb) noexcept
{
    auto& n = state.normalize;
    // The old gain becomes the row's undo only when the gain actually moves, so applying the same
    // gain again keeps the earlier undo; e.g. going from 0.5 to 0.5 leaves undoGain as it was.
    if (std::abs(n.gain - newGain) > gainTolerance)
        n.undoGain = n.gain;
    n.gain = n.previewGain = newGain;
    n.targetDb = std::clamp(targetDb, -60.0, 0.0);
    n.previewing = false;
    state.edited = true;
}

void NormalizeAll::revert(EditorState& state, double gain) noexcept
{
    auto& n = state.normalize;
    n.gain = n.previewGain = gain;
    n.previewing = false;
    n.undoGain.reset();
    state.edited = true;
}

juce::String NormalizeAll::message(const NormalizePlan& plan, NormalizeMode mode)
{
    if (plan.clips)
        return "Unable to normalize without clipping.";
    if (plan.unchanged)
        return "Already at the selected Normalize target.";
    return mode == NormalizeMode::perFile
               ? "Normalized each sample to the target, like Single. Undo to revert; Export All writes the audio."
               : "Normalized with one shared gain; quieter samples stay below the target. Per File matches Single.";
}
} // namespace quillmere
