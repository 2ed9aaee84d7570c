#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/** Builders of WAV and AIFF files byte by byte, so that tests can make well-formed and deliberately
    damaged containers without any writer of the program under test. */
namespace quillmere::test
{
using Bytes = std::vector<uint8_t>;

void putLE16(Bytes& out, uint16_t value);
void putLE32(Bytes& out, uint32_t value);
void putLE64(Bytes& out, uint64_t value);
void putBE16(Bytes& out, uint16_t value);
void putBE32(Bytes& out, uint32_t value);
void putText(Bytes& out, const std::string& text);

/** id, size in the container's byte order, payload and a zero pad byte when the size is odd. */
Bytes chunk(const std::string& id, const Bytes& payload, bool bigEndian);

/** magic, correct size field, form type, then the given chunks (already framed by chunk()). */
Bytes container(const std::string& magic, const std::string& form, const std::vector<Bytes>& chunks);

/** A 16-byte "fmt " payload (or 40 bytes for the extensible tag 0xFFFE). */
Bytes wavFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);

/** A "smpl" payload with the given loops as (type, start, inclusive end, fraction). */
struct SmplLoop
{
    uint32_t type = 0;
    uint32_t start = 0;
    uint32_t end = 0; // inclusive
    uint32_t fraction = 0;
};
Bytes smplPayload(const std::vector<SmplLoop>& loops, uint32_t unityNote = 60);

/** A "COMM" payload; a compression type makes it the 24-byte AIFF-C form with an empty name. */
Bytes aiffCommon(uint16_t channels, uint32_t frames, uint16_t bits, double rate,
                 const std::optional<std::string>& compression = std::nullopt);

/** "SSND" payload: offset 0, block size 0, then the sample bytes. */
Bytes aiffSound(const Bytes& samples);

/** A "MARK" payload of (id, position, name) markers. */
struct AiffMarker
{
    uint16_t id = 0;
    uint32_t position = 0;
    std::string name;
};
Bytes aiffMarkers(const std::vector<AiffMarker>& markers);

/** A 20-byte "INST" payload with the given sustain loop. */
Bytes aiffInstrument(uint16_t playMode, uint16_t beginMarker, uint16_t endMarker);

/** A 20-byte "INST" payload declaring a key zone and a velocity range, without loops. */
Bytes aiffInstrumentZone(int8_t unityNote, int8_t lowNote, int8_t highNote, int8_t lowVelocity, int8_t highVelocity);

/** A WAV "inst" payload: unity note, no detune or gain, a key zone and a velocity range. */
Bytes wavInstrument(int8_t unityNote, int8_t lowNote, int8_t highNote, int8_t lowVelocity, int8_t highVelocity);

/** The own loop record: version, fade and curve, optional Start/End, optional BPM x 1000. */
Bytes loopRecord(uint32_t version, int64_t fade, uint32_t curve, std::optional<std::pair<int64_t, int64_t>> bounds = {},
                 std::optional<uint32_t> bpmTimes1000 = {});

/** A 16-bit PCM WAV of the given frames of silence, with extra chunks placed before "data". */
Bytes pcmWav(uint16_t channels, uint32_t frames, const std::vector<Bytes>& extraChunks = {});

/** A 16-bit AIFF (or AIFF-C "NONE") of silence, with extra chunks placed before "SSND". */
Bytes pcmAiff(uint16_t channels, uint32_t frames, const std::vector<Bytes>& extraChunks = {}, bool aiffc = false);

void writeFile(const std::filesystem::path& file, const Bytes& bytes);
} // namespace quillmere::test
