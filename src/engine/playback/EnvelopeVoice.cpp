/*
 * Produces one gain per frame from a stage machine: noteOn restarts at the attack, next moves
 * through attack, decay and sustain, noteOff switches to a release from the level reached, and
 * silence jumps straight to finished.
 */
#include "engine/playback/EnvelopeVoice.h"

#include <algorithm>

namespace quillmere
{
void EnvelopeVoice::prepare(double deviceRate) noexcept
{
    sampleRate = std::max(deviceRate, 1.0);
}

void EnvelopeVoice::noteOn(double attackSeconds, double decaySeconds, double sustainLevel,
                           double releaseSeconds) noexcept
{
    attack = attackSeconds;
    decay = decaySeconds;
    sustain = sustainLevel;
    release = releaseSeconds;
    stage = attackStage;
    elapsed = 0.0;
    level = 0.0;
}

void EnvelopeVoice::noteOff() noexcept
{
    // Only an attack, decay or sustain stage can be released; releaseLevel keeps the current level
    // so the release ramps down from it rather than from 1.
    if (stage < attackStage || stage > sustainStage)
        return;
    stage = releaseStage;
    elapsed = 0.0;
    releaseLevel = level;
}

void EnvelopeVoice::silence() noexcept
{
    stage = finishedStage;
    level = 0.0;
}

float EnvelopeVoice::next() noexcept
{
    const auto dt = sampleRate >= 1.0 ? 1.0 / sampleRate : 1.0;
    switch (stage)
    {
    case attackStage:
    {
        elapsed += dt;
        // A zero, negative or NaN attack fails this test and completes in one frame, as do the
        // negated checks for decay and release below.
        const auto rise = attack > 0.0 ? elapsed / attack : 1.0;
        if (rise < 1.0)
        {
            level = rise;
        }
        else
        {
            level = 1.0;
            stage = decayStage;
            elapsed = 0.0;
        }
        break;
    }
    case decayStage:
        elapsed += dt;
        if (! (decay > 0.0) || elapsed / decay >= 1.0)
        {
            level = sustain;
            stage = sustainStage;
        }
        else
        {
            level = 1.0 + (sustain - 1.0) * elapsed / decay;
        }
        break;
    case sustainStage:
        level = sustain;
        break;
    case releaseStage:
        elapsed += dt;
        if (! (release > 0.0))
        {
            level = 0.0;
            stage = finishedStage;
        }
        else
        {
            // The release takes release seconds from releaseLevel to 0 whatever that level: with
            // 0.5 s at 1000 Hz, each frame removes a five-hundredth of releaseLevel.
            level = std::max(1.0 - elapsed / release, 0.0) * releaseLevel;
            if (level <= 0.0)
                stage = finishedStage;
        }
        break;
    default:
        level = 0.0;
        break;
    }
    return static_cast<float>(level);
}
} // namespace quillmere
