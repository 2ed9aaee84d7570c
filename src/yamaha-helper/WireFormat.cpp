/*
 * Implements the wire conventions. field writes one text, and WireReader reads forward from a
 * position that by default starts past the magic. take and takeBytes both check their bounds
 * through claim.
 */
#include "WireFormat.h"

#include <cstring>

namespace native
{
void field(Bytes& bytes, const std::string& string)
{
    word32(bytes, string.size(), Order::littleEndian);
    text(bytes, string);
}

WireReader::WireReader(Bytes fileBytes, std::uint64_t startOffset) : bytes(std::move(fileBytes)), position(startOffset)
{
}

bool WireReader::startsWith(const char* magic) const
{
    // Compares from byte 0, whatever the read position is.
    const auto length = std::strlen(magic);
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

std::uint32_t WireReader::word()
{
    const auto value = read32(bytes, position, Order::littleEndian);
    position += 4;
    return value;
}

std::string WireReader::take(std::uint64_t length, const char* message)
{
    const auto start = claim(length, message);
    return std::string(start, start + static_cast<std::ptrdiff_t>(length));
}

Bytes WireReader::takeBytes(std::uint64_t length, const char* message)
{
    const auto start = claim(length, message);
    return Bytes(start, start + static_cast<std::ptrdiff_t>(length));
}

Bytes::const_iterator WireReader::claim(std::uint64_t length, const char* message)
{
    // The position moves only after the check passes. For example, with 20 bytes, position 16 and
    // length 8, the read is refused and the position stays at 16.
    require(inside(bytes.size(), position, length), message);
    const auto start = bytes.cbegin() + static_cast<std::ptrdiff_t>(position);
    position += length;
    return start;
}
} // namespace native
