#pragma once

#include "Bytes.h"

#include <cstdint>
#include <string>

// Conventions of the three files that the application and this program exchange through a working folder (the
// sample spool, the merge manifest and the import manifest): every number is an unsigned 32-bit little-endian
// word, a text is such a word holding its byte length followed by that many bytes (no terminator, no fill), each
// file starts with an eight-character magic that carries its version, and nothing may follow the last record.
namespace native
{
inline constexpr std::uint64_t wireMagicLength = 8;

// Appends one text: its length word and its bytes.
void field(Bytes& bytes, const std::string& string);

// Walks a wire file front to back. Every read that would pass the end throws "Truncated input" unless a more
// specific message is given.
class WireReader
{
public:
    explicit WireReader(Bytes fileBytes, std::uint64_t startOffset = wireMagicLength);

    bool startsWith(const char* magic) const;
    std::uint32_t word();
    // The next `length` bytes as a string; `message` when they do not lie within the file.
    std::string take(std::uint64_t length, const char* message);
    Bytes takeBytes(std::uint64_t length, const char* message);
    bool atEnd() const noexcept { return position == bytes.size(); }
    std::uint64_t size() const noexcept { return bytes.size(); }

private:
    // The start of the next `length` bytes, which the reader moves past; `message` when they do not lie within the
    // file.
    Bytes::const_iterator claim(std::uint64_t length, const char* message);

    Bytes bytes;
    std::uint64_t position;
};
} // namespace native
