#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Byte routines shared by every mode of the helper. Files are held whole in memory as byte vectors; nothing is
// streamed. Every failure throws std::runtime_error carrying a complete message meant for the user.
//
// Offsets and sizes are 64-bit everywhere, and every range test is written as `inside (size, offset, count)`, which
// cannot overflow whatever the three values are: a crafted length word near 2^32 (or 2^64) is refused, not wrapped.
namespace native
{
using Bytes = std::vector<std::uint8_t>;

enum class Order
{
    bigEndian,
    littleEndian
};

// Throws `message` as a std::runtime_error when `condition` is false.
void require(bool condition, const char* message);

// True when `count` bytes starting at `offset` lie within `size` bytes. Overflow-safe.
constexpr bool inside(std::uint64_t size, std::uint64_t offset, std::uint64_t count) noexcept
{
    return offset <= size && size - offset >= count;
}

// Appends the low `count` bytes of `value`, most significant first for Order::bigEndian. A count of 0 or less
// appends nothing; byte positions beyond the 64 bits of `value` are zero.
void number(Bytes& bytes, std::uint64_t value, int count, Order order);

// Appends a 32-bit word; refuses values that do not fit in 32 bits, so that a size is never written truncated.
void word32(Bytes& bytes, std::uint64_t value, Order order);

void append(Bytes& bytes, const Bytes& other);

// Appends the string's bytes, without length and without terminator.
void text(Bytes& bytes, const std::string& string);

// Reads an unsigned word at `offset`; "Truncated input" when it does not lie within the bytes.
std::uint32_t read32(const Bytes& bytes, std::uint64_t offset, Order order);
std::uint16_t read16(const Bytes& bytes, std::uint64_t offset, Order order);

// Overwrites a word inside bytes that already exist; "Invalid template offset" when it does not lie within them.
void put32(Bytes& bytes, std::uint64_t offset, std::uint32_t value, Order order);
void put16(Bytes& bytes, std::uint64_t offset, std::uint16_t value, Order order);

// Writes a 21-byte name field at `offset`: 21 zero bytes, then the first 20 bytes of the string at most, so the
// field always ends with a zero byte. "Invalid name offset" when the field does not lie within the bytes.
inline constexpr std::uint64_t nameFieldLength = 21;
inline constexpr std::uint64_t nameLengthLimit = 20;
void name(Bytes& bytes, std::uint64_t offset, const std::string& string);

// A copy of `length` bytes from `offset`; "Yamaha field outside file" when the range is not within the bytes.
Bytes slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length);

// The four bytes at `offset` as a four-character string; "Yamaha field outside file" when out of range.
std::string tag(const Bytes& bytes, std::uint64_t offset);

// The zero-terminated text at `offset`. The zero byte must lie within the bytes and fewer than `limit` bytes after
// the offset (so the text holds at most limit - 1 bytes), else "Invalid Yamaha text". On success `offset` is moved
// past the zero byte; on failure it is left unchanged.
std::string string(const Bytes& bytes, std::uint64_t& offset, std::uint64_t limit);

// Reads a whole file into memory. The three messages are thrown when the file cannot be opened (or is not a regular
// file), when its size lies outside [minimumSize, maximumSize], and when the read comes up short.
struct ReadMessages
{
    const char* cannotOpen;
    const char* badSize;
    const char* incomplete;
};
Bytes readWholeFile(const std::string& path, std::uint64_t minimumSize, std::uint64_t maximumSize,
                    const ReadMessages& messages);

// A whole Yamaha library file: 96 bytes to 1 GiB inclusive.
Bytes load(const std::string& path);

// Writes a new file. The file is created exclusively (it never replaces or follows anything that already exists at
// the path, a dangling symbolic link included): "Output already exists". Any failure to create, write or close it
// gives "Cannot write imported library assets" and removes what was created, so no partial file is left behind.
void save(const std::string& path, const Bytes& bytes);

// Replaces the file at `path` with `bytes`: written completely to a new file beside it first, then renamed over
// the path, so a failure leaves neither a partial file nor a damaged previous one. A symbolic link at the path is
// replaced itself, never written through. The messages are thrown when the new file cannot be created and when
// writing, closing or renaming it fails.
void replaceFile(const std::string& path, const Bytes& bytes, const char* cannotCreate, const char* cannotWrite);
} // namespace native
