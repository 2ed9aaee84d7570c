#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quillmere
{
/** Lower-case hexadecimal SHA-256 of a whole file. Throws std::runtime_error with a sentence for
    the user when the file cannot be read. */
std::string sha256OfFile(const std::filesystem::path& file);

/** Lower-case hexadecimal SHA-256 of bytes in memory. */
std::string sha256OfBytes(const void* data, size_t size);
} // namespace quillmere
