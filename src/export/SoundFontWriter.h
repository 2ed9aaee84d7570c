#pragma once

#include "instrument/ExportItem.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere
{
/** Writes a SoundFont 2.04 bank with 24-bit samples ("smpl" plus "sm24"), one preset and one
    instrument, one zone per channel of every item: a stereo item becomes a linked left/right pair.
    file must not exist yet. Items are prepared and rendered one at a time, twice (plan, then
    render), and the sample data is written block by block into place, so memory does not grow with
    the bank. Reads cancel before every item of the plan and every block of the render. Throws
    std::runtime_error carrying a sentence for the user; a partly written bank stays for the caller's
    cleanup. Runs on the caller's thread. */
void soundFont(const std::vector<ExportItem>& items, const std::filesystem::path& file, const std::string& bankName,
               const std::atomic<bool>* cancel);

/** A RIFF chunk: four-character id, the body's size (32-bit little-endian), the body, and one zero
    byte after a body of odd size. Throws "SoundFont exceeds RIFF size limit." for a body of 2^32
    bytes or more. */
std::string chunk(const std::string& id, const std::string& body);

/** Timecents of an envelope time in seconds: -32,768 for 0 or less, else 1200 x log2(seconds)
    rounded half away from zero and held within -12,000..8,000. */
int16_t soundFontTimecents(double seconds) noexcept;

/** Centibels of attenuation of a sustain level: 1,440 for 0 or less, else -200 x log10(level) rounded
    half away from zero and held within 0..1,440. */
int16_t soundFontCentibels(double level) noexcept;

/** SoundFont's loop end is the first data point after the loop, as our exclusive ends are; the
    header counts it from the start of the whole sample data. */
constexpr uint32_t soundFontLoopEnd(uint32_t sampleStart, int64_t exclusiveLoopEnd) noexcept
{
    return sampleStart + static_cast<uint32_t>(exclusiveLoopEnd);
}

/** Silent frames after every sample's data, as SoundFont players read past its end. */
constexpr int64_t soundFontGuardFrames = 46;
} // namespace quillmere
