/*
 * Parses the sampler chunks of WAV and AIFF files into SamplerLoop values. wavSampler runs
 * validateSampler over the whole smpl payload, then reads only the first loop record and turns its
 * inclusive end into an exclusive one. For AIFF, markers walks the MARK payload entry by entry,
 * and aiffSustain resolves the INST sustain loop's two marker ids against that list, so markers
 * must run first. Every damaged length or reference ends in fail, which throws.
 */
#include "engine/phrase/LoopMetadata.h"

#include "engine/phrase/Bytes.h"
#include "engine/phrase/LoopEnds.h"

#include <algorithm>
#include <bitset>
#include <stdexcept>

namespace harrowgleam::loopmetadata
{
namespace
{
constexpr size_t samplerHeaderSize = 36;
constexpr size_t samplerLoopSize = 24;
constexpr size_t instSize = 20;

/** A little-endian field of a smpl payload; a payload too short for it is damaged. */
uint32_t samplerField(const std::vector<uint8_t>& smpl, size_t offset)
{
    if (smpl.size() < offset + 4)
        fail("Truncated loop metadata");
    return bytes::le32(smpl.data() + offset);
}
} // namespace

void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

void validateSampler(const std::vector<uint8_t>& smpl)
{
    if (smpl.size() < samplerHeaderSize)
        fail("Truncated WAV smpl header");

    const uint64_t loopCount = bytes::le32(smpl.data() + 28);
    const uint64_t samplerDataSize = bytes::le32(smpl.data() + 32);
    const uint64_t afterHeader = smpl.size() - samplerHeaderSize;
    // Division compares the loop table with the room after the header without multiplying: 84
    // bytes leave 48, room for 2 records, so a count of 3 fails.
    if (afterHeader / samplerLoopSize < loopCount)
        fail("Truncated WAV smpl loop table");
    // The loop check above keeps this subtraction non-negative; with 2 loops in those 48 bytes no
    // room is left, so any sampler data size above 0 fails.
    if (afterHeader - samplerLoopSize * loopCount < samplerDataSize)
        fail("Truncated WAV sampler data");
}

uint32_t wavLoopCount(const std::vector<uint8_t>& smpl) noexcept
{
    // Reads without validating and never throws: 32 bytes are enough to hold the count at offset
    // 28.
    return smpl.size() < 32 ? 0 : bytes::le32(smpl.data() + 28);
}

std::optional<SamplerLoop> wavSampler(const std::vector<uint8_t>& smpl)
{
    validateSampler(smpl);
    if (samplerField(smpl, 28) == 0)
        return std::nullopt;

    constexpr size_t first = samplerHeaderSize;
    SamplerLoop result;
    result.storedMode = samplerField(smpl, first + 4);
    result.storedStart = samplerField(smpl, first + 8);
    result.storedEnd = samplerField(smpl, first + 12);
    result.loop.type = result.storedMode;
    result.loop.fraction = samplerField(smpl, first + 16);
    result.loop.playCount = samplerField(smpl, first + 20);
    result.loop.start = result.storedStart;
    // A stored end of 99 becomes an exclusive end of 100.
    result.loop.end = exclusiveEnd(int64_t(result.storedEnd));
    // Only type 0 without a fractional loop point is applicable; other loops are still returned
    // with their stored values.
    result.applicable = result.loop.type == 0 && result.loop.fraction == 0;
    return result;
}

std::vector<Marker> markers(const std::vector<uint8_t>& mark)
{
    if (mark.size() < 2)
        fail("Truncated loop metadata");

    const auto count = bytes::be16(mark.data());
    std::vector<Marker> result;
    // Every entry takes at least 8 bytes (6 of id and position, a padded name of at least 2), so
    // the reservation stays within what the payload could hold, whatever count declares.
    result.reserve(std::min<size_t>(count, mark.size() / 8));
    std::bitset<32768> seen;
    size_t position = 2;
    for (unsigned i = 0; i < count; ++i)
    {
        // 7 bytes cover the id, the position and the name's count byte read below.
        if (mark.size() - position < 7)
            fail("Truncated AIFF MARK entry");

        const auto id = bytes::be16(mark.data() + position);
        if (id == 0 || id > 32767 || seen.test(id))
            fail("Invalid or duplicate AIFF marker ID");
        seen.set(id);
        result.push_back({id, bytes::be32(mark.data() + position + 2)});

        // A pstring: count byte and characters, padded to an even length.
        const size_t nameLength = 1u + mark[position + 6];
        // A 3-character name takes 4 bytes; a 4-character name takes 5, padded to 6.
        const size_t paddedName = nameLength + (nameLength & 1u);
        if (mark.size() - position - 6 < paddedName)
            fail("Truncated AIFF marker name");
        position += 6 + paddedName;
    }

    if (position != mark.size())
        fail("Unexpected data after AIFF marker table");
    return result;
}

std::optional<SamplerLoop> aiffSustain(const std::vector<Marker>& markerList, const std::vector<uint8_t>& inst)
{
    if (inst.size() != instSize)
        fail("AIFF INST chunk must have 20 bytes");

    const auto playMode = bytes::be16(inst.data() + 8);
    if (playMode == 0)
        return std::nullopt;

    const auto find = [&markerList](uint16_t id)
    { return std::find_if(markerList.begin(), markerList.end(), [id](const Marker& m) { return m.id == id; }); };
    const auto begin = find(bytes::be16(inst.data() + 10));
    const auto end = find(bytes::be16(inst.data() + 12));
    if (begin == markerList.end() || end == markerList.end())
        fail("AIFF sustain loop references missing markers");

    SamplerLoop result;
    result.storedStart = begin->position;
    result.storedEnd = end->position;
    result.storedMode = playMode;
    result.loop.start = begin->position;
    result.loop.end = end->position; // markers sit between frames: already exclusive
    // Play mode 1 is reported as loop type 0 and applicable; any other nonzero mode is kept as the
    // type and is not applicable.
    result.loop.type = playMode == 1 ? 0u : playMode;
    result.applicable = playMode == 1;
    return result;
}
} // namespace harrowgleam::loopmetadata
