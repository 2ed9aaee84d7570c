/*
 * Whole-file read and write of raw bytes in binary mode; a file that cannot be opened reads back
 * as an empty string.
 */
#include "support/FileBytes.h"

#include <fstream>
#include <sstream>

namespace quillmere::test
{
std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream input(file, std::ios::binary);
    std::stringstream bytes;
    bytes << input.rdbuf();
    return bytes.str();
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}
} // namespace quillmere::test
