#pragma once

#include "engine/model/EditorState.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** The rules behind "Use this recording" and the "Sample assignment" dialog: what the user may type
    and what an accepted choice writes into a row's state. Pure functions; any thread. */
class TakeAssignment
{
public:
    /** A root note and recorded velocity the user entered. */
    struct Entry
    {
        int root = 60;
        std::optional<int> velocity; // 1..127; empty when the user left it blank

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr const char* invalidEntryMessage =
        "Enter a valid root note and a velocity from 1 to 127 (or leave velocity blank).";

    /** The text the dialog's root field starts with: the note name (60 is C3), empty when unknown. */
    static std::string rootText(std::optional<int> root);

    /** The dialog's fields as typed. A typed root goes through the Nord key parser (21..108, a
        number or a name such as C3 or Bb2). A root the row already has is accepted as it stands
        when its field was left as shown, even outside 21..108, since a file's metadata may carry
        any key 0..127. The velocity is blank, or digits only with a value 1..127. Both fields are
        trimmed first. Nothing when either field is invalid. */
    static std::optional<Entry> parse(const std::string& rootField, const std::string& velocityField,
                                      std::optional<int> shownRoot);

    /** Writes an accepted entry: the mapping's root and key range become the note (a new mapping gets
        velocities 0..127, level 0, no explicit range and the loop flag of the state), the velocity
        becomes the recorded velocity with the override set, and the state counts as edited. */
    static void apply(EditorState& state, const Entry& entry);

    /** Hands the explicit assignment of another take (a mapping with an explicit velocity range) to the
        chosen take: root, key range, velocity range and hasRoot come from it, the rest from the chosen
        take's own mapping when it has one, and the loop flag follows the chosen take's loop. */
    static void handOver(EditorState& chosen, const SampleMapping& other);

    /** "Use this recording": rows is any list of records with a state (EditorState) and an
        inInstrument flag; alternatives are the indices of the chosen row's takes (itself included),
        in row order. Each other take in the instrument whose mapping has an explicit velocity range
        hands it over, in that order; then the chosen row alone of them is in the instrument. */
    template <typename Rows> static void choose(Rows& rows, const std::vector<int>& alternatives, int chosen)
    {
        auto& target = rows[static_cast<size_t>(chosen)];
        for (const auto j : alternatives)
        {
            const auto& other = rows[static_cast<size_t>(j)];
            if (j != chosen && other.inInstrument && other.state.mapping && other.state.mapping->hasVelocity)
                handOver(target.state, *other.state.mapping);
        }
        for (const auto j : alternatives)
            rows[static_cast<size_t>(j)].inInstrument = j == chosen;
    }
};
} // namespace quillmere
