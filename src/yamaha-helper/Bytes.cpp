/*
 * Implements the shared byte routines: appending and overwriting words in either byte order,
 * bounded reads of words, names and zero-terminated text, and whole-file input and output. Every
 * bounds test goes through inside() and every failure through require(), so callers get a
 * std::runtime_error with a user message instead of reading or writing past a vector. Output is
 * never written in place: save() creates a file exclusively and deletes it again if writing fails,
 * and replaceFile() writes a fresh sibling file and renames it over the target.
 */
#include "Bytes.h"

#include "Container.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace native
{
namespace
{
// "x" creates exclusively: it fails when anything exists at the path and never follows a symbolic link there.
std::FILE* createExclusively(const std::string& path)
{
    return std::fopen(path.c_str(), "wbx");
}

// Closes the file even when the write came up short. Success needs every byte written and the
// close to succeed. An empty vector skips fwrite and counts as zero of zero written.
bool writeAndClose(std::FILE* file, const Bytes& bytes)
{
    const auto written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    const auto closed = std::fclose(file) == 0;
    return written == bytes.size() && closed;
}

// symlink_status is used so that a symbolic link, dangling or not, counts as something existing
// rather than being followed to its target.
bool somethingExistsAt(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Builds the value most significant byte first; for little-endian it walks the field from its last
// byte back. Example: bytes 12 34 read as two little-endian bytes give 0x3412. Callers pass a
// count of 2 or 4, so the value fits in 32 bits.
std::uint32_t readWord(const Bytes& bytes, std::uint64_t offset, std::uint64_t count, Order order)
{
    require(inside(bytes.size(), offset, count), "Truncated input");
    std::uint32_t value = 0;

    for (std::uint64_t i = 0; i < count; ++i)
    {
        const auto byte = bytes[offset + (order == Order::bigEndian ? i : count - 1 - i)];
        value = (value << 8) | byte;
    }

    return value;
}

// Serialises the value with number() into a scratch vector and copies it over existing bytes, so
// the vector never grows; the range check comes first.
void putWord(Bytes& bytes, std::uint64_t offset, std::uint32_t value, int count, Order order)
{
    require(inside(bytes.size(), offset, static_cast<std::uint64_t>(count)), "Invalid template offset");
    Bytes word;
    number(word, value, count, order);
    std::copy(word.begin(), word.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}
} // namespace

void require(bool condition, const char* message)
{
    if (! condition)
        throw std::runtime_error(message);
}

void number(Bytes& bytes, std::uint64_t value, int count, Order order)
{
    for (int i = 0; i < count; ++i)
    {
        // For big-endian the first byte appended is the highest position. Example: 0x0102 with
        // count 4 gives 00 00 01 02 big-endian and 02 01 00 00 little-endian.
        const auto position = order == Order::bigEndian ? count - 1 - i : i;
        bytes.push_back(position < 8 ? static_cast<std::uint8_t>(value >> (8 * position)) : 0);
    }
}

void word32(Bytes& bytes, std::uint64_t value, Order order)
{
    require(value <= 0xFFFFFFFFu, "Library exceeds 1 GiB limit");
    number(bytes, value, 4, order);
}

void append(Bytes& bytes, const Bytes& other)
{
    bytes.insert(bytes.end(), other.begin(), other.end());
}

void text(Bytes& bytes, const std::string& string)
{
    bytes.insert(bytes.end(), string.begin(), string.end());
}

std::uint32_t read32(const Bytes& bytes, std::uint64_t offset, Order order)
{
    return readWord(bytes, offset, 4, order);
}

std::uint16_t read16(const Bytes& bytes, std::uint64_t offset, Order order)
{
    return static_cast<std::uint16_t>(readWord(bytes, offset, 2, order));
}

void put32(Bytes& bytes, std::uint64_t offset, std::uint32_t value, Order order)
{
    putWord(bytes, offset, value, 4, order);
}

void put16(Bytes& bytes, std::uint64_t offset, std::uint16_t value, Order order)
{
    putWord(bytes, offset, value, 2, order);
}

void name(Bytes& bytes, std::uint64_t offset, const std::string& string)
{
    require(inside(bytes.size(), offset, nameFieldLength), "Invalid name offset");
    const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    // Zeroing the whole field first clears any longer name that was there, and the 20-byte cap
    // leaves at least the last byte zero.
    std::fill(start, start + static_cast<std::ptrdiff_t>(nameFieldLength), std::uint8_t{0});
    const auto length = std::min<std::uint64_t>(string.size(), nameLengthLimit);
    std::copy(string.begin(), string.begin() + static_cast<std::ptrdiff_t>(length), start);
}

Bytes slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length)
{
    require(inside(bytes.size(), offset, length), "Yamaha field outside file");
    const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    return Bytes(start, start + static_cast<std::ptrdiff_t>(length));
}

std::string tag(const Bytes& bytes, std::uint64_t offset)
{
    const auto field = slice(bytes, offset, 4);
    return std::string(field.begin(), field.end());
}

std::string string(const Bytes& bytes, std::uint64_t& offset, std::uint64_t limit)
{
    require(offset <= bytes.size(), "Invalid Yamaha text");
    // Only bytes up to the end of the data or up to limit, whichever comes first, are searched.
    // With a limit of 22, a terminator at index 21 still succeeds and gives 21 characters.
    const auto searchable = std::min<std::uint64_t>(bytes.size() - offset, limit);

    for (std::uint64_t i = 0; i < searchable; ++i)
    {
        if (bytes[offset + i] == 0)
        {
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
            std::string result(start, start + static_cast<std::ptrdiff_t>(i));
            offset += i + 1;
            return result;
        }
    }

    throw std::runtime_error("Invalid Yamaha text");
}

Bytes readWholeFile(const std::string& path, std::uint64_t minimumSize, std::uint64_t maximumSize,
                    const ReadMessages& messages)
{
    // Checked before opening so that a FIFO or device at the path cannot block or stream without end.
    std::error_code error;
    require(std::filesystem::is_regular_file(path, error) && ! error, messages.cannotOpen);
    const auto size = std::filesystem::file_size(path, error);
    require(! error, messages.cannotOpen);
    require(size >= minimumSize && size <= maximumSize, messages.badSize);

    std::FILE* file = std::fopen(path.c_str(), "rb");
    require(file != nullptr, messages.cannotOpen);

    // The buffer is sized from the size queried before opening, so a read returning fewer bytes
    // gives the incomplete message.
    Bytes bytes(static_cast<std::size_t>(size));
    const auto got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    require(got == bytes.size(), messages.incomplete);
    return bytes;
}

Bytes load(const std::string& path)
{
    return readWholeFile(path, layout::minimumLibrarySize, layout::maximumLibrarySize,
                         {"Cannot open Yamaha library", "Invalid or oversized Yamaha library (maximum 1 GiB)",
                          "Incomplete Yamaha library"});
}

void save(const std::string& path, const Bytes& bytes)
{
    std::FILE* file = createExclusively(path);

    // A failed exclusive create is reported as "Output already exists" only when something is at
    // the path; any other cause gives the generic write message.
    if (file == nullptr)
    {
        require(! somethingExistsAt(path), "Output already exists");
        throw std::runtime_error("Cannot write imported library assets");
    }

    if (! writeAndClose(file, bytes))
    {
        // Removing the just-created file keeps a failed save from leaving a partial file behind.
        std::remove(path.c_str());
        throw std::runtime_error("Cannot write imported library assets");
    }
}

void replaceFile(const std::string& path, const Bytes& bytes, const char* cannotCreate, const char* cannotWrite)
{
    // The new content goes to a fresh file beside the target; the rename is what replaces it, atomically.
    constexpr int attempts = 100;
    std::string temporary;
    std::FILE* file = nullptr;

    // Tries path.partial, then path.partial1 up to path.partial99, moving on only while the
    // failure is explained by a name already taken.
    for (int attempt = 0; attempt < attempts && file == nullptr; ++attempt)
    {
        temporary = path + ".partial" + (attempt == 0 ? std::string() : std::to_string(attempt));
        file = createExclusively(temporary);

        // A failure with nothing at the name has some other cause, so further names would fail the
        // same way and the loop stops.
        if (file == nullptr && ! somethingExistsAt(temporary))
            break;
    }

    require(file != nullptr, cannotCreate);

    if (! writeAndClose(file, bytes))
    {
        std::remove(temporary.c_str());
        throw std::runtime_error(cannotWrite);
    }

    // If the rename fails, the target keeps its previous content and the temporary file is
    // deleted.
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        throw std::runtime_error(cannotCreate);
    }
}
} // namespace native
