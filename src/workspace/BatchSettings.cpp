#include "workspace/BatchSettings.h"

#include <algorithm>

namespace quillmere
{
BatchOptions BatchSettings::options(const AnalysisControls& controls) noexcept
{
    static constexpr std::array<uint32_t, 5> beatsPerMeter{2, 3, 4, 6, 7};
    static constexpr std::array<uint32_t, 4> barsPerItem{1, 2, 4, 8};
    const auto meter = std::clamp(controls.meterId, 1, 5);
    const auto bars = std::clamp(controls.barsId, 1, 4);

    BatchOptions options;
    options.findBounds = controls.removeSilence;
    options.findLoop = controls.findLoop;
    options.analysis.mode = controls.modeId == 2 ? 1 : 0;
    options.analysis.bpm = controls.bpm;
    options.analysis.beatsPerBar = beatsPerMeter[static_cast<size_t>(meter - 1)];
    options.analysis.noteValue = meter < 4 ? 4 : 8;
    options.analysis.bars = barsPerItem[static_cast<size_t>(bars - 1)];
    options.analysis.targetSeconds = controls.lengthSeconds;
    if (controls.removeSilence)
        options.silence = controls.silence;
    return options;
}

bool BatchSettings::trimToBounds(EditorState& state, const SampleBounds& bounds) noexcept
{
    if (! bounds.found)
        return false;

    auto& m = state.model;
    auto start = bounds.start;
    auto end = bounds.end;
    if (state.hasLoop)
    {
        start = std::min(start, m.loopStart);
        end = std::max(end, m.loopEnd);
    }
    const auto* proposals = state.proposals.get();
    if (state.candidateActive && proposals != nullptr && state.selected >= 0 &&
        static_cast<size_t>(state.selected) < proposals->candidates.size())
    {
        const auto& candidate = proposals->candidates[static_cast<size_t>(state.selected)];
        start = std::min(start, candidate.loopStart);
        end = std::max(end, candidate.loopEnd);
    }
    if (! state.hasLoop && ! state.candidateActive)
    {
        m.loopStart = start;
        m.loopEnd = end;
    }
    m.start = start;
    m.end = end;
    state.edited = true;
    state.trim = true;
    return true;
}
} // namespace quillmere
