#pragma once

#include "library/import/SfzFiles.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::sfz
{
/** The opcodes written under one header, over the set that header inherited when it was read. An
    inherited set is shared by every set made from it and never changes afterwards, so a thousand regions
    under one large <global> hold that <global> once: the memory of the parsed instrument stays a small
    multiple of its text, however the levels are stacked. Lookups see the innermost value of a name. */
class OpcodeSet
{
public:
    using Map = std::map<std::string, std::string, std::less<>>; // byte-wise order of the names

    OpcodeSet() = default;
    explicit OpcodeSet(std::shared_ptr<const OpcodeSet> inherited) noexcept : parent(std::move(inherited)) {}

    /** The value in force for the name, or null when no level sets it. */
    const std::string* find(std::string_view name) const noexcept;

    bool empty() const noexcept { return own.empty() && parent == nullptr; }

    /** Every name in force with its value: for tests and diagnostics, not for large sets. */
    Map flattened() const;

    const Map& written() const noexcept { return own; }
    const OpcodeSet* inherited() const noexcept { return parent.get(); }

    void set(std::string name, std::string value) { own[std::move(name)] = std::move(value); }

private:
    Map own;
    std::shared_ptr<const OpcodeSet> parent; // null when nothing was inherited
};

/** One finished region: every opcode that applies to it, its own over those of its group, master and
    global levels. It always holds "sample" and the reserved "__path" (the <control> default_path in force
    when the region ended, or empty). */
using Region = std::shared_ptr<const OpcodeSet>;

/** The regions of a preprocessed SFZ text, in text order; at most 1,024. Accepts the headers <control>,
    <global>, <master>, <group> and <region> only, and under <control> only default_path and label_*.
    Refusals throw through need(). Each byte of the text is looked at a bounded number of times: the
    search for the end of an unquoted value never rescans a run of white space it has already passed. */
std::vector<Region> parseRegions(std::string_view text);

/** The regions of an instrument file: preprocessed (with its includes) and parsed. */
std::vector<Region> parseFile(const std::filesystem::path& file, const SfzFiles& files = SfzFiles::disk());

constexpr size_t maxRegions = 1024;
} // namespace quillmere::sfz
