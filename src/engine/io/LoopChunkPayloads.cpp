/*
 * Builds and edits the payloads of WAV "smpl", "cue " and "acid" chunks, AIFF "INST" and "MARK"
 * chunks, and the own loop record, all as byte vectors in memory. Every access goes through
 * fixed-width endian helpers that call require first, so a short payload throws instead of
 * reaching past its end. The shift functions move stored frame positions down by a trim offset and
 * clamp them to the trimmed length; the writers set single fields and leave the rest as it was.
 */
#include "engine/io/LoopChunkPayloads.h"

#include "engine/phrase/LoopEnds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

namespace quillmere
{
namespace
{
void require(const ChunkBytes& bytes, size_t offset, size_t width)
{
    // Testing offset first keeps size - offset from wrapping: offset 10 in an 8-byte payload
    // throws instead of leaving a huge remainder.
    if (offset > bytes.size() || bytes.size() - offset < width)
        throw std::runtime_error("Internal metadata bounds error");
}

void writeLittle64(ChunkBytes& bytes, size_t offset, uint64_t value)
{
    require(bytes, offset, 8);
    for (size_t i = 0; i < 8; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The max keeps std::clamp's high bound from falling below its low bound; value -5 with last 100
// gives 0, and 130 gives 100.
uint32_t clampFrame(int64_t value, int64_t last)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, std::max<int64_t>(last, 0)));
}

// A smpl payload is a 36-byte header with its loop count at offset 28, then 24-byte loop records;
// cue points are 24 bytes each after a 4-byte count.
constexpr size_t samplerHeaderSize = 36;
constexpr size_t samplerLoopSize = 24;
constexpr size_t cuePointSize = 24;
} // namespace

