/*
 * Checks that a byte run is well-formed UTF-8 without NUL bytes. It walks one encoded character at
 * a time and fails at the first byte that cannot start or continue a valid sequence.
 */
#include "export/Utf8.h"

#include <cstdint>

namespace quillmere
{
bool isWellFormedUtf8(const char* data, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // Bounds-checked, so a sequence cut off by the end of the data fails.
    const auto continuation = [&](size_t at, uint8_t low = 0x80, uint8_t high = 0xBF)
    { return at < size && bytes[at] >= low && bytes[at] <= high; };

    // Each step consumes a whole sequence or returns false: E0 80 80 (overlong) and ED A0 80 (a
    // surrogate) both fail.
    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The ranges of the second byte exclude overlong forms, surrogates and values above U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1))
            i += 2;
        else if (lead == 0xE0 && continuation(i + 1, 0xA0) && continuation(i + 2))
            i += 3;
        else if (((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) && continuation(i + 1) &&
                 continuation(i + 2))
            i += 3;
        else if (lead == 0xED && continuation(i + 1, 0x80, 0x9F) && continuation(i + 2))
            i += 3;
        else if (lead == 0xF0 && continuation(i + 1, 0x90) && continuation(i + 2) && continuation(i + 3))
            i += 4;
        else if (lead >= 0xF1 && lead <= 0xF3 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3))
            i += 4;
        else if (lead == 0xF4 && continuation(i + 1, 0x80, 0x8F) && continuation(i + 2) && continuation(i + 3))
            i += 4;
        else
            return false;
    }
    return true;
}
} // namespace quillmere
