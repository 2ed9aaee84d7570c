/*
 * Per-row work for the batch jobs. Each function takes a file and copied row data and returns
 * results or throws std::runtime_error with a sentence meant for the user. analyse loads and
 * analyses a file and measures its peak. carryOver copies the user's choices from a row's old
 * state onto a new analysis. silenceBounds reloads the file, checks it against the row's
 * fingerprint, and then finds its audible bounds.
 */
#include "workspace/BatchAnalysis.h"

#include "engine/analysis/Normalization.h"
#include "engine/analysis/SampleBoundsFinder.h"
#include "engine/io/AudioFileService.h"
#include "engine/session/BatchProcessor.h"

#include <stdexcept>

namespace quillmere
{
namespace
{
std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}
} // namespace

BatchAnalysis::Outcome BatchAnalysis::analyse(const juce::File& file, const BatchOptions& options,
                                              const std::atomic<bool>* cancel)
{
    Outcome outcome;
    outcome.state = BatchProcessor::analyze(pathOf(file), options, cancel);
    // The peak is measured from the freshly analysed state.
    outcome.peak = Normalization::peak(outcome.state);
    return outcome;
}

void BatchAnalysis::carryOver(const EditorState& previous, EditorState& analysed)
{
    analysed.normalize = previous.normalize;
    analysed.mapping = previous.mapping;
    analysed.velocityOverride = previous.velocityOverride;
    analysed.recorded = previous.recorded;
    analysed.name = previous.name;
    analysed.envelope = previous.envelope;
}

SampleBounds BatchAnalysis::silenceBounds(const juce::File& file, const std::string& rowSha256, SilenceSettings silence,
                                          const std::atomic<bool>* cancel)
{
    // An empty hash means the row never loaded, so the file is refused before any decoding.
    if (rowSha256.empty())
        throw std::runtime_error("This sample could not be loaded. Analyze it to retry.");
    const auto model = AudioFileService::load(pathOf(file));
    // A file whose fingerprint differs from the row's hash is refused, because its bounds would
    // land on markers made for other audio.
    if (model->fingerprint != rowSha256)
        throw std::runtime_error("Source changed; analyze again.");
    const auto bounds = SampleBoundsFinder::find(*model->asset, cancel, silence);
    // Cancellation surfaces as a "Cancelled" exception, never as partial bounds.
    if (bounds.cancelled)
        throw std::runtime_error("Cancelled");
    return bounds;
}

} // namespace quillmere
