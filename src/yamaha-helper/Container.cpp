/*
 * Writes the library container from its pieces and maps version texts to the field layouts that
 * reading needs. versionNumber() turns a "d.d.d" text into a number that entryLayout() and
 * keybankRecordSize() switch on. block(), dataChunk() and entry() each frame one piece with a
 * four-character tag and a big-endian size. assemble() lays out the header, catalog, fill and six
 * blocks, and assembledSize() predicts that length from the same block list.
 */
#include "Container.h"

#include <cstring>

namespace native
{
std::optional<int> versionNumber(const std::string& text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };

    if (text.size() != layout::versionLength || ! digit(text[0]) || text[1] != '.' || ! digit(text[2]) ||
        text[3] != '.' || ! digit(text[4]))
        return std::nullopt;

    // Example: "4.0.5" gives 405 and "1.0.3" gives 103; a text of another length or with a
    // non-digit gives no value.
    return 100 * (text[0] - '0') + 10 * (text[2] - '0') + (text[4] - '0');
}

EntryLayout entryLayout(int version)
{
    // Each case gives the dataSize, dataOffset and resourceId offsets, whether attributes and
    // serial exist, and the title start. Numbers not listed, such as 403 or 405, get the struct
    // defaults, which match what entry() writes.
    switch (version)
    {
    case 101:
        return {4, 12, 16, false, false, 21};
    case 102:
        return {4, 12, 16, false, false, 22};
    case 103:
        return {0, 4, 8, false, false, 12};
    case 400:
    case 401:
    case 402:
        return {0, 4, 8, true, false, layout::oldEntryHeaderSize};
    case 410:
        return {0, 4, 8, true, false, 27};
    default:
        return {};
    }
}

std::uint64_t keybankRecordSize(int version)
{
    if (version == 101 || version == 102)
        return 68;

    if (version == 103)
        return 76;

    return layout::keybankRecordSize;
}

Bytes block(const std::string& id, const Bytes& payload, std::uint32_t recordCount)
{
    Bytes bytes;
    bytes.reserve(payload.size() + layout::blockHeaderSize);
    text(bytes, id);
    // The size word counts the record-count word as well as the payload. Example: a 100-byte
    // payload gives size 104 and a 112-byte block.
    word32(bytes, static_cast<std::uint64_t>(payload.size()) + 4, Order::bigEndian);
    word32(bytes, recordCount, Order::bigEndian);
    append(bytes, payload);
    return bytes;
}

Bytes dataChunk(const Bytes& payload)
{
    Bytes bytes;
    bytes.reserve(payload.size() + layout::recordHeaderSize);
    text(bytes, layout::dataTag);
    // Unlike block(), the length here is the payload alone.
    word32(bytes, payload.size(), Order::bigEndian);
    append(bytes, payload);
    return bytes;
}

Bytes entry(std::uint64_t dataSize, std::uint32_t dataOffset, std::uint32_t resourceId, const std::string& title,
            const std::string& entryName, const Bytes& dependencies, EntryKind kind, std::uint32_t serial)
{
    Bytes body;
    word32(body, dataSize, Order::bigEndian);
    word32(body, dataOffset, Order::bigEndian);
    word32(body, resourceId, Order::bigEndian);

    // Only body byte 15, the fourth attribute byte, can be non-zero, and only in Performance
    // entries.
    for (std::uint64_t i = 0; i < layout::attributeLength; ++i)
    {
        const auto isFlag =
            kind == EntryKind::performance && layout::attributeOffset + i == layout::performanceAttributeByte;
        body.push_back(isFlag ? layout::performanceAttribute : 0);
    }

    // Twelve word bytes, six attribute bytes and this serial put the title at body byte 22, the
    // default title start.
    word32(body, serial, Order::bigEndian);
    text(body, title);
    body.push_back(0);
    text(body, entryName);
    body.push_back(0);
    append(body, dependencies);

    Bytes bytes;
    text(bytes, layout::entryTag);
    word32(bytes, body.size(), Order::bigEndian);
    append(bytes, body);
    return bytes;
}

namespace
{
// The payload is borrowed by pointer, so an array of these is valid only while its LibraryPayloads
// lives.
struct Part
{
    const char* id;
    const Bytes* payload;
    std::uint32_t count;
};

std::array<Part, layout::blockOrder.size()> partsInOrder(const LibraryPayloads& p)
{
    // Same order as layout::blockOrder; this order fixes both the catalog and the block sequence
    // in the file.
    return {{{"EPFM", &p.epfm, p.performances},
             {"EWFM", &p.ewfm, p.waveforms},
             {"EWIM", &p.ewim, p.waveforms},
             {"DPFM", &p.dpfm, p.performances},
             {"DWFM", &p.dwfm, p.waveforms},
             {"DWIM", &p.dwim, p.waveforms}}};
}
} // namespace

std::uint64_t assembledSize(const LibraryPayloads& payloads)
{
    // Example: with six empty payloads the size is 193 + 6 × 12 = 265.
    auto size = layout::firstBlockOffset;

    for (const auto& part : partsInOrder(payloads))
        size += layout::blockHeaderSize + part.payload->size();

    return size;
}

Bytes assemble(const LibraryPayloads& payloads, const std::string& version, std::uint32_t nextSerial)
{
    require(version.size() == layout::versionLength, "Invalid Yamaha version");

    Bytes bytes(layout::headerSize, 0);
    std::memcpy(bytes.data(), layout::magic, layout::magicLength);
    std::memcpy(bytes.data() + layout::versionOffset, version.data(), layout::versionLength);
    // Bytes 32 to 63 start as 0xFF, and the three words below overwrite only their own four bytes
    // each, so the rest of that range stays 0xFF.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(layout::catalogSizeOffset), bytes.end(), 0xFF);
    put32(bytes, layout::catalogSizeOffset, static_cast<std::uint32_t>(layout::writtenCatalogSize), Order::bigEndian);
    put32(bytes, layout::fillLengthOffset, static_cast<std::uint32_t>(layout::writtenFillLength), Order::bigEndian);
    put32(bytes, layout::nextSerialOffset, nextSerial, Order::bigEndian);

    const auto parts = partsInOrder(payloads);
    bytes.reserve(static_cast<std::size_t>(assembledSize(payloads)));
    std::uint64_t offset = layout::firstBlockOffset;

    // Each catalog entry gets the absolute offset of its block, starting at 193 and advanced by
    // the header and payload of every earlier block.
    for (const auto& part : parts)
    {
        text(bytes, part.id);
        word32(bytes, offset, Order::bigEndian);
        offset += layout::blockHeaderSize + part.payload->size();
    }

    bytes.insert(bytes.end(), layout::writtenFillLength - 1, 0xFF);
    bytes.push_back(0);

    // Written in place rather than through block(), so that a large payload is copied once.
    for (const auto& part : parts)
    {
        text(bytes, part.id);
        word32(bytes, static_cast<std::uint64_t>(part.payload->size()) + 4, Order::bigEndian);
        word32(bytes, part.count, Order::bigEndian);
        append(bytes, *part.payload);
    }

    return bytes;
}
} // namespace native
