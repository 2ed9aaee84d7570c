#pragma once

#include <cstdint>

/** Fixed-width integers from raw bytes in either byte order. The caller has checked that the bytes
    exist; these functions only assemble them. */
namespace harrowgleam::bytes
{
constexpr uint16_t le16(const uint8_t* p) noexcept
{
    return uint16_t(p[0] | (p[1] << 8));
}
constexpr uint16_t be16(const uint8_t* p) noexcept
{
    return uint16_t((p[0] << 8) | p[1]);
}

constexpr uint32_t le32(const uint8_t* p) noexcept
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint32_t be32(const uint8_t* p) noexcept
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

constexpr uint64_t le64(const uint8_t* p) noexcept
{
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}
} // namespace harrowgleam::bytes
