/*
 * Validates a WAV, AIFF or AIFF-C container by walking its chunk headers once, then reads loop
 * metadata from the chunks that walk listed. inspect must come first: it matches the container
 * size to the file, bounds every chunk, enforces presence and uniqueness of the audio chunks and
 * then runs the frame checks, which rely on those counts to dereference find() without a null
 * test. Payloads come through payload(), which caps their size, and every refusal goes through
 * fail.
 */
#include "engine/io/LoopMetadataReader.h"

#include "engine/io/ChunkStreams.h"
#include "engine/phrase/Bytes.h"
#include "engine/phrase/LoopMetadata.h"
#include "engine/phrase/LoopRecord.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <stdexcept>

namespace quillmere
{
namespace
{
// Caps both the chunk headers the walk accepts and the room it reserves.
constexpr size_t maxChunks = 100000;
constexpr int64_t chunkHeaderSize = 8;

const char* const unreadable = "Truncated or unreadable audio container";

/** Reads exactly count bytes at offset from a fresh stream, or refuses the file. */
void readAt(const std::filesystem::path& file, int64_t offset, uint8_t* destination, size_t count)
{
    std::ifstream in(file, std::ios::binary);
    if (! in)
        fail(unreadable);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(count));
    // gcount catches a short read at the end of the file.
    if (! in || static_cast<size_t>(in.gcount()) != count)
        fail(unreadable);
}

/** The bytes of a metadata payload as a field table sees them: too short for a field is damage. */
class Fields
{
public:
    Fields(std::vector<uint8_t> bytes, bool bigEndian) : bytes(std::move(bytes)), bigEndian(bigEndian) {}

    size_t size() const noexcept { return bytes.size(); }

    uint16_t u16(size_t offset) const
    {
        require(offset + 2);
        return bigEndian ? harrowgleam::bytes::be16(bytes.data() + offset)
                         : harrowgleam::bytes::le16(bytes.data() + offset);
    }

    uint32_t u32(size_t offset) const
    {
        require(offset + 4);
        return bigEndian ? harrowgleam::bytes::be32(bytes.data() + offset)
                         : harrowgleam::bytes::le32(bytes.data() + offset);
    }

    std::string id(size_t offset) const
    {
        require(offset + 4);
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4));
    }

private:
    // end is offset plus field width, so any field reaching past the payload fails instead of
    // being read.
    void require(size_t end) const
    {
        if (bytes.size() < end)
            fail("Truncated metadata");
    }

    std::vector<uint8_t> bytes;
    bool bigEndian;
};

// Duplicates fail with a message naming the id before the count checks, so a doubled "data" reads
// as ambiguous rather than missing.
void requireUnique(const std::map<std::string, size_t>& counts, std::initializer_list<const char*> ids)
{
    for (const auto* id : ids)
        if (auto found = counts.find(id); found != counts.end() && found->second > 1)
            fail(std::string("Ambiguous duplicate ") + id + " chunk");
}

size_t countOf(const std::map<std::string, size_t>& counts, const std::string& id)
{
    const auto found = counts.find(id);
    return found == counts.end() ? 0 : found->second;
}

void checkWavFrames(const std::filesystem::path& file, const ContainerIndex& index)
{
    const Fields format(payload(file, *index.find("fmt ")), false);
    if (format.size() < 14)
        fail("Truncated metadata");
    // Block align sits at offset 12 of "fmt ": stereo 16-bit gives 4, and a data size of 1002
    // fails as 1002 % 4 is 2; zero is refused before it could divide.
    const auto blockAlign = format.u16(12);
    if (blockAlign == 0 || index.find("data")->size % blockAlign != 0)
        fail("WAV data is not aligned to complete audio frames");
}

