#pragma once

#include "engine/model/EmbeddedLoop.h"
#include "engine/phrase/AudioAsset.h"

#include <cstdint>
#include <optional>

namespace quillmere
{
using harrowgleam::CrossfadeCurve;

/** Start, Loop Start, Loop End and End of a sample, in frames. Both ends are exclusive.
    The model has no invariant of its own: validate() establishes the order and writable() tests it. */
struct LoopModel
{
    int64_t start;
    int64_t loopStart;
    int64_t loopEnd;
    int64_t end;

    /** Brings the positions into 0 <= start <= loopStart <= loopEnd <= end <= max(length, 0).
        An empty loop may remain. */
    void validate(int64_t length) noexcept;

    /** Adopts an applicable embedded loop that lies inside 0..length: Start and End widen to contain
        it, never narrow. Returns false and changes nothing when the loop cannot be adopted. */
    bool reset(const std::optional<EmbeddedLoop>& loop, int64_t length) noexcept;

    /** True exactly when 0 <= start <= loopStart < loopEnd <= end <= length; saving requires it. */
    bool writable(int64_t length) const noexcept;

    int64_t loopLength() const noexcept { return loopEnd > loopStart ? loopEnd - loopStart : 0; }

    friend bool operator==(const LoopModel&, const LoopModel&) = default;
};

/** Loop Start and Loop End (exclusive) of a loop in force, the model's or a proposal's. */
struct LoopSpan
{
    int64_t start = 0;
    int64_t end = 0;

    int64_t length() const noexcept { return end > start ? end - start : 0; }
};

/** Crossfade of a loop. Method 1 is the sustain X-Fade: the audio just before Loop Start is mixed into
    the last fade frames before Loop End, the loop keeps its length, and a save renders the mix.
    Any other method is the overlap crossfade, kept as metadata only. */
struct CrossfadeSettings
{
    /** The method of the sustain X-Fade. */
    static constexpr int32_t sustainMethod = 1;

    int64_t fade = 0;
    CrossfadeCurve curve = CrossfadeCurve::linear;
    int32_t method = 0;

    bool isSustain() const noexcept { return method == sustainMethod; }

    /** Whether a save mixes this crossfade into the audio: a sustain X-Fade with a fade. */
    bool rendersIntoAudio() const noexcept { return isSustain() && fade > 0; }

    friend bool operator==(const CrossfadeSettings&, const CrossfadeSettings&) = default;
};

/** A sustain X-Fade without a fade: the crossfade of a file whose own record names none, and what is
    left once a save has rendered the X-Fade into the audio. */
inline constexpr CrossfadeSettings sustainWithoutFade{0, CrossfadeCurve::linear, CrossfadeSettings::sustainMethod};

/** Whether going from one crossfade to another changes what is heard or kept: another fade, another
    curve, or the other kind of method (sustain X-Fade or overlap) while there is a fade at all. Without
    a fade the method means nothing; a curve counts even then, as the choice stays with the loop. */
inline bool audibleChange(const CrossfadeSettings& from, const CrossfadeSettings& to) noexcept
{
    return to.fade != from.fade || to.curve != from.curve || (to.isSustain() != from.isSustain() && to.fade != 0);
}

/** The longest fade a loop from loopStart to loopEnd (exclusive) allows: for method 1, nothing when
    Loop Start is below 1 and otherwise min(loop length, Loop Start); for any other method, half the
    loop length rounded down. */
int64_t crossfadeLimit(int64_t loopStart, int64_t loopEnd, int32_t method) noexcept;

/** A fade held within crossfadeLimit; negative fades count as 0. */
int64_t limitFade(int64_t fade, int64_t loopStart, int64_t loopEnd, int32_t method) noexcept;

/** The settings with their fade held within the limit of the given loop. */
CrossfadeSettings limitCrossfade(CrossfadeSettings settings, int64_t loopStart, int64_t loopEnd) noexcept;
} // namespace quillmere
