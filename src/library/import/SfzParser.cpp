/*
 * Splits preprocessed SFZ text into regions, each an OpcodeSet chained to the shared sets of its
 * enclosing <global>, <master> and <group>. Parser makes one pass with a single cursor: a '<'
 * starts a header, and anything else is an opcode stored into the level the last header opened. A
 * region is finished when the next header or the end of the text closes it. find and flattened
 * both let an inner level's value override an outer one.
 */
#include "library/import/SfzParser.h"

#include "library/import/SfzPreprocessor.h"

#include <algorithm>

namespace quillmere::sfz
{
const std::string* OpcodeSet::find(std::string_view name) const noexcept
{
    // Inner levels are searched first, so a region's own value hides the same opcode in its group
    // or global.
    for (auto* level = this; level != nullptr; level = level->parent.get())
        if (const auto found = level->own.find(name); found != level->own.end())
            return &found->second;
    return nullptr;
}

OpcodeSet::Map OpcodeSet::flattened() const
{
    // The parent chain is built first and own values are written over it, which matches what find
    // returns for every name.
    auto result = parent ? parent->flattened() : Map();
    for (const auto& [name, value] : own)
        result[name] = value;
    return result;
}

namespace
{
enum class Header
{
    none,
    control,
    global,
    master,
    group,
    region,
};

using Level = std::shared_ptr<OpcodeSet>;

class Parser
{
public:
    explicit Parser(std::string_view text) noexcept : text(text) {}

    std::vector<Region> run()
    {
        for (;;)
        {
            skipSpace();
            if (at == text.size())
                break;
            if (text[at] == '<')
                header();
            else
                opcode();
        }
        closeRegion();
        need(! regions.empty(), "No regions found");
        return std::move(regions);
    }

private:
    void skipSpace() noexcept
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    }

    /** The set a new level starts from: the innermost non-empty one of those given, else nothing. */
    static Level inheriting(std::initializer_list<const Level*> levels)
    {
        // Empty levels are skipped, so a region under an empty <group> chains straight to the
        // master or global.
        for (const auto* level : levels)
            if (! (*level)->empty())
                return std::make_shared<OpcodeSet>(*level);
        return std::make_shared<OpcodeSet>();
    }

    void header()
    {
        // This must run before current changes, because closeRegion stores the region only while
        // current is still Header::region.
        closeRegion();
        const auto close = text.find('>', at + 1);
        need(close != std::string_view::npos, "Unclosed header");
        const auto name = trimmed(text.substr(at + 1, close - at - 1));
        at = close + 1;

        if (name == "control")
        {
            current = Header::control;
            control.clear();
        }
        else if (name == "global")
        {
            current = Header::global;
            // A new <global> also discards master and group, so neither keeps inheriting from the
            // replaced global.
            global = std::make_shared<OpcodeSet>();
            master = std::make_shared<OpcodeSet>();
            group = std::make_shared<OpcodeSet>();
        }
        else if (name == "master")
        {
            current = Header::master;
            master = inheriting({&global});
            group = std::make_shared<OpcodeSet>();
        }
        else if (name == "group")
        {
            current = Header::group;
            group = inheriting({&master, &global});
        }
        else if (name == "region")
        {
            current = Header::region;
            region = inheriting({&group, &master, &global});
        }
        else
            need(false, "Unsupported header <" + std::string(name) + "> (embedded samples/effects are not imported)");
    }

    void opcode()
    {
        const auto start = at;
        while (at < text.size() && isNameByte(text[at]))
            ++at;
        auto name = std::string(text.substr(start, at - start));
        need(! name.empty(), "Unexpected token near " + std::string(text.substr(start, 24)));

        skipSpace();
        need(at < text.size() && text[at] == '=', "Missing = after " + name);
        ++at;
        // Only spaces and tabs are skipped after '='. A value on the next line is therefore read
        // as empty and refused.
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        auto value = std::string(at < text.size() && text[at] == '"' ? quotedValue() : plainValue());
        need(! value.empty(), "Empty " + name);
        store(std::move(name), std::move(value));
    }

