#pragma once

#include "engine/model/EditorState.h"

#include <cstdint>

/** The derived values of an editor state that the editor's views all show the same way. Pure
    functions of the copy a view took from Session::view(). */
namespace quillmere
{
/** The candidate's crossfade while a proposal is active, else the loop's. */
CrossfadeSettings activeCrossfade(const EditorState& state) noexcept;

/** The active crossfade's length held within what the active loop allows for its method. */
int64_t effectiveFade(const EditorState& state) noexcept;

/** The gain the audio is heard with: the preview gain while a Normalize preview runs, else the applied gain. */
double shownGain(const EditorState& state) noexcept;
} // namespace quillmere
