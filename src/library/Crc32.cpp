/*
 * Computes the ZIP CRC-32 eight bytes at a time. Eight 256-entry tables are built at compile time;
 * crc32 folds each eight-byte block through all of them, and finishes the last zero to seven bytes
 * one at a time with the first table.
 */
#include "library/Crc32.h"

#include <array>

namespace quillmere
{
namespace
{
/** table[k][b]: the CRC of byte b followed by k zero bytes, so that eight bytes fold in one step. */
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() noexcept
{
    Tables tables{};
    for (uint32_t b = 0; b < 256; ++b)
    {
        // Standard reflected table: shift right eight times, XORing in the polynomial whenever a 1
        // bit drops off.
        auto c = b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][b] = c;
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (size_t b = 0; b < 256; ++b)
            tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFFu];
    return tables;
}

constexpr Tables tables = makeTables();
} // namespace

uint32_t crc32(uint32_t crc, const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Inverting here undoes the final inversion of an earlier call, so passing one result into the
    // next call continues the same CRC, and 0 starts a fresh one.
    crc = ~crc;
    for (; size >= 8; size -= 8, bytes += 8)
    {
        // The first four bytes are assembled little-endian explicitly, so the result does not
        // depend on the host's byte order.
        const auto low =
            crc ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
        // Each byte is looked up in the table for the number of block bytes that follow it:
        // bytes[0] has seven after it and uses tables[7], bytes[7] uses tables[0].
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
              tables[4][low >> 24] ^ tables[3][bytes[4]] ^ tables[2][bytes[5]] ^ tables[1][bytes[6]] ^
              tables[0][bytes[7]];
    }
    for (; size > 0; --size, ++bytes)
        crc = tables[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
} // namespace quillmere
