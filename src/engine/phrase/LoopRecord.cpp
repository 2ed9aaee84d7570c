/*
 * Decodes one stored own loop record by checking its version, then its exact size, then each
 * field's range; a record that passes is returned with every field its version carries, a damaged
 * one throws.
 */
#include "engine/phrase/LoopRecord.h"

#include "engine/phrase/Bytes.h"

#include <stdexcept>

namespace harrowgleam
{
std::optional<LoopRecord> decodeQuillmereRecord(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 4)
        throw std::runtime_error("Truncated Quillmere metadata");

    LoopRecord record;
    record.version = bytes::le32(data);
    // Unknown versions return before the size check, so a record of any length with such a version
    // is not an error.
    if (record.version < 1 || record.version > 3)
        return std::nullopt;

    static constexpr size_t sizes[] = {loopRecordSizeV1, loopRecordSizeV2, loopRecordSizeV3};
    if (size != sizes[record.version - 1])
        throw std::runtime_error("Invalid Quillmere metadata size");

    // Read unsigned and cast, so a stored value with its top bit set turns negative and is refused
    // below.
    record.fade = static_cast<int64_t>(bytes::le64(data + 4));
    record.curve = bytes::le32(data + 12);
    if (record.fade < 0 || record.curve > 1)
        throw std::runtime_error("Invalid Quillmere crossfade metadata");

    if (record.version >= 2)
    {
        const auto start = static_cast<int64_t>(bytes::le64(data + 16));
        const auto end = static_cast<int64_t>(bytes::le64(data + 24));
        if (start < 0 || start >= end)
            throw std::runtime_error("Invalid Quillmere Start/End");
        record.bounds = std::make_pair(start, end);
    }

    if (record.version == 3)
    {
        const auto bpmTimes1000 = bytes::le32(data + 32);
        if (bpmTimes1000 > loopRecordMaxBpmTimes1000)
            throw std::runtime_error("Invalid Quillmere BPM");
        // A stored 120500 gives 120.5 BPM; 0 passes and gives 0.0.
        record.bpm = bpmTimes1000 / 1000.0;
    }
    return record;
}
} // namespace harrowgleam
