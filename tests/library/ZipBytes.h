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

ZipEntry stored(const std::string& name, const Bytes& data, std::optional<uint32_t> declaredSize = {});
ZipEntry deflated(const std::string& name, const Bytes& data, std::optional<uint32_t> declaredSize = {});

/** An entry that unpacks as a symbolic link to target. */
ZipEntry symbolicLink(const std::string& name, const std::string& target);

/** Local headers and data in order, the central directory, paddingAfterDirectory zero bytes, then the end
    record pointing at the directory. */
Bytes zipArchive(const std::vector<ZipEntry>& entries, size_t paddingAfterDirectory = 0);

Bytes bytesOf(const std::string& text);
} // namespace quillmere::test
