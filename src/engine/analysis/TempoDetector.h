#pragma once

#include "engine/model/AnalysisResults.h"
#include "engine/phrase/AudioAsset.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmere
{
/** Estimates the tempo of a stretch of a sample: at most four distinct tempi between 45 and 210 BPM,
    each with the time of one beat, from at most the first 60 seconds of the stretch.

    The audio is reduced to at most 11,025 Hz, the onset strength of four frequency bands is followed
    in 10 ms frames, and the periodicity of the onsets (autocorrelation) together with the fit of a
    beat grid to the onset peaks ranks the tempi, with a mild preference for tempi near 115 BPM.

    Pure functions of their arguments on whatever thread calls them. detect never throws for bad input
    (only exhaustion of memory can throw): every refusal is a result with no candidates and a message
    for the user. The cancel flag, owned by the caller, is read at fixed points; once seen set the
    result is "Tempo detection cancelled", marked cancelled. */
class TempoDetector
{
public:
    /** Analyses frames start (inclusive) to end (exclusive) of the asset. */
    static TempoDetectionResult detect(const harrowgleam::AudioAsset& asset, int64_t start, int64_t end,
                                       const std::atomic<bool>& cancel);

    /** The tempo of beats beats lasting lengthSamples at sampleRate; nothing unless the length is
        above 0, beats and the rate are finite and above 0, and the tempo is finite within 1..999.
        Not rounded. */
    static std::optional<double> bpmFromLength(int64_t lengthSamples, double beats, double sampleRate) noexcept;

    static constexpr double minimumBpm = 45.0;
    static constexpr double maximumBpm = 210.0;
    static constexpr int maximumCandidates = 4;
};
} // namespace quillmere
