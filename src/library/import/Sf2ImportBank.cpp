/*
 * Opens a SoundFont 2 bank, walks its RIFF chunks, copies the nine HYDRA tables into memory and
 * checks how their header, bag and generator indices chain together. The constructor runs these
 * steps in a fixed order: walk, readTables, checkHeaders, checkBags. Later readers such as zones()
 * follow the index chains without checking them again, except for the bounds check in record.
 * zones() turns the bags of one preset or instrument into Zones, and lays a leading global zone's
 * generators under each local zone's own. Every structural failure is thrown as a Refusal, whose
 * text wraps the bare message.
 */
#include "library/import/Sf2ImportBank.h"

#include "engine/io/Utf8.h"
#include "engine/phrase/Bytes.h"
#include "export/SoundFontGenerators.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace quillmere::sf2
{
namespace
{
using harrowgleam::bytes::le16;
using harrowgleam::bytes::le32;

// Files larger than 2 GiB are refused. Each table chunk may be at most 64 MiB, which caps what
// readTables allocates for any one table.
constexpr uint64_t maxFileBytes = uint64_t{1} << 31;
constexpr uint64_t maxTableBytes = uint64_t{64} << 20;
// zones() refuses any generator operator at or above this value as unknown.
constexpr uint32_t firstUnknownOperator = 60;
// Size of the buffer walk() reads ahead through. Together with maxSubchunks it bounds the memory
// the walk uses.
constexpr uint64_t walkWindowBytes = 65536;
constexpr size_t maxSubchunks = 1024;

// Both arrays are indexed by the Table's numeric value through slot(), so their order must follow
// the Table enumeration. The sizes are the byte length of one record of each table.
constexpr std::array<const char*, tableCount> names{"phdr", "pbag", "pmod", "pgen", "inst",
                                                    "ibag", "imod", "igen", "shdr"};
constexpr std::array<size_t, tableCount> sizes{38, 4, 10, 4, 22, 4, 10, 4, 46};

size_t slot(Table table) noexcept
{
    return static_cast<size_t>(table);
}

std::string key(Table table)
{
    return std::string("pdta:") + tableName(table);
}

/** The header, bag and generator tables of one level, its bag-index field and its terminal operator. */
struct Tables
{
    Table headers, bags, generators;
    size_t bagField;
    uint32_t terminal;
};

// A phdr record keeps its first bag index at byte 24 and an inst record at byte 20. A local zone
// ends with the instrument generator at preset level and with sampleID at instrument level.
Tables tablesOf(Level level) noexcept
{
    if (level == Level::preset)
        return {Table::phdr, Table::pbag, Table::pgen, 24, soundfont::op::instrument};
    return {Table::inst, Table::ibag, Table::igen, 20, soundfont::op::sampleID};
}
} // namespace

// bare keeps the unwrapped message, so a caller can build a new Refusal from it with more text, as
// importPresets does with the preset label.
Refusal::Refusal(const std::string& message)
    : std::runtime_error("SF2: " + message + ". No partial bank imported."), bare(message)
{
}

void sfRequire(bool condition, const std::string& message)
{
    if (! condition)
        throw Refusal(message);
}

void refuse(const char* message)
{
    throw Refusal(message);
}

void stopCancelled()
{
    throw std::runtime_error("SF2: Import cancelled. No partial bank imported.");
}

const char* tableName(Table table) noexcept
{
    return names[slot(table)];
}

size_t recordBytes(Table table) noexcept
{
    return sizes[slot(table)];
}

// Reads the 20-byte name field up to its first zero byte. Text that is not valid UTF-8 is taken as
// Latin-1 and re-encoded byte by byte: 0xE9 becomes 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
std::string nameText(const uint8_t* field)
{
    size_t length = 0;
    while (length < 20 && field[length] != 0)
        ++length;
    const auto* text = reinterpret_cast<const char*>(field);
    if (isWellFormedUtf8(text, length))
        return {text, length};

    std::string latin1;
    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = field[i];
        if (byte < 0x80)
        {
            latin1.push_back(static_cast<char>(byte));
            continue;
        }
        latin1.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        latin1.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
    return latin1;
}

Bank::Bank(const std::filesystem::path& file)
{
    // Not following the name onto a FIFO or device: O_NONBLOCK keeps the open from waiting for a
    // writer, and only a regular file passes.
    fd = FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status
    {
    };
    const bool regular = fd.isOpen() && ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode);
    // A failed open or stat, or a file that is not regular, leaves the length at 0, so the check
    // below refuses it. Twelve bytes is the smallest file that can hold "RIFF", its size and
    // "sfbk".
    fileLength = regular ? static_cast<uint64_t>(status.st_size) : 0;
    sfRequire(regular && fileLength >= 12 && fileLength <= maxFileBytes, "File missing, empty or larger than 2 GiB");
    walk();
    readTables();
    checkHeaders(Table::phdr, 24, Table::pbag);
    checkHeaders(Table::inst, 20, Table::ibag);
    checkBags(Table::pbag, Table::pgen, Table::pmod);
    checkBags(Table::ibag, Table::igen, Table::imod);
}

