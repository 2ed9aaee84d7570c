/*
 * Applies marker and crossfade limits to a loop. PhraseState repairs the four markers, Start, Loop
 * Start, Loop End and End. Free functions cap a fade length by the loop span and the method.
 */
#include "engine/LoopModel.h"

#include "engine/phrase/PhraseState.h"

#include <algorithm>

namespace quillmere
{
// Copies the markers into a PhraseState, lets it repair them against length, and copies them back.
void LoopModel::validate(int64_t length) noexcept
{
    harrowgleam::PhraseState phrase;
    phrase.start = start;
    phrase.loopStart = loopStart;
    phrase.loopEnd = loopEnd;
    phrase.end = end;
    phrase.validate(length);
    start = phrase.start;
    loopStart = phrase.loopStart;
    loopEnd = phrase.loopEnd;
    end = phrase.end;
}

bool LoopModel::reset(const std::optional<EmbeddedLoop>& loop, int64_t length) noexcept
{
    // On rejection the model is left untouched.
    if (! loop || ! loop->applicable || loop->start < 0 || loop->end <= loop->start || loop->end > length)
        return false;

    // Start and End only widen, so that they enclose the embedded loop.
    start = std::min(start, loop->start);
    loopStart = loop->start;
    loopEnd = loop->end;
    end = std::max(end, loop->end);
    validate(length);
    return true;
}

bool LoopModel::writable(int64_t length) const noexcept
{
    // Checks the order strictly and repairs nothing.
    return 0 <= start && start <= loopStart && loopStart < loopEnd && loopEnd <= end && end <= length;
}

int64_t crossfadeLimit(int64_t loopStart, int64_t loopEnd, int32_t method) noexcept
{
    const auto length = std::max<int64_t>(0, loopEnd - loopStart);
    // With method 1 the fade also needs audio before Loop Start: a loop at 100..600 caps at 100.
    // Any other method caps at half the loop, here 250.
    if (method == 1)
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
}
