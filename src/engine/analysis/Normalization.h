#pragma once

#include "engine/model/EditorState.h"
#include "engine/model/LoopModel.h"

namespace quillmere
{
/** What a normalisation gain is based on: the peak of a sample as it will sound and be written,
    the loop tail after the crossfade has mixed material into it included, and the loop in force.

    Pure functions of the state and its immutable decoded audio; any thread may call them. */
class Normalization
{
public:
    /** The state's model, with Loop Start and Loop End of the selected proposal while a candidate is
        active and proposals exist. Throws std::out_of_range with a sentence for the user when the
        selected index lies outside the proposals. */
    static LoopModel bounds(const EditorState& state);

    /** The largest sample magnitude of the loaded audio, the crossfaded loop tail included; 0 without
        a loaded file or decoded audio. Throws as bounds() does. */
    static double peak(const EditorState& state);
};
} // namespace quillmere
