/*
 * Answers three questions about an EditorState value: which frames the waveform views show, which
 * proposal the selection points at, and which loop is in force.
 */
#include "engine/model/EditorState.h"

#include <algorithm>

namespace quillmere
{
std::pair<int64_t, int64_t> EditorState::displayBounds() const noexcept
{
    if (! source || ! source->asset || source->asset->channels.empty())
        return {0, 0};

    const auto n = source->asset->frameCount();
    if (! trim || n < 1)
        return {0, n};

    const auto first = std::clamp<int64_t>(model.start, 0, n - 1);
    // When End does not lie past the clamped Start, the view keeps one frame; with 1000 frames and
    // Start at 1200, first is 999 and the range is 999..1000.
    const auto end = model.end > first ? std::min(model.end, n) : first + 1;
    return {first, end};
}

const LoopCandidate* EditorState::selectedProposal() const noexcept
{
    if (proposals == nullptr || selected < 0 || static_cast<size_t>(selected) >= proposals->candidates.size())
        return nullptr;
    return &proposals->candidates[static_cast<size_t>(selected)];
}

LoopSpan activeLoop(const EditorState& state) noexcept
{
    // A stale selection yields null, so the model's loop is used even while candidateActive is
    // set.
    if (const auto* candidate = state.selectedProposal(); candidate != nullptr && state.candidateActive)
        return {candidate->loopStart, candidate->loopEnd};
    return {state.model.loopStart, state.model.loopEnd};
}
} // namespace quillmere
