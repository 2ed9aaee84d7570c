#include "library/import/SfzPreprocessor.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quillmere::sfz
{
namespace
{
constexpr bool startsName(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/** Where the leftmost macro reference at or after from starts and how long it is: a dollar sign, a letter
    or underscore, then the longest run of name bytes. */
std::optional<std::pair<size_t, size_t>> findReference(std::string_view line, size_t from) noexcept
{
    for (auto at = line.find('$', from); at != std::string_view::npos; at = line.find('$', at + 1))
    {
        if (at + 1 >= line.size() || ! startsName(line[at + 1]))
            continue;
        auto end = at + 2;
        while (end < line.size() && isNameByte(line[end]))
            ++end;
        return std::make_pair(at, end - at);
    }
    return std::nullopt;
}

/** A whole text that is one macro name. */
bool isMacroName(std::string_view name) noexcept
{
    const auto reference = findReference(name, 0);
    return reference && reference->first == 0 && reference->second == name.size();
}

bool startsWith(std::string_view text, std::string_view prefix) noexcept
{
    return text.substr(0, prefix.size()) == prefix;
}
} // namespace

void need(bool ok, std::string_view message)
{
    if (! ok)
        throw std::runtime_error("SFZ: " + std::string(message));
}

std::string_view trimmed(std::string_view text) noexcept
{
    while (! text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (! text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string withoutComments(std::string_view text)
{
    // Runs of ordinary bytes are copied whole; only quotes, slashes, asterisks and line feeds stop a run.
    enum class In
    {
        code,
        quote,
        lineComment,
        blockComment,
    };
    const auto next = [text](size_t from, auto stops)
    {
        while (from < text.size() && ! stops(text[from]))
            ++from;
        return from;
    };

    std::string result;
    result.reserve(text.size());
    auto in = In::code;
    for (size_t i = 0; i < text.size();)
    {
        if (in == In::code)
        {
            const auto stop = next(i, [](char c) { return c == '"' || c == '/'; });
            result.append(text, i, stop - i);
            i = stop;
            if (i == text.size())
                break;
            const char after = i + 1 < text.size() ? text[i + 1] : '\0';
            if (text[i] == '"')
                in = In::quote;
            else if (after == '/' || after == '*')
            {
                in = after == '/' ? In::lineComment : In::blockComment;
                i += 2;
                continue;
            }
            result += text[i++];
        }
        else if (in == In::quote)
        {
            const auto stop = std::min(next(i, [](char c) { return c == '"'; }) + 1, text.size());
            result.append(text, i, stop - i);
            if (result.back() == '"')
                in = In::code;
            i = stop;
        }
        else
        {
            const bool block = in == In::blockComment;
            i = next(i, [block](char c) { return c == '\n' || (block && c == '*'); });
            if (i == text.size())
                break;
            if (text[i] == '\n')
            {
                result += '\n';
                in = block ? In::blockComment : In::code;
                ++i;
            }
            else if (i + 1 < text.size() && text[i + 1] == '/')
            {
                result += ' ';
                in = In::code;
                i += 2;
            }
            else
                ++i;
        }
    }
    need(in == In::code || in == In::lineComment, "Unclosed comment or quote");
    return result;
}

std::string Preprocess::read(const std::filesystem::path& file, unsigned depth)
{
    need(depth < maxDepth, "Include nesting exceeds 16");

    const auto path = files.canonical(file);
    if (depth == 0)
        instrumentFolder = path.parent_path();
    need(includeStack.insert(path).second, "Recursive include " + file.filename().string());

    // The size limits are tested before a byte is read, so a huge file costs nothing.
    const auto text = files.readText(path, textLimit);
    need(text.status != TextRead::Status::cannotOpen, "Cannot open " + path.string());
    need(text.status != TextRead::Status::tooLarge, "SFZ text exceeds 4 MiB");
    bytesRead += text.size;
    need(bytesRead <= textLimit, "Includes exceed 4 MiB");
    need(text.status == TextRead::Status::read, "Cannot read SFZ text");

    std::string_view bytes = text.bytes;
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const auto plain = withoutComments(bytes);

    // Lines as std::getline gives them: a final line feed ends the last line and opens no empty one.
    std::string output;
    const auto folder = path.parent_path();
    for (size_t start = 0; start < plain.size();)
    {
        const auto feed = std::min(plain.find('\n', start), plain.size());
        treatLine(std::string_view(plain).substr(start, feed - start), folder, depth, output);
        need(output.size() <= textLimit, "Expanded SFZ exceeds 4 MiB");
        start = feed + 1;
    }

    includeStack.erase(path);
    return output;
}

void Preprocess::treatLine(std::string_view line, const std::filesystem::path& folder, unsigned depth,
                           std::string& output)
{
    const auto directive = trimmed(line);
    if (startsWith(directive, "#include"))
    {
        const auto name = std::string(trimmed(expand(std::string(directive.substr(8)))));
        need(name.size() >= 3 && name.front() == '"' && name.back() == '"', "Use a quoted include filename");
        auto relative = name.substr(1, name.size() - 2);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // Past the nesting limit read() refuses before any file is touched, so no place is looked for.
        output += read(depth + 1 < maxDepth ? includedFile(folder, relative) : folder / relative, depth + 1);
    }
    else if (startsWith(directive, "#define"))
    {
        const auto definition = trimmed(directive.substr(7));
        const auto gap = definition.find_first_of(" \t");
        need(gap != std::string_view::npos, "Invalid #define");
        const auto name = definition.substr(0, gap);
        need(isMacroName(name), "Invalid macro name");
        macros[std::string(name)] = std::string(trimmed(definition.substr(gap)));
    }
    else
    {
        need(! startsWith(directive, "#"), "Unsupported preprocessor directive");
        output += expand(std::string(line));
        output += '\n';
    }
}

std::filesystem::path Preprocess::includedFile(const std::filesystem::path& folder, const std::string& name) const
{
    const auto besideIncluder = folder / name; // a name that is an absolute path replaces either folder
    if (files.exists(files.canonical(besideIncluder)))
        return besideIncluder;
    const auto besideInstrument = instrumentFolder / name;
    return files.exists(files.canonical(besideInstrument)) ? besideInstrument : besideIncluder;
}

std::string Preprocess::expand(std::string line) const
{
    // Nothing before a replaced reference changes, so the next search may start one byte before it:
    // a dollar sign there can only now be followed by the value's first letter.
    size_t from = 0;
    for (int replaced = 0;; ++replaced)
    {
        const auto reference = findReference(line, from);
        if (! reference)
            return line;
        need(replaced < maxReplacements, "Recursive/too many macros");

        const auto [at, length] = *reference;
        const auto name = line.substr(at, length);
        const auto macro = macros.find(name);
        need(macro != macros.end(), "Unknown macro " + name);
        need(line.size() - length + macro->second.size() <= textLimit, "Macro expansion too large");
        line.replace(at, length, macro->second);
        from = at == 0 ? 0 : at - 1;
    }
}
} // namespace quillmere::sfz
