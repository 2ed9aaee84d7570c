/*
 * Checks audio files a library will hold, at two depths. checkedReader makes the checks that need
 * only the header and loop metadata. checkedMedia adds a full block-by-block decode between two
 * fingerprints and keeps the result per path in the caller's MediaCache. mediaFrames stops after
 * the header checks and neither fingerprints nor caches.
 */
#include "library/LibraryMedia.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataReader.h"
#include "library/LibraryCancel.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace quillmere
{
namespace
{
/** A decoder of the file after the checks that need no decoding; its length is the file's frame count. */
std::unique_ptr<juce::AudioFormatReader> checkedReader(const std::filesystem::path& file)
{
    // The container index and loop metadata are read before a decoder is opened, so a file that
    // inspect refuses never reaches the decoder.
    const auto index = LoopMetadataReader::inspect(file);
    const auto metadata = LoopMetadataReader::read(file, index);

    auto reader = AudioFileService::reader(file);
    if (reader == nullptr || ! std::isfinite(reader->sampleRate) || reader->sampleRate <= 0.0 ||
        reader->lengthInSamples <= 0 || (reader->numChannels != 1 && reader->numChannels != 2))
        throw std::runtime_error("Unsupported or damaged library audio");
    const auto frames = reader->lengthInSamples;
    if (frames > AudioFileService::maxFrames(static_cast<int>(reader->numChannels)))
        throw std::runtime_error("File exceeds the 512 MiB decoded-audio limit.");

    if (metadata.bounds)
    {
        const auto [start, end] = *metadata.bounds;
        const auto& loop = metadata.embeddedLoop;
        // Example: with 100,000 frames, bounds 1,000..90,000 pass for a loop 2,000..80,000 but
        // fail for a loop ending at 95,000, or for an end of 120,000.
        if (end > frames || (loop && (start > loop->start || end < loop->end)))
            throw std::runtime_error("Quillmere Start/End do not enclose the loop within this file");
    }
    return reader;
}
} // namespace

CheckedMedia checkedMedia(const std::filesystem::path& file, MediaCache& cache)
{
    // A hit returns without reading the cancel flag or the file; a refusal throws before the entry
    // is stored, so failures are never cached.
    if (const auto cached = cache.checked.find(file); cached != cache.checked.end())
        return cached->second;

    stopIfCancelled(cache.cancel);
    const auto before = AudioFileService::fingerprint(file);
    const auto reader = checkedReader(file);
    const auto frames = reader->lengthInSamples;

    constexpr int block = AudioFileService::decodeBlockFrames;
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), block);
    for (int64_t start = 0; start < frames; start += block)
    {
        stopIfCancelled(cache.cancel);
        // The last block is short: 150,000 frames are read as 65,536, 65,536 and 18,928.
        const auto count = static_cast<int>(std::min<int64_t>(block, frames - start));
        if (! reader->read(&buffer, 0, count, start, true, true))
            throw std::runtime_error("Library audio decode failed");
    }

    if (AudioFileService::fingerprint(file) != before)
        throw std::runtime_error("Source changed while loading. Open it again.");
    return cache.checked[file] = CheckedMedia{before, frames};
}

int64_t mediaFrames(const std::filesystem::path& file)
{
    return checkedReader(file)->lengthInSamples;
}
} // namespace quillmere
