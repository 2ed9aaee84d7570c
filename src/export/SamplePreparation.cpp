/*
 * Turns one export item into a Prepared sample and renders it as a 24-bit WAV media file. prepare
 * copies the editor state, loads or re-fingerprints the source, resolves crossfade, loop and
 * mapping, and rejects anything the destination cannot take; its info holds positions relative to
 * the written file. frame and renderBlock then produce gained samples for any channel and frame,
 * sending only the loop seam through AudioRender so the crossfade is applied there. renderMedia
 * reserves the file name, writes blocks through the JUCE WAV writer with a cancellation check
 * before each, and reads the file back to confirm its length and channel count.
 */
#include "export/SamplePreparation.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/AudioRender.h"
#include "export/DestinationExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillmere
{
namespace
{
constexpr auto cancelled = "Export cancelled. No files published.";
constexpr auto cannotCreateAudio = "Cannot create export audio.";
constexpr auto cannotWriteAudio = "Cannot write export audio.";

const harrowgleam::AudioAsset& audioOf(const Prepared& prepared) noexcept
{
    // Without a loaded asset this returns an empty asset, so channels() gives 0 instead of
    // dereferencing null.
    static const harrowgleam::AudioAsset none;
    const auto& source = prepared.state.source;
    return source && source->asset ? *source->asset : none;
}

/** The loop an active candidate stands for. An index outside the proposals is the caller's stale
    selection, reported as such rather than with the container's own text. */
void adoptCandidate(EditorState& state)
{
    // With proposals but no candidates, the model's loop points stay as they are and are only
    // marked present.
    if (state.proposals && ! state.proposals->candidates.empty())
    {
        const auto* chosen = state.selectedProposal();
        if (chosen == nullptr)
            throw std::runtime_error("The selected loop proposal no longer exists. Choose a loop again before export.");
        state.model.loopStart = chosen->loopStart;
        state.model.loopEnd = chosen->loopEnd;
    }
    state.hasLoop = true;
}

std::string nameOf(const EditorState& state)
{
    // An empty name falls back to the source file's stem, e.g. "Piano C4" for a source named
    // "Piano C4.wav".
    return state.name.empty() ? state.source->path.stem().string() : state.name;
}

/** The source's metadata as a media file carries it: the mapping's root as unity note, no loops, and
    no cue points, whose positions count from the source's first frame and would point at the wrong
    frames of a trimmed file. A source read from AIFF marks its metadata as such, which the WAV writer
    rejects; the values are plain texts, so they are marked as WAV. */
juce::StringPairArray mediaMetadata(const juce::StringPairArray& source, int root)
{
    juce::StringPairArray metadata;
    const auto& keys = source.getAllKeys();
    const auto& values = source.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
    {
        const auto& key = keys[i];
        if (key.startsWith("Loop") || key == "NumSampleLoops" || key.startsWith("Cue") || key.startsWith("NumCue") ||
            key == "MetaDataSource")
            continue;
        metadata.set(key, values[i]);
    }
    // The unity note always takes the mapping root, so a root of 60 writes "60" whatever the
    // source held.
    metadata.set("MidiUnityNote", juce::String(root));
    metadata.set("NumSampleLoops", "0");
    metadata.set("MetaDataSource", "WAV");
    return metadata;
}

[[noreturn]] void clipped()
{
    throw std::runtime_error("Processed audio would clip. Normalize/reduce the gain before exporting.");
}

juce::File juceFile(const std::filesystem::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}
} // namespace

int Prepared::channels() const noexcept
{
    return static_cast<int>(audioOf(*this).channels.size());
}

Prepared prepare(const ExportItem& item)
{
    Prepared prepared;
    prepared.state = item.state;
    auto& state = prepared.state;
    auto& info = prepared.info;

    if (state.busy || state.analyzing || state.normalize.previewing)
        throw std::runtime_error("Finish the current edit/Normalize before exporting.");

    // A source loaded here was fingerprinted by the load just now; one loaded earlier is read again.
    const bool loadedHere = ! state.source;
    if (loadedHere)
        state.source = AudioFileService::load(item.sourcePath);

    // An empty recorded fingerprint never passes; both the file on disk and the loaded source must
    // equal the fingerprint recorded for the item.
    if (item.sourceSha256.empty() ||
        (! loadedHere && item.sourceSha256 != AudioFileService::fingerprint(item.sourcePath)) ||
        item.sourceSha256 != state.source->fingerprint)
        throw std::runtime_error("Source changed; open/analyze it again before export.");

    const auto gain = state.normalize.gain;
    // The negated comparison also rejects NaN; zero and negative gains are refused as well.
    if (! std::isfinite(gain) || ! (gain > 0.0))
        throw std::runtime_error("Invalid normalization gain.");

    auto crossfade = state.crossfade;
    // An active candidate brings its own crossfade and replaces the model's loop points before the
    // fade is limited against them.
    if (state.candidateActive)
    {
        crossfade = state.candidateCrossfade;
        adoptCandidate(state);
    }

    auto& model = state.model;
    // The fade is first limited to fit the loop, then dropped entirely when there is no loop or
    // the analysis reports rhythm, so such samples render without a seam.
    auto fade = limitFade(crossfade.fade, model.loopStart, model.loopEnd, crossfade.method);
    if (! state.hasLoop || state.analysis.rhythm())
        fade = 0;
    prepared.crossfade = {fade, crossfade.curve, crossfade.method};

    // Only a fade left above zero is checked, so a loopless or rhythm sample passes with any
    // crossfade method.
    if (fade > 0 && ! crossfade.isSustain())
        throw std::runtime_error(
            "Legacy overlap crossfade changes loop timing. Choose a sustain X-Fade before instrument export.");

    const auto decoded = state.source->frameCount();
    // Bounds are half-open source frames: start 0 and end equal to the decoded count cover the
    // whole file.
    if (model.start < 0 || model.start >= model.end || model.end > decoded)
        throw std::runtime_error("Invalid trim bounds.");
    if (state.hasLoop &&
        (model.loopStart < model.start || model.loopStart >= model.loopEnd || model.loopEnd > model.end))
        throw std::runtime_error("Invalid loop bounds.");

    // With trim on, every position shifts by model.start: start 1000 with a loop from 5000 to 9000
    // gives loopStart 4000 and loopEnd 8000 in a file of end - start frames. Without trim the
    // offset is 0 and frames is the whole decoded count.
    prepared.offset = state.trim ? model.start : 0;
    const auto offset = prepared.offset;
    info.source = item.sourcePath;
    info.name = nameOf(state);
    info.sampleRate = state.source->asset->sampleRate;
    info.frames = state.trim ? model.end - model.start : decoded;
    info.loopStart = model.loopStart - offset;
    info.loopEnd = model.loopEnd - offset;
    info.start = model.start - offset;
    info.end = model.end - offset;
    info.loop = state.hasLoop;

    const auto rate = info.sampleRate;
    // Comparing with floor rejects fractional rates such as 44100.5; the negated test also rejects
    // NaN.
    if (! (rate > 0.0) || rate > 384000.0 || rate != std::floor(rate))
        throw std::runtime_error("Destination requires an integer sample rate up to 384 kHz.");

    const auto metadata = AudioFileService::decoderMetadata(state.source->path);
    const auto detected = DestinationExport::detectedMapping(
        state.source->path, metadata ? std::optional(AudioFileService::zoneIn(*metadata)) : std::nullopt);
    prepared.sourceMetadata = *metadata;
    // A mapping set in the state wins, and its loopOn replaces the editor's loop flag; otherwise
    // the mapping detected from the source's metadata is used and hasMapping keeps its default.
    if (state.mapping)
    {
        info.mapping = *state.mapping;
        info.hasMapping = true;
        info.loop = state.mapping->loopOn;
    }
    else
    {
        info.mapping = detected;
    }

    // This runs after the mapping may have switched the loop on, so a mapping with loopOn on a
    // sample without loop points throws here.
    if (info.loop && ! state.hasLoop)
        throw std::runtime_error("Loop is enabled but this sample has no valid loop points.");

    const auto& mapping = info.mapping;
    if (mapping.level != 0 && mapping.level != 3 && mapping.level != 6 && mapping.level != 9)
        throw std::runtime_error("Nord level must be 0, +3, +6, or +9 dB.");
    // Each range must be ordered and inside 0 to 127, so low 60 with high 60 is one key and vl 0
    // with vh 127 covers every velocity.
    if (mapping.root < 0 || mapping.root > 127 || mapping.low < 0 || mapping.low > mapping.high || mapping.high > 127 ||
        mapping.vl < 0 || mapping.vl > mapping.vh || mapping.vh > 127)
        throw std::runtime_error("Invalid MIDI sample mapping.");

    return prepared;
}

float frame(const Prepared& prepared, int channel, int64_t index)
{
    const auto& audio = audioOf(prepared);
    const auto last = static_cast<int>(audio.channels.size()) - 1;
    const auto& model = prepared.state.model;
    const AudioRender seam{true, model.loopStart, model.loopEnd, prepared.crossfade.fade, prepared.crossfade.curve,
                           1.0};
    // The channel is clamped to the asset's channels, so channel 3 of a stereo asset reads channel
    // 1; the index is shifted by the offset into source frames, where the loop positions are
    // counted.
    const auto x =
        seam.sample(audio, static_cast<size_t>(std::clamp(channel, 0, std::max(last, 0))), prepared.offset + index);

    const auto y = prepared.state.normalize.gain * static_cast<double>(x);
    // A non-finite sample or one above clipTolerance aborts the whole export instead of being
    // clamped.
    if (! std::isfinite(y) || std::fabs(y) > clipTolerance)
        clipped();
    return static_cast<float>(y);
}

void renderBlock(const Prepared& prepared, int channel, int64_t first, int64_t count, float* out)
{
    const auto& audio = audioOf(prepared);
    // Without channels there is no buffer to read directly, so every frame goes through frame().
    if (audio.channels.empty())
    {
        for (int64_t i = 0; i < count; ++i)
            out[i] = frame(prepared, channel, first + i);
        return;
    }
    const auto& samples =
        audio.channels[static_cast<size_t>(std::clamp(channel, 0, static_cast<int>(audio.channels.size()) - 1))];
    const auto size = static_cast<int64_t>(samples.size());
    const auto fade = prepared.crossfade.fade;
    const auto seamEnd = prepared.state.model.loopEnd;
    // Only the fade frames just before loopEnd need the crossfade, so they go through frame() and
    // all others are read directly; with no fade the range is empty. E.g. loopEnd 9000 and fade
    // 256 route source frames 8744 to 8999.
    const auto seamStart = fade >= 1 ? seamEnd - fade : seamEnd;
    const auto gain = prepared.state.normalize.gain;

    for (int64_t i = 0; i < count; ++i)
    {
        const auto n = prepared.offset + first + i;
        if (n >= seamStart && n < seamEnd)
        {
            out[i] = frame(prepared, channel, first + i);
            continue;
        }
        // Frames outside the channel's buffer render as silence.
        const auto x = n >= 0 && n < size ? samples[static_cast<size_t>(n)] : 0.0f;
        const auto y = gain * static_cast<double>(x);
        // The negated test counts NaN as clipping too.
        if (! (std::fabs(y) <= clipTolerance))
            clipped();
        out[i] = static_cast<float>(y);
    }
}

void checkCancelled(const std::atomic<bool>* cancel)
{
    // A null flag means the export cannot be cancelled.
    if (cancel != nullptr && cancel->load(std::memory_order_acquire))
        throw std::runtime_error(cancelled);
}

void bytes(std::ostream& stream, const std::string& text)
{
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (stream.fail() || stream.bad())
        throw std::runtime_error("Cannot write export.");
}

// Unlike the project writer's require, the message is thrown without a prefix.
void require(bool condition, const std::string& message)
{
    if (! condition)
        throw std::runtime_error(message);
}

void renderMedia(const Prepared& prepared, const std::atomic<bool>* cancel)
{
    const auto& info = prepared.info;
    const std::filesystem::path media(info.media);

    // The name is reserved by creating it, so nothing that exists is ever appended to or replaced.
    const int reserved = ::open(media.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (reserved < 0)
        throw std::runtime_error(cannotCreateAudio);
    ::close(reserved);

    // 16384 is the stream's buffer size in bytes.
    auto stream = std::make_unique<juce::FileOutputStream>(juceFile(media), 16384);
    if (! stream->openedOk())
        throw std::runtime_error(cannotCreateAudio);
    auto* output = stream.get();

    const auto channels = prepared.channels();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        juce::WavAudioFormat().createWriterFor(output, info.sampleRate, static_cast<unsigned>(channels), 24,
                                               mediaMetadata(prepared.sourceMetadata, info.mapping.root), 0));
    if (writer == nullptr)
        throw std::runtime_error("Cannot create 24-bit export audio.");
    static_cast<void>(stream.release()); // the writer owns it now

    std::vector<float> rendered(static_cast<size_t>(renderBlockFrames));
    // pointers ends with a null entry to mark the end of the channel list; the buffers never
    // resize, so the pointers stay valid for every block.
    std::vector<std::vector<int>> block(static_cast<size_t>(channels), std::vector<int>(renderBlockFrames));
    std::vector<const int*> pointers;
    for (const auto& samples : block)
        pointers.push_back(samples.data());
    pointers.push_back(nullptr);

    // Cancellation is checked once per block, before rendering it, so a cancel takes effect within
    // one block of frames.
    for (int64_t first = 0; first < info.frames; first += renderBlockFrames)
    {
        checkCancelled(cancel);
        // The last block holds only the frames that remain.
        const auto count = std::min(renderBlockFrames, info.frames - first);
        for (int c = 0; c < channels; ++c)
        {
            renderBlock(prepared, c, first, count, rendered.data());
            // The WAV writer takes integers in the top 24 bits of a 32-bit word.
            auto* samples = block[static_cast<size_t>(c)].data();
            for (int64_t i = 0; i < count; ++i)
                samples[i] = static_cast<int>(static_cast<uint32_t>(toPcm24(rendered[static_cast<size_t>(i)])) << 8);
        }
        // Every channel of the block is rendered before this write, since the writer takes all
        // channels at once.
        if (! writer->write(pointers.data(), static_cast<int>(count)))
            throw std::runtime_error(cannotWriteAudio);
    }

    // Releasing the writer completes the header and closes the file, but cannot report a failure, so
    // the header is completed and the stream flushed while their status can still be read.
    if (! writer->flush())
        throw std::runtime_error(cannotWriteAudio);
    output->flush();
    if (output->getStatus().failed())
        throw std::runtime_error(cannotWriteAudio);
    writer.reset();

    // Reading the file back checks that its header agrees with the intended frame and channel
    // counts; a mismatch is reported as a write failure.
    const auto written = AudioFileService::reader(media);
    if (written == nullptr || written->lengthInSamples != info.frames ||
        static_cast<int>(written->numChannels) != channels)
        throw std::runtime_error(cannotWriteAudio);
}
} // namespace quillmere
