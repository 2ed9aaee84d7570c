/*
 * Reads the width and height a picture declares, straight from its header bytes, with no pixel
 * decoded. It tries PNG, then JPEG, then GIF, and returns the first size found. Each parser
 * returns empty on a wrong signature or when the bytes end before the size.
 */
#include "export/ImageDimensions.h"

#include <cstdint>
#include <cstring>

namespace quillmere
{
namespace
{
using Size = std::optional<std::pair<int, int>>;

// Two-byte readers. The bytes 0x01 0x2C give 300 big-endian, and 0x2C 0x01 give 300 little-endian.
int bigEndian16(const uint8_t* p) noexcept
{
    return (p[0] << 8) | p[1];
}
int littleEndian16(const uint8_t* p) noexcept
{
    return p[0] | (p[1] << 8);
}

Size pngSize(const uint8_t* data, size_t size) noexcept
{
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The first chunk must be IHDR, with its name at offset 12, width at 16 and height at 20.
    // Twenty-four bytes is the least that holds both sides.
    if (size < 24 || std::memcmp(data, signature, sizeof signature) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return {};

    // Builds the 32-bit big-endian value in int64, so a side above INT32_MAX stays visible to the
    // check below.
    const auto side = [data](size_t at) -> int64_t
    { return (int64_t{data[at]} << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]; };
    const auto width = side(16);
    const auto height = side(20);
    // PNG sides are at most 2^31 - 1; anything larger is damaged and reported as an impossible size.
    if (width > INT32_MAX || height > INT32_MAX)
        return std::pair{INT32_MAX, INT32_MAX};
    return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

// Accepts the markers this parser treats as frame headers carrying the picture's sides.
bool isStartOfFrame(uint8_t marker) noexcept
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

Size jpegSize(const uint8_t* data, size_t size) noexcept
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return {};

    // Starts just after the two-byte start marker. Each pass expects 0xFF, skips repeated 0xFF
    // fill bytes, then reads one marker.
    size_t at = 2;
    for (;;)
    {
        if (at >= size || data[at] != 0xFF)
            return {};
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return {};

        const auto marker = data[at++];
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a segment
        if (marker == 0xD9 || marker == 0xDA || at + 2 > size)
            return {}; // the image data begins (or the file ends) before any frame header

        // The segment length counts its own two bytes, so a value below 2 is invalid, and at +=
        // length lands on the next marker.
        const auto length = static_cast<size_t>(bigEndian16(data + at));
        if (length < 2)
            return {};
        if (isStartOfFrame(marker))
        {
            // Height is 3 bytes and width 5 bytes past the length field, so 7 bytes must be
            // present. The pair comes back width first.
            if (at + 7 > size)
                return {};
            return std::pair{bigEndian16(data + at + 5), bigEndian16(data + at + 3)};
        }
        at += length;
    }
}

Size gifSize(const uint8_t* data, size_t size) noexcept
{
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return {};
    // A zero logical screen side is refused at once.
    if (littleEndian16(data + 6) == 0 || littleEndian16(data + 8) == 0)
        return {};

    size_t at = 13;
    // When the top bit is set, a colour table of 2^(n+1) three-byte entries follows. Low bits 7
    // give 256 entries, so 768 bytes are skipped.
    if ((data[10] & 0x80) != 0)
        at += 3 * (size_t{2} << (data[10] & 7));

    // The decoder allocates the first image descriptor's size; extensions and stray bytes before it
    // are skipped the way the decoder skips them.
    while (at < size)
    {
        // ';' ends the stream before any image, '!' starts an extension, and ',' starts an image
        // descriptor. Any other byte is skipped.
        const auto introducer = data[at++];
        if (introducer == ';')
            return {};
        if (introducer == '!')
        {
            ++at; // extension label
            for (;;)
            {
                if (at >= size)
                    return {};
                // Each sub-block is a length byte followed by that many bytes. A zero length ends
                // the extension.
                const auto blockSize = data[at++];
                if (blockSize == 0)
                    break;
                at += blockSize;
            }
            continue;
        }
        if (introducer != ',')
            continue;
        if (at + 9 > size)
            return {};
        // The descriptor holds left and top, then width at +4 and height at +6, so 9 bytes are
        // needed.
        return std::pair{littleEndian16(data + at + 4), littleEndian16(data + at + 6)};
    }
    return {};
}
} // namespace

std::optional<std::pair<int, int>> imageDimensions(const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A null pointer gives empty whatever size says.
    if (bytes == nullptr)
        return {};
    if (auto png = pngSize(bytes, size))
        return png;
    if (auto jpeg = jpegSize(bytes, size))
        return jpeg;
    return gifSize(bytes, size);
}
} // namespace quillmere
