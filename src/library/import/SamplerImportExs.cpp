/*
 * Reads a Logic EXS instrument into one YamahaPerformance. exsChunks cuts the whole file into
 * chunks, each with its own byte order. exsPerformance then collects sample chunks by their order
 * and group chunks by id, and turns each zone chunk into a library sample through zone. zone
 * resolves the sample reference, searches several folders for the audio, reads bounds, loop, gain
 * and key/velocity ranges, and hands off to importedZone. Unsupported or inconsistent data refuses
 * the whole instrument.
 */
#include "library/import/SamplerImportExs.h"

#include "engine/io/Utf8.h"
#include "library/LibraryCancel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmere
{
namespace
{
// Byte sizes: each chunk starts with an 84-byte header, and zones and groups must reach zoneSize
// and groupSize so that every field read from them lies inside the data.
constexpr size_t headerSize = 84;
constexpr size_t chunkLimit = 8192;
constexpr size_t zoneSize = 96;
constexpr size_t groupSize = 85;
constexpr size_t sampleReferenceSize = 336;
// In a sample chunk, the stored folder field ends at sampleReferenceSize and the file name field
// runs from there to sampleFileNameEnd.
constexpr size_t sampleFileNameEnd = 592;

constexpr auto importNotes = "Logic EXS samples, key/velocity zones and loop points imported. Sampler effects, "
                             "envelopes, tuning, pan and loop fades are not transferred.";

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

// offset + 4 must lie within bytes; callers check chunk sizes first.
uint32_t wordAt(std::string_view bytes, size_t offset, bool bigEndian) noexcept
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        // Bytes 01 00 00 00 read as 1 little-endian and as 16777216 big-endian.
        const auto b = static_cast<uint8_t>(bytes[offset + (bigEndian ? i : 3 - i)]);
        value = value << 8 | b;
    }
    return value;
}

/** The text of a fixed field, up to its first zero byte. */
std::string_view untilZero(std::string_view field) noexcept
{
    // A field with no zero byte is taken whole.
    return field.substr(0, field.find('\0'));
}

/** The last component of a stored name: Logic writes macOS paths, older instruments ':'-separated
    ones, and Windows copies use '\'. */
