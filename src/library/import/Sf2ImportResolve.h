#pragma once

#include "library/import/Sf2ImportBank.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Resolution of a SoundFont preset into playable pairs of a preset zone and an instrument zone.
    Plain functions of a Bank; they run on the import's thread. */
namespace quillmere::sf2
{
/** One playable pair of a preset zone and an instrument zone, with everything the extraction and the
    import notes need. Pool positions count 16-bit sample points from the start of "sdta:smpl"; the
    adjusted ends are exclusive, as SoundFont's own ends are. */
struct Resolved
{
    int32_t sampleIndex = 0;
    int32_t instrumentIndex = 0;
    std::string name; // the sample's decoded name, not cleaned
    int64_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    uint32_t sampleRate = 0; // playback rate after fine tuning
    int32_t originalPitch = 0;
    int32_t pitchCorrection = 0;
    int32_t sampleLink = 0;
    int32_t sampleType = 0; // 1 mono, 2 right, 4 left
    int64_t adjustedStart = 0, adjustedEnd = 0, adjustedLoopStart = 0, adjustedLoopEnd = 0;
    int32_t root = 60;
    int32_t keyLow = 0, keyHigh = 127;
    int32_t velocityLow = 0, velocityHigh = 127;
    int32_t loopMode = 0;     // 1 and 3 loop
    int32_t pan = 0;          // -500 (left) .. 500 (right)
    int32_t attenuation = 0;  // centibels, 0..1440
    double tuningError = 0.0; // cents between the playback rate and the ideal rate
    bool fineTuned = false;

    bool loops() const noexcept { return loopMode == 1 || loopMode == 3; }
    int64_t frames() const noexcept { return adjustedEnd - adjustedStart; }
};

/** A plain name for the library, its Performances, sample groups and zones: only letters, digits,
    space, "_", "-" and "." are kept, the first 20 of them, trimmed of white space; the fallback when
    nothing is left. */
std::string cleanName(const std::string& text, const std::string& fallback);

/** Whether the import carries the generator operator over (at the level where it reads it). Any other
    operator found in a zone is named in the Performance's import notes. */
bool handled(uint32_t operation) noexcept;

/** Root key and playback rate of a sample whose pitch moves by cents: the whole semitones move the root
    (held within 0..127) and what is left changes the rate, which must stay within 400..384,000 Hz and
    represent the residual within 0.1 cent. cents need not be whole (a folded scale tuning may leave a
    fraction). name is for the refusals. */
struct Tuning
{
    int32_t root = 60;
    uint32_t rate = 0;
    double error = 0.0;
    bool fineTuned = false;
};
Tuning tune(int32_t root, uint32_t sampleRate, double cents, const std::string& name);

/** A zone with what every pair it joins reads of it worked out once: its key and velocity ranges,
    and the operators the import does not carry over. A range the zone holds but that is no valid
    range stays empty here; resolve refuses it when a pair first uses the zone, where reading the
    ranges pair by pair would have refused it. */
struct PreparedZone
{
    Zone zone;
    std::optional<Range> keys, velocities;
    uint64_t notTransferred = 0; // bit n for operator n: zones() keeps only operators below 60
};
std::vector<PreparedZone> prepare(std::vector<Zone> zones);

/** False only when the two zones' ranges are valid and do not meet: a pair that resolve skips. Such
    pairs are most of some banks; this test is kept where the import's loop can inline it. */
inline bool mayMeet(const PreparedZone& presetZone, const PreparedZone& instrumentZone) noexcept
{
    const auto& a = presetZone;
    const auto& b = instrumentZone;
    if (! a.keys || ! a.velocities || ! b.keys || ! b.velocities)
        return true;
    return a.keys->low <= b.keys->high && b.keys->low <= a.keys->high && a.velocities->low <= b.velocities->high &&
           b.velocities->low <= a.velocities->high;
}

/** The pair of presetZone and instrumentZone (of instrument instrumentIndex): nothing when the key or
    velocity ranges do not meet, else the resolved record. Refuses through sfRequire whatever the
    import cannot reproduce faithfully. Pairs whose ranges do not meet are the common case in some
    banks and cost a few comparisons. */
std::optional<Resolved> resolve(const Bank& bank, const PreparedZone& presetZone, const PreparedZone& instrumentZone,
                                int32_t instrumentIndex);
} // namespace quillmere::sf2
