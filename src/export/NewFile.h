#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quillmere
{
/** Creates file, which must not exist yet (any entry of that name, a dangling link included, makes
    the call fail), and writes size bytes into it. Throws std::runtime_error carrying cannotCreate
    when the file cannot be created, and incomplete when writing or closing fails; a partly written
    file then stays for the caller to remove. Never replaces or appends to anything. */
void writeNewFile(const std::filesystem::path& file, const void* data, size_t size, const std::string& cannotCreate,
                  const std::string& incomplete);
} // namespace quillmere
