#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The text model of Nord Sample Editor projects (".nsmpproj"): line-based text of nested named blocks
// and "key = value" scalars. A project is never re-serialised from a model: the parser remembers the
// byte range of every value, and a change replaces only those ranges, so every other byte stays.
// Every message begins with "Nord: ".
namespace quillmere::NordProject
{
/** A scalar's value text; [begin, end) is its byte range, just after " = " up to a carriage return
    or line feed (exclusive). */
struct Field
{
    std::string text;
    size_t begin = 0;
    size_t end = 0;
};

/** One block. [begin, end) spans its whole text: the header line with its indentation up to just past
    the closing line's line feed (the text's length when that line has none). */
struct Node
{
    std::string name;
    size_t begin = 0;
    size_t end = 0;
    int parent = -1;                     // index of the enclosing node, -1 at the top level
    std::map<std::string, Field> fields; // the block's own scalars only
};

/** Replace the bytes [begin, end) by text. */
struct Edit
{
    size_t begin = 0;
    size_t end = 0;
    std::string text;
};

/** A parsed project. It never changes after construction; changes are collected as edits and
    applied to a copy of its text. */
class Project
{
public:
    /** Parses the text; with validate also checks that it is a format-54 project with resolvable
        audio references. Throws at the first problem. */
    Project(std::string text, bool validate);

    const std::string& text() const noexcept { return source; }
    const std::vector<Node>& nodes() const noexcept { return blocks; }

    /** Indices of the nodes with exactly this name, in document order. */
    std::vector<int> find(const std::string& name) const;

    /** The value of a node's own scalar; throws "missing <key>" when it has none. */
    const std::string& value(int node, const std::string& key) const;

    /** Appends an edit that replaces the value of a node's own scalar. The project does not change. */
    void set(std::vector<Edit>& edits, int node, const std::string& key, const std::string& newValue) const;

    bool has(int node, const std::string& key) const;

private:
    void parse();
    void checkFormat() const;

    std::string source;
    std::vector<Node> blocks;
};

/** Throws std::runtime_error("Nord: " + message) when the condition is false. */
void require(bool condition, const std::string& message);

/** All bytes of a file, unchanged. */
std::string read(const std::filesystem::path& file);

/** Applies edits taken from this very text, from its end towards its start. Edits may touch but not
    overlap, nor reach past the text's end ("overlapping project edits"). */
std::string applyEdits(std::string text, std::vector<Edit> edits);

/** A decimal integer as the project stores keys, velocities and ids: leading white space skipped,
    trailing text ignored. Throws a "Nord: " sentence naming the key when there is no number. */
long long integerValue(const std::string& text, const std::string& key);
} // namespace quillmere::NordProject
