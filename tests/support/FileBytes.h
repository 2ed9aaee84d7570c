#pragma once

#include <filesystem>
#include <string>

namespace quillmere::test
{
/** The whole file as bytes; empty when it cannot be read. */
std::string readBytes(const std::filesystem::path& file);

/** Creates or truncates the file and writes bytes into it. */
void writeBytes(const std::filesystem::path& file, const std::string& bytes);
} // namespace quillmere::test
