#pragma once

#include <cstdint>

namespace quillmere
{
/** A playback command of the Session and the mode of the PlaybackEngine. Only stop to playIntoLoop
    are engine modes; the Session resolves toggleLoop, togglePlay, note and noteOff into one of them
    (or into the envelope's release) before anything is bound. */
enum class Audition : int32_t
{
    stop = 0,         // nothing plays
    playFile = 1,     // Start to End once, without crossfade
    loop = 2,         // from Loop Start, Loop Start to Loop End forever with the crossfade
    transition = 3,   // the seam window: just before Loop End, then just after the restart, repeated
    candidate = 4,    // as loop, over the selected proposal's loop; not reported as loop playback
    playIntoLoop = 5, // Start to Loop End, then as loop
    toggleLoop = 6,
    togglePlay = 7,
    note = 8,
    noteOff = 9,
};
} // namespace quillmere
