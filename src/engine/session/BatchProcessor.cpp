/*
 * Implements the batch path. analyze loads a file into a fresh EditorState, widens Start and End
 * to the audible bounds when asked, and runs the loop search, taking the first proposal's
 * crossfade as the candidate one. exportFile makes the active proposal the loop, zeroes the fade
 * under rhythm analysis, limits it to the loop and hands the state to LoopMetadataWriter. The
 * container overload first converts the audio into a temporary file beside the target. It then
 * checks that the source's fingerprint has not changed, loads the converted file as the source and
 * runs the same export.
 */
#include "engine/session/BatchProcessor.h"

#include "engine/analysis/LoopAnalysisEngine.h"
#include "engine/analysis/Normalization.h"
#include "engine/analysis/SampleBoundsFinder.h"
#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataWriter.h"
#include "engine/io/TemporaryFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quillmere
{
namespace
{
// Failures raised here reach the caller as std::runtime_error, with the message as the sentence
// shown to the user.
[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

const LoopCandidate& selectedCandidate(const EditorState& state)
{
    // Null when the selection names a proposal that no longer exists; that case is reported rather
    // than dereferenced.
    const auto* candidate = state.selectedProposal();
    if (candidate == nullptr)
        fail("The selected loop proposal no longer exists.");
    return *candidate;
}

/** The bit depth to convert at: the source's when the format writes it, else the format's last. */
int conversionDepth(juce::AudioFormat& format, int sourceBits)
{
    // Example: a 24-bit source stays 24-bit when the format lists 24; a depth the format lacks
    // falls back to the list's last entry, and an empty list gives 0.
    const auto depths = format.getPossibleBitDepths();
    if (depths.contains(sourceBits))
        return sourceBits;
    return depths.isEmpty() ? 0 : depths.getLast();
}

/** Copies the source's audio into the temporary file in the target's container. */
void convert(const std::shared_ptr<const AudioFileModel>& source, Container container,
             const std::filesystem::path& converted)
{
    const auto reader = AudioFileService::reader(source->path);
    if (reader == nullptr)
        fail("Cannot read source audio.");

    std::unique_ptr<juce::AudioFormat> format;
    if (container == Container::wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();
    const auto bits = conversionDepth(*format, static_cast<int>(reader->bitsPerSample));

    // Integer samples cannot hold float audio beyond full scale; converting would clip it silently.
    const bool floatTarget = container == Container::wav && bits == 32;
    // Only a 32-bit WAV counts as a float target, so float audio going to any AIFF or to a
    // shallower WAV is measured first.
    if (reader->usesFloatingPointData && ! floatTarget)
    {
        // An otherwise default state carries only the source, so no edit in the caller's state
        // affects the measured peak.
        EditorState whole;
        whole.source = source;
        if (Normalization::peak(whole) > 1.0)
            throw std::runtime_error("The audio goes beyond full scale and would clip in a " + std::to_string(bits) +
                                     "-bit file. Normalize it to 0 dBFS or below before converting.");
    }

    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(juce::String(converted.string())), 32768);
    // The temporary file already exists, so it is opened, rewound to 0 and truncated to empty
    // before the writer fills it.
    if (! stream->openedOk() || ! stream->setPosition(0) || stream->truncate().failed())
        fail("Cannot create temporary audio.");
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), reader->sampleRate, reader->numChannels, bits, {}, 0));
    // On this failure the stream is still held by its unique_ptr and is freed with it.
    if (writer == nullptr)
        fail("Cannot convert sample audio.");
    static_cast<void>(stream.release()); // the writer owns it now

    // Copies every frame of the source, from frame 0 up to lengthInSamples.
    if (! writer->writeFromAudioReader(*reader, 0, reader->lengthInSamples))
        fail("Cannot convert sample audio.");
    writer.reset(); // completes the header
}
} // namespace

