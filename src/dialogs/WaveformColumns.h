#pragma once

#include "engine/model/LoopModel.h"
#include "engine/phrase/AudioAsset.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere
{
/** The frames a waveform view shows, always inside the audio it was given. The positions of a
    sample's model may be stale (the file can have changed on disk since), so every position read
    from a model is held inside the audio here, and nothing else indexes the audio. */
struct WaveformSpan
{
    int64_t start = 0;
    int64_t length = 0; // 0 when there is nothing to show

    /** The loop when showLoop is set and the loop, held inside the audio, is not empty; otherwise
        the whole audio. */
    static WaveformSpan of(LoopSpan loop, int64_t frames, bool showLoop) noexcept;

    /** Where a frame position falls across width pixels from x, held to x..x + width. */
    float xOf(int64_t frame, float x, float width) const noexcept;
};

/** The level range of each of width pixel columns across the span, over every channel; each range
    has min <= 0 <= max. Column c covers the frames from start + length * c / width up to the next
    column's first frame plus one, within the span and the audio. Empty for a width below 1. */
std::vector<harrowgleam::LevelRange> waveformColumns(const harrowgleam::AudioAsset& audio, WaveformSpan span,
                                                     int width);
} // namespace quillmere
