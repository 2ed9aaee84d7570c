#pragma once

#include "engine/model/LoopModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere
{
/** The payload edits of a loop save: pure rules on the bytes of single chunks, with no file access.
    Every field written is bounds-tested; a payload too short for a field throws "Internal metadata
    bounds error". Frame positions are exclusive ends except where a name says inclusive. */
using ChunkBytes = std::vector<uint8_t>;

uint32_t readLittle32(const ChunkBytes& bytes, size_t offset);
uint32_t readBig32(const ChunkBytes& bytes, size_t offset);
uint16_t readBig16(const ChunkBytes& bytes, size_t offset);
void writeLittle32(ChunkBytes& bytes, size_t offset, uint32_t value);
void writeBig32(ChunkBytes& bytes, size_t offset, uint32_t value);
void writeBig16(ChunkBytes& bytes, size_t offset, uint16_t value);

/** A WAV "smpl" header of 36 bytes without loops: sample period from the rate (nanoseconds, rounded
    half away from zero) and MIDI unity note 60. */
ChunkBytes newSamplerPayload(double sampleRate);

/** Makes the first loop of a validated "smpl" payload a forward integer loop over loopStart..loopEnd
    (stored with the inclusive end loopEnd - 1), inserting a loop record when there is none. Its cue
    id and play count stay. When the audio is trimmed to frames source frames from trimOffset, every
    further loop moves down by trimOffset and must still lie inside 0..frames; otherwise "Auto Trim
    would cut another embedded loop". */
void writeSamplerLoop(ChunkBytes& smpl, int64_t loopStart, int64_t loopEnd, bool trimmed, int64_t trimOffset,
                      int64_t frames);

/** The MIDI unity note of a "smpl" payload. */
void writeUnityNote(ChunkBytes& smpl, uint32_t note);

/** A 20-byte AIFF "INST": base note 60, notes 0..127, velocities 1..127, no gain, no loops. */
ChunkBytes newInstrumentPayload();

/** Makes the INST sustain loop play forward from marker begin to marker end; the rest stays. */
void writeSustainLoop(ChunkBytes& inst, uint16_t begin, uint16_t end);

/** The lowest unused marker id from 1 to 32767, then the lowest one after it that is also unused.
    Throws "No free AIFF marker IDs remain" when there are not two. */
std::pair<uint16_t, uint16_t> freeMarkerIds(const std::vector<uint16_t>& used);

/** Moves every marker of a validated "MARK" payload down by offset, kept inside 0..frames (a marker
    sits between frames, so frames itself, the end of the audio, is a valid place). */
void shiftMarkers(ChunkBytes& mark, int64_t offset, int64_t frames);

/** Appends one marker (id, position, name as a padded pstring) to a "MARK" payload. The marker count
    at the head of the payload is left alone. */
void appendMarker(ChunkBytes& mark, uint16_t id, uint32_t position, const std::string& name);

/** Moves the points of a WAV "cue " payload down by offset, each kept on a frame of 0..frames - 1.
    Only points in the "data" chunk with chunk start and block start 0 can be moved: "Auto Trim
    cannot remap this cue layout". A count beyond the payload: "Invalid cue table". */
void shiftCuePoints(ChunkBytes& cue, int64_t offset, int64_t frames);

/** An "acid" payload carrying the tempo: the source's (at least 24 bytes, else "Invalid ACID
    metadata") with only its tempo changed, or a new one of 24 zero bytes. */
ChunkBytes tempoPayload(const std::optional<ChunkBytes>& source, double bpm);

/** The program's own loop record: version 2 (32 bytes) without a tempo, version 3 (36 bytes) with
    one; little-endian in every container. */
ChunkBytes ownLoopRecord(const CrossfadeSettings& stored, int64_t start, int64_t end, std::optional<double> bpm);
} // namespace quillmere
