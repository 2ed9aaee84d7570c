/*
 * Finds the largest absolute sample level that playback of the asset can reach, for normalization.
 * That is the asset's own peak, raised if the loop crossfade mixes two samples into something
 * louder. bounds takes the loop points from the selected proposal while a candidate is active,
 * otherwise from the model. peak pairs those bounds with the matching crossfade settings and
 * re-mixes only the fade region of each channel.
 */
#include "engine/analysis/Normalization.h"

#include "engine/analysis/AnalysisPrimitives.h"
#include "engine/dsp/CrossfadeDSP.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillmere
{
namespace
{
/** The proposal the state has selected; exists only while at least one proposal does. */
const LoopCandidate* selectedCandidate(const EditorState& state)
{
    // With no proposals this returns null, so the model's own loop points are kept; a selection
    // pointing at a missing proposal while proposals exist throws std::out_of_range.
    if (! state.proposals || state.proposals->candidates.empty())
        return nullptr;
    if (const auto* candidate = state.selectedProposal())
        return candidate;
    throw std::out_of_range("The selected loop proposal no longer exists.");
}

// An asset with no overview and no samples yields 0.
double basePeak(const harrowgleam::AudioAsset& asset)
{
    // The coarsest overview level holds the global extremes in its single entry.
    if (! asset.overview.empty() && ! asset.overview.back().empty())
    {
        double peak = 0.0;
        for (const auto& entry : asset.overview.back())
            peak =
                std::max({peak, std::fabs(static_cast<double>(entry.min)), std::fabs(static_cast<double>(entry.max))});
        return peak;
    }
    double peak = 0.0;
    for (const auto& channel : asset.channels)
        for (const auto sample : channel)
            peak = std::max(peak, std::fabs(static_cast<double>(sample)));
    return peak;
}
} // namespace

LoopModel Normalization::bounds(const EditorState& state)
{
    auto model = state.model;
    if (state.candidateActive)
    {
        if (const auto* candidate = selectedCandidate(state))
        {
            model.loopStart = candidate->loopStart;
            model.loopEnd = candidate->loopEnd;
        }
    }
    return model;
}

double Normalization::peak(const EditorState& state)
{
    if (! state.source || ! state.source->asset)
        return 0.0;
    const auto& asset = *state.source->asset;
    auto peak = basePeak(asset);

    // Without a loop no crossfade plays, so the base peak is the whole answer.
    if (! state.candidateActive && ! state.hasLoop)
        return peak;
    const auto loop = bounds(state);
    const auto crossfade = state.candidateActive ? state.candidateCrossfade : state.crossfade;

    const auto loopStart = loop.loopStart;
    const auto loopEnd = loop.loopEnd;
    // A fade clamped to 0 mixes nothing and cannot raise the peak.
    const auto fade = limitFade(crossfade.fade, loopStart, loopEnd, crossfade.method);
    if (fade == 0)
        return peak;

    const auto fadeStart = loopEnd - fade;
    // The fade covers the last fade frames before loopEnd. With loopStart 1000, loopEnd 5000 and
    // fade 200, frame 4900 (k 100) mixes with frame 900 for a sustain fade, or with frame 1100
    // otherwise.
    const auto mixedFrom = crossfade.isSustain() ? loopStart - fade : loopStart;
    for (const auto& channel : asset.channels)
    {
        // A tail frame outside the audio reads 0, so its mix is no louder than the audio mixed in,
        // which the base peak already holds.
        const auto first = std::max<int64_t>(fadeStart, 0);
        const auto last = std::min<int64_t>(loopEnd, static_cast<int64_t>(channel.size()));
        for (auto i = first; i < last; ++i)
        {
            const auto k = i - fadeStart;
            // The fraction runs from 0 at fadeStart toward 1 at loopEnd.
            const auto g = CrossfadeDSP::gains(static_cast<double>(k) / static_cast<double>(fade), crossfade.curve);
            const auto y = static_cast<float>(g.out * channel[static_cast<size_t>(i)] +
                                              g.in * analysis::sampleAt(channel, mixedFrom + k));
            peak = std::max(peak, std::fabs(static_cast<double>(y)));
        }
    }
    return peak;
}
} // namespace quillmere