std::string_view lastComponent(std::string_view name) noexcept
{
    const auto separator = name.find_last_of("/\\:");
    // "Disk:Samples:C3.aif", "Samples/C3.aif" and "Samples\C3.aif" all give "C3.aif".
    return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

/** Where a zone's audio file may lie, in the order they are tried. */
std::vector<std::filesystem::path> audioPlaces(const std::filesystem::path& instrument, std::string_view storedFolder,
                                               const std::string& fileName)
{
    const auto folder = instrument.parent_path();
    const auto stem = instrument.stem();
    const auto parent = folder.parent_path();
    // An empty stored folder makes the first place equal the second. For /A/B/Piano.exs and C1.wav
    // the later places are /A/B/C1.wav, /A/B/Samples/C1.wav, /A/B/Samples/Piano/C1.wav,
    // /A/B/Piano/C1.wav, /A/Samples/B/Piano/C1.wav and /A/Samples/Piano/C1.wav.
    return {
        folder / std::filesystem::path(storedFolder) / fileName, // an absolute stored folder replaces the folder
        folder / fileName,
        folder / "Samples" / fileName,
        folder / "Samples" / stem / fileName,
        folder / stem / fileName,
        parent / "Samples" / folder.filename() / stem / fileName,
        parent / "Samples" / stem / fileName,
    };
}

std::filesystem::path findAudio(const std::filesystem::path& instrument, std::string_view storedFolder,
                                const std::string& fileName)
{
    for (const auto& place : audioPlaces(instrument, storedFolder, fileName))
    {
        std::error_code error;
        // The first regular file wins. A failed status check counts as absent, and the search goes
        // on.
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    refuse("EXS sample missing: " + fileName + ". Save a copy with audio data in Logic, then open that copy.");
}

/** The audio file name a sample chunk stores: the file name field of a long chunk, else the chunk's
    own name; only its last component counts. */
std::string sampleFileName(const ExsChunk& sample)
{
    std::string_view name;
    // A chunk shorter than sampleFileNameEnd has no file name field; an empty field also falls
    // back to the chunk's name.
    if (sample.data.size() >= sampleFileNameEnd)
        name = untilZero(sample.data.substr(sampleReferenceSize, sampleFileNameEnd - sampleReferenceSize));
    if (name.empty())
        name = sample.name;
    name = lastComponent(name);
    if (name.empty())
        refuse("EXS sample name is missing.");
    // "." and ".." are refused because, joined to a search place, they would name a folder.
    // Malformed UTF-8 is refused too.
    if (name == "." || name == ".." || ! isWellFormedUtf8(name.data(), name.size()))
        refuse("Invalid EXS sample name.");
    return std::string(name);
}

/** Group playback that a plain zone cannot reproduce: conditions, mute, release triggers. */
bool plainGroup(const ExsChunk& group) noexcept
{
    // All four tested fields must be clear. exsPerformance has already required groupSize bytes,
    // so byte 84 lies inside the data.
    return group.byte(7) == 0 && group.byte(73) == 0 && group.byte(84) == 0 && (group.byte(3) & 0x90) == 0;
}

ExportItem zone(const ExsChunk& chunk, const ExsChunk* group, const ExsChunk& sample,
                const std::filesystem::path& instrument, const ZoneLoader& load, size_t index)
{
    constexpr uint8_t fixedPitch = 0x02, reverse = 0x04, velocityRange = 0x08;
    const auto flags = chunk.byte(0);
    // Checked before any file access, so a refused zone loads no audio.
    if ((flags & reverse) != 0)
        refuse("Reverse playback in EXS zones is not supported.");

    // storedFolder is read up to sampleReferenceSize, so shorter sample chunks are refused here.
    if (sample.data.size() < sampleReferenceSize)
        refuse("Truncated EXS sample reference.");
    const auto storedFolder = untilZero(sample.data.substr(80, sampleReferenceSize - 80));
    const auto fileName = sampleFileName(sample);

    EditorState state;
    state.source = loadZoneAudio(load, findAudio(instrument, storedFolder, fileName), instrument.parent_path());

    const int64_t start = chunk.word(12);
    // A stored end of 0 stands for the whole file and takes the loaded frame count.
    const int64_t end = chunk.word(16) == 0 ? state.source->frameCount() : int64_t(chunk.word(16));
    state.model = {start, start, end, end};
    // Loop start and end are taken as stored; a nonzero direction byte refuses.
    if ((chunk.byte(33) & 0x01) != 0)
    {
        if (chunk.byte(34) != 0)
            refuse("Only forward EXS loops are supported.");
        state.hasLoop = true;
        state.model.loopStart = chunk.word(20);
        state.model.loopEnd = chunk.word(24);
    }
    // Byte 4 is read as a signed decibel value: 0xFA is -6, giving 10^(-6/20) ≈ 0.501, and 0 gives
    // 1.
    state.normalize.gain = std::pow(10.0, static_cast<int8_t>(chunk.byte(4)) / 20.0);

    SampleMapping mapping;
    mapping.root = chunk.byte(1);
    mapping.low = chunk.byte(6);
    mapping.high = chunk.byte(7);
    // Without the velocity range flag, the zone covers 0 to 127.
    mapping.vl = (flags & velocityRange) != 0 ? chunk.byte(9) : 0;
    mapping.vh = (flags & velocityRange) != 0 ? chunk.byte(10) : 127;
    if (group != nullptr)
    {
        // A group narrows the zone to the overlap: zone 0–127 in group 40–100 gives 40–100.
        // Disjoint ranges leave vl above vh, which importedZone refuses.
        mapping.vl = std::max<int>(mapping.vl, group->byte(5));
        mapping.vh = std::min<int>(mapping.vh, group->byte(6));
    }
    // Fixed pitch is kept only on a single-key zone at its root, where key tracking makes no
    // difference.
    if ((flags & fixedPitch) != 0 && (mapping.low != mapping.root || mapping.high != mapping.root))
        refuse("EXS zone disables pitch tracking across multiple keys.");

    return importedZone(std::move(state), mapping, index);
}
} // namespace

uint32_t ExsChunk::word(size_t offset) const noexcept
{
    return wordAt(data, offset, bigEndian);
}

std::vector<ExsChunk> exsChunks(std::string_view file)
{
    std::vector<ExsChunk> chunks;
    // at advances by header plus data each time, so the loop ends exactly at the file's end or
    // refuses first.
    for (size_t at = 0; at < file.size();)
    {
        // Checked before each chunk, so at most 8192 chunks are read.
        if (chunks.size() == chunkLimit)
            refuse("EXS instrument contains too many chunks.");
        if (file.size() - at < headerSize)
            refuse("Truncated EXS chunk header.");

        const auto header = file.substr(at, headerSize);
        const auto magic = header.substr(16, 4);
        ExsChunk chunk;
        // Byte order is decided per chunk by its magic; any other magic refuses.
        if (magic == "SOBT" || magic == "SOBJ")
            chunk.bigEndian = true;
        else if (magic != "TBOS" && magic != "JBOS")
            refuse("Unsupported EXS instrument header.");

        const auto kindAndFlags = static_cast<uint8_t>(header[3]);
        chunk.kind = kindAndFlags & 0x0F;
        auto size = wordAt(header, 4, chunk.bigEndian);
        // With the high bit of byte 3 set, only the low 15 bits of the size are used.
        if ((kindAndFlags & 0x80) != 0)
            size &= 0x7FFF;
        // The header check above guarantees file.size() - at >= headerSize, so this subtraction
        // cannot wrap.
        if (size > file.size() - at - headerSize)
            refuse("Truncated EXS chunk data.");

        chunk.id = wordAt(header, 8, chunk.bigEndian);
        chunk.name = untilZero(header.substr(20, 64));
        // name and data are views into file, which must outlive the returned chunks.
        chunk.data = file.substr(at + headerSize, size);
        chunks.push_back(chunk);
        at += headerSize + size;
    }
    return chunks;
}

YamahaPerformance exsPerformance(const std::filesystem::path& instrument, const ZoneLoader& load,
                                 const std::atomic<bool>* cancel)
{
    const auto file = readInstrument(instrument);
    const auto chunks = exsChunks(file);
    // readInstrument refuses an empty file, so exsChunks returns at least one chunk or throws, and
    // front() exists.
    if (chunks.front().kind != ExsChunk::instrument)
        refuse("EXS instrument header is missing.");

    // Zones refer to samples by their position among sample chunks, not by id. The pointers stay
    // valid because chunks is not changed afterwards.
    std::vector<const ExsChunk*> samples;
    std::map<uint32_t, const ExsChunk*> groups;
    for (const auto& chunk : chunks)
    {
        if (chunk.kind == ExsChunk::sample)
            samples.push_back(&chunk);
        // A group shorter than groupSize, or one whose id is already taken, refuses.
        if (chunk.kind == ExsChunk::group &&
            (chunk.data.size() < groupSize || ! groups.emplace(chunk.id, &chunk).second))
            refuse("Invalid EXS group definition.");
    }

    YamahaPerformance performance;
    // "Logic Instrument" is used when the file name keeps no usable character.
    performance.name = instrumentName(instrument, "Logic Instrument");
    for (const auto& chunk : chunks)
    {
        if (chunk.kind != ExsChunk::zone)
            continue;
        // zoneSize bytes cover every field read from a zone, including the words at 88 and 92.
        if (chunk.data.size() < zoneSize)
            refuse("Truncated EXS zone.");
        // Checked before a zone is added, so 1024 zones pass and a 1025th refuses.
        if (performance.samples.size() == importedZoneLimit)
            refuse("EXS import supports up to 1024 zones.");
        const auto sampleNumber = chunk.word(92);
        if (sampleNumber >= samples.size())
            refuse("EXS zone refers to a missing sample.");

        // A zone whose group identifier names no group plays without one.
        const auto found = groups.find(chunk.word(88));
        const auto* group = found == groups.end() ? nullptr : found->second;
        if (group != nullptr && ! plainGroup(*group))
            refuse("EXS group uses conditional, muted or release-trigger playback.");
        // Cancel is read before each zone's audio is searched for and loaded.
        stopIfCancelled(cancel);

        performance.samples.push_back(
            zone(chunk, group, *samples[sampleNumber], instrument, load, performance.samples.size()));
    }
    if (performance.samples.empty())
        refuse("No sample zones in the EXS instrument.");

    performance.importNotes = importNotes;
    return performance;
}

QuillLibrary QuillLibrary::importExs(const std::filesystem::path& file, const std::atomic<bool>* cancel)
{
    // A LibraryCancelled from reading or storing becomes this message, and no library is returned.
    return importInstrument(exsPerformance, file, cancel, "EXS import cancelled. No partial instrument imported.");
}
} // namespace quillmere
