#include "Merge.h"

#include "Container.h"
#include "MergeManifest.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace native
{
namespace
{
constexpr std::uint64_t maximumWaveforms = 65535; // user Waveform numbers are 16-bit and start at 1

std::string_view view(const Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Two Waveforms are the same when their keybank lists agree apart from the keybank numbers, their audio is
// equal and their titles are equal; names are not compared. Candidates are found by a hash of exactly these
// bytes, so the byte comparison runs only on likely matches.
class WaveIndex
{
public:
    struct Found
    {
        std::size_t position = 0;
        bool added = false;
    };

    // The position of the kept Waveform equal to `wave`, which is kept first when there is none.
    Found findOrAdd(const std::shared_ptr<const Wave>& wave)
    {
        // Only kept Waveforms are remembered by address: they stay alive as long as the index, so their
        // addresses cannot be reused by another Waveform.
        if (const auto known = byPointer.find(wave.get()); known != byPointer.end())
            return {known->second, false};

        auto comparison = comparisonForm(wave->entry.data);
        const auto hash = contentHash(comparison, *wave);
        const auto [first, last] = byHash.equal_range(hash);

        for (auto candidate = first; candidate != last; ++candidate)
        {
            const auto& other = kept[candidate->second];
            if (other.comparison == comparison && other.wave->audio.data == wave->audio.data &&
                other.wave->entry.title == wave->entry.title)
                return {candidate->second, false};
        }

        require(kept.size() < maximumWaveforms, "Too many Waveforms");
        const auto position = kept.size();
        kept.push_back({std::move(comparison), wave});
        byHash.emplace(hash, position);
        byPointer.emplace(wave.get(), position);
        return {position, true};
    }

    const std::shared_ptr<const Wave>& at(std::size_t position) const { return kept[position].wave; }

private:
    // The keybank list with every keybank number (bytes 56-59 of each record) set to zero.
    static Bytes comparisonForm(const Bytes& list)
    {
        require(list.size() > 3 && (list.size() - layout::keybankHeadSize) % layout::keybankRecordSize == 0,
                "Invalid waveform metadata");
        auto form = list;
        for (auto at = layout::keybankHeadSize; at < form.size(); at += layout::keybankRecordSize)
            std::fill_n(form.begin() + static_cast<std::ptrdiff_t>(at + keybank::runningNumber), 4, 0);
        return form;
    }

    static std::size_t contentHash(const Bytes& comparison, const Wave& wave)
    {
        const std::hash<std::string_view> hash;
        auto value = hash(view(comparison));
        for (const auto part : {view(wave.audio.data), std::string_view(wave.entry.title)})
            value = value * 1000003u ^ hash(part);
        return value;
    }

    struct Kept
    {
        Bytes comparison;
        std::shared_ptr<const Wave> wave;
    };

    std::vector<Kept> kept;
    std::unordered_multimap<std::size_t, std::size_t> byHash;
    std::unordered_map<const Wave*, std::size_t> byPointer;
};

void requireWithinLimit(const LibraryPayloads& payloads)
{
    require(assembledSize(payloads) <= layout::maximumLibrarySize, "Library exceeds 1 GiB limit");
}

class Packer
{
public:
    explicit Packer(const std::string& commonVersion, std::size_t performanceCount)
        : version(commonVersion),
          // 4.0.0 to 4.0.2 write entry headers without a serial.
          oldLayout(commonVersion < "4.0.3"),
          headerSize(oldLayout ? layout::oldEntryHeaderSize : layout::entryHeaderSize),
          serial(layout::firstSerial + static_cast<std::uint32_t>(performanceCount))
    {
    }

    void add(Perf perf, std::uint32_t index)
    {
        std::map<std::uint32_t, std::uint32_t> renumbered;
        Bytes dependencies;

        for (const auto& [oldId, wave] : perf.waves)
        {
            const auto found = waves.findOrAdd(wave);
            const auto newId = layout::waveformResourceBase + static_cast<std::uint32_t>(found.position);
            if (found.added)
                addWave(*wave, newId);
            renumbered[oldId] = newId;
            number(dependencies, newId, 4, Order::bigEndian);
        }

        auto& data = perf.entry.data;
        for (const auto offset : perf.elementOffsets)
        {
            const auto match = renumbered.find(elementWaveId(data, offset));
            require(match != renumbered.end(), "Performance references missing samples");
            setWaveNumber(data, offset, match->second);
        }

        // A switched-off Element keeps its Waveform only when that Waveform came along; otherwise its number is
        // cleared, so that switching it on later can never sound a different Waveform of the new library.
        for (const auto offset : perf.idleElementOffsets)
        {
            const auto match = renumbered.find(elementWaveId(data, offset));
            setWaveNumber(data, offset, match != renumbered.end() ? match->second : layout::userWaveformBase);
        }

        // The name field lies inside the first section; a shorter section would be overwritten past its end.
        require(data.size() >= layout::performanceNameOffset + nameFieldLength &&
                    read32(data, 0, Order::bigEndian) >= nameFieldLength,
                "Invalid name offset");
        name(data, layout::performanceNameOffset, perf.entry.name);

        auto body = header(perf.entry, data.size(), payloads.dpfm.size(), layout::performanceResourceBase + index);
        if (! oldLayout)
            put32(body, layout::serialOffset, layout::firstSerial + index, Order::bigEndian);
        text(body, layout::titlePrefix + perf.entry.name);
        body.push_back(0);
        text(body, perf.entry.name);
        body.push_back(0);
        append(body, dependencies);

        appendRecord(payloads.epfm, layout::entryTag, body);
        appendRecord(payloads.dpfm, layout::dataTag, data);
        ++payloads.performances;
        requireWithinLimit(payloads);
    }

    Bytes finish() const { return assemble(payloads, version, serial); }

private:
    static void setWaveNumber(Bytes& data, std::uint64_t offset, std::uint32_t id)
    {
        put16(data, offset + layout::elementWaveNumber, static_cast<std::uint16_t>(id & 0xFFFF), Order::littleEndian);
    }

    static void appendRecord(Bytes& payload, const char* id, const Bytes& body)
    {
        text(payload, id);
        word32(payload, body.size(), Order::bigEndian);
        append(payload, body);
    }

    // The fixed part of a new entry body: the source's header with the new data size, data offset and id.
    Bytes header(const Entry& entry, std::uint64_t dataSize, std::uint64_t dPayloadSize, std::uint32_t id) const
    {
        auto bytes = slice(entry.header, 0, headerSize);
        put32(bytes, 0, static_cast<std::uint32_t>(dataSize), Order::bigEndian);
        put32(bytes, 4, static_cast<std::uint32_t>(dPayloadSize + layout::firstChunkOffset), Order::bigEndian);
        put32(bytes, 8, id, Order::bigEndian);
        return bytes;
    }

    void addWave(const Wave& wave, std::uint32_t newId)
    {
        auto entry = wave.entry;
        renumberKeybanks(entry.data);
        appendEntry(entry, newId, payloads.ewfm, payloads.dwfm);
        appendEntry(wave.audio, newId, payloads.ewim, payloads.dwim);
        ++payloads.waveforms;
        requireWithinLimit(payloads);
    }

    // Keybank numbers run over the whole new library; records of one Waveform that shared a number keep
    // sharing one.
    void renumberKeybanks(Bytes& list)
    {
        std::map<std::uint32_t, std::uint32_t> numbers;
        for (auto at = layout::keybankHeadSize; at < list.size(); at += layout::keybankRecordSize)
        {
            const auto old = read32(list, at + keybank::runningNumber, Order::littleEndian);
            const auto [match, added] = numbers.emplace(old, nextKeybank);
            if (added)
                ++nextKeybank;
            put32(list, at + keybank::runningNumber, match->second, Order::littleEndian);
        }
    }

    // One Waveform or waveform-audio entry with its data chunk; the two entries of a Waveform are appended one
    // after the other, so their serials are consecutive.
    void appendEntry(const Entry& entry, std::uint32_t newId, Bytes& ePayload, Bytes& dPayload)
    {
        auto body = header(entry, entry.data.size(), dPayload.size(), newId);
        if (! oldLayout)
            put32(body, layout::serialOffset, serial++, Order::bigEndian);
        text(body, entry.title);
        body.push_back(0);
        text(body, entry.name);
        body.push_back(0);

        appendRecord(ePayload, layout::entryTag, body);
        appendRecord(dPayload, layout::dataTag, entry.data);
    }

    const std::string version;
    const bool oldLayout;
    const std::uint64_t headerSize;
    std::uint32_t serial;
    std::uint32_t nextKeybank = 1;
    WaveIndex waves;
    LibraryPayloads payloads;
};

// Every item of the manifest, read and checked before any source is opened.
std::vector<MergeItem> readItems(const std::string& path)
{
    auto manifest = MergeManifest::read(path);
    std::vector<MergeItem> items;
    for (std::uint32_t i = 0; i < manifest.itemCount(); ++i)
    {
        items.push_back(manifest.next());
        // A zero byte would silently cut a path short when the file is opened.
        for (const auto* text : {&items.back().source, &items.back().name})
            require(text->find('\0') == std::string::npos, "Invalid merge text");
    }
    manifest.finish();
    return items;
}

// Each source is read once and let go as soon as the Performances chosen from it are copied, so at most one
// source is held at a time. What the copies keep is bounded by the output limit: identical Waveforms of
// different sources are shared at once, and everything kept must also be written.
std::vector<Perf> chosenPerformances(const std::vector<MergeItem>& items)
{
    std::vector<std::optional<Perf>> chosen(items.size());
    WaveIndex kept;
    std::uint64_t keptBytes = 0;

    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (chosen[i])
            continue;

        const File source(items[i].source, false);
        for (auto j = i; j < items.size(); ++j)
        {
            const auto& item = items[j];
            if (item.source != items[i].source)
                continue;

            require(item.index < source.performances.size(), "Invalid source Performance");
            auto perf = source.performances[item.index];
            require(item.name.size() <= nameLengthLimit, "Invalid Performance name");
            perf.entry.name = item.name;

            keptBytes += perf.entry.data.size();
            for (auto& [id, wave] : perf.waves)
            {
                const auto found = kept.findOrAdd(wave);
                if (found.added)
                    keptBytes += wave->entry.data.size() + wave->audio.data.size();
                wave = kept.at(found.position);
            }
            require(keptBytes <= layout::maximumLibrarySize, "Library exceeds 1 GiB limit");
            chosen[j] = std::move(perf);
        }
    }

    std::vector<Perf> performances;
    performances.reserve(chosen.size());
    for (auto& perf : chosen)
        performances.push_back(std::move(*perf));
    return performances;
}
} // namespace

Bytes pack(const std::vector<Perf>& performances)
{
    require(! performances.empty() && performances.size() <= layout::maximumPerformances, "Use 1-128 Performances");
    const auto& version = performances.front().version;
    for (const auto& perf : performances)
        require(perf.version == version, "Cannot merge different Yamaha format versions losslessly. Import "
                                         "waveforms to build a new sample-based Performance instead.");

    Packer packer(version, performances.size());
    for (std::size_t i = 0; i < performances.size(); ++i)
        packer.add(performances[i], static_cast<std::uint32_t>(i));
    return packer.finish();
}

void merge(const std::string& manifest, const std::string& output)
{
    const auto items = readItems(manifest);

    save(output, pack(chosenPerformances(items)));

    // The written library must read back whole. One that does not is removed again rather than left for the user
    // to find: this run created it and nothing refers to it yet.
    try
    {
        const File check(output, false);
        require(check.performances.size() == items.size(), "Merged library verification failed");
    }
    catch (...)
    {
        std::error_code error;
        std::filesystem::remove(output, error);
        throw;
    }
}
} // namespace native
