/*
 * Turns a loop or whole-file range into a frame span kept inside the audio, and maps frame
 * positions to pixel x positions across that span. It also reduces the span's samples to a min/max
 * level range for each pixel column, over all channels. waveformColumns clamps the span against
 * the audio again itself, so a stale span can never index past the samples.
 */
#include "dialogs/WaveformColumns.h"

#include <algorithm>

namespace quillmere
{
WaveformSpan WaveformSpan::of(LoopSpan loop, int64_t frames, bool showLoop) noexcept
{
    // A negative frame count is treated as empty audio.
    frames = std::max<int64_t>(frames, 0);
    if (showLoop)
    {
        const auto first = std::clamp<int64_t>(loop.start, 0, frames);
        const auto last = std::clamp<int64_t>(loop.end, 0, frames);
        // An empty or inverted loop after clamping falls back to the whole audio; e.g. loop
        // 900..1200 in 1000 frames gives start 900, length 100.
        if (first < last)
            return {first, last - first};
    }
    return {0, frames};
}

float WaveformSpan::xOf(int64_t frame, float x, float width) const noexcept
{
    if (length <= 0)
        return x;
    // Frames outside the span give fractions outside 0..1, which the clamp pins to the edges; e.g.
    // start 100, length 200, frame 200 gives x + width / 2.
    const double fraction = double(frame - start) / double(length);
    return float(std::clamp(double(x) + fraction * double(width), double(x), double(x) + double(width)));
}

std::vector<harrowgleam::LevelRange> waveformColumns(const harrowgleam::AudioAsset& audio, WaveformSpan span, int width)
{
    std::vector<harrowgleam::LevelRange> columns;
    if (width < 1)
        return columns;
    columns.resize(size_t(width));
    const auto frames = audio.frameCount();
    const auto first = std::clamp<int64_t>(span.start, 0, frames);
    // The end is held to at least first, so a negative length yields length 0 and untouched
    // default columns.
    const auto end = std::clamp<int64_t>(span.start + std::max<int64_t>(span.length, 0), first, frames);
    const auto length = end - first;
    if (length == 0)
        return columns;

    for (int c = 0; c < width; ++c)
    {
        const auto from = first + length * c / width;
        // The extra frame makes neighbouring columns share one frame, so their ranges join; e.g.
        // length 1000, width 4: column 1 reads 250 up to 501.
        const auto to = std::min(first + length * (c + 1) / width + 1, end);
        auto& column = columns[size_t(c)];
        for (const auto& channel : audio.channels)
        {
            // A channel shorter than frameCount is read only as far as it goes.
            const auto stop = std::min<int64_t>(to, int64_t(channel.size()));
            for (auto i = from; i < stop; ++i)
            {
                // Each column starts from LevelRange's default, so a column whose frames no
                // channel holds stays at that default.
                column.min = std::min(column.min, channel[size_t(i)]);
                column.max = std::max(column.max, channel[size_t(i)]);
            }
        }
    }
    return columns;
}
} // namespace quillmere
