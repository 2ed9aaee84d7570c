#include "engine/io/Utf8.h"

#include <cstdint>

namespace quillmere
{
namespace
{
/** What a lead byte starts: the length of its sequence and the range its second byte must lie in,
    which excludes overlong forms, surrogates and values above U+10FFFF. Length 0: no sequence. */
struct Lead
{
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
};

constexpr Lead leadOf(uint8_t lead) noexcept
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    return {};
}
} // namespace

bool isWellFormedUtf8(const char* data, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const auto continuation = [&](size_t at, uint8_t low = 0x80, uint8_t high = 0xBF)
    { return at < size && bytes[at] >= low && bytes[at] <= high; };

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
        const auto sequence = leadOf(lead);
        if (sequence.length == 0 || ! continuation(i + 1, sequence.low, sequence.high))
            return false;
        for (size_t k = 2; k < sequence.length; ++k)
            if (! continuation(i + k))
                return false;
        i += sequence.length;
    }
    return true;
}
} // namespace quillmere
