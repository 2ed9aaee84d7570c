#pragma once

#include "Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The "YAMAHA-YSFC" library container as this program writes it and as its reader walks it. The framing is
// big-endian (every length, offset, count, resource id and serial is a BE32 word); the exceptions are the keybank
// records of versions 4.x, 5.x, 1.0.1 and 1.0.2 (little-endian), the user Waveform number in an Element (LE16) and
// the PCM (16-bit little-endian).
namespace native
{
namespace layout
{
inline constexpr std::uint64_t minimumLibrarySize = 96;
inline constexpr std::uint64_t maximumLibrarySize = 1073741824; // 1 GiB, itself accepted

// Header, 64 bytes.
inline constexpr std::uint64_t headerSize = 64;
inline constexpr char magic[] = "YAMAHA-YSFC";
inline constexpr std::uint64_t magicLength = 11;
inline constexpr std::uint64_t versionOffset = 16;
inline constexpr std::uint64_t versionLength = 5;
inline constexpr std::uint64_t catalogSizeOffset = 32;
inline constexpr std::uint64_t fillLengthOffset = 48; // all four bytes 0xFF read as 0
inline constexpr std::uint64_t nextSerialOffset = 60;
inline constexpr char builtVersion[] = "4.0.5";

// Catalog (from offset 64): per block its four-character id and BE32 absolute offset. Then the fill.
inline constexpr std::uint64_t catalogEntrySize = 8;
inline constexpr std::uint64_t writtenFillLength = 81; // 80 bytes 0xFF and one 0x00

// Blocks: id, BE32 size (everything after the size field), BE32 record count, records.
inline constexpr std::uint64_t blockHeaderSize = 12;
inline constexpr std::array<const char*, 6> blockOrder{"EPFM", "EWFM", "EWIM", "DPFM", "DWFM", "DWIM"};
inline constexpr std::uint64_t writtenCatalogSize = catalogEntrySize * blockOrder.size();              // 48
inline constexpr std::uint64_t firstBlockOffset = headerSize + writtenCatalogSize + writtenFillLength; // 193

// Records: "Entr" / "Data", BE32 length, body.
inline constexpr char entryTag[] = "Entr";
inline constexpr char dataTag[] = "Data";
inline constexpr std::uint64_t recordHeaderSize = 8;
inline constexpr std::uint64_t firstChunkOffset = blockHeaderSize; // a data offset counts from the block id

// Entry body of 4.0.3 and later: data size, data offset, resource id, six attribute bytes, serial, then the
// title and name (each NUL-terminated) and the BE32 dependency ids up to the end of the body.
inline constexpr std::uint64_t entryHeaderSize = 22;
inline constexpr std::uint64_t oldEntryHeaderSize = 18; // 4.0.0 to 4.0.2: no serial
inline constexpr std::uint64_t attributeOffset = 12;
inline constexpr std::uint64_t attributeLength = 6;
inline constexpr std::uint64_t performanceAttributeByte = 15; // 2 in Performance entries
inline constexpr std::uint8_t performanceAttribute = 2;
inline constexpr std::uint64_t serialOffset = 18;

// Resource ids and serials as written.
inline constexpr std::uint32_t performanceResourceBase = 0x3F2000;
inline constexpr std::uint32_t userWaveformBase = 0x10000; // resource id = this + user Waveform number
inline constexpr std::uint32_t waveformResourceBase = 0x10001;
inline constexpr std::uint32_t firstSerial = 10001;
inline constexpr char titlePrefix[] = "256:";

inline constexpr std::uint32_t maximumPerformances = 128;

// Performance data: five length-prefixed sections, BE32 Part count, Part count + 2 sections, one record per
// Part. A name field is 21 bytes at the start of a section body.
inline constexpr int sectionsBeforePartCount = 5;
inline constexpr int extraPartSections = 2;
inline constexpr std::uint64_t performanceNameOffset = 4;
inline constexpr std::uint32_t maximumParts = 16;
inline constexpr std::uint32_t engineAwm2 = 0;
inline constexpr std::uint32_t engineDrum = 1;
inline constexpr std::uint32_t engineFmx = 2;
inline constexpr std::uint32_t awm2ElementCount = 8;
inline constexpr std::uint32_t drumKeyCount = 73;
inline constexpr std::uint32_t maximumFmOperators = 8;

// Element record: BE32 149, then the body.
inline constexpr std::uint32_t elementLength = 149;
inline constexpr std::uint64_t elementSwitch = 0;       // 0 off, 1 on
inline constexpr std::uint64_t elementBank = 1;         // 0 preset, 1 user Waveform of this library
inline constexpr std::uint64_t elementWaveNumber = 147; // LE16 user Waveform number
inline constexpr std::uint8_t presetBank = 0;
inline constexpr std::uint8_t userBank = 1;

// Keybank list: 4-byte head (LE16 count, two zero bytes; readers ignore it), then the records.
inline constexpr std::uint64_t keybankHeadSize = 4;
inline constexpr std::uint64_t keybankRecordSize = 64; // versions 4.x and 5.x
inline constexpr std::uint32_t maximumKeybanks = 256;
} // namespace layout

// Field offsets in a 64-byte keybank record of versions 4.x and 5.x; multi-byte fields are little-endian.
namespace keybank
{
inline constexpr std::uint64_t lowKey = 0;
inline constexpr std::uint64_t highKey = 1;
inline constexpr std::uint64_t lowVelocity = 2;
inline constexpr std::uint64_t highVelocity = 3;
inline constexpr std::uint64_t rootKey = 8;
inline constexpr std::uint64_t channels = 11;     // 1 mono, 2 one side of a stereo pair
inline constexpr std::uint64_t format = 14;       // 0 or 5: 16-bit linear PCM
inline constexpr std::uint64_t loopMode = 15;     // 0 forward, 1 none
inline constexpr std::uint64_t encoded = 16;      // non-zero: compressed or encrypted
inline constexpr std::uint64_t loopStartLow = 18; // loop start = LE32 at 44 x 16 + this byte
inline constexpr std::uint64_t sampleRate = 36;
inline constexpr std::uint64_t start = 40;
inline constexpr std::uint64_t loopStartHigh = 44;
inline constexpr std::uint64_t loopEnd = 48;       // exclusive; the length when the sample does not loop
inline constexpr std::uint64_t runningNumber = 56; // running keybank number within the library, from 1
inline constexpr std::uint64_t length = 60;
} // namespace keybank

// Version text "d.d.d" as its number (100 x first + 10 x second + third), or nothing when it is not of that form.
std::optional<int> versionNumber(const std::string& text);

// Where the fixed fields of an entry body lie in each library version (the title starts at `titleStart`).
struct EntryLayout
{
    std::uint64_t dataSize = 0;
    std::uint64_t dataOffset = 4;
    std::uint64_t resourceId = 8;
    bool attributes = true; // body bytes 12-17 are meaningful
    bool serial = true;     // BE32 serial at body byte 18
    std::uint64_t titleStart = layout::entryHeaderSize;
};
EntryLayout entryLayout(int versionNumber);

// Keybank record size: 68 for 1.0.1 and 1.0.2, 76 for 1.0.3 (big-endian), 64 for every other version.
std::uint64_t keybankRecordSize(int versionNumber);

// Container pieces, as written from version 4.0.3 on.
Bytes block(const std::string& id, const Bytes& payload, std::uint32_t recordCount);
Bytes dataChunk(const Bytes& payload);

enum class EntryKind
{
    other,
    performance
};
Bytes entry(std::uint64_t dataSize, std::uint32_t dataOffset, std::uint32_t resourceId, const std::string& title,
            const std::string& entryName, const Bytes& dependencies, EntryKind kind, std::uint32_t serial);

// The six block payloads of a library and their record counts: EPFM and DPFM hold one record per Performance,
// the other four one per Waveform.
struct LibraryPayloads
{
    Bytes epfm, ewfm, ewim, dpfm, dwfm, dwim;
    std::uint32_t performances = 0;
    std::uint32_t waveforms = 0;
};

// The size of the assembled library, computed without assembling it (merge refuses libraries above 1 GiB).
std::uint64_t assembledSize(const LibraryPayloads& payloads);

// Header, catalog, fill and the six blocks in the written order.
Bytes assemble(const LibraryPayloads& payloads, const std::string& version, std::uint32_t nextSerial);
} // namespace native
