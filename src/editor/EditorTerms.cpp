/*
 * Supplies the values that every view derives the same way from an editor state: the crossfade and
 * the gain in force, chosen by the candidate and preview flags.
 */
#include "editor/EditorTerms.h"

namespace quillmere
{
CrossfadeSettings activeCrossfade(const EditorState& state) noexcept
{
    return state.candidateActive ? state.candidateCrossfade : state.crossfade;
}

int64_t effectiveFade(const EditorState& state) noexcept
{
    const auto loop = activeLoop(state);
    const auto crossfade = activeCrossfade(state);
    return limitFade(crossfade.fade, loop.start, loop.end, crossfade.method);
}

double shownGain(const EditorState& state) noexcept
{
    return state.normalize.previewing ? state.normalize.previewGain : state.normalize.gain;
}
} // namespace quillmere