EditorState BatchProcessor::analyze(const std::filesystem::path& file, BatchOptions options,
                                    const std::atomic<bool>* cancel)
{
    EditorState state;
    const auto model = AudioFileService::load(file);
    state.source = model;
    state.name = file.stem().string();
    // 0 stands for no tempo when the file carries none.
    state.bpm = model->bpm.value_or(0.0);

    state.hasLoop = model->initialMarkers(state.model);
    // Without a stored crossfade, the fade is 0 with a linear curve.
    state.crossfade = model->crossfade.value_or(CrossfadeSettings{0, CrossfadeCurve::linear, 0});
    state.analysis = options.analysis;
    state.status = "Ready";

    const auto& asset = *model->asset;
    if (options.findBounds)
    {
        const auto bounds = SampleBoundsFinder::find(asset, cancel, options.silence);
        if (bounds.cancelled)
            fail("Cancelled");
        if (bounds.found)
        {
            auto& m = state.model;
            // The loop stays inside: the range widens around it rather than cutting it.
            m.start = state.hasLoop ? std::min(bounds.start, m.loopStart) : bounds.start;
            // Example: bounds 1000..90000 with a loop at 800..95000 give Start 800 and End 95000.
            m.end = state.hasLoop ? std::max(bounds.end, m.loopEnd) : bounds.end;
            // Without a loop, the loop spans the audible range, so the loop search below receives
            // that range.
            if (! state.hasLoop)
            {
                m.loopStart = bounds.start;
                m.loopEnd = bounds.end;
            }
            state.edited = true;
            state.trim = true;
        }
        else
        {
            // The model keeps the markers as loaded and is not marked as edited.
            state.status = "Check: no audible sample bounds";
        }
    }

    if (options.findLoop)
    {
        // The search reads the model after any trimming above.
        auto result = LoopAnalysisEngine::analyze(asset, state.model, cancel, options.analysis);
        if (result.cancelled)
            fail("Cancelled");
        // The result is immutable and shared, so copies of the state share it instead of
        // duplicating it.
        const auto proposals = std::make_shared<const LoopAnalysisResult>(std::move(result));
        state.proposals = proposals;
        state.candidateActive = ! proposals->candidates.empty();
        if (state.candidateActive)
        {
            const auto& best = proposals->candidates.front();
            // The first candidate's fade, curve and method become the candidate crossfade; the
            // loop markers in the model are replaced only at export.
            state.candidateCrossfade = {best.fade, best.curve, best.method};
            state.status = "Proposal - review before export";
        }
        else
        {
            state.status = "No loop found - trim only / existing loop retained";
        }
    }

    // Rhythm analysis zeroes the fade even when no search ran.
    if (options.analysis.rhythm())
        state.crossfade.fade = 0;
    return state;
}

void BatchProcessor::exportFile(EditorState state, const std::filesystem::path& target)
{
    if (state.normalize.previewing)
        fail("Apply Normalize or switch it Off before exporting");
    if (! state.source)
        fail("Source not loaded");

    // An active proposal replaces the loop; selectedCandidate throws when the selection is stale.
    if (state.candidateActive && state.proposals && ! state.proposals->candidates.empty())
    {
        const auto& candidate = selectedCandidate(state);
        state.crossfade = state.candidateCrossfade;
        state.model.loopStart = candidate.loopStart;
        state.model.loopEnd = candidate.loopEnd;
        state.hasLoop = true;
    }
    if (state.analysis.rhythm())
        state.crossfade.fade = 0;
    // Without a loop the fade is 0; with one, limitFade bounds it by the loop's span and method.
    state.crossfade.fade = state.hasLoop ? limitFade(state.crossfade.fade, state.model.loopStart, state.model.loopEnd,
                                                     state.crossfade.method)
                                         : 0;

    LoopMetadataWriter::save(state, target, false);
}

void BatchProcessor::exportFile(EditorState state, const std::filesystem::path& target, Container container)
{
    if (! state.source)
        fail("Source not loaded");
    const auto source = state.source;
    // The same container needs no conversion.
    if (container == source->container)
    {
        exportFile(std::move(state), target);
        return;
    }

    // The converted audio lives in a private file beside the target (made by mkstemp, readable by
    // its owner only) that is removed however the export ends.
    std::unique_ptr<TemporaryFile> converted;
    try
    {
        // A bare file name has an empty parent, so the temporary file goes into the current
        // directory.
        converted = std::make_unique<TemporaryFile>(target.parent_path().empty() ? "." : target.parent_path());
    }
    catch (const std::runtime_error&)
    {
        fail("Cannot create temporary audio.");
    }
    ::close(converted->fd);
    // -1 records that the descriptor is closed; convert reopens the file by its path.
    converted->fd = -1;

    convert(source, container, converted->path);
    // Checked after converting, so a source changed during the conversion is refused; the
    // temporary file goes with its unique_ptr when this throws.
    if (AudioFileService::fingerprint(source->path) != source->fingerprint)
        fail("Source changed while exporting. Reopen the library.");
    // A state tempo of 0 means none, so the source's tempo is carried over before the source is
    // replaced.
    if (state.bpm == 0.0 && source->bpm)
        state.bpm = *source->bpm;
    // The converted file becomes the source, so the export writes audio already in the target
    // container.
    state.source = AudioFileService::load(converted->path);
    exportFile(std::move(state), target);
}
} // namespace quillmere
