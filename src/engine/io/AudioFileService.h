#pragma once

#include "engine/model/AudioFileModel.h"
#include "engine/model/DeclaredZone.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere
{
/** Turns a sample file into an AudioFileModel: the whole audio decoded into memory as floats, its
    overview levels, its loop metadata and a fingerprint that later steps compare with the file.

    Stateless; every function may run on any thread, on several at once. Failures throw
    std::runtime_error carrying a sentence for the user and leave nothing behind. */
struct AudioFileService
{
    /** A decoder for a WAV or AIFF file, or null when none accepts it or when the metadata the decoder
        parses is damaged or far beyond real files (decoderView). The decoder sees the file through its
        view: its metadata values hold no cue points, loops, labels, markers or comments. The reader
        owns its stream. */
    static std::unique_ptr<juce::AudioFormatReader> reader(const std::filesystem::path& file);

    /** The metadata the decoder reads from the file (instrument and sampler fields, tempo, texts), or
        nothing when reader() gives no decoder. Opens the file once. */
    static std::optional<juce::StringPairArray> decoderMetadata(const std::filesystem::path& file);

    /** The key zone and velocity range named in a decoder's metadata. */
    static DeclaredZone zoneIn(const juce::StringPairArray& metadata);

    /** zoneIn() the file's decoderMetadata(), or nothing when there is none. */
    static std::optional<DeclaredZone> declaredZone(const std::filesystem::path& file);

    /** Lower-case hexadecimal SHA-256 of the whole file (64 characters). */
    static std::string fingerprint(const std::filesystem::path& file);

    /** Loads a mono or stereo WAV, AIFF or AIFF-C file whose decoded audio fits in 512 MiB. The file
        is fingerprinted twice: while it is decoded, and again once that fingerprint and the decode have
        finished; a file whose two fingerprints differ changed meanwhile and is refused. Runs helper
        threads for the fingerprints, the decode and the overview, and returns once they have finished. */
    static std::shared_ptr<AudioFileModel> load(const std::filesystem::path& file);

    /** load() with a hook that runs after decoding, just before the second fingerprint is taken.
        It exists so that a change of the file during a load can be reproduced. */
    static std::shared_ptr<AudioFileModel> load(const std::filesystem::path& file,
                                                const std::function<void()>& beforeSecondFingerprint);

    /** Largest decoded size of a file: its float samples take at most 512 MiB. */
    static constexpr int64_t decodedAudioLimitBytes = int64_t(512) * 1024 * 1024;
    static constexpr int decodeBlockFrames = 65536;

    /** Frames a file of this many channels may have under decodedAudioLimitBytes. */
    static constexpr int64_t maxFrames(int channels) noexcept
    {
        return channels < 1 ? 0 : decodedAudioLimitBytes / (int64_t(sizeof(float)) * channels);
    }
};
} // namespace quillmere