// Comparing bytes with fileLength - offset avoids the overflow that offset + bytes could cause. A
// short read means the file shrank after it was opened.
void Bank::read(uint64_t offset, void* into, size_t bytes) const
{
    sfRequire(offset <= fileLength && bytes <= fileLength - offset, "Read outside file");
    sfRequire(readAll(fd.get(), into, bytes, static_cast<int64_t>(offset)), "Bank changed while being read");
}

void Bank::walk()
{
    // Chunk ids and sizes, each bounds-tested before it is read, through a window of the file: a bank
    // may hold a great many small chunks, and a read of the file for each would make the walk slow.
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
    const auto peek = [&](uint64_t at)
    {
        // The window is reloaded when the 4 bytes at `at` fall outside it. The new window starts
        // at `at` and holds min(65536, bytes left). id and size32 check at + 4 <= fileLength
        // first, so the window always holds those 4 bytes.
        if (at < windowStart || at + 4 > windowStart + window.size())
        {
            windowStart = at;
            window.resize(static_cast<size_t>(std::min<uint64_t>(walkWindowBytes, fileLength - at)));
            read(at, window.data(), window.size());
        }
        return window.data() + (at - windowStart);
    };
    const auto id = [&](uint64_t at)
    {
        sfRequire(at + 4 <= fileLength, "Truncated chunk header");
        return std::string(reinterpret_cast<const char*>(peek(at)), 4);
    };
    const auto size32 = [&](uint64_t at)
    {
        sfRequire(at + 4 <= fileLength, "Read outside file");
        return uint64_t{le32(peek(at))};
    };

    sfRequire(id(0) == "RIFF" && id(8) == "sfbk", compressedBankRefusal);
    // The RIFF size counts everything after its own 8-byte header, so a 1,000-byte file must
    // declare 992.
    sfRequire(size32(4) + 8 == fileLength, "RIFF length does not match the file");

    std::map<std::string, bool> listsSeen;
    for (uint64_t position = 12; position < fileLength;)
    {
        const auto size = size32(position + 4);
        const auto dataEnd = position + 8 + size;
        // Chunks of odd size are followed by one pad byte. A 7-byte chunk at position 12 has
        // dataEnd 27 and paddedEnd 28.
        const auto paddedEnd = dataEnd + (size & 1);
        sfRequire(paddedEnd <= fileLength, "Truncated RIFF chunk");

        // Chunks that are not LISTs, and LISTs of other types, are skipped whole without looking
        // inside.
        if (id(position) == "LIST")
        {
            sfRequire(size >= 4, "Invalid LIST");
            const auto type = id(position + 8);
            if (type == "INFO" || type == "sdta" || type == "pdta")
            {
                sfRequire(! listsSeen[type], "Duplicate " + type + " list");
                listsSeen[type] = true;
                size_t subchunks = 0;
                for (uint64_t sub = position + 12; sub < dataEnd;)
                {
                    // Every id is remembered to find repeated ones: their number bounds that memory.
                    sfRequire(++subchunks <= maxSubchunks, "Too many chunks in " + type + " list");
                    const auto subSize = size32(sub + 4);
                    const auto next = sub + 8 + subSize + (subSize & 1);
                    sfRequire(next <= dataEnd, "Truncated " + type + " subchunk");
                    // Subchunks are keyed as list type and id, such as "pdta:phdr". refuseSf3
                    // looks at each one as it is recorded, so a version-3 ifil is refused before
                    // later checks fail on compressed data.
                    const auto name = type + ":" + id(sub);
                    sfRequire(chunks.count(name) == 0, "Duplicate " + name + " chunk");
                    chunks[name] = {sub + 8, subSize};
                    refuseSf3(name, chunks[name]);
                    sub = next;
                }
            }
        }
        position = paddedEnd;
    }

    const auto& ifil = chunk("INFO:ifil");
    // The version bytes start zeroed, so an ifil of the wrong size reads as version 0 and fails
    // the check with the version message.
    uint8_t version[4]{};
    if (ifil.size == 4)
        read(ifil.offset, version, 4);
    minor = le16(version + 2);
    sfRequire(ifil.size == 4 && le16(version) == 2 && minor <= 4, "Only SoundFont 2.00-2.04 supported");

    const auto& smpl = chunk("sdta:smpl");
    sfRequire(smpl.size != 0 && smpl.size % 2 == 0, "Invalid 16-bit sample pool");
    // points is the number of 16-bit sample points in the pool.
    points = smpl.size / 2;

    if (has24BitPlane())
    {
        const auto plane = chunk("sdta:sm24").size;
        // sm24 holds one byte per sample point. When the point count is odd it may hold one extra
        // byte, making its size even. The plane is accepted only in version 2.04.
        sfRequire((plane == points || (points % 2 == 1 && plane == points + 1)) && minor >= 4,
                  "Invalid 24-bit sample plane");
    }
}

