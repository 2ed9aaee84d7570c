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

/** Crossfade of a loop. Method 1 is the sustain X-Fade: the audio just before Loop Start is mixed into
    the last fade frames before Loop End, the loop keeps its length, and a save renders the mix.
    Any other method is the overlap crossfade, kept as metadata only. */
struct CrossfadeSettings
{
    int64_t fade = 0;
    CrossfadeCurve curve = CrossfadeCurve::linear;
    int32_t method = 0;

    bool isSustain() const noexcept { return method == 1; }

    friend bool operator==(const CrossfadeSettings&, const CrossfadeSettings&) = default;
};

/** The longest fade a loop from loopStart to loopEnd (exclusive) allows: for method 1, nothing when
    Loop Start is below 1 and otherwise min(loop length, Loop Start); for any other method, half the
    loop length rounded down. */
int64_t crossfadeLimit(int64_t loopStart, int64_t loopEnd, int32_t method) noexcept;

/** A fade held within crossfadeLimit; negative fades count as 0. */
int64_t limitFade(int64_t fade, int64_t loopStart, int64_t loopEnd, int32_t method) noexcept;

/** The settings with their fade held within the limit of the given loop. */
CrossfadeSettings limitCrossfade(CrossfadeSettings settings, int64_t loopStart, int64_t loopEnd) noexcept;
} // namespace quillmere
