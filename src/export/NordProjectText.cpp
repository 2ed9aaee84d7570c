/*
 * Parses the line-based project text into a flat list of blocks, each holding its own scalars with
 * their byte ranges, and splices replacement values back into the text. Parsing walks the text
 * once, line by line, with a stack of open block indices, so each scalar lands in the innermost
 * open block and each closing brace records where its block ends. Validation runs only after a
 * full parse and reads the model through find and value. Edits are collected by set against the
 * unchanged source and spliced later by applyEdits, so every recorded range still points at the
 * original bytes.
 */
#include "export/NordProjectText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillmere::NordProject
{
namespace
{
bool isTrimmed(char c)
{
    // Stripping the carriage return lets a CRLF line trim the same as an LF one.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view line)
{
    while (! line.empty() && isTrimmed(line.front()))
        line.remove_prefix(1);
    while (! line.empty() && isTrimmed(line.back()))
        line.remove_suffix(1);
    return line;
}
} // namespace

void require(bool condition, const std::string& message)
{
    if (! condition)
        throw std::runtime_error("Nord: " + message);
}

std::string read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    require(in.is_open(), "cannot read " + file.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    require(! in.bad(), "cannot read " + file.string());
    return text;
}

long long integerValue(const std::string& text, const std::string& key)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first because strtoll only sets it on failure; a value too large for long
    // long sets ERANGE and is rejected even though digits were read.
    errno = 0;
    const auto value = std::strtoll(begin, &end, 10);
    // end == begin means no digits were parsed, as for an empty or "abc" value; trailing text such
    // as "60 x" still gives 60.
    require(end != begin && errno == 0, "the value of " + key + " is not a whole number");
    return value;
}

Project::Project(std::string text, bool validate) : source(std::move(text))
{
    parse();
    if (validate)
        checkFormat();
}

void Project::parse()
{
    std::vector<int> open;
    size_t lineBegin = 0;
    while (lineBegin < source.size())
    {
        const auto feed = source.find('\n', lineBegin);
        // lineEnd stops before the feed, while next skips past it; a last line without a feed ends
        // at the text's size.
        const auto lineEnd = feed == std::string::npos ? source.size() : feed;
        const auto next = feed == std::string::npos ? source.size() : feed + 1;
        const std::string_view line(source.data() + lineBegin, lineEnd - lineBegin);
        const auto trimmed = trim(line);

        if (! trimmed.empty())
        {
            // The separator is searched in the untrimmed line, so equals is an offset from
            // lineBegin; any line containing " = " is a scalar, even one that also ends in " {".
            if (const auto equals = line.find(" = "); equals != std::string_view::npos)
            {
                require(! open.empty(), "scalar outside block");
                const auto key = std::string(trim(line.substr(0, equals)));
                auto valueEnd = lineEnd;
                // Dropping a trailing carriage return keeps CRLF values clean; the guard keeps end
                // from falling before begin when the value is empty.
                if (valueEnd > lineBegin + equals + 3 && source[valueEnd - 1] == '\r')
                    --valueEnd;
                Field field;
                field.begin = lineBegin + equals + 3;
                field.end = valueEnd;
                field.text = source.substr(field.begin, field.end - field.begin);
                // A scalar is attached only to the innermost open block, never to its enclosing
                // blocks.
                auto& fields = blocks[static_cast<size_t>(open.back())].fields;
                // A repeated key within one block throws; the same key in different blocks is
                // allowed.
                require(fields.find(key) == fields.end(), "duplicate field " + key);
                fields.emplace(key, std::move(field));
            }
            else if (trimmed == "}")
            {
                require(! open.empty(), "unmatched brace");
                // next lies past the closing line's feed, so a block's range covers whole lines.
                blocks[static_cast<size_t>(open.back())].end = next;
                open.pop_back();
            }
            else if (trimmed.size() >= 3 && trimmed.substr(trimmed.size() - 2) == " {")
            {
                Node node;
                node.name = std::string(trimmed.substr(0, trimmed.size() - 2));
                node.begin = lineBegin;
                // Blocks are pushed in document order, so a parent's index is always lower than
                // its children's.
                node.parent = open.empty() ? -1 : open.back();
                blocks.push_back(std::move(node));
                open.push_back(static_cast<int>(blocks.size() - 1));
            }
            else
            {
                require(false, "unsupported project syntax");
            }
        }
        lineBegin = next;
    }
    // Unclosed blocks or a text with no block at all throw; the non-empty check lets checkFormat
    // take the first block as the root.
    require(open.empty() && ! blocks.empty(), "incomplete project");
}

void Project::checkFormat() const
{
    const auto& root = blocks.front();
    require(root.name == "SMACEditorProject", "only the proven format-54 workflow is supported");
    require(value(0, "m_fileFormatVersion") == "54", "only the proven format-54 workflow is supported");

    // Ids are compared as raw value text, so "1" and "01" count as different ids.
    std::vector<std::string> ids;
    for (const auto node : find("audio_file"))
    {
        const auto& id = value(node, "m_id");
        require(std::find(ids.begin(), ids.end(), id) == ids.end(), "duplicate audio ID");
        ids.push_back(id);
    }
    // Every common_stroke must name an id that some audio_file declares, wherever either sits in
    // the document.
    for (const auto node : find("common_stroke"))
        require(std::find(ids.begin(), ids.end(), value(node, "m_fileID")) != ids.end(), "unresolved audio reference");
}

std::vector<int> Project::find(const std::string& name) const
{
    std::vector<int> found;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].name == name)
            found.push_back(static_cast<int>(i));
    return found;
}

bool Project::has(int node, const std::string& key) const
{
    const auto& fields = blocks.at(static_cast<size_t>(node)).fields;
    return fields.find(key) != fields.end();
}

const std::string& Project::value(int node, const std::string& key) const
{
    const auto& fields = blocks.at(static_cast<size_t>(node)).fields;
    const auto field = fields.find(key);
    require(field != fields.end(), "missing " + key);
    return field->second.text;
}

void Project::set(std::vector<Edit>& edits, int node, const std::string& key, const std::string& newValue) const
{
    const auto& fields = blocks.at(static_cast<size_t>(node)).fields;
    const auto field = fields.find(key);
    require(field != fields.end(), "missing " + key);
    require(newValue.find_first_of("\r\n") == std::string::npos, "invalid newline in field");
    edits.push_back({field->second.begin, field->second.end, newValue});
}

std::string applyEdits(std::string text, std::vector<Edit> edits)
{
    // Sorting by descending begin applies later ranges first, so earlier offsets stay valid after
    // each replacement changes the text's length.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    auto limit = text.size();
    for (const auto& edit : edits)
    {
        // limit is the start of the following edit, or the text's end, so touching ranges pass and
        // overlapping ones throw: [10,20) then [20,25) passes, [10,21) then [20,25) throws.
        require(edit.begin <= edit.end && edit.end <= limit, "overlapping project edits");
        limit = edit.begin;
    }
    for (const auto& edit : edits)
        text.replace(edit.begin, edit.end - edit.begin, edit.text);
    return text;
}
} // namespace quillmere::NordProject
