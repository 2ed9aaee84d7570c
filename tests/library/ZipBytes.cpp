/*
 * Builds ZIP archive images in memory for tests. zipArchive writes each entry's local header and
 * payload to the output. At the same time it gathers the matching central directory record, which
 * records where that local header starts. After the last entry, it appends the directory, the
 * optional zero padding and the end record, which holds the entry counts and the directory's size
 * and offset. putCommon writes the fields that both headers share, and stored, deflated and
 * symbolicLink only fill in ZipEntry values.
 */
#include "ZipBytes.h"

#include "library/Crc32.h"

#include <juce_core/juce_core.h>

namespace quillmere::test
{
namespace
{
Bytes deflated(const Bytes& data)
{
    juce::MemoryOutputStream block;
    {
        // Maximum compression, with a raw deflate stream and no gzip wrapper, as ZIP method 8
        // stores it. The inner scope destroys the compressor, which flushes its output into block
        // before block is read.
        juce::GZIPCompressorOutputStream compressor(block, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        compressor.write(data.data(), data.size());
    }
    const auto* begin = static_cast<const uint8_t*>(block.getData());
    return Bytes(begin, begin + block.getDataSize());
}

/** Version, flags (UTF-8 names), method, time, date, crc, sizes and name length shared by both headers. */
void putCommon(Bytes& out, const ZipEntry& entry, uint32_t crc, uint32_t compressedSize)
{
    putLE16(out, 20);
    putLE16(out, 1 << 11);
    putLE16(out, entry.deflate ? 8 : 0);
    putLE16(out, 0);
    putLE16(out, (44 << 9) | (1 << 5) | 1); // 2024-01-01
    putLE32(out, crc);
    putLE32(out, compressedSize);
    // Only the uncompressed size can be overridden. The CRC and the compressed size always
    // describe the real data.
    putLE32(out, entry.declaredSize.value_or(static_cast<uint32_t>(entry.data.size())));
    putLE16(out, static_cast<uint16_t>(entry.name.size()));
    putLE16(out, 0);
}
} // namespace

Bytes zipArchive(const std::vector<ZipEntry>& entries, size_t paddingAfterDirectory)
{
    Bytes out, directory;
    for (const auto& entry : entries)
    {
        const auto payload = entry.deflate ? deflated(entry.data) : entry.data;
        // The CRC covers the uncompressed data, not the payload written to the archive.
        const auto crc = crc32(0, entry.data.data(), entry.data.size());
        // The offset is taken before the local header is appended, so the directory record points
        // at the header's first byte.
        const auto offset = static_cast<uint32_t>(out.size());

        putLE32(out, 0x04034b50);
        putCommon(out, entry, crc, static_cast<uint32_t>(payload.size()));
        putText(out, entry.name);
        out.insert(out.end(), payload.begin(), payload.end());

        putLE32(directory, 0x02014b50);
        putLE16(directory, 0x031E); // made by Unix
        putCommon(directory, entry, crc, static_cast<uint32_t>(payload.size()));
        putLE16(directory, 0); // comment
        putLE16(directory, 0); // disk
        putLE16(directory, 0); // internal attributes
        putLE32(directory, entry.externalAttributes);
        putLE32(directory, offset);
        putText(directory, entry.name);
    }
    const auto directoryOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // The padding sits between the directory and the end record, so directoryOffset plus the
    // directory's size no longer reaches the end record.
    out.resize(out.size() + paddingAfterDirectory);
    putLE32(out, 0x06054b50);
    putLE16(out, 0);
    putLE16(out, 0);
    putLE16(out, static_cast<uint16_t>(entries.size()));
    putLE16(out, static_cast<uint16_t>(entries.size()));
    putLE32(out, static_cast<uint32_t>(directory.size()));
    putLE32(out, directoryOffset);
    putLE16(out, 0);
    return out;
}

ZipEntry stored(const std::string& name, const Bytes& data, std::optional<uint32_t> declaredSize)
{
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    entry.declaredSize = declaredSize;
    return entry;
}

ZipEntry deflated(const std::string& name, const Bytes& data, std::optional<uint32_t> declaredSize)
{
    // deflated builds the same entry as stored and only switches on compression, which zipArchive
    // applies when it writes the archive.
    auto entry = stored(name, data, declaredSize);
    entry.deflate = true;
    return entry;
}

ZipEntry symbolicLink(const std::string& name, const std::string& target)
{
    // The link's content is the target text, stored uncompressed.
    auto entry = stored(name, bytesOf(target));
    entry.externalAttributes = 0xA1ED0000u; // type 0xA: a link, rwxr-xr-x
    return entry;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}
} // namespace quillmere::test
