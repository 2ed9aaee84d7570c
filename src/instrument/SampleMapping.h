#pragma once

namespace quillmere
{
/** Where one sample sits on the keyboard. All ranges are inclusive. The record enforces nothing:
    the mapping rules report bad values and export preparation refuses them. */
struct SampleMapping
{
    int root = 60; // MIDI note; 60 is "C3"
    int low = 0;
    int high = 127;
    int vl = 0;
    int vh = 127;
    int level = 0; // Nord level in dB: 0, 3, 6 or 9
    bool hasRoot = false;
    bool hasRange = false;
    bool loopOn = false;
    bool edited = false;
    bool hasVelocity = false;

    friend bool operator==(const SampleMapping&, const SampleMapping&) = default;
};

/** Amplitude envelope of a zone: attack 0..15 s, decay 0..90 s, sustain level 0..1, release 0..90 s.
    The default is a gate: full level while the key is held, silent at release. */
struct InstrumentEnvelope
{
    double attack = 0.0;
    double decay = 0.0;
    double sustain = 1.0;
    double release = 0.0;

    static constexpr double maxAttack = 15.0;
    static constexpr double maxDecay = 90.0;
    static constexpr double maxRelease = 90.0;

    /** All four values finite, attack, decay and release within their limits, sustain within 0..1. */
    bool valid() const noexcept
    {
        const auto within = [](double v, double most) { return v >= 0.0 && v <= most; }; // false for NaN
        return within(attack, maxAttack) && within(decay, maxDecay) && within(sustain, 1.0) &&
               within(release, maxRelease);
    }

    friend bool operator==(const InstrumentEnvelope&, const InstrumentEnvelope&) = default;
};
} // namespace quillmere
