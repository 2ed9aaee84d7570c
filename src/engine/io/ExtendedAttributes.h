#pragma once

#include <filesystem>

namespace quillmere
{
/** Copies the extended attributes of one file onto another, as a save keeps them on the new file
    and on its backup.

    What is not an error: a source on a file system without extended attributes (nothing to copy),
    a destination file system that cannot hold an attribute (it is left out, as the file could not
    carry it anywhere on that file system), an attribute removed while it is being copied, and the
    "trusted." and "security." namespaces, which belong to the system and are skipped. Returns false
    when an attribute could not be read or set for any other reason, or a file cannot be opened. */
bool copyExtendedAttributes(const std::filesystem::path& from, const std::filesystem::path& to);
} // namespace quillmere
