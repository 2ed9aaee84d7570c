#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harrowgleam
{
/** Shape of a crossfade's gains. */
enum class CrossfadeCurve : int32_t
{
    linear = 0,     // shown as "Linear"
    equalPower = 1, // shown as "Equal Power": sine and cosine gains
};

/** Loop as stored by a source, adopted only when it is forward (type 0) with integer points (fraction 0). */
struct EmbeddedLoop
{
    int64_t start = 0;
    int64_t end = 0; // exclusive
    uint32_t type = 0;
    uint32_t fraction = 0;
    uint32_t playCount = 0; // 0 = endless
};

/** Minimum and maximum sample of a run of frames; both start from 0, so min <= 0 <= max. */
struct LevelRange
{
    float min = 0.0f;
    float max = 0.0f;
};

/** Decoded audio of one file. Loading creates it; once shared it never changes, so any thread,
    the audio thread included, may read it through a shared pointer. */
struct AudioAsset
{
    std::string path;
    std::string name;
    double sampleRate = 44100.0;
    std::vector<std::vector<float>> channels; // one sequence per channel, all of one length
    std::vector<std::vector<LevelRange>> overview;
    std::optional<EmbeddedLoop> embeddedLoop;
    std::optional<std::pair<int64_t, int64_t>> trim;
    std::optional<std::pair<int64_t, CrossfadeCurve>> crossfade;

    /** Length of the first channel; 0 without channels. */
    int64_t frameCount() const noexcept { return channels.empty() ? 0 : static_cast<int64_t>(channels.front().size()); }

    /** Rebuilds the overview levels from the channels: level 0 holds one entry per 256 frames,
        each further level halves the one before, down to a single entry with the global extremes. */
    void buildOverview();

    static constexpr int64_t framesPerOverviewEntry = 256;
};
} // namespace harrowgleam
