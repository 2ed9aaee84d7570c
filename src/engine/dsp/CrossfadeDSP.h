#pragma once

#include "engine/model/LoopModel.h"
#include "engine/phrase/AudioAsset.h"

namespace quillmere
{
/** Gains of the signal leaving (out) and the signal arriving (in) at one point of a crossfade. */
struct CrossfadeGains
{
    double out = 1.0;
    double in = 0.0;
};

/** Reads of a loop as its crossfade makes it sound. Pure functions of their arguments: any thread,
    the audio thread included, may call them; nothing allocates, locks or throws. */
class CrossfadeDSP
{
public:
    /** Gains at w, held between 0 and 1: cosine and sine of w x pi/2 for the equal-power curve,
        1 - w and w for any other curve. */
    static CrossfadeGains gains(double w, harrowgleam::CrossfadeCurve curve) noexcept;

    /** One channel of the loop at a fractional position, with the loop's crossfade mixed in.
        The last fade frames before Loop End carry the audio just before Loop Start (method 1) or the
        start of the loop (any other method); the weights follow each frame's integer index, and the
        interpolation between the last frame and the next reads across the seam. The caller keeps
        0 <= position < Loop End and the fade within its limit; frames outside the audio read as 0,
        and a channel beyond the last reads the last one. */
    static float loopSample(const harrowgleam::AudioAsset& asset, int channel, double position, const LoopModel& model,
                            CrossfadeSettings crossfade) noexcept;
};
} // namespace quillmere