    std::string_view quotedValue()
    {
        // A quoted value runs to the next double quote, across line breaks, and is kept untrimmed.
        const auto close = text.find('"', at + 1);
        need(close != std::string_view::npos, "Unclosed value");
        const auto value = text.substr(at + 1, close - at - 1);
        at = close + 1;
        return value;
    }

    /** An unquoted value ends at a line break, a '<' or the end of the text, or before white space that
        is followed by the next opcode's name and its '='. The value may hold spaces, as in file names. */
    std::string_view plainValue()
    {
        const auto start = at;
        while (at < text.size())
        {
            const char c = text[at];
            if (c == '\n' || c == '\r' || c == '<')
                break;
            if (! isSpace(c))
            {
                ++at;
                continue;
            }
            // In sample=My Piano.wav lokey=60, the space after My looks ahead to Piano.wav, finds
            // no '=' and stays in the value. The space before lokey finds lokey= and ends it,
            // which gives My Piano.wav after trimming.
            auto ahead = at;
            while (ahead < text.size() && isSpace(text[ahead]))
                ++ahead;
            const auto spaceEnd = ahead;
            while (ahead < text.size() && isNameByte(text[ahead]))
                ++ahead;
            while (ahead < text.size() && (text[ahead] == ' ' || text[ahead] == '\t'))
                ++ahead;
            if (ahead < text.size() && text[ahead] == '=')
                break;
            // Every later white-space byte of this run would look ahead to the same place and find no '='
            // either, so the run is passed at once, up to a line break in it if there is one.
            const auto run = text.substr(at, spaceEnd - at);
            const auto lineBreak = run.find_first_of("\n\r");
            at = lineBreak == std::string_view::npos ? spaceEnd : at + lineBreak;
        }
        return trimmed(text.substr(start, at - start));
    }

    void store(std::string name, std::string value)
    {
        need(current != Header::none, "Opcode before header");
        if (current == Header::control)
        {
            // Only default_path and label_ settings are accepted, and a later <control> clears the
            // earlier ones.
            need(name == "default_path" || name.starts_with("label_"), "Unsupported control setting " + name);
            control[std::move(name)] = std::move(value);
            return;
        }

        auto& level = current == Header::global   ? global
                      : current == Header::master ? master
                      : current == Header::group  ? group
                                                  : region;
        if (name == "key")
        {
            // key=60 writes 60 to pitch_keycenter, hikey and lokey of the current level.
            level->set("pitch_keycenter", value);
            level->set("hikey", value);
            level->set("lokey", std::move(value));
        }
        else
            level->set(std::move(name), std::move(value));
    }

    void closeRegion()
    {
        if (current != Header::region)
            return;
        // The check uses find, so a sample given at group or global level satisfies the region.
        need(region->find("sample") != nullptr, "Region has no sample");
        const auto path = control.find("default_path");
        // __path holds the default_path in force when the region closes, or an empty string, so
        // every stored region carries it.
        region->set("__path", path == control.end() ? std::string() : path->second);
        regions.push_back(region);
        // The limit is checked after the push, so the region that brings the count one past
        // maxRegions throws.
        need(regions.size() <= maxRegions, "Maximum 1024 regions");
    }

    std::string_view text;
    size_t at = 0;
    Header current = Header::none;
    std::map<std::string, std::string> control;
    Level global = std::make_shared<OpcodeSet>();
    Level master = std::make_shared<OpcodeSet>();
    Level group = std::make_shared<OpcodeSet>();
    Level region = std::make_shared<OpcodeSet>();
    std::vector<Region> regions;
};
} // namespace

std::vector<Region> parseRegions(std::string_view text)
{
    return Parser(text).run();
}

std::vector<Region> parseFile(const std::filesystem::path& file, const SfzFiles& files)
{
    Preprocess preprocess(files);
    // The preprocessor reads the file through files and returns the text the parser scans.
    const auto text = preprocess.read(file, 0);
    return parseRegions(text);
}
} // namespace quillmere::sfz
