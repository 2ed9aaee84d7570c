#pragma once

#include "engine/model/EditorState.h"
#include "workspace/BatchNormalize.h"

#include <juce_core/juce_core.h>

namespace quillmere
{
/** What Normalize All and its undo write into each row's state once a plan was made (planNormalize), and the
    status line they leave. Pure functions; any thread. */
class NormalizeAll
{
public:
    /** Applies a planned gain: gain and preview gain, the target (held to -60..0), the previous gain as the
        row's own undo when it changes, no preview, and the state marked edited. */
    static void apply(EditorState& state, double newGain, double targetDb) noexcept;

    /** Puts back the gain a row had before the last Normalize All; the target stays. */
    static void revert(EditorState& state, double gain) noexcept;

    /** The status line after Normalize All with this plan: refused when a gain would clip or is not a
        number, nothing to do when every row already has its gain, else what the mode did. */
    static juce::String message(const NormalizePlan& plan, NormalizeMode mode);
};
} // namespace quillmere