void checkAiffFrames(const std::filesystem::path& file, const ContainerIndex& index)
{
    const Fields common(payload(file, *index.find("COMM")), true);
    if (common.size() < 8)
        fail("Truncated metadata");

    // COMM begins with channels (16 bits), frame count (32 bits) and sample size (16 bits),
    // big-endian.
    const auto channels = common.u16(0);
    const uint64_t frames = common.u32(2);
    const auto sampleBits = common.u16(6);
    if ((channels != 1 && channels != 2) ||
        (sampleBits != 8 && sampleBits != 16 && sampleBits != 24 && sampleBits != 32))
        fail("Unsupported AIFF channel count or sample width");

    const auto& sound = *index.find("SSND");
    std::array<uint8_t, 8> head{};
    readAt(file, sound.payloadOffset(), head.data(), head.size());
    const uint32_t offsetField = harrowgleam::bytes::be32(head.data());
    // inspect has required an SSND of at least 8 bytes, so this cannot wrap.
    const uint32_t available = sound.size - 8u; // "SSND" holds at least its 8-byte head
    // Testing the offset first keeps the subtraction from wrapping. 1000 stereo 16-bit frames need
    // 4000 bytes: an SSND of 4008 fits them with offset 0, but not with offset 16.
    if (offsetField > available || frames * channels * sampleBits / 8 > uint64_t(available - offsetField))
        fail("AIFF sample frames exceed SSND audio data");

    if (index.container != Container::aiffc)
        return;

    if (common.size() < 24 || index.find("FVER") == nullptr)
        fail("Missing AIFF-C format/version information");
    // The compression type follows the 18 bytes a plain AIFF COMM holds.
    const auto compression = common.id(18);
    if (compression != "NONE" && compression != "twos" && compression != "sowt" && compression != "fl32" &&
        compression != "FL32")
        fail("Compressed AIFF-C codec is not supported");
    if ((compression == "fl32" || compression == "FL32") && sampleBits != 32)
        fail("Invalid AIFF-C float sample width");
}
} // namespace

void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

void MetadataReadResult::copyTo(AudioFileModel& model) const
{
    // unsupportedVersion is not copied; it stays on the result only.
    model.embeddedLoop = embeddedLoop;
    model.crossfade = crossfade;
    model.bounds = bounds;
    model.bpm = bpm;
    model.warning = warning;
}

