#include "workspace/NormalizeAll.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
constexpr double lowestTargetDb = -60.0;

bool positiveFinite(double value) noexcept
{
    return value > 0.0 && std::isfinite(value);
}
} // namespace

double NormalizeAll::targetLevel(double dBFS) noexcept
{
    const auto level = dBFS < lowestTargetDb ? 0.001 : std::pow(10.0, std::min(dBFS, 0.0) / 20.0);
    return std::min(level, largestFloatBelowOne);
}

NormalizeAll::Plan NormalizeAll::plan(NormalizeAllMode mode, double targetDb, const std::vector<Take>& takes)
{
    Plan plan;
    if (takes.empty())
        return plan;

    const auto level = targetLevel(targetDb);
    double loudest = 0.0;
    for (const auto& take : takes)
        loudest = std::max(loudest, take.peak * take.gain);
    const auto shared = positiveFinite(loudest) ? level / loudest : 1.0;

    plan.gains.reserve(takes.size());
    for (const auto& take : takes)
    {
        const auto gain = mode == NormalizeAllMode::perFile ? (positiveFinite(take.peak) ? level / take.peak : 1.0)
                                                            : shared * take.gain;
        if (! std::isfinite(gain) || gain * take.peak > clipTolerance)
            return {Verdict::clips, {}};
        plan.gains.push_back(gain);
    }

    const bool changes = std::any_of(takes.begin(), takes.end(),
                                     [&, i = size_t(0)](const Take& take) mutable
                                     { return std::abs(take.gain - plan.gains[i++]) > gainTolerance; });
    plan.verdict = changes ? Verdict::apply : Verdict::alreadyThere;
    if (! changes)
        plan.gains.clear();
    return plan;
}

void NormalizeAll::apply(EditorState& state, double newGain, double targetDb) noexcept
{
    auto& n = state.normalize;
    if (std::abs(n.gain - newGain) > gainTolerance)
        n.undoGain = n.gain;
    n.gain = n.previewGain = newGain;
    n.targetDb = std::clamp(targetDb, lowestTargetDb, 0.0);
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

std::string NormalizeAll::message(Verdict verdict, NormalizeAllMode mode)
{
    switch (verdict)
    {
    case Verdict::clips:
        return "Unable to normalize without clipping.";
    case Verdict::alreadyThere:
        return "Already at the selected Normalize target.";
    case Verdict::nothing:
        return {};
    case Verdict::apply:
        break;
    }
    return mode == NormalizeAllMode::perFile
               ? "Normalized each sample to the target, like Single. Undo to revert; Export All writes the audio."
               : "Normalized with one shared gain; quieter samples stay below the target. Per File matches Single.";
}
} // namespace quillmere
