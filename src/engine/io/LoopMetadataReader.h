#pragma once

#include "engine/model/AudioFileModel.h"
#include "engine/model/EmbeddedLoop.h"
#include "engine/model/LoopModel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere
{
/** One chunk of a RIFF or FORM container, as its header states it. The payload starts at offset + 8;
    an odd size is followed by one pad byte that size does not count. */
struct Chunk
{
    std::string id;     // the 4 id bytes as they stand in the file
    int64_t offset = 0; // file offset of the 8-byte header
    uint32_t size = 0;  // payload size, without the pad byte

    int64_t payloadOffset() const noexcept { return offset + 8; }
    /** Payload plus pad byte: the distance from the payload to the next chunk header. */
    int64_t paddedSize() const noexcept { return int64_t(size) + int64_t(size & 1u); }
};

/** The checked chunk list of a WAV, AIFF or AIFF-C file. */
struct ContainerIndex
{
    Container container = Container::wav;
    uint64_t fileSize = 0;     // the container size field plus 8; equals the file's size
    std::vector<Chunk> chunks; // in file order

    /** The first chunk with this id, or null. */
    const Chunk* find(const std::string& id) const noexcept;
};

/** Loop metadata found in a file. Only the last applicable warning is kept. */
struct MetadataReadResult
{
    std::optional<EmbeddedLoop> embeddedLoop;
    std::optional<CrossfadeSettings> crossfade;        // from the own loop record
    std::optional<std::pair<int64_t, int64_t>> bounds; // Start and End from the own loop record
    std::optional<double> bpm;                         // from the own loop record
    bool unsupportedVersion = false;                   // an own record of a version this program does not know
    std::string warning;                               // empty when there is none

    /** Puts what was read into a file model: the embedded loop, the own record's crossfade, Start/End
        and tempo, and the warning. */
    void copyTo(AudioFileModel& model) const;
};

/** Examines a sample file's container and loop metadata without decoding audio. Stateless: every call
    opens its own streams, so several threads may read the same file at once. Every refusal throws
    std::runtime_error carrying a sentence for the user.

    This is the boundary for files from anywhere: offsets and sizes are checked in 64-bit arithmetic
    and every length is checked against the file before anything is allocated for it. */
struct LoopMetadataReader
{
    /** Walks the container strictly and lists its chunks. A file it accepts has exactly one audio
        chunk (and in WAV one "fmt " chunk), each chunk lies whole inside the container, no metadata
        chunk exceeds 32 MiB, and the container size matches the file size exactly. */
    static ContainerIndex inspect(const std::filesystem::path& file);

    /** Extracts the embedded loop (WAV smpl or AIFF MARK/INST) and the own loop record. The index
        must be the one inspect() made for this file. An own record of an unknown version is reported
        through unsupportedVersion and a warning rather than refused. */
    static MetadataReadResult read(const std::filesystem::path& file, const ContainerIndex& index);
};

/** Largest metadata payload read into memory. */
inline constexpr uint32_t metadataChunkLimit = 32u * 1024u * 1024u;

/** Reads one chunk's payload (without its pad byte). Refuses payloads above 32 MiB. */
std::vector<uint8_t> payload(const std::filesystem::path& file, const Chunk& chunk);

/** Whether the chunk holds the own loop record: a WAV chunk "qlmr", or an AIFF "APPL" chunk whose
    payload starts with the signature "QLMR". */
bool customChunk(const std::filesystem::path& file, const Chunk& chunk, Container container);

class ForwardReader;

/** customChunk() reading the signature through a reader of the file that several tests share, so
    that a file of many chunks is not opened once for each. */
bool customChunk(ForwardReader& file, const Chunk& chunk, Container container);

/** Throws std::runtime_error carrying the text. */
[[noreturn]] void fail(const std::string& message);
} // namespace quillmere
