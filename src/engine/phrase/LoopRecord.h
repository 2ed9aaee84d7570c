#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace harrowgleam
{
/** The program's own loop record as stored in a file (WAV chunk "qlmr", or the data after the
    "QLMR" signature of an AIFF "APPL" chunk). Little-endian in both containers:

    offset 0  uint32 version (1, 2 or 3)
    offset 4  int64  crossfade length in samples, >= 0
    offset 12 uint32 curve, 0 linear or 1 equal power
    offset 16 int64  Start       (versions 2 and 3)
    offset 24 int64  End, exclusive, 0 <= Start < End (versions 2 and 3)
    offset 32 uint32 BPM x 1000, at most 999,000 (version 3)

    Versions 1, 2 and 3 are exactly 16, 32 and 36 bytes long. */
struct LoopRecord
{
    int64_t fade = 0;
    uint32_t curve = 0;
    std::optional<std::pair<int64_t, int64_t>> bounds; // Start, End
    uint32_t version = 0;
    std::optional<double> bpm;
};

inline constexpr size_t loopRecordSizeV1 = 16;
inline constexpr size_t loopRecordSizeV2 = 32;
inline constexpr size_t loopRecordSizeV3 = 36;
inline constexpr uint32_t loopRecordMaxBpmTimes1000 = 999000;

/** Decodes one own loop record. Returns nothing for a version other than 1, 2 or 3, which is not an
    error: the caller keeps such a record untouched. Throws std::runtime_error for a damaged record. */
std::optional<LoopRecord> decodeQuillmereRecord(const uint8_t* data, size_t size);
} // namespace harrowgleam
