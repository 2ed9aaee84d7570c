#pragma once

#include <cstdint>

namespace quillmere
{
/** Attack, decay, sustain and release of one auditioned instrument note, one gain per output frame.

    Threads: only the audio thread uses it, inside the Session's audio callback, which drives it
    through prepare, noteOn, noteOff and silence. A finished envelope (stage 4) ends the note. */
struct EnvelopeVoice
{
    enum Stage : int32_t
    {
        attackStage = 0,
        decayStage = 1,
        sustainStage = 2,
        releaseStage = 3,
        finishedStage = 4,
    };

    double attack = 0.0;  // seconds
    double decay = 0.0;   // seconds
    double sustain = 1.0; // level 0..1
    double release = 0.0; // seconds
    double sampleRate = 44100.0;
    double elapsed = 0.0; // seconds in the current stage
    double level = 0.0;   // the last gain
    double releaseLevel = 0.0;
    int32_t stage = finishedStage;

    /** Takes the device's rate, at least 1 frame per second. */
    void prepare(double deviceRate) noexcept;

    /** Starts a note with these times (seconds) and sustain level: stage 0, elapsed 0, level 0. */
    void noteOn(double attackSeconds, double decaySeconds, double sustainLevel, double releaseSeconds) noexcept;

    /** Starts the release from the current level; a note already releasing or finished is left alone. */
    void noteOff() noexcept;

    /** Ends the note at once: stage 4, level 0. */
    void silence() noexcept;

    bool finished() const noexcept { return stage == finishedStage; }

    /** The gain of the next frame. A stage of length 0 is passed in one frame: with attack, decay and
        release all 0 the gains are 1, then the sustain level, then 0 on the first frame after note off. */
    float next() noexcept;
};
} // namespace quillmere
