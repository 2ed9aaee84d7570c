#pragma once

#include "support/ContainerBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** ZIP archives built byte by byte, so that tests can make the archives no well-behaved writer makes:
    lying sizes, links, unsafe names, bombs. */
namespace quillmere::test
{
struct ZipEntry
{
    std::string name;
    Bytes data;                                // the entry's content, before compression
    bool deflate = false;                      // raw deflate (method 8), else stored
    std::optional<uint32_t> declaredSize;      // the uncompressed size the headers state; default: the truth
    uint32_t externalAttributes = 0x81A40000u; // a regular file, rw-r--r--
};

/** A symbolic link's external attributes (type 0xA in the top four bits). */
inline constexpr uint32_t symbolicLinkAttributes = 0xA1ED0000u;

Bytes zipArchive(const std::vector<ZipEntry>& entries);

Bytes bytesOf(const std::string& text);
} // namespace quillmere::test
