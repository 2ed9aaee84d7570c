#pragma once

#include "engine/phrase/AudioAsset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Parsers of the sampler chunks: WAV "smpl" and AIFF "MARK"/"INST" payloads. Every length is
    checked before it is used; a damaged payload throws std::runtime_error with a sentence for the
    user. Loop ends conventions differ at this boundary: a smpl end frame is inclusive (read as
    end + 1), an AIFF end marker sits between frames and is already exclusive. */
namespace harrowgleam::loopmetadata
{
/** One AIFF marker: id 1..32767 and its position in frames. */
struct Marker
{
    uint16_t id = 0;
    uint32_t position = 0;
};

/** A loop found in a sampler chunk, with the values as they were stored. */
struct SamplerLoop
{
    EmbeddedLoop loop; // end exclusive
    uint32_t storedStart = 0;
    uint32_t storedEnd = 0;  // inclusive in smpl, the end marker's position in AIFF
    uint32_t storedMode = 0; // smpl loop type or AIFF sustain play mode
    bool applicable = false; // forward with integer loop points
};

/** Structural check of a "smpl" payload: header, loop table and sampler data fit. */
void validateSampler(const std::vector<uint8_t>& smpl);

/** The first loop of a "smpl" payload, none when it declares no loops. */
std::optional<SamplerLoop> wavSampler(const std::vector<uint8_t>& smpl);

/** The number of loops a "smpl" payload declares (0 for a payload too short to say). */
uint32_t wavLoopCount(const std::vector<uint8_t>& smpl) noexcept;

/** The markers of a "MARK" payload in file order. Refuses ids outside 1..32767 and repeated ids,
    and any byte after the last marker. */
std::vector<Marker> markers(const std::vector<uint8_t>& mark);

/** The sustain loop of a 20-byte "INST" payload, none for play mode 0. The order of the two marker
    positions is not checked here. */
std::optional<SamplerLoop> aiffSustain(const std::vector<Marker>& markers, const std::vector<uint8_t>& inst);

/** Throws std::runtime_error carrying the text. */
[[noreturn]] void fail(const std::string& message);
} // namespace harrowgleam::loopmetadata