uint32_t readLittle32(const ChunkBytes& bytes, size_t offset)
{
    require(bytes, offset, 4);
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint32_t readBig32(const ChunkBytes& bytes, size_t offset)
{
    require(bytes, offset, 4);
    return static_cast<uint32_t>(bytes[offset]) << 24 | static_cast<uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<uint32_t>(bytes[offset + 2]) << 8 | static_cast<uint32_t>(bytes[offset + 3]);
}

uint16_t readBig16(const ChunkBytes& bytes, size_t offset)
{
    require(bytes, offset, 2);
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void writeLittle32(ChunkBytes& bytes, size_t offset, uint32_t value)
{
    require(bytes, offset, 4);
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void writeBig32(ChunkBytes& bytes, size_t offset, uint32_t value)
{
    require(bytes, offset, 4);
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void writeBig16(ChunkBytes& bytes, size_t offset, uint16_t value)
{
    require(bytes, offset, 2);
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

ChunkBytes newSamplerPayload(double sampleRate)
{
    ChunkBytes smpl(samplerHeaderSize, 0);
    // 44100 Hz gives 22675.7 ns, stored as 22676; a zero or NaN rate makes a non-finite period
    // stored as 0, and a negative rate clamps to 0.
    const double period = std::round(1.0e9 / sampleRate);
    writeLittle32(smpl, 8, std::isfinite(period) ? static_cast<uint32_t>(std::clamp(period, 0.0, 4294967295.0)) : 0);
    writeLittle32(smpl, 12, 60);
    return smpl;
}

void writeSamplerLoop(ChunkBytes& smpl, int64_t loopStart, int64_t loopEnd, bool trimmed, int64_t trimOffset,
                      int64_t frames)
{
    const uint32_t loops = readLittle32(smpl, 28);
    if (loops == 0)
    {
        require(smpl, 0, samplerHeaderSize);
        // The new record follows the header zeroed, so its cue id and play count are 0.
        smpl.insert(smpl.begin() + samplerHeaderSize, samplerLoopSize, 0);
        writeLittle32(smpl, 28, 1);
    }
    else if (trimmed)
    {
        // Loop 0 is skipped as it is overwritten below. With trimOffset 200 and frames 1000,
        // stored 300..1150 becomes 100..950; a last frame of 1250 would become 1050 and throws,
        // with records before it already shifted.
        for (uint32_t loop = 1; loop < loops; ++loop)
        {
            const size_t record = samplerHeaderSize + loop * samplerLoopSize;
            const int64_t start = static_cast<int64_t>(readLittle32(smpl, record + 8)) - trimOffset;
            const int64_t lastFrame = static_cast<int64_t>(readLittle32(smpl, record + 12)) - trimOffset;
            if (start < 0 || lastFrame >= frames)
                throw std::runtime_error("Auto Trim would cut another embedded loop");
            writeLittle32(smpl, record + 8, static_cast<uint32_t>(start));
            writeLittle32(smpl, record + 12, static_cast<uint32_t>(lastFrame));
        }
    }
    const size_t first = samplerHeaderSize;
    writeLittle32(smpl, first + 4, 0); // forward
    writeLittle32(smpl, first + 8, static_cast<uint32_t>(loopStart));
    writeLittle32(smpl, first + 12, static_cast<uint32_t>(harrowgleam::inclusiveEnd(loopEnd)));
    writeLittle32(smpl, first + 16, 0); // integer loop points
}

void writeUnityNote(ChunkBytes& smpl, uint32_t note)
{
    writeLittle32(smpl, 12, note);
}

ChunkBytes newInstrumentPayload()
{
    ChunkBytes inst(20, 0);
    inst[0] = 60;  // base note
    inst[3] = 127; // high note
    inst[4] = 1;   // low velocity
    inst[5] = 127; // high velocity
    return inst;
}

void writeSustainLoop(ChunkBytes& inst, uint16_t begin, uint16_t end)
{
    writeBig16(inst, 8, 1); // forward
    writeBig16(inst, 10, begin);
    writeBig16(inst, 12, end);
}

std::pair<uint16_t, uint16_t> freeMarkerIds(const std::vector<uint16_t>& used)
{
    // Ids are scanned upward; used {1, 2, 4} yields 3 and 5, and duplicates in used change
    // nothing.
    const std::set<uint16_t> taken(used.begin(), used.end());
    uint16_t found[2] = {0, 0};
    int count = 0;
    for (uint32_t id = 1; id <= 32767 && count < 2; ++id)
        if (taken.count(static_cast<uint16_t>(id)) == 0)
            found[count++] = static_cast<uint16_t>(id);
    if (count < 2)
        throw std::runtime_error("No free AIFF marker IDs remain");
    return {found[0], found[1]};
}

void shiftMarkers(ChunkBytes& mark, int64_t offset, int64_t frames)
{
    // Each marker is a 2-byte id, a 4-byte position and a pstring padded to even length: a
    // 3-letter name takes 4 bytes, a 4-letter one 6, so the marker spans 10 or 12 bytes.
    const uint16_t count = readBig16(mark, 0);
    size_t at = 2;
    for (uint16_t marker = 0; marker < count; ++marker)
    {
        const int64_t position = static_cast<int64_t>(readBig32(mark, at + 2)) - offset;
        writeBig32(mark, at + 2, clampFrame(position, frames));
        // The length byte is bounds-checked before it sizes the step to the next marker.
        require(mark, at + 6, 1);
        const size_t name = 1 + mark[at + 6];
        at += 6 + name + name % 2;
    }
}

void appendMarker(ChunkBytes& mark, uint16_t id, uint32_t position, const std::string& name)
{
    require(mark, 0, 2);
    if (name.size() > 255)
        throw std::runtime_error("Internal metadata bounds error");
    const size_t at = mark.size();
    const size_t text = 1 + name.size();
    // Resizing zero-fills, which also supplies the pad byte when length byte plus text is odd.
    mark.resize(at + 6 + text + text % 2, 0);
    writeBig16(mark, at, id);
    writeBig32(mark, at + 2, position);
    mark[at + 6] = static_cast<uint8_t>(name.size());
    std::memcpy(mark.data() + at + 7, name.data(), name.size());
}

void shiftCuePoints(ChunkBytes& cue, int64_t offset, int64_t frames)
{
    if (cue.size() < 4)
        throw std::runtime_error("Truncated metadata");
    const uint32_t count = readLittle32(cue, 0);
    // Counting only whole 24-byte records guarantees each point below lies inside the payload, so
    // the memcmp needs no test of its own.
    if (count > (cue.size() - 4) / cuePointSize)
        throw std::runtime_error("Invalid cue table");
    for (uint32_t point = 0; point < count; ++point)
    {
        const size_t at = 4 + point * cuePointSize;
        if (std::memcmp(cue.data() + at + 8, "data", 4) != 0 || readLittle32(cue, at + 12) != 0 ||
            readLittle32(cue, at + 16) != 0)
            throw std::runtime_error("Auto Trim cannot remap this cue layout");
        // Both the position at +4 and the sample offset at +20 shift, clamped to the last frame,
        // frames - 1.
        for (const size_t field : {at + 4, at + 20})
            writeLittle32(cue, field, clampFrame(static_cast<int64_t>(readLittle32(cue, field)) - offset, frames - 1));
    }
}

ChunkBytes tempoPayload(const std::optional<ChunkBytes>& source, double bpm)
{
    ChunkBytes acid = source.value_or(ChunkBytes(24, 0));
    if (acid.size() < 24)
        throw std::runtime_error("Invalid ACID metadata");
    // The tempo field holds the bit pattern of a 32-bit float, copied through memcpy.
    const auto tempo = static_cast<float>(bpm);
    uint32_t bits = 0;
    std::memcpy(&bits, &tempo, sizeof bits);
    writeLittle32(acid, 20, bits);
    return acid;
}

ChunkBytes ownLoopRecord(const CrossfadeSettings& stored, int64_t start, int64_t end, std::optional<double> bpm)
{
    // Version at 0, fade as 64 bits at 4, the curve's low byte at 12, start at 16, end at 24, and
    // with a tempo the BPM times 1000 at 32: 120.5 BPM is stored as 120500.
    ChunkBytes record(bpm ? 36 : 32, 0);
    writeLittle32(record, 0, bpm ? 3 : 2);
    writeLittle64(record, 4, static_cast<uint64_t>(stored.fade));
    record[12] = static_cast<uint8_t>(static_cast<int32_t>(stored.curve) & 0xFF);
    writeLittle64(record, 16, static_cast<uint64_t>(start));
    writeLittle64(record, 24, static_cast<uint64_t>(end));
    if (bpm)
        writeLittle32(record, 32, static_cast<uint32_t>(std::llround(*bpm * 1000.0)));
    return record;
}
} // namespace quillmere