void Bank::refuseSf3(const std::string& name, const Chunk& found) const
{
    // SF3 banks declare version 3 and store compressed samples in chunks whose sizes the structural
    // checks would refuse first, with a message that does not say why; the version comes first in
    // the INFO list, so it is known before the sample data is walked.
    if (name != "INFO:ifil" || found.size != 4)
        return;
    uint8_t version[2];
    read(found.offset, version, 2);
    sfRequire(le16(version) != 3, compressedBankRefusal);
}

// Every table size is checked before any table is read, so a bad chunk is refused before anything
// is allocated. A valid size is at least one record long and a whole multiple of the record size.
void Bank::readTables()
{
    for (size_t t = 0; t < tableCount; ++t)
    {
        const auto table = static_cast<Table>(t);
        const auto size = chunk(key(table)).size;
        sfRequire(size >= recordBytes(table) && size <= maxTableBytes && size % recordBytes(table) == 0,
                  std::string("Invalid HYDRA table ") + tableName(table));
    }
    for (size_t t = 0; t < tableCount; ++t)
    {
        const auto& source = chunk(key(static_cast<Table>(t)));
        tables[t].resize(static_cast<size_t>(source.size));
        read(source.offset, tables[t].data(), tables[t].size());
    }
}

// Bag indices must start at 0, never decrease and stay below the bag count. The last (terminal)
// header must point at the last bag. Header i then owns bags [bag i, bag i+1). For example, phdr
// bag fields 0, 2, 5 with 6 pbag records give two presets of 2 and 3 bags.
void Bank::checkHeaders(Table headers, size_t bagField, Table bagTable) const
{
    const auto records = count(headers);
    const auto bags = count(bagTable);
    const auto table = std::string(tableName(headers));
    sfRequire(records >= 2, "Empty " + table + " table");

    const auto chain = "Invalid " + table + " bag chain";
    sfRequire(u16(headers, 0, bagField) == 0 && bags >= 1, chain);
    for (size_t i = 1; i < records; ++i)
    {
        const auto bag = u16(headers, i, bagField);
        sfRequire(bag >= u16(headers, i - 1, bagField) && bag < bags, chain);
    }
    sfRequire(u16(headers, records - 1, bagField) == bags - 1,
              std::string("Unreferenced trailing ") + tableName(bagTable) + " records");
}

