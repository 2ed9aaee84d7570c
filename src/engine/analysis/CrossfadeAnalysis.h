#pragma once

#include "engine/model/LoopModel.h"
#include "engine/phrase/AudioAsset.h"

#include <atomic>
#include <cstdint>

namespace quillmere
{
using harrowgleam::AudioAsset;

/** A crossfade that was assessed or is proposed, with the measurements of its seam.
    All zeros (length 0, linear, method 0) means no suggestion could be made. */
struct CrossfadeSuggestion
{
    int64_t fade = 0;
    CrossfadeCurve curve = CrossfadeCurve::linear;
    int32_t method = 0;    // 1 pre-loop crossfade, 0 overlap crossfade
    double peak = 0.0;     // largest absolute sample met; above 1 the crossfade would clip
    double click = 0.0;    // excess sharpness at the fade's edges, relative to its RMS; 0 for a dry seam
    double dryScore = 0.0; // set by choose only
    int32_t trials = 0;    // assessments made by choose, the dry one included
    bool clean = false;    // set by choose: the dry seam needs no crossfade
    double score = 0.0;    // 0..1, 1 for a perfect seam
    double seamError = 0.0;
    double levelError = 0.0;
    double timbreError = 0.0;
    double roughnessError = 0.0;
    double stereoError = 0.0;

    CrossfadeSettings settings() const noexcept { return {fade, curve, method}; }
};

/** Judges the seam of a loop and chooses a pre-loop crossfade for it.

    Pure functions of the asset: they never throw; invalid input gives a neutral record. Samples
    outside a channel read as 0. Any thread may call them while the caller keeps the asset alive
    and unchanged. The cancel flag, owned by the caller, may be null. */
class CrossfadeAnalysis
{
public:
    /** The seam of the loop [loopStart, loopEnd) as it sounds with settings (fade 0 = the dry seam).
        The result repeats settings; dryScore, trials and clean stay 0. A fade beyond the longest the
        method allows, or invalid loop points, give the settings with every measurement 0. */
    static CrossfadeSuggestion assess(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd,
                                      CrossfadeSettings settings);

    /** The best pre-loop crossfade for the loop, or its dry assessment when no crossfade is clearly
        better, the dry seam is already clean, or cancel is set (checked before each trial). All zeros
        for invalid loop points, sample rate or channel count. */
    static CrossfadeSuggestion choose(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd,
                                      const std::atomic<bool>* cancel);

    /** What a trial costs in choose: a worse seam, a click, a longer fade (in seconds and as a share
        of the loop) and clipping all cost; lower is better. */
    static double cost(const CrossfadeSuggestion& suggestion, int64_t loopStart, int64_t loopEnd,
                       double sampleRate) noexcept;
};
} // namespace quillmere
