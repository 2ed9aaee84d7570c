#pragma once

#include <cstdint>
#include <string>

namespace quillmere
{
/** A loop found in a file's own loop metadata: the first WAV smpl loop or the AIFF sustain loop. */
struct EmbeddedLoop
{
    int64_t start = 0; // Loop Start
    int64_t end = 0;   // Loop End, exclusive
    uint32_t storedStart = 0;
    uint32_t storedEnd = 0;  // inclusive in WAV smpl; the end marker's position in AIFF
    uint32_t storedMode = 0; // smpl loop type, or the play mode of the AIFF sustain loop
    bool applicable = false; // forward, integer and inside the audio
    std::string source;      // "WAV smpl" or "AIFF MARK / INST"
};
} // namespace quillmere
