#include "engine/io/AudioFileService.h"

#include "engine/io/DecoderMetadataCheck.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/io/ParallelSegments.h"
#include "engine/io/Sha256.h"
#include "engine/phrase/Bytes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quillmere
{
namespace
{
constexpr int readerBufferBytes = 1 << 18;
// Files longer than this many frames are decoded on several threads.
constexpr int64_t parallelDecodeFrames = int64_t(1) << 22;
const char* const unsupportedAudio = "Unsupported or damaged audio. Use mono/stereo WAV, AIFF or uncompressed AIFF-C.";

/** JUCE's decoder for the file seen through the patches of its view (decoderView), or null. */
std::unique_ptr<juce::AudioFormatReader> openDecoder(const std::filesystem::path& file,
                                                     std::shared_ptr<const DecoderView::Patches> patches)
{
    juce::AudioFormatManager formats;
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);

    auto opened = std::make_unique<juce::FileInputStream>(juce::File(juce::String(file.string())));
    if (opened->failedToOpen())
        return nullptr;
    // The decoders read a few kilobytes at a time; unbuffered, a long file costs tens of thousands of
    // system calls.
    auto stream = std::make_unique<juce::BufferedInputStream>(
        viewedThrough(std::move(opened), std::move(patches)).release(), readerBufferBytes, true);
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(std::move(stream)));
}

/** Whether the decoder will deliver what the file holds. JUCE's WAV reader decodes any format tag
    (A-law, ADPCM, ...) as if it were integer PCM, and any sample width its switch does not know as
    silence or stale data; only integer PCM of 8, 16, 24 or 32 bits and 32-bit float are decoded. */
bool decodable(const juce::AudioFormatReader& source, const std::filesystem::path& file, const ContainerIndex& index)
{
    const auto bits = source.bitsPerSample;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || (source.usesFloatingPointData && bits != 32))
        return false;
    if (index.container != Container::wav)
        return true;

    const auto format = payload(file, *index.find("fmt "));
    auto tag = harrowgleam::bytes::le16(format.data()); // inspect() saw at least 16 bytes
    if (tag == 0xFFFE && format.size() >= 26)
        tag = harrowgleam::bytes::le16(format.data() + 24); // the sub-format's leading tag
    return tag == 1 || (tag == 3 && bits == 32);
}

/** A tempo from the decoder's metadata, when it is a plausible one. */
std::optional<double> decoderTempo(const juce::StringPairArray& metadata, const char* key)
{
    const auto bpm = metadata.getValue(key, {}).getDoubleValue();
    if (std::isfinite(bpm) && bpm > 0.0 && bpm <= 999.0)
        return bpm;
    return std::nullopt;
}

/** Asks for transparent huge pages under a large, still untouched allocation. Decoding touches every
    page of up to 512 MiB of samples once; with 4 KiB pages the page faults cost more than the decode
    itself on some virtual machines. Only a hint: where it is refused nothing changes. */
void adviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const auto first = (reinterpret_cast<uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(hugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

/** Maps the pages under a still untouched stretch of an allocation, so that the thread which first
    writes them does not fault them in one by one. Only a hint: where it is refused nothing changes. */
void populate([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t page = 4096;
    const auto first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

/** Sizes the channels to length frames. Their memory is mapped on several threads first: resizing
    zeroes it on this thread alone, and on some virtual machines faulting in hundreds of megabytes
    costs far more than writing them. */
void allocate(harrowgleam::AudioAsset& asset, int64_t length)
{
    for (auto& channel : asset.channels)
    {
        channel.reserve(static_cast<size_t>(length));
        adviseHugePages(channel.data(), channel.capacity() * sizeof(float));
    }
    forEachSegment(
        0, length,
        [&](int64_t from, int64_t to)
        {
            for (auto& channel : asset.channels)
                populate(channel.data() + from, static_cast<size_t>(to - from) * sizeof(float));
        },
        parallelDecodeFrames);
    for (auto& channel : asset.channels)
        channel.resize(static_cast<size_t>(length));
}

/** Decodes frames [first, first + count) into the channels, which already have their full length. */
void decodeRange(juce::AudioFormatReader& source, harrowgleam::AudioAsset& asset, int64_t first, int64_t count)
{
    const auto channels = static_cast<int>(asset.channels.size());
    juce::AudioBuffer<float> block(channels,
                                   static_cast<int>(std::min<int64_t>(AudioFileService::decodeBlockFrames, count)));
    for (int64_t start = first; start < first + count; start += AudioFileService::decodeBlockFrames)
    {
        const auto frames =
            static_cast<int>(std::min<int64_t>(AudioFileService::decodeBlockFrames, first + count - start));
        if (! source.read(&block, 0, frames, start, true, true))
            throw std::runtime_error("Audio decode failed");

        for (int c = 0; c < channels; ++c)
        {
            const auto* decoded = block.getReadPointer(c);
            auto* stored = asset.channels[static_cast<size_t>(c)].data() + start;
            // Infinities and NaNs would poison every level, sum and crossfade built on the audio.
            for (int i = 0; i < frames; ++i)
                stored[i] = std::isfinite(decoded[i]) ? decoded[i] : 0.0f;
        }
    }
}

/** Decodes the whole file. A long file is split into a few frame ranges, each decoded by its own
    reader on its own thread (the others see the file through the view's audio alone): the ranges are
    disjoint, so the threads share nothing but the file. */
void decode(juce::AudioFormatReader& source, const std::filesystem::path& file, const DecoderView& view,
            harrowgleam::AudioAsset& asset)
{
    const auto length = source.lengthInSamples;
    allocate(asset, length);

    forEachSegment(
        0, length,
        [&](int64_t from, int64_t to)
        {
            if (from == 0) // the first range, on this thread, with the reader already open
            {
                decodeRange(source, asset, from, to - from);
                return;
            }
            const auto own = openDecoder(file, view.audioOnly); // the same file the first range's decoder read
            if (own == nullptr || own->lengthInSamples != length || own->numChannels != source.numChannels)
                throw std::runtime_error("Source changed while loading. Open it again.");
            decodeRange(*own, asset, from, to - from);
        },
        parallelDecodeFrames);
}

/** What a load reads before decoding: the chunk walk, the metadata and a decoder for audio it accepts. */
struct Opened
{
    ContainerIndex index;
    MetadataReadResult metadata;
    DecoderView view;
    std::unique_ptr<juce::AudioFormatReader> source;
};

Opened openForLoad(const std::filesystem::path& file)
{
    Opened opened;
    opened.index = LoopMetadataReader::inspect(file);
    opened.metadata = LoopMetadataReader::read(file, opened.index);

    // The chunk walk has run; JUCE sees the file only when the metadata it parses holds together.
    auto view = decoderView(file);
    if (! view)
        throw std::runtime_error(unsupportedAudio);
    opened.view = std::move(*view);
    opened.source = openDecoder(file, opened.view.metadata);
    const auto& source = opened.source;
    if (source == nullptr || ! std::isfinite(source->sampleRate) || source->sampleRate <= 0.0 ||
        source->lengthInSamples < 1 || (source->numChannels != 1 && source->numChannels != 2) ||
        ! decodable(*source, file, opened.index))
        throw std::runtime_error(unsupportedAudio);
    if (source->lengthInSamples > AudioFileService::maxFrames(static_cast<int>(source->numChannels)))
        throw std::runtime_error("File exceeds the 512 MiB decoded-audio limit.");
    return opened;
}

/** The decoded audio of the file, without its overview. */
std::shared_ptr<harrowgleam::AudioAsset> decodedAsset(juce::AudioFormatReader& source,
                                                      const std::filesystem::path& file, const DecoderView& view)
{
    auto asset = std::make_shared<harrowgleam::AudioAsset>();
    asset->path = file.string();
    asset->name = file.filename().string();
    asset->sampleRate = source.sampleRate;
    asset->channels.resize(static_cast<size_t>(source.numChannels));
    decode(source, file, view, *asset);
    return asset;
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> AudioFileService::reader(const std::filesystem::path& file)
{
    const auto view = decoderView(file);
    if (! view)
        return nullptr;
    return openDecoder(file, view->metadata);
}

DeclaredZone AudioFileService::zoneIn(const juce::StringPairArray& metadata)
{
    const auto value = [&](const char* key) -> std::optional<int>
    {
        if (! metadata.containsKey(key))
            return std::nullopt;
        return metadata[key].getIntValue();
    };
    return {value("MidiUnityNote"), value("LowNote"), value("HighNote"), value("LowVelocity"), value("HighVelocity")};
}

std::optional<juce::StringPairArray> AudioFileService::decoderMetadata(const std::filesystem::path& file)
{
    const auto decoder = reader(file);
    if (decoder == nullptr)
        return std::nullopt;
    return decoder->metadataValues;
}

std::optional<DeclaredZone> AudioFileService::declaredZone(const std::filesystem::path& file)
{
    const auto metadata = decoderMetadata(file);
    if (! metadata)
        return std::nullopt;
    return zoneIn(*metadata);
}

std::string AudioFileService::fingerprint(const std::filesystem::path& file)
{
    try
    {
        return sha256OfFile(file);
    }
    catch (const std::runtime_error&)
    {
        throw std::runtime_error("Cannot read source file");
    }
}

std::shared_ptr<AudioFileModel> AudioFileService::load(const std::filesystem::path& file)
{
    return load(file, {});
}

std::shared_ptr<AudioFileModel> AudioFileService::load(const std::filesystem::path& file,
                                                       const std::function<void()>& beforeSecondFingerprint)
{
    // The first fingerprint reads the file while it is decoded; a failure to read it still comes
    // first, as it would as the first step of the load.
    std::string firstFingerprint;
    Opened opened;
    std::shared_ptr<harrowgleam::AudioAsset> asset;
    alongside([&] { firstFingerprint = fingerprint(file); },
              [&]
              {
                  opened = openForLoad(file);
                  asset = decodedAsset(*opened.source, file, opened.view);
              });
    const auto& [index, metadata, view, source] = opened;

    // The second starts once the first has read the whole file and every frame is decoded, so that a
    // change made after either shows. The overview needs only the decoded audio: it is built meanwhile.
    auto model = std::make_shared<AudioFileModel>();
    model->path = file;
    model->bitsPerSample = source->bitsPerSample;
    alongside([&] { asset->buildOverview(); },
              [&]
              {
                  if (beforeSecondFingerprint)
                      beforeSecondFingerprint();
                  model->fingerprint = fingerprint(file);
              });
    model->asset = std::move(asset);
    if (model->fingerprint != firstFingerprint)
        throw std::runtime_error("Source changed while loading. Open it again.");

    model->container = index.container;
    metadata.copyTo(*model);
    if (! model->bpm)
    {
        model->bpm = decoderTempo(source->metadataValues, "acid tempo");
        if (! model->bpm)
            model->bpm = decoderTempo(source->metadataValues, "tempo");
    }

    const auto frames = model->frameCount();
    if (model->bounds)
    {
        const auto [start, end] = *model->bounds;
        const auto& loop = model->embeddedLoop;
        if (end > frames || (loop && (start > loop->start || end < loop->end)))
            throw std::runtime_error("Quillmere Start/End do not enclose the loop within this file");
    }

    if (auto& loop = model->embeddedLoop; loop && (loop->start < 0 || loop->start >= loop->end || loop->end > frames))
    {
        loop->applicable = false;
        model->warning = "Embedded loop lies outside audio bounds; original values retained, not applied.";
    }
    return model;
}
} // namespace quillmere
