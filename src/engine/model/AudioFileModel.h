#pragma once

#include "engine/model/EmbeddedLoop.h"
#include "engine/model/LoopModel.h"
#include "engine/phrase/AudioAsset.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillmere
{
using harrowgleam::AudioAsset;

/** Container kind of a sample file, from its chunk index. */
enum class Container : int32_t
{
    wav = 0,   // RIFF/WAVE
    aiff = 1,  // FORM/AIFF
    aiffc = 2, // FORM/AIFC
};

/** One loaded sample file. Only loading makes one; it is then shared as a pointer to a constant
    object. A member-wise copy shares the decoded audio. */
struct AudioFileModel
{
    std::filesystem::path path;
    Container container = Container::wav;
    uint32_t bitsPerSample = 0;
    std::shared_ptr<AudioAsset> asset;
    std::optional<EmbeddedLoop> embeddedLoop;
    std::optional<CrossfadeSettings> crossfade;        // from the own loop record
    std::optional<std::pair<int64_t, int64_t>> bounds; // Start and End from the own loop record
    std::optional<double> bpm;                         // own record, else the decoder's metadata
    std::string warning;                               // empty when there is none
    std::string fingerprint;                           // lower-case hex SHA-256, taken after decoding

    int64_t frameCount() const noexcept { return asset ? asset->frameCount() : 0; }

    /** The markers the file starts with once loaded: the whole file, widened around its embedded loop
        when that loop can be adopted, then Start and End from the own record. Returns whether the
        embedded loop was adopted. */
    bool initialMarkers(LoopModel& model) const noexcept
    {
        const auto frames = frameCount();
        model = {0, 0, frames, frames};
        const bool adopted = model.reset(embeddedLoop, frames);
        if (bounds)
        {
            model.start = bounds->first;
            model.end = bounds->second;
            model.validate(frames);
        }
        return adopted;
    }
};
} // namespace quillmere
