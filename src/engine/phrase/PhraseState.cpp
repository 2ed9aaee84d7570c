/*
 * Keeps a phrase's four positions ordered inside the asset and its other settings within their
 * limits. resetToSource chains the steps: resetToEmbedded adopts the asset's loop through
 * adoptLoop, an asset trim then overwrites start and end, validate reorders everything, and last
 * the crossfade is snapped to whole frames of the asset's rate.
 */
#include "engine/phrase/PhraseState.h"

#include <algorithm>
#include <cmath>

namespace harrowgleam
{
namespace
{
constexpr double maxTimeMs = 3600000.0;

double limitTime(double ms) noexcept
{
    return std::isfinite(ms) ? std::clamp(ms, 0.0, maxTimeMs) : 0.0;
}
} // namespace

void orderPositions(int64_t& start, int64_t& loopStart, int64_t& loopEnd, int64_t& end, int64_t length) noexcept
{
    const auto n = std::max<int64_t>(length, 0);
    // Each position is clamped against the one before it: with length 100, start -5, loopStart 80,
    // loopEnd 50 and end 200 the result is 0, 80, 80, 100.
    start = std::min(std::max<int64_t>(start, 0), n);
    end = std::min(std::max(end, start), n);
    loopStart = std::min(std::max(loopStart, start), end);
    loopEnd = std::min(std::max(loopEnd, loopStart), end);
}

bool adoptLoop(int64_t& start, int64_t& loopStart, int64_t& loopEnd, int64_t& end, int64_t loopFrom, int64_t loopTo,
               int64_t length) noexcept
{
    // Checked before any assignment, so a refused loop leaves all four positions as they were.
    if (loopFrom < 0 || loopTo <= loopFrom || loopTo > length)
        return false;

    start = std::min(start, loopFrom);
    loopStart = loopFrom;
    loopEnd = loopTo;
    end = std::max(end, loopTo);
    orderPositions(start, loopStart, loopEnd, end, length);
    return true;
}

void PhraseState::validate(int64_t length) noexcept
{
    orderPositions(start, loopStart, loopEnd, end, length);

    if (division != 0 && division != 1 && division != 2 && division != 4 && division != 8)
        division = 0;
    mode = std::min<uint32_t>(mode, 3);
    optionA = optionA != 0 ? 1 : 0;
    timeAMs = limitTime(timeAMs);
    timeBMs = limitTime(timeBMs);
    crossfadeMs = limitTime(crossfadeMs);
    gainDb = std::isfinite(gainDb) ? std::clamp(gainDb, -100.0, 6.0) : 0.0;
    optionB = optionB == 1 ? 1 : 0;
    midiNote = std::clamp(midiNote, -1, 127);
    crossfadeCurve = crossfadeCurve == 1 ? 1 : 0;
}

bool PhraseState::resetToEmbedded(const std::optional<EmbeddedLoop>& loop, int64_t length) noexcept
{
    if (! loop || loop->type != 0 || loop->fraction != 0 ||
        ! adoptLoop(start, loopStart, loopEnd, end, loop->start, loop->end, length))
        return false;

    validate(length);
    return true;
}

bool PhraseState::resetToSource(const AudioAsset& asset) noexcept
{
    const auto n = asset.frameCount();
    bool applied = false;

    if (resetToEmbedded(asset.embeddedLoop, n))
    {
        hasLoop = true;
        applied = true;
    }

    if (asset.trim)
    {
        start = asset.trim->first;
        end = asset.trim->second;
        applied = true;
    }

    validate(n);

    auto ms = crossfadeMs;
    if (asset.crossfade)
    {
        crossfadeCurve = asset.crossfade->second == CrossfadeCurve::equalPower ? 1 : 0;
        // The asset stores its crossfade in frames; this turns it into milliseconds at the asset's
        // rate.
        ms = static_cast<double>(asset.crossfade->first) * 1000.0 / asset.sampleRate;
        applied = true;
    }

    const auto rate = asset.sampleRate;
    const auto loopLength = loopEnd - loopStart;
    const auto longestFade = loopLength / 2; // whole frames: half the loop, rounded down
    // Snaps to whole frames, capped at half the loop: at 48000 Hz, 10 ms is 480 frames, and a
    // 600-frame loop caps it to 300 frames, 6.25 ms. A loop shorter than 2 frames gets no
    // crossfade.
    if (std::isfinite(ms) && ms > 0.0 && std::isfinite(rate) && rate > 0.0 && loopLength >= 2)
        crossfadeMs = std::round(std::min(ms * rate / 1000.0, static_cast<double>(longestFade))) * 1000.0 / rate;
    else
        crossfadeMs = 0.0;

    return applied;
}
} // namespace harrowgleam
