#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace quillmere
{
/** Byte-level output and comparison for rewriting a container chunk by chunk. All of them copy or
    compare through buffers of at most streamPieceBytes, so memory use does not grow with the file. */

/** Bytes moved per read or write: large enough that system calls cost little beside the copying,
    small enough to stay in the processor's cache. */
constexpr size_t streamPieceBytes = size_t(1) << 18;

/** A file read at offsets that mostly grow, as a walk from chunk to chunk reads it: a step forward of
    up to one buffer is read through rather than sought, so that a walk over many small chunks costs a
    system call per buffer of them instead of two per chunk. One thread at a time. */
class ForwardReader
{
public:
    explicit ForwardReader(const std::filesystem::path& file);

    /** Whether the file could be opened for reading. */
    bool isOpen() const { return in.is_open(); }

    /** The size of the file in bytes, or -1 when it cannot be told. */
    int64_t size();

    /** Reads exactly count bytes at offset; false when the file holds fewer there or cannot be read. */
    bool read(int64_t offset, void* destination, size_t count);

private:
    std::array<char, 65536> buffer{};
    std::ifstream in;
    int64_t position = -1; // where the stream stands, when known
};

/** Writes every byte to the descriptor, continuing after partial and interrupted writes. Throws
    "Temporary file write failed: " and the system's reason on any other error. */
void writeBytes(int fd, const void* data, size_t length);

/** writeBytes() at a file offset, leaving the descriptor's position alone; an offset below 0 writes at
    the position instead. Several threads may write disjoint ranges of one file this way at once. */
void writeBytesAt(int fd, const void* data, size_t length, int64_t offset);

/** Copies length bytes from offset of the stream to the descriptor. Throws "Truncated or unreadable
    audio container" when the stream holds fewer bytes. The stream's error state is cleared first. */
void copyRange(std::istream& source, int fd, uint64_t offset, uint64_t length);

/** Writes one chunk: the 4-character id, the payload size in the container's byte order, the payload
    and a zero pad byte when the size is odd. */
void writeChunk(int fd, const std::string& id, const std::vector<uint8_t>& payload, bool bigEndian);

/** Compares length bytes of a from offsetA with b from offsetB. Throws "Truncated or unreadable
    audio container" when either is short and "Validation failed: audio or unrelated metadata
    changed" at the first difference. */
void compareRange(std::istream& a, std::istream& b, uint64_t offsetA, uint64_t offsetB, uint64_t length);
} // namespace quillmere
