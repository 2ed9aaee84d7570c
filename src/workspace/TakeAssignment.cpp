/*
 * Checks what the user typed as a take's root and recorded velocity, and writes an accepted choice
 * into the row's state. parse trims both fields and accepts the root either as the note name
 * already shown or through the Nord note parser; it then validates the velocity. apply writes the
 * entry into the existing mapping or into a new default one. handOver copies another take's
 * explicit placement onto the chosen take.
 */
#include "workspace/TakeAssignment.h"

#include "instrument/ExportNaming.h"
#include "instrument/NordMappingModel.h"

#include <algorithm>
#include <string_view>

namespace quillmere
{
namespace
{
std::string_view trimmed(std::string_view text) noexcept
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // e.g. "  C3 " gives first 2 and last 3, so substr(2, 2) yields "C3"; an all-blank field
    // yields an empty view.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

/** A recorded velocity: digits only, 1..127; over-long numbers saturate and are refused. */
std::optional<int> velocityOf(std::string_view digits) noexcept
{
    int value = 0;
    for (const auto c : digits)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Capping at 1000 keeps a long digit string from overflowing int; a capped value is over
        // 127 and refused, e.g. "99999" ends at 1000.
        value = std::min(value * 10 + (c - '0'), 1000);
    }
    if (value < 1 || value > 127)
        return std::nullopt;
    return value;
}
} // namespace

std::string TakeAssignment::rootText(std::optional<int> root)
{
    return root ? ExportNaming::noteName(*root, AudioNameTarget::mainStage) : std::string();
}

std::optional<TakeAssignment::Entry>
TakeAssignment::parse(const std::string& rootField, const std::string& velocityField, std::optional<int> shownRoot)
{
    const auto rootTyped = trimmed(rootField);
    std::optional<int> root;
    // Matching the shown name keeps a metadata root the parser would reject, e.g. an unchanged
    // shown root of 10 stays 10; an edited field must parse.
    if (shownRoot && ! rootTyped.empty() && rootTyped == rootText(shownRoot))
        root = shownRoot;
    else
        root = NordMappingModel::parseNote(std::string(rootTyped));
    if (! root)
        return std::nullopt;

    Entry entry{*root, std::nullopt};
    if (const auto velocityTyped = trimmed(velocityField); ! velocityTyped.empty())
    {
        entry.velocity = velocityOf(velocityTyped);
        if (! entry.velocity)
            return std::nullopt;
    }
    return entry;
}

void TakeAssignment::apply(EditorState& state, const Entry& entry)
{
    if (state.mapping)
    {
        auto& m = *state.mapping;
        m.root = m.low = m.high = entry.root;
        m.hasRoot = true;
        m.edited = true;
        // hasVelocity false marks the mapping as having no explicit velocity range, so choose will
        // not hand this assignment on to another take.
        m.hasVelocity = false;
    }
    else
    {
        SampleMapping m;
        m.root = m.low = m.high = entry.root;
        m.vl = 0;
        m.vh = 127;
        m.level = 0;
        m.hasRoot = true;
        m.hasRange = false;
        m.loopOn = state.hasLoop || state.candidateActive;
        m.edited = true;
        m.hasVelocity = false;
        state.mapping = m;
    }
    state.velocityOverride = true;
    state.recorded = entry.velocity;
    state.edited = true;
}

void TakeAssignment::handOver(EditorState& chosen, const SampleMapping& other)
{
    auto m = chosen.mapping.value_or(other);
    m.root = other.root;
    m.low = other.low;
    m.high = other.high;
    m.vl = other.vl;
    m.vh = other.vh;
    m.hasRoot = other.hasRoot;
    // The loop flag comes from the chosen take's own loop or loop candidate, never from the other
    // take's mapping.
    m.loopOn = chosen.hasLoop || chosen.candidateActive;
    m.hasVelocity = true;
    chosen.mapping = m;
}
} // namespace quillmere
