/*
 * Writes a test WAV of a 441 Hz sine at half scale, mono 16-bit at 44.1 kHz, with an optional loop
 * passed on as 64-bit frame positions.
 */
#include "SessionDriver.h"

#include "support/SyntheticAudio.h"

#include <cmath>
#include <numbers>

namespace quillmere::test
{
std::filesystem::path writeToneWav(const std::filesystem::path& file, int frames,
                                   std::optional<std::pair<int, int>> loop)
{
    std::vector<float> tone(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        tone[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 100.0));
    std::optional<std::pair<int64_t, int64_t>> frames64;
    if (loop)
        frames64 = std::pair<int64_t, int64_t>{loop->first, loop->second};
    return synth::writeWav(file, {tone}, 44100.0, 16, frames64);
}
} // namespace quillmere::test
