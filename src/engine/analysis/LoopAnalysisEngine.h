#pragma once

#include "engine/model/AnalysisResults.h"
#include "engine/model/AnalysisSettings.h"
#include "engine/model/LoopModel.h"
#include "engine/phrase/AudioAsset.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmere
{
using harrowgleam::AudioAsset;

/** Proposes loop points for a sample: sustain loops whose seam cannot be heard, or rhythm loops of
    an exact musical length that start on a note onset.

    Pure functions of their arguments: they never throw for bad input (allocation failure aside)
    and answer it with an empty result and a message. The cancel flag, owned by the caller, may be
    null; a set flag ends a search at its next check with the result marked cancelled. Any thread
    may call them while the caller keeps the asset alive and unchanged. */
class LoopAnalysisEngine
{
public:
    /** How much work one analysis did; for benchmarks and tests, never needed to use the result. */
    struct Work
    {
        int64_t anchors = 0;              // probe positions measured
        int64_t keptAnchors = 0;          // probes steady and loud enough to pair
        int64_t pairsConsidered = 0;      // anchor pairs looked at
        int64_t pairsScreened = 0;        // pairs that passed length and target and reached the body probes
        int64_t coarseComparisons = 0;    // 64-sample seam comparisons of pairs with a steady body
        int64_t coarseCandidates = 0;     // pairs cheap enough to be ranked
        int64_t refined = 0;              // coarse candidates handed to the sample-exact refinement
        int64_t seamMeasurements = 0;     // wide seam measurements during refinement
        int64_t seamsRejectedEarly = 0;   // of those, seams a partial measurement proved worse than the best
        int64_t evaluations = 0;          // sustain evaluations of refined loops
        int64_t crossfadeChoices = 0;     // crossfade searches run, for loops that could still be proposed
        int64_t crossfadeAssessments = 0; // seam assessments made by those searches, dry ones included
        int64_t envelopeFrames = 0;       // rhythm mode: 2 ms envelope frames
        int64_t onsets = 0;               // rhythm mode: onsets found, Start included
        int64_t proposals = 0;            // rhythm mode: loops scored
    };

    /** At most five proposals inside the model's Start..End, best first. Settings mode 1 searches
        rhythm loops at the given tempo and bar length; any other mode searches sustain loops. */
    static LoopAnalysisResult analyze(const AudioAsset& asset, LoopModel model, const std::atomic<bool>* cancel,
                                      AnalysisSettings settings, Work* work = nullptr);

    /** The shortest sustain loop proposed for a range of length samples: a quarter of the range held
        between 250 ms and 4 s, never more than the range; 0 for an unusable rate or an empty range. */
    static int64_t minimumSustainLength(double sampleRate, int64_t length) noexcept;

    /** The crossfade length CrossfadeAnalysis::choose proposes for the loop, without cancellation. */
    static int64_t suggestCrossfade(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd);

    /** Half width in samples of the sustain search's seam measurements: 6 ms, held to 32..512. */
    static int64_t analysisWidth(double sampleRate) noexcept;

    /** The score of a refined sustain loop from its evaluation and its crossfade's score, or nothing
        when the loop is not worth proposing (weak evaluation, timbre, level or stability, or a final
        score below 50). */
    static std::optional<double> refinedScore(const SustainEvaluation& evaluation, double crossfadeScore) noexcept;
};
} // namespace quillmere
