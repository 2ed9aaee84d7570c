/*
 * Gives LoopModel its ordering, adoption and writability checks by passing its four positions to
 * the harrowgleam helpers, and holds each crossfade fade within what its loop allows.
 */
#include "engine/model/LoopModel.h"

#include "engine/phrase/PhraseState.h"

#include <algorithm>

namespace quillmere
{
void LoopModel::validate(int64_t length) noexcept
{
    harrowgleam::orderPositions(start, loopStart, loopEnd, end, length);
}

bool LoopModel::reset(const std::optional<EmbeddedLoop>& loop, int64_t length) noexcept
{
    // The short-circuit means adoptLoop is never called for an absent or inapplicable loop, so the
    // positions stay as they were.
    return loop && loop->applicable &&
           harrowgleam::adoptLoop(start, loopStart, loopEnd, end, loop->start, loop->end, length);
}

bool LoopModel::writable(int64_t length) const noexcept
{
    return 0 <= start && start <= loopStart && loopStart < loopEnd && loopEnd <= end && end <= length;
}

int64_t crossfadeLimit(int64_t loopStart, int64_t loopEnd, int32_t method) noexcept
{
    const auto length = std::max<int64_t>(0, loopEnd - loopStart);
    if (method == CrossfadeSettings::sustainMethod)
        return loopStart < 1 ? 0 : std::min(length, loopStart);
    return length / 2;
}

int64_t limitFade(int64_t fade, int64_t loopStart, int64_t loopEnd, int32_t method) noexcept
{
    return std::clamp<int64_t>(fade, 0, crossfadeLimit(loopStart, loopEnd, method));
}

CrossfadeSettings limitCrossfade(CrossfadeSettings settings, int64_t loopStart, int64_t loopEnd) noexcept
{
    settings.fade = limitFade(settings.fade, loopStart, loopEnd, settings.method);
    return settings;
}
} // namespace quillmere
