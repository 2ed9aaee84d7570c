/*
 * Builds the batch analysis options from the interface choices. It also trims an editing state to
 * the bounds that were found, widening them so any loop in force stays inside the trimmed range.
 */
#include "workspace/BatchSettings.h"

#include <algorithm>

namespace quillmere
{
BatchOptions BatchSettings::options(bool removeSilence, bool findLoop, const AnalysisControls& analysis,
                                    SilenceSettings silence) noexcept
{
    BatchOptions options;
    options.findBounds = removeSilence;
    options.findLoop = findLoop;
    options.analysis = analysisSettingsFrom(analysis);
    // Silence settings are copied only when silence removal is on; otherwise the BatchOptions
    // default stays.
    if (removeSilence)
        options.silence = silence;
    return options;
}

bool BatchSettings::trimToBounds(EditorState& state, const SampleBounds& bounds) noexcept
{
    if (! bounds.found)
        return false;

    auto& m = state.model;
    auto start = bounds.start;
    auto end = bounds.end;
    // For example, bounds 1000..50000 with a loop of 800..52000 give a start of 800 and an end of
    // 52000.
    if (state.hasLoop)
    {
        start = std::min(start, m.loopStart);
        end = std::max(end, m.loopEnd);
    }
    if (const auto* candidate = state.selectedProposal(); candidate != nullptr && state.candidateActive)
    {
        start = std::min(start, candidate->loopStart);
        end = std::max(end, candidate->loopEnd);
    }
    // Without a loop in force, the loop markers span the whole trimmed range.
    if (! state.hasLoop && ! state.candidateActive)
    {
        m.loopStart = start;
        m.loopEnd = end;
    }
    m.start = start;
    m.end = end;
    state.edited = true;
    state.trim = true;
    // With trim set, proposalStatus reads "Ready" for a state without proposals.
    return true;
}
} // namespace quillmere