const Chunk* ContainerIndex::find(const std::string& id) const noexcept
{
    for (const auto& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

std::vector<uint8_t> payload(const std::filesystem::path& file, const Chunk& chunk)
{
    // The cap is tested before allocating, so a large size field cannot allocate beyond 32 MiB; a
    // zero-size chunk returns empty without opening the file.
    if (chunk.size > metadataChunkLimit)
        fail("Metadata chunk exceeds safety limit");
    std::vector<uint8_t> bytes(chunk.size);
    if (! bytes.empty())
        readAt(file, chunk.payloadOffset(), bytes.data(), bytes.size());
    return bytes;
}

bool customChunk(const std::filesystem::path& file, const Chunk& chunk, Container container)
{
    // A WAV chunk is decided by its id alone and a non-"APPL" AIFF chunk is never the record, so
    // both return without opening the file.
    if (container == Container::wav || chunk.id != "APPL")
        return container == Container::wav && chunk.id == "qlmr";
    ForwardReader reader(file); // opened only when there is a signature to read
    return customChunk(reader, chunk, container);
}

bool customChunk(ForwardReader& file, const Chunk& chunk, Container container)
{
    if (container == Container::wav)
        return chunk.id == "qlmr";
    // An APPL chunk under 4 bytes cannot hold the signature, so it is not the record rather than a
    // refusal.
    if (chunk.id != "APPL" || chunk.size < 4)
        return false;
    // Only the signature decides; the rest of a foreign application's data is never read.
    std::array<uint8_t, 4> signature{};
    if (! file.read(chunk.payloadOffset(), signature.data(), signature.size()))
        fail(unreadable);
    return std::equal(signature.begin(), signature.end(), "QLMR");
}

ContainerIndex LoopMetadataReader::inspect(const std::filesystem::path& file)
{
    std::error_code error;
    ForwardReader in(file);
    if (! in.isOpen() || std::filesystem::is_directory(file, error))
        fail("Cannot open audio file");

    const auto end = in.size();
    if (end < 12)
        fail("Truncated audio header");
    const auto actualSize = static_cast<uint64_t>(end);

    std::array<uint8_t, 12> header{};
    if (! in.read(0, header.data(), header.size()))
        fail(unreadable);

    const std::string magic(header.begin(), header.begin() + 4);
    const std::string form(header.begin() + 8, header.end());
    ContainerIndex index;
    bool bigEndian = true;
    if (magic == "RIFF" && form == "WAVE")
    {
        index.container = Container::wav;
        bigEndian = false;
    }
    else if (magic == "FORM" && form == "AIFF")
        index.container = Container::aiff;
    else if (magic == "FORM" && form == "AIFC")
        index.container = Container::aiffc;
    else
        fail("Unsupported container. Use RIFF WAV, AIFF or uncompressed AIFF-C (RF64/RIFX not supported).");

    const auto sizeField =
        bigEndian ? harrowgleam::bytes::be32(header.data() + 4) : harrowgleam::bytes::le32(header.data() + 4);
    // The size field excludes the 8-byte magic and size: a field of 36 must match a 44-byte file,
    // and 64-bit arithmetic keeps the largest field from wrapping.
    index.fileSize = uint64_t(sizeField) + 8;
    if (index.fileSize != actualSize)
        fail("Container length does not match file size; refusing potentially corrupt file.");

    const auto containerEnd = static_cast<int64_t>(index.fileSize);
    // Room for as many chunks as the file can hold, taken at once: a list that grows is copied each time
    // and held twice meanwhile, and a file of many small chunks makes it long. Pages of the room that no
    // chunk fills are never touched.
    index.chunks.reserve(std::min<size_t>(maxChunks, static_cast<size_t>(containerEnd - 12) / chunkHeaderSize));
    std::map<std::string, size_t> counts;
    for (int64_t offset = 12; offset < containerEnd;)
    {
        const auto left = containerEnd - offset;
        // Fewer than 8 bytes cannot hold a header; a walk ending exactly at containerEnd leaves
        // the loop instead.
        if (left < chunkHeaderSize)
            fail("Truncated chunk header");
        if (index.chunks.size() >= maxChunks)
            fail("Too many chunks");

        std::array<uint8_t, 8> chunkHeader{};
        if (! in.read(offset, chunkHeader.data(), chunkHeader.size()))
            fail(unreadable);

        Chunk chunk;
        chunk.id.assign(chunkHeader.begin(), chunkHeader.begin() + 4);
        chunk.offset = offset;
        chunk.size = bigEndian ? harrowgleam::bytes::be32(chunkHeader.data() + 4)
                               : harrowgleam::bytes::le32(chunkHeader.data() + 4);
        // An odd size 5 advances the walk 8 + 6 = 14 bytes, and the whole padded chunk must fit in
        // what is left.
        if (chunkHeaderSize + chunk.paddedSize() > left)
            fail("Chunk extends beyond audio container");
        // Only the audio chunks may pass the cap; this file never reads them whole.
        if (chunk.id != "data" && chunk.id != "SSND" && chunk.size > metadataChunkLimit)
            fail("Non-audio chunk exceeds the 32 MiB metadata safety limit");

        offset += chunkHeaderSize + chunk.paddedSize();
        ++counts[chunk.id];
        index.chunks.push_back(std::move(chunk));
    }

    if (index.container == Container::wav)
    {
        requireUnique(counts, {"fmt ", "data", "smpl"});
        // Requiring a count of exactly one also catches an absent chunk.
        if (countOf(counts, "fmt ") != 1 || countOf(counts, "data") != 1 || index.find("fmt ")->size < 16)
            fail("Missing or invalid WAV audio chunks");
        checkWavFrames(file, index);
    }
    else
    {
        requireUnique(counts, {"COMM", "SSND", "MARK", "INST", "FVER"});
        // An SSND of at least 8 bytes keeps checkAiffFrames' available-size subtraction from
        // wrapping.
        if (countOf(counts, "COMM") != 1 || countOf(counts, "SSND") != 1 || index.find("COMM")->size < 18 ||
            index.find("SSND")->size < 8)
            fail("Missing or invalid AIFF audio chunks");
        checkAiffFrames(file, index);
    }
    return index;
}

MetadataReadResult LoopMetadataReader::read(const std::filesystem::path& file, const ContainerIndex& index)
{
    MetadataReadResult result;

    const Chunk* ownRecord = nullptr;
    // One reader serves the signature test of every chunk instead of a file open per APPL chunk.
    ForwardReader reader(file);
    for (const auto& chunk : index.chunks)
    {
        if (! customChunk(reader, chunk, index.container))
            continue;
        // A second match refuses the file even if both records agree.
        if (ownRecord != nullptr)
            fail("Multiple Quillmere metadata chunks are ambiguous");
        ownRecord = &chunk;
    }

    if (ownRecord != nullptr)
    {
        const auto bytes = payload(file, *ownRecord);
        // customChunk ensured an APPL payload of at least 4 bytes, so skipping the signature
        // cannot wrap.
        const size_t skip = ownRecord->id == "APPL" ? 4 : 0;
        const auto record = harrowgleam::decodeQuillmereRecord(bytes.data() + skip, bytes.size() - skip);
        if (record)
        {
            result.crossfade =
                CrossfadeSettings{record->fade, static_cast<CrossfadeCurve>(record->curve), record->fade == 0 ? 1 : 0};
            result.bounds = record->bounds;
            result.bpm = record->bpm;
        }
        else
        {
            // A record that does not decode is reported rather than refused, leaving crossfade,
            // bounds and bpm empty.
            result.unsupportedVersion = true;
            result.warning = "Unsupported Quillmere metadata version; saving is disabled to preserve it.";
        }
    }

    std::optional<harrowgleam::loopmetadata::SamplerLoop> loop;
    std::string source;
    if (index.container == Container::wav)
    {
        if (const auto* sampler = index.find("smpl"))
        {
            const auto bytes = payload(file, *sampler);
            loop = harrowgleam::loopmetadata::wavSampler(bytes);
            if (harrowgleam::loopmetadata::wavLoopCount(bytes) >= 2)
                result.warning = "Multiple WAV loops: only the first is edited; other loops are retained.";
            source = "WAV smpl";
        }
    }
    else
    {
        std::vector<harrowgleam::loopmetadata::Marker> markers;
        // A MARK without INST yields no loop; an INST without MARK passes an empty marker list to
        // aiffSustain.
        if (const auto* mark = index.find("MARK"))
            markers = harrowgleam::loopmetadata::markers(payload(file, *mark));
        if (const auto* inst = index.find("INST"))
        {
            loop = harrowgleam::loopmetadata::aiffSustain(markers, payload(file, *inst));
            source = "AIFF MARK / INST";
        }
    }

    if (loop)
    {
        // The loop is kept even when not applicable, carrying its stored start, end and mode.
        auto& embedded = result.embeddedLoop.emplace();
        embedded.source = source;
        embedded.start = loop->loop.start;
        embedded.end = loop->loop.end;
        embedded.storedStart = loop->storedStart;
        embedded.storedEnd = loop->storedEnd;
        embedded.storedMode = loop->storedMode;
        embedded.applicable = loop->applicable;
        if (! embedded.applicable)
            result.warning = "Embedded loop mode is not forward/integer; original values retained, not applied.";
    }
    return result;
}
} // namespace quillmere
