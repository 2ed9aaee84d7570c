#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere
{
/** The CRC-32 of ZIP archives (polynomial 0xEDB88320, reflected, inverted at both ends), continued from
    crc over more bytes: start with 0, pass each result on. Eight bytes per step, so that checking a
    library's audio costs little next to reading it. Pure; safe on any thread. */
uint32_t crc32(uint32_t crc, const void* data, size_t size) noexcept;
} // namespace quillmere
