/*
 * Turns a Yamaha library's bytes into a File by validating each layer before anything in it is
 * used. Reader::read runs fixed steps: size and magic, version, catalog, a check that blocks cover
 * every byte after the header, refusal of unknown blocks with content (full mode), then Waveforms,
 * then Performances. readEntries pairs the records of an E-block with the chunks of its D-block;
 * readWaves joins EWFM and EWIM entries by resource id into shared Waves. checkPerformance walks
 * each Performance's Parts and Elements against the Waveforms already loaded, so readWaves must
 * run first, and readEntries depends on the version number that readVersion stores.
 */
#include "File.h"

#include "Container.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace native
{
namespace
{
// Bounds on the catalog's byte size and on the fill after it, checked in readCatalog before
// headerEnd is computed from them.
constexpr std::uint64_t maximumCatalogSize = 4096;
constexpr std::uint64_t minimumCatalogSize = 32;
constexpr std::uint32_t maximumFillLength = 0x100000;
// Per-block cap on the entry count that readEntries accepts.
constexpr std::uint32_t maximumEntries = 32768;
// Longest title or name that readEntries reads.
constexpr std::uint64_t textLimit = 4096;

// Message for a block outside layout::blockOrder that is not empty, raised only in full mode.
const char* const extraResources = "Library contains additional Yamaha resources (arpeggios, curves, live sets or "
                                   "settings). Full dependency import is not supported; original file unchanged.";

// Versions accepted in both modes. The number comes from versionNumber applied to the version
// text, so 403 passes here and 410 does not.
bool fullVersion(int number)
{
    return (number >= 400 && number <= 405) || (number >= 500 && number <= 501);
}

// Versions accepted only in waveforms-only mode; readVersion combines this with fullVersion.
bool waveformsOnlyVersion(int number)
{
    return (number >= 101 && number <= 103) || number == 410;
}

// Where a block lies in the file. Blocks are never copied whole: entries are read from the file's bytes in
// place, and only after the catalog has been proved to cover the file exactly, so a crafted catalog cannot
// make the reader allocate more than the file's own size.
struct BlockPlace
{
    std::string id;
    std::uint64_t offset = 0;
    std::uint64_t length = 0; // the whole block: id, size word and size bytes
};

class Reader
{
public:
    // Keeps references only, so the bytes and the target File must outlive read().
    Reader(const Bytes& fileBytes, bool waveformsOnlyMode, File& target)
        : bytes(fileBytes), waveformsOnly(waveformsOnlyMode), file(target)
    {
    }

    void read()
    {
        // Checked before any of the fixed-offset reads below.
        require(bytes.size() >= layout::minimumLibrarySize && bytes.size() <= layout::maximumLibrarySize,
                "Invalid or oversized Yamaha library (maximum 1 GiB)");
        require(std::memcmp(bytes.data(), layout::magic, layout::magicLength) == 0,
                "Not a Yamaha YSFC file (backup containers are not supported)");
        readVersion();
        readCatalog();
        checkCoverage();
        checkOtherBlocks();
        readWaves();

        // Performance blocks are never read in this mode, so their content does not matter.
        if (waveformsOnly)
        {
            require(! file.waves.empty(), "No user waveform samples in this file");
            return;
        }

        // A library with neither EPFM nor DPFM yields no entries and is refused by the count
        // check.
        auto entries = readEntries("EPFM", "DPFM");
        require(! entries.empty() && entries.size() <= layout::maximumPerformances,
                "Use 1-128 Performances per library");

        file.performances.reserve(entries.size());
        for (auto& entry : entries)
            file.performances.push_back(checkPerformance(std::move(entry)));
    }

private:
    void readVersion()
    {
        file.version.assign(reinterpret_cast<const char*>(bytes.data() + layout::versionOffset), layout::versionLength);
        const auto number = versionNumber(file.version);
        require(number.has_value(), "Invalid Yamaha version");
        file.versionNumber = *number;
        // In full mode a waveforms-only version is refused even though it parses.
        require(fullVersion(file.versionNumber) || (waveformsOnly && waveformsOnlyVersion(file.versionNumber)),
                "Unsupported Yamaha version; use classic X7L/X7U, X8L/X8U or waveform import for MOTIF/MOXF/Y2L");
    }

    void readCatalog()
    {
        // catalogSize counts the catalog's bytes directly after the header; fill counts padding
        // after the catalog, and all ones means none.
        const std::uint64_t catalogSize = read32(bytes, layout::catalogSizeOffset, Order::bigEndian);
        std::uint64_t fill = read32(bytes, layout::fillLengthOffset, Order::bigEndian);
        if (fill == 0xFFFFFFFFu)
            fill = 0;

        require(catalogSize % layout::catalogEntrySize == 0 && catalogSize >= minimumCatalogSize &&
                    catalogSize <= maximumCatalogSize && fill <= maximumFillLength,
                "Invalid Yamaha catalog");
        // Blocks may start no earlier than this. With catalogSize 64 and fill 0, headerEnd is
        // headerSize + 64.
        headerEnd = layout::headerSize + catalogSize + fill;
        require(bytes.size() >= headerEnd, "Truncated Yamaha header");

        std::set<std::uint64_t> offsets;
        std::set<std::string> ids;

        // Each catalog entry holds a tag at `at` and a BE32 absolute block offset at `at + 4`.
        for (std::uint64_t at = layout::headerSize; at < layout::headerSize + catalogSize;
             at += layout::catalogEntrySize)
        {
            BlockPlace place;
            place.id = tag(bytes, at);
            require(inside(bytes.size(), at, layout::catalogEntrySize), "Truncated input");
            place.offset = read32(bytes, at + 4, Order::bigEndian);
            // The offsets set rejects two catalog entries that name the same block.
            require(place.offset >= headerEnd && offsets.insert(place.offset).second, "Invalid Yamaha catalog entry");
            // The block must repeat its catalog id at its own start.
            require(tag(bytes, place.offset) == place.id, "Invalid Yamaha catalog entry");

            const std::uint64_t size = read32(bytes, place.offset + 4, Order::bigEndian);
            require(size >= 4, "Invalid Yamaha block size");
            // Adds the id and the size word: a size of 4 gives a 12-byte block.
            place.length = size + 8;
            require(inside(bytes.size(), place.offset, place.length), "Yamaha field outside file");
            // Unique ids let find return the only block with an id.
            require(ids.insert(place.id).second, "Duplicate Yamaha block");
            blocks.push_back(place);
        }
    }

    // Every byte after the header belongs to exactly one block, in catalog-offset order, up to the file's end.
    void checkCoverage() const
    {
        // Sorts a copy so that `blocks` keeps catalog order.
        auto ordered = blocks;
        std::sort(ordered.begin(), ordered.end(),
                  [](const BlockPlace& a, const BlockPlace& b) { return a.offset < b.offset; });

        // A block at headerEnd of length 12 forces the next one to start at headerEnd + 12; any
        // gap, overlap or trailing byte fails.
        auto expected = headerEnd;
        for (const auto& place : ordered)
        {
            require(place.offset == expected, "Overlapping or unrecognized Yamaha data");
            expected += place.length;
        }

        require(expected == bytes.size(), "Unexpected Yamaha trailing data");
    }

    static bool known(const std::string& id)
    {
        return std::find_if(layout::blockOrder.begin(), layout::blockOrder.end(),
                            [&id](const char* name) { return id == name; }) != layout::blockOrder.end();
    }

    // An unknown block passes only when it is a bare header whose count word at offset 8 is zero.
    void checkOtherBlocks() const
    {
        if (waveformsOnly)
            return;

        for (const auto& place : blocks)
        {
            if (known(place.id))
                continue;

            require(place.length >= layout::blockHeaderSize, "Truncated input");
            require(place.length == layout::blockHeaderSize && read32(bytes, place.offset + 8, Order::bigEndian) == 0,
                    extraResources);
        }
    }

    const BlockPlace* find(const char* id) const
    {
        for (const auto& place : blocks)
            if (place.id == id)
                return &place;
        return nullptr;
    }

    // Reads the entries of an E-block and the chunks of its D-block side by side. Positions are absolute file
    // offsets, but every field must lie within its own block.
    std::vector<Entry> readEntries(const char* eId, const char* dId) const
    {
        const auto* ePlace = find(eId);
        const auto* dPlace = find(dId);
        // Both blocks absent means no entries; only one of the pair present is refused.
        if (ePlace == nullptr && dPlace == nullptr)
            return {};
        require(ePlace != nullptr && dPlace != nullptr, "Missing Yamaha resource block");
        require(ePlace->length >= layout::blockHeaderSize && dPlace->length >= layout::blockHeaderSize,
                "Truncated input");

        const auto eStart = ePlace->offset;
        const auto dStart = dPlace->offset;
        const auto eEnd = eStart + ePlace->length;
        const auto dEnd = dStart + dPlace->length;
        const auto tagIn = [this](std::uint64_t end, std::uint64_t at)
        {
            require(inside(end, at, 4), "Yamaha field outside file");
            return tag(bytes, at);
        };
        const auto wordIn = [this](std::uint64_t end, std::uint64_t at)
        {
            require(inside(end, at, 4), "Truncated input");
            return read32(bytes, at, Order::bigEndian);
        };

        // Each block's entry count sits at offset 8, and the E and D counts must agree.
        const auto count = wordIn(eEnd, eStart + 8);
        require(count <= maximumEntries && count == wordIn(dEnd, dStart + 8), "Invalid Yamaha entry count");
        // With no entries, anything past either block header would belong to nothing.
        if (count == 0)
            require(ePlace->length == layout::blockHeaderSize && dPlace->length == layout::blockHeaderSize,
                    "Unreferenced Yamaha data");

        // The version selects where the fixed fields sit inside an entry body and whether
        // attributes exist.
        const auto entryLayoutHere = entryLayout(file.versionNumber);
        const auto minimumBody = entryLayoutHere.titleStart;

        std::vector<Entry> entries;
        // Capped by how many minimal records the E-block could physically hold, so a huge count
        // word cannot make the reserve exceed the file's size.
        entries.reserve(std::min<std::uint64_t>(count, ePlace->length / (layout::recordHeaderSize + minimumBody)));
        std::set<std::uint32_t> seen;
        auto ePosition = eStart + layout::blockHeaderSize;
        auto dPosition = dStart + layout::firstChunkOffset;

        for (std::uint32_t i = 0; i < count; ++i)
        {
            require(tagIn(eEnd, ePosition) == layout::entryTag, "Invalid Yamaha entry");
            const std::uint64_t bodyLength = wordIn(eEnd, ePosition + 4);
            // The body is bounded by the E-block before it is sliced.
            require(inside(eEnd, ePosition + layout::recordHeaderSize, bodyLength), "Yamaha field outside file");
            const auto body = slice(bytes, ePosition + layout::recordHeaderSize, bodyLength);
            require(bodyLength >= minimumBody, "Short Yamaha entry");

            Entry entry;
            const auto dataSize = read32(body, entryLayoutHere.dataSize, Order::bigEndian);
            const auto dataOffset = read32(body, entryLayoutHere.dataOffset, Order::bigEndian);
            entry.id = read32(body, entryLayoutHere.resourceId, Order::bigEndian);
            require(seen.insert(entry.id).second, "Duplicate Yamaha resource ID");

            // The stored offset is relative to the D-block and must equal the walk's position, so
            // chunks must follow each other in entry order; the first must sit at
            // firstChunkOffset.
            require(dataOffset == dPosition - dStart, "Invalid Yamaha data reference");
            require(tagIn(dEnd, dPosition) == layout::dataTag, "Invalid Yamaha data reference");
            require(wordIn(dEnd, dPosition + 4) == dataSize, "Invalid Yamaha data reference");
            require(inside(dEnd, dPosition + layout::recordHeaderSize, dataSize), "Yamaha field outside file");
            entry.data = slice(bytes, dPosition + layout::recordHeaderSize, dataSize);

            // Rebuilds the header in one layout for every version: three BE32 words, the attribute
            // bytes or zeros, then zero padding to entryHeaderSize.
            number(entry.header, dataSize, 4, Order::bigEndian);
            number(entry.header, dataOffset, 4, Order::bigEndian);
            number(entry.header, entry.id, 4, Order::bigEndian);
            for (std::uint64_t a = 0; a < layout::attributeLength; ++a)
                entry.header.push_back(entryLayoutHere.attributes ? body[layout::attributeOffset + a] : 0);
            entry.header.resize(layout::entryHeaderSize, 0);

            // After the title come an optional name and then BE32 dependency ids. string advances
            // position, so 8 bytes left give two ids and 6 are refused.
            auto position = minimumBody;
            entry.title = string(body, position, textLimit);
            if (position < body.size())
                entry.name = string(body, position, textLimit);
            require((body.size() - position) % 4 == 0, "Invalid Yamaha dependency list");
            for (; position < body.size(); position += 4)
                entry.dependencies.push_back(read32(body, position, Order::bigEndian));

            entries.push_back(std::move(entry));
            // Both cursors move one record forward in step.
            ePosition += layout::recordHeaderSize + bodyLength;
            dPosition += layout::recordHeaderSize + static_cast<std::uint64_t>(dataSize);
        }

        // Every byte of both blocks must have been consumed by some entry.
        require(ePosition == eEnd && dPosition == dEnd, "Unreferenced Yamaha data");
        return entries;
    }

    void readWaves()
    {
        // Both pairs may be absent together, giving no Waveforms; waveforms-only mode refuses that
        // later.
        auto waveEntries = readEntries("EWFM", "DWFM");
        auto audioEntries = readEntries("EWIM", "DWIM");
        // Equal counts plus a match for every Waveform's id make the pairing one-to-one.
        require(waveEntries.size() == audioEntries.size(), "Missing waveform audio");

        // Resource ids are unique within a block, so each id finds at most one audio entry.
        std::map<std::uint32_t, Entry*> audioById;
        for (auto& audio : audioEntries)
            audioById.emplace(audio.id, &audio);

        for (auto& entry : waveEntries)
        {
            const auto match = audioById.find(entry.id);
            require(match != audioById.end() && entry.dependencies.empty() && match->second->dependencies.empty(),
                    "Unsupported waveform dependency");

            const auto id = entry.id;
            // The audio entry is moved out; audioEntries is not used again. Sharing through
            // shared_ptr lets every Perf that uses the Waveform point at this one copy.
            file.waves.emplace(id, std::make_shared<const Wave>(Wave{std::move(entry), std::move(*match->second)}));
        }
    }

    // Moves past one BE32 length and the bytes it counts.
    static void skipSection(const Bytes& data, std::uint64_t& position)
    {
        const std::uint64_t length = read32(data, position, Order::bigEndian);
        // The counted bytes must fit in the data before the cursor moves past them.
        require(inside(data.size(), position + 4, length), "Yamaha field outside file");
        position += 4 + length;
    }

    static void skipSections(const Bytes& data, std::uint64_t& position, std::uint64_t count)
    {
        for (std::uint64_t i = 0; i < count; ++i)
            skipSection(data, position);
    }

    // The Performance data is a run of length-prefixed sections: sectionsBeforePartCount of them,
    // a Part count, partCount + extraPartSections more, then per Part an engine word, a count word
    // and that Part's Elements.
    Perf checkPerformance(Entry entry) const
    {
        Perf perf;
        const auto& data = entry.data;
        std::uint64_t position = 0;
        skipSections(data, position, layout::sectionsBeforePartCount);

        perf.partCount = read32(data, position, Order::bigEndian);
        position += 4;
        require(perf.partCount >= 1 && perf.partCount <= layout::maximumParts, "Invalid Performance Part count");
        skipSections(data, position, perf.partCount + layout::extraPartSections);

        std::set<std::uint32_t> referenced;
        for (std::uint32_t part = 0; part < perf.partCount; ++part)
        {
            const auto engine = read32(data, position, Order::bigEndian);
            const auto count = read32(data, position + 4, Order::bigEndian);
            position += 8;

            // FM Parts carry no samples; their operators are skipped as sections.
            if (engine == layout::engineFmx)
            {
                require(count <= layout::maximumFmOperators, "Invalid FM operator count");
                // One section more than the operator count, so a count of 6 skips 7 sections.
                skipSections(data, position, 1 + static_cast<std::uint64_t>(count));
                continue;
            }

            require((engine == layout::engineAwm2 && count == layout::awm2ElementCount) ||
                        (engine == layout::engineDrum && count == layout::drumKeyCount),
                    "Unsupported Yamaha engine/Element layout");

            for (std::uint32_t element = 0; element < count; ++element)
            {
                // Every AWM2 or drum Element is a length word equal to elementLength followed by
                // that many bytes.
                require(read32(data, position, Order::bigEndian) == layout::elementLength,
                        "Unsupported Yamaha Element layout");
                const auto body = position + 4;
                require(inside(data.size(), body, layout::elementLength), "Yamaha field outside file");
                position = body + layout::elementLength;

                const auto onOff = data[body + layout::elementSwitch];
                const auto bank = data[body + layout::elementBank];

                // Switched-off Elements are not validated; user-bank ones are only recorded so a
                // merge can renumber them.
                if (onOff == 0)
                {
                    if (bank == layout::userBank)
                        perf.idleElementOffsets.push_back(body);
                    continue;
                }

                require(onOff == 1, "Invalid Element switch");

                // Preset Waveforms live in the instrument, so these Elements need no sample here.
                if (bank == layout::presetBank)
                {
                    ++perf.presetElements;
                    continue;
                }

                require(bank == layout::userBank,
                        "Performance references external library samples; save a self-contained Library first");
                const auto id = elementWaveId(data, body);
                // Works only because readWaves has already filled file.waves.
                require(file.waves.count(id) != 0, "Performance references missing samples");
                referenced.insert(id);
                perf.elementOffsets.push_back(body);
            }
        }

        // Compared as sets, so order and repeats in the dependency list are ignored, but it must
        // name exactly the user Waveforms that switched-on Elements use.
        const std::set<std::uint32_t> dependencies(entry.dependencies.begin(), entry.dependencies.end());
        require(dependencies == referenced, "Performance has unsupported/missing dependencies");

        for (const auto id : referenced)
            perf.waves.emplace(id, file.waves.at(id));

        // Moved last, because `data` refers into this entry until here.
        perf.entry = std::move(entry);
        perf.version = file.version;
        return perf;
    }

    const Bytes& bytes;
    const bool waveformsOnly;
    File& file;
    // Set by readCatalog and read by checkCoverage.
    std::uint64_t headerEnd = 0;
    // Filled in catalog order.
    std::vector<BlockPlace> blocks;
};
} // namespace

// ORs the user base with the 16-bit little-endian Waveform number stored at elementWaveNumber
// inside an Element body.
std::uint32_t elementWaveId(const Bytes& performanceData, std::uint64_t elementOffset)
{
    return layout::userWaveformBase |
           read16(performanceData, elementOffset + layout::elementWaveNumber, Order::littleEndian);
}

// Loads the whole file, then validates it through the in-memory constructor.
File::File(const std::string& path, bool waveformsOnly) : File(load(path), waveformsOnly) {}

File::File(const Bytes& bytes, bool waveformsOnly)
{
    // A temporary Reader fills this File; a failed check leaves the constructor by its error, so
    // no half-read File is returned.
    Reader(bytes, waveformsOnly, *this).read();
}
} // namespace native
