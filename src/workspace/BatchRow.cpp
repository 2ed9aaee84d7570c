/*
 * Keeps the per-row bookkeeping of the batch: the check-box and unsaved-work rules, the file facts
 * cached after a load, the waveform overview built from the decoded channels, and the status text
 * and tone that follow from an analysed state. cacheAudio builds the overview with overviewOf, and
 * check restores a skipped row's status through proposalStatus.
 */
#include "workspace/BatchRow.h"

#include "editor/EditorReadouts.h"

#include <algorithm>

namespace quillmere
{
bool BatchRow::holdsUnsavedWork() const
{
    // Any status other than one beginning with "Exported:" makes a proposal count as unsaved
    // again.
    return proposal && ! status.startsWith("Exported:");
}

void BatchRow::check()
{
    checked = true;
    if (! skipped)
        return;
    skipped = false;
    status = proposal ? proposalStatus(state) : juce::String("Not analyzed");
}

std::vector<harrowgleam::LevelRange> overviewOf(const AudioAsset& audio)
{
    const auto frames = audio.frameCount();
    // The pair count is the frame count capped at overviewPairs. For example, 100000 frames give
    // 768 pairs, and the first covers frames 0 to 129.
    const auto count = std::min<int64_t>(frames, BatchRow::overviewPairs);
    // Clamping at zero keeps a negative count from sizing the vector. With zero pairs the loop
    // does not run.
    std::vector<harrowgleam::LevelRange> pairs(static_cast<size_t>(std::max<int64_t>(count, 0)));
    for (int64_t i = 0; i < count; ++i)
    {
        const auto from = frames * i / count;
        const auto to = frames * (i + 1) / count;
        auto& pair = pairs[static_cast<size_t>(i)];
        for (const auto& channel : audio.channels)
        {
            // Channels are of one length; a shorter one contributes only the frames it has.
            const auto end = std::min<int64_t>(to, static_cast<int64_t>(channel.size()));
            for (auto frame = from; frame < end; ++frame)
            {
                const auto sample = channel[static_cast<size_t>(frame)];
                // Each pair widens from its starting (0, 0), so silence stays at (0, 0).
                pair.min = std::min(pair.min, sample);
                pair.max = std::max(pair.max, sample);
            }
        }
    }
    return pairs;
}

void cacheAudio(BatchRow& row, const AudioFileModel& model)
{
    row.sourceSha256 = model.fingerprint;
    row.frames = model.frameCount();
    row.sampleRate = model.asset ? model.asset->sampleRate : 0.0;
    // Seconds stay 0 when the rate is unknown or zero.
    row.seconds = row.sampleRate > 0.0 ? static_cast<double>(row.frames) / row.sampleRate : 0.0;
    row.bitsPerSample = static_cast<int32_t>(model.bitsPerSample);
    row.channels = model.asset ? static_cast<int32_t>(model.asset->channels.size()) : 0;
    row.embeddedLoop = model.embeddedLoop.has_value();
    row.container = containerText(model.container);
    row.overview = model.asset ? overviewOf(*model.asset) : std::vector<harrowgleam::LevelRange>{};
}

juce::String proposalStatus(const EditorState& state)
{
    if (state.proposals == nullptr)
        return state.trim ? "Ready" : "Review suggested";
    if (state.proposals->manual)
        return "Manual loop";
    if (state.proposals->candidates.empty())
        return "No Reliable Loop";
    const auto* chosen = state.selectedProposal();
    const auto score = chosen != nullptr ? chosen->score : 0.0;
    // A score of 85 or more reads "Ready". When nothing is selected the score is 0.
    return score >= 85.0 ? "Ready" : "Review suggested";
}

StatusTone statusTone(const juce::String& status)
{
    if (status.startsWith("Exported:"))
        return StatusTone::exported;
    if (status.startsWith("Error"))
        return StatusTone::failed;
    return StatusTone::plain;
}
} // namespace quillmere
