#pragma once

#include "library/import/SfzFiles.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace quillmere::sfz
{
/** Every refusal of an SFZ import: returns when ok, else throws std::runtime_error whose message is
    "SFZ: " followed by message. */
void need(bool ok, std::string_view message);

/** The SFZ bytes that count as white space: space, tab, line feed, vertical tab, form feed, carriage
    return. A byte from 0x80 up never does. */
constexpr bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/** ASCII letters, digits and the underscore: the bytes of opcode and macro names. */
constexpr bool isNameByte(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/** The text without leading and trailing white space (isSpace). */
std::string_view trimmed(std::string_view text) noexcept;

/** Turns an instrument file and everything it includes into one text of lines, each ending in a line
    feed: comments removed, every #include inlined, every #define applied. One object serves one import;
    its macros stay in force across all the files that import reads.

    An include name is looked for first in the folder of the file that includes it; when nothing at all
    lies there, in the folder of the instrument file (the file read at depth 0), where SFZ players look and
    where real instruments write their include names from. Whichever place is taken, the file found there
    goes through every check below.

    Limits, all 4 MiB and inclusive: one file, the sum of all files read (a file read twice counts twice),
    the text one file produces with its includes, one line after macro replacement. At most 16 files are
    open in one chain of includes, and one line takes at most 31 macro replacements. Every refusal throws
    through need(). Names of macros are matched by a scanner of their own that touches each byte a fixed
    number of times, however long the name. */
class Preprocess
{
public:
    explicit Preprocess(const SfzFiles& files = SfzFiles::disk()) noexcept : files(files) {}

    /** The preprocessed text of the file; the import calls it with depth 0. */
    std::string read(const std::filesystem::path& file, unsigned depth);

    /** The line with every macro reference replaced by its value. */
    std::string expand(std::string line) const;

    static constexpr uint64_t textLimit = uint64_t{4} * 1024 * 1024;
    static constexpr unsigned maxDepth = 16;
    static constexpr int maxReplacements = 31;

private:
    void treatLine(std::string_view line, const std::filesystem::path& folder, unsigned depth, std::string& output);
    std::filesystem::path includedFile(const std::filesystem::path& folder, const std::string& name) const;

    const SfzFiles& files;
    std::filesystem::path instrumentFolder;    // canonical folder of the file read at depth 0
    std::map<std::string, std::string> macros; // name, dollar sign included, to its value as written
    std::set<std::filesystem::path> includeStack;
    uint64_t bytesRead = 0;
};

/** The text without its comments: line comments keep their line feed, a block comment becomes one space
    plus every line feed it held; nothing inside double quotes is a comment. Refuses a text that ends
    inside a block comment or a quote. */
std::string withoutComments(std::string_view text);
} // namespace quillmere::sfz
