#pragma once

#include "workspace/BatchRow.h"

#include <cmath>
#include <cstdint>

// Rows of the Multisamples batch for the benchmarks of its view, as an analysis leaves them.
namespace bench
{
/** An analysed ten-second 24-bit stereo 48 kHz WAV take of source: "Review suggested", peak 0.7, an
    embedded loop, a full decaying overview, a loop from loopStart to 380,000 (exclusive) inside Start 2,400
    and End 470,000, and a 4,800-frame equal-power sustain crossfade. */
inline quillmere::BatchRow analysedRow(const juce::File& source, int64_t loopStart)
{
    quillmere::BatchRow row;
    row.source = source;
    row.status = "Review suggested";
    row.sampleRate = 48000.0;
    row.frames = 480000;
    row.seconds = 10.0;
    row.bitsPerSample = 24;
    row.channels = 2;
    row.container = "WAV";
    row.peak = 0.7;
    row.embeddedLoop = true;
    for (int k = 0; k < quillmere::BatchRow::overviewPairs; ++k)
    {
        const auto level = static_cast<float>(0.8 * std::exp(-k / 300.0) * (0.7 + 0.3 * std::sin(k * 0.37)));
        row.overview.push_back({-level, level});
    }
    row.state.hasLoop = true;
    row.state.model = {2400, loopStart, 380000, 470000};
    row.state.crossfade = {4800, quillmere::CrossfadeCurve::equalPower, 1};
    return row;
}
} // namespace bench