// Applies the same chain rules as checkHeaders to each bag's generator index (byte 0) and
// modulator index (byte 2). The final bag must point at the last generator and the last modulator,
// so bag b's generators end where bag b+1's begin.
void Bank::checkBags(Table bagTable, Table generators, Table modulators) const
{
    const auto bags = count(bagTable);
    const auto generatorCount = count(generators);
    const auto modulatorCount = count(modulators);
    const auto table = std::string(tableName(bagTable));
    const auto chain = "Invalid " + table + " generator/modulator chain";

    sfRequire(u16(bagTable, 0, 0) == 0 && u16(bagTable, 0, 2) == 0 && generatorCount >= 1 && modulatorCount >= 1,
              chain);
    for (size_t b = 1; b < bags; ++b)
    {
        const auto generator = u16(bagTable, b, 0);
        const auto modulator = u16(bagTable, b, 2);
        sfRequire(generator >= u16(bagTable, b - 1, 0) && generator < generatorCount &&
                      modulator >= u16(bagTable, b - 1, 2) && modulator < modulatorCount,
                  chain);
    }
    sfRequire(u16(bagTable, bags - 1, 0) == generatorCount - 1 && u16(bagTable, bags - 1, 2) == modulatorCount - 1,
              "Invalid terminal " + table + " record");
}

const Chunk& Bank::chunk(const std::string& name) const
{
    const auto found = chunks.find(name);
    sfRequire(found != chunks.end(), "Missing " + name);
    return found->second;
}

// The count includes the terminal record: a table of 3 records covers 2 presets or instruments
// plus the terminal one.
size_t Bank::count(Table table) const noexcept
{
    return tables[slot(table)].size() / recordBytes(table);
}

const uint8_t* Bank::record(Table table, size_t index) const
{
    if (index >= count(table)) // the message is built only then: records are read for every generator
        sfRequire(false, std::string("Invalid ") + tableName(table) + " index");
    return tables[slot(table)].data() + index * recordBytes(table);
}

uint16_t Bank::u16(Table table, size_t index, size_t field) const
{
    return le16(record(table, index) + field);
}

uint32_t Bank::u32(Table table, size_t index, size_t field) const
{
    return le32(record(table, index) + field);
}

std::string Bank::name(Table table, size_t index) const
{
    return nameText(record(table, index));
}

// Reads header index + 1 for the end of the bag range, so index must lie before the terminal
// record. A bag without the terminal generator is a global zone, allowed only as the first bag.
// Its generators sit under each local zone's own, and the local amounts win where both are set.
// The global zone is not returned as a zone of its own.
std::vector<Zone> zones(const Bank& bank, Level level, size_t index)
{
    const auto tables = tablesOf(level);
    const size_t firstBag = bank.u16(tables.headers, index, tables.bagField);
    const size_t endBag = bank.u16(tables.headers, index + 1, tables.bagField);

    std::vector<Zone> result;
    std::map<uint32_t, uint16_t> global;
    for (size_t bag = firstBag; bag < endBag; ++bag)
    {
        const size_t first = bank.u16(tables.bags, bag, 0);
        const size_t end = bank.u16(tables.bags, bag + 1, 0);
        std::map<uint32_t, uint16_t> own;
        bool local = false;
        Zone zone;
        for (size_t g = first; g < end; ++g)
        {
            const uint32_t operation = bank.u16(tables.generators, g, 0);
            const auto amount = bank.u16(tables.generators, g, 2);
            sfRequire(operation < firstUnknownOperator, "Unknown generator opcode");
            if (operation == tables.terminal)
            {
                sfRequire(g + 1 == end, "Instrument/sample reference must be the final generator");
                zone.target = amount;
                local = true;
            }
            else
            {
                own[operation] = amount; // a repeated operator: the later amount wins
            }
        }

        if (! local)
        {
            sfRequire(bag == firstBag, "Global zone must precede local zones");
            global = std::move(own);
            continue;
        }
        zone.generators = global;
        for (const auto& [operation, amount] : own)
            zone.generators[operation] = amount;
        result.push_back(std::move(zone));
    }
    return result;
}

// Like validRange, but an invalid range refuses the whole bank instead of returning no value.
Range range(const std::map<uint32_t, uint16_t>& generators, uint32_t operation)
{
    const auto result = validRange(generators, operation);
    sfRequire(result.has_value(), "Invalid key/velocity range");
    return *result;
}

std::optional<Range> validRange(const std::map<uint32_t, uint16_t>& generators, uint32_t operation)
{
    const auto found = generators.find(operation);
    if (found == generators.end())
        return Range{};
    // The low byte of the amount is the low end of the range and the high byte the high end:
    // 0x7F24 gives 36 to 127. A range whose high end is above 127 or below its low end is invalid.
    const Range result{found->second & 0xFF, found->second >> 8};
    if (result.high > 127 || result.high < result.low)
        return std::nullopt;
    return result;
}
} // namespace quillmere::sf2
