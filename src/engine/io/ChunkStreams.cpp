/*
 * Reads, copies, writes and compares container bytes on behalf of code that rewrites files chunk
 * by chunk. Errors become std::runtime_error with fixed messages. Stream helpers clear the error
 * state and seek before reading. ForwardReader records where its stream stands, so that short
 * forward steps read through its buffer rather than seek. writeChunk lays out one chunk header in
 * either byte order and pads odd payloads.
 */
#include "engine/io/ChunkStreams.h"

#include "engine/io/FileDescriptor.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quillmere
{
namespace
{
[[noreturn]] void truncated()
{
    throw std::runtime_error("Truncated or unreadable audio container");
}

void readExactly(std::istream& stream, char* into, size_t count)
{
    // gcount, not the stream state, decides completeness, so a read that stops at end of file is
    // reported as truncated.
    stream.read(into, static_cast<std::streamsize>(count));
    if (static_cast<size_t>(stream.gcount()) != count)
        truncated();
}

void seek(std::istream& stream, uint64_t offset)
{
    // An earlier short read leaves eof or fail set, and seekg would then fail; clearing first
    // makes each call independent of the previous one.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    if (! stream)
        truncated();
}
} // namespace

ForwardReader::ForwardReader(const std::filesystem::path& file)
{
    // The buffer is installed before open, ahead of any read through the stream.
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(file, std::ios::binary);
}

int64_t ForwardReader::size()
{
    in.clear();
    // Seeking to the end leaves the stream away from any read position, so the next read() must
    // seek.
    position = -1;
    if (! in.seekg(0, std::ios::end))
        return -1;
    return static_cast<int64_t>(in.tellg());
}

bool ForwardReader::read(int64_t offset, void* destination, size_t count)
{
    in.clear();
    const auto step = offset - position;
    // Reading at 4196 when the stream stands at 100 is a 4096-byte step, within the buffer, so it
    // is skipped with ignore. A backward step or an unknown position seeks instead.
    if (position < 0 || step < 0 || step > static_cast<int64_t>(buffer.size()))
        in.seekg(offset);
    else if (step > 0)
        in.ignore(step);
    in.read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
    const auto complete = in && static_cast<size_t>(in.gcount()) == count;
    // After a failed or short read the position is unknown, which forces the next read to seek.
    position = complete ? offset + static_cast<int64_t>(count) : -1;
    return complete;
}

void writeBytes(int fd, const void* data, size_t length)
{
    writeBytesAt(fd, data, length, -1);
}

void writeBytesAt(int fd, const void* data, size_t length, int64_t offset)
{
    if (! writeAll(fd, data, length, offset))
    {
        const int error = errno; // before anything else can change it
        throw std::runtime_error(std::string("Temporary file write failed: ") + std::strerror(error));
    }
}

void copyRange(std::istream& source, int fd, uint64_t offset, uint64_t length)
{
    seek(source, offset);
    // Sized for the largest piece, so a short range allocates only its own length.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(length, streamPieceBytes)));
    while (length > 0)
    {
        const auto count = static_cast<size_t>(std::min<uint64_t>(length, streamPieceBytes));
        readExactly(source, buffer.data(), count);
        writeBytes(fd, buffer.data(), count);
        length -= count;
    }
}

void writeChunk(int fd, const std::string& id, const std::vector<uint8_t>& payload, bool bigEndian)
{
    if (id.size() != 4 || payload.size() > 0xFFFFFFFFu)
        throw std::runtime_error("Internal metadata bounds error");
    const auto size = static_cast<uint32_t>(payload.size());
    std::array<uint8_t, 8> header{};
    std::memcpy(header.data(), id.data(), 4);
    for (int i = 0; i < 4; ++i)
        header[static_cast<size_t>(bigEndian ? 7 - i : 4 + i)] = static_cast<uint8_t>(size >> (8 * i));
    writeBytes(fd, header.data(), header.size());
    writeBytes(fd, payload.data(), payload.size());
    if (size % 2 != 0)
        writeBytes(fd, "", 1);
}

void compareRange(std::istream& a, std::istream& b, uint64_t offsetA, uint64_t offsetB, uint64_t length)
{
    seek(a, offsetA);
    seek(b, offsetB);
    const auto capacity = static_cast<size_t>(std::min<uint64_t>(length, streamPieceBytes));
    std::vector<char> left(capacity), right(capacity);
    while (length > 0)
    {
        const auto count = static_cast<size_t>(std::min<uint64_t>(length, streamPieceBytes));
        readExactly(a, left.data(), count);
        readExactly(b, right.data(), count);
        // Stops at the first differing piece; bytes after it are never read.
        if (std::memcmp(left.data(), right.data(), count) != 0)
            throw std::runtime_error("Validation failed: audio or unrelated metadata changed");
        length -= count;
    }
}
} // namespace quillmere
