/*
 * Turns one preset zone paired with one instrument zone into a Resolved record that the extraction
 * can write out, refusing through sfRequire anything it cannot carry. prepare runs first, once per
 * zone list: it decodes each zone's key and velocity ranges, keeping a bad range as nothing
 * instead of refusing, and marks the generators that are not carried over. resolve then intersects
 * the pair's ranges, reads the sample header, moves the pool bounds by the offset generators and
 * checks them against the pool. It sums the tuning generators into cents, which tune folds into a
 * root key and a playback rate.
 */
#include "library/import/Sf2ImportResolve.h"

#include "export/SoundFontGenerators.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quillmere::sf2
{
namespace
{
namespace op = soundfont::op;

constexpr uint32_t minRate = 400;
constexpr uint32_t maxRate = 384000;
constexpr int32_t unpitched = 255;
// Coarse offsets count in steps of 32768 points, so that each zone's 16-bit amount can reach past
// 65535.
constexpr int64_t coarseStep = 32768;

/** The operator's amount as a signed 16-bit number, or fallback when the zone has none. */
int32_t amount(const Zone& zone, uint32_t operation, int32_t fallback = 0)
{
    const auto found = zone.generators.find(operation);
    // The raw amount is reread as signed, so 0xFFFF becomes -1.
    return found == zone.generators.end() ? fallback : static_cast<int16_t>(found->second);
}

bool absentOrMinusOne(const Zone& zone, uint32_t operation)
{
    return amount(zone, operation, -1) == -1;
}

/** A pool position moved by a fine and a coarse offset generator of the instrument zone. */
int64_t offset(int64_t position, const Zone& zone, uint32_t fine, uint32_t coarse)
{
    // Example: position 1000 with a fine offset of -5 and a coarse offset of 2 gives 1000 - 5 +
    // 65536 = 66531.
    return position + amount(zone, fine) + coarseStep * amount(zone, coarse);
}

Range intersection(const Range& a, const Range& b) noexcept
{
    // Disjoint ranges give low above high; resolve takes that to mean the pair plays nothing.
    return {std::max(a.low, b.low), std::min(a.high, b.high)};
}

/** The cents by which a zone that plays one key only, with a scale tuning of scale cents per key,
    sounds away from a standard zone of the same root and tuning at that key. The sample's pitch
    correction belongs to its root: it is scaled as the distance from the root is. */
double foldedScaleCents(int32_t scale, int32_t key, int32_t root, int32_t correction)
{
    const auto distance = int64_t{100} * (key - root) + correction;
    // Example: scale 50, key 64, root 60, correction 0 gives a distance of 400 and (50 - 100) *
    // 400 / 100 = -200 cents, because the key sounds 200 cents above its root instead of 400.
    return static_cast<double>((scale - int64_t{100}) * distance) / 100.0;
}
} // namespace

std::string cleanName(const std::string& text, const std::string& fallback)
{
    static constexpr std::string_view kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-.";
    std::string name;
    // At most 20 kept characters are gathered before trimming; any other character is dropped, not
    // replaced.
    for (const auto c : text)
        if (kept.find(c) != std::string_view::npos && name.size() < 20)
            name.push_back(c);
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return fallback;
    // Example: "  Piano! " keeps "  Piano " and trims to "Piano"; text with nothing but spaces or
    // no kept characters gives fallback.
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

bool handled(uint32_t operation) noexcept
{
    // Each operator listed here is read by resolve; prepare flags any other operator a zone holds
    // as not transferred.
    switch (operation)
    {
    case op::startAddrsOffset:
    case op::endAddrsOffset:
    case op::startloopAddrsOffset:
    case op::endloopAddrsOffset:
    case op::startAddrsCoarseOffset:
    case op::endAddrsCoarseOffset:
    case op::pan:
    case op::instrument:
    case op::keyRange:
    case op::velRange:
    case op::startloopAddrsCoarseOffset:
    case op::keynum:
    case op::velocity:
    case op::initialAttenuation:
    case op::endloopAddrsCoarseOffset:
    case op::coarseTune:
    case op::fineTune:
    case op::sampleID:
    case op::sampleModes:
    case op::scaleTuning:
    case op::overridingRootKey:
        return true;
    default:
        return false;
    }
}

Tuning tune(int32_t root, uint32_t sampleRate, double cents, const std::string& name)
{
    Tuning tuning;
    const auto semitones = std::trunc(cents / 100.0); // toward zero
    tuning.root = static_cast<int32_t>(std::clamp(root - semitones, 0.0, 127.0));
    // Example: root 60 and 250 cents give 2 semitones, root 58 and a residual of 50 cents. When
    // the clamp bites, the residual takes the rest: root 125 and -500 cents give root 127 and a
    // residual of -300 cents.
    const auto residual = cents - 100.0 * (root - tuning.root);
    const auto ideal = sampleRate * std::exp2(residual / 1200.0);
    sfRequire(std::isfinite(ideal) && ideal >= minRate && ideal <= maxRate,
              "Tuning exceeds supported sample rates for " + name);
    const auto rounded = std::floor(ideal + 0.5); // ideal is positive: halves go away from zero
    tuning.rate = static_cast<uint32_t>(rounded);
    // The error is how many cents the whole-number rate misses the ideal by; a miss above 0.1 cent
    // is refused.
    tuning.error = 1200.0 * std::log2(rounded / ideal);
    sfRequire(std::abs(tuning.error) <= 0.1, "Sample rate cannot represent fine tuning within 0.1 cent for " + name);
    tuning.fineTuned = residual != 0.0;
    return tuning;
}

std::vector<PreparedZone> prepare(std::vector<Zone> zones)
{
    std::vector<PreparedZone> prepared;
    prepared.reserve(zones.size());
    for (auto& zone : zones)
    {
        PreparedZone p;
        p.keys = validRange(zone.generators, op::keyRange);
        p.velocities = validRange(zone.generators, op::velRange);
        // Each operator sets the bit of its own number in the mask.
        for (const auto& entry : zone.generators)
            if (! handled(entry.first))
                p.notTransferred |= uint64_t{1} << entry.first;
        p.zone = std::move(zone);
        prepared.push_back(std::move(p));
    }
    return prepared;
}

std::optional<Resolved> resolve(const Bank& bank, const PreparedZone& presetZone, const PreparedZone& instrumentZone,
                                int32_t instrumentIndex)
{
    // A malformed range that prepare kept as nothing is refused only here, when a pair actually
    // uses it.
    sfRequire(presetZone.keys && instrumentZone.keys && presetZone.velocities && instrumentZone.velocities,
              "Invalid key/velocity range");
    const auto keys = intersection(*presetZone.keys, *instrumentZone.keys);
    const auto velocities = intersection(*presetZone.velocities, *instrumentZone.velocities);
    if (keys.low > keys.high || velocities.low > velocities.high)
        return std::nullopt;

    const auto& I = instrumentZone.zone;
    const auto& P = presetZone.zone;
    const auto sample = static_cast<size_t>(I.target);
    // The sample index must name a record before the terminal record of the sample headers.
    sfRequire(sample + 1 < bank.count(Table::shdr), "Sample reference outside sample table");

    Resolved r;
    r.sampleIndex = I.target;
    r.instrumentIndex = instrumentIndex;
    r.name = bank.name(Table::shdr, sample);
    r.start = bank.u32(Table::shdr, sample, 20);
    r.end = bank.u32(Table::shdr, sample, 24);
    r.loopStart = bank.u32(Table::shdr, sample, 28);
    r.loopEnd = bank.u32(Table::shdr, sample, 32);
    const auto rate = bank.u32(Table::shdr, sample, 36);
    const auto* header = bank.record(Table::shdr, sample);
    r.originalPitch = header[40];
    // Example: a stored byte of 250 is a correction of -6 cents.
    r.pitchCorrection = header[41] < 128 ? header[41] : header[41] - 256; // signed 8-bit
    r.sampleLink = bank.u16(Table::shdr, sample, 42);
    r.sampleType = bank.u16(Table::shdr, sample, 44);

    sfRequire((r.sampleType & 0x8000) == 0, "ROM samples require the original hardware ROM");
    // Only mono (1), right (2) and left (4) samples pass; the extraction pairs the left and right
    // ones.
    sfRequire(r.sampleType == 1 || r.sampleType == 2 || r.sampleType == 4,
              "Unsupported linked/compressed sample type (SF3 is not supported)");
    const auto pool = static_cast<int64_t>(bank.sampleCount());
    sfRequire(rate >= minRate && rate <= maxRate && r.start < r.end && r.end <= pool, "Invalid sample bounds/rate");
    sfRequire(r.originalPitch <= 127 || r.originalPitch == unpitched, "Invalid sample root key");

    r.adjustedStart = offset(r.start, I, op::startAddrsOffset, op::startAddrsCoarseOffset);
    r.adjustedEnd = offset(r.end, I, op::endAddrsOffset, op::endAddrsCoarseOffset);
    r.adjustedLoopStart = offset(r.loopStart, I, op::startloopAddrsOffset, op::startloopAddrsCoarseOffset);
    r.adjustedLoopEnd = offset(r.loopEnd, I, op::endloopAddrsOffset, op::endloopAddrsCoarseOffset);
    // The offsets can move the bounds past the header's own, so they are checked again on the
    // adjusted values.
    sfRequire(0 <= r.adjustedStart && r.adjustedStart < r.adjustedEnd && r.adjustedEnd <= pool,
              "Invalid adjusted bounds for " + r.name);

    // The sample modes are flags, never negative: read unsigned, so 0xFFFF is a bad mode and not -1.
    const auto modes = I.generators.find(op::sampleModes);
    r.loopMode = modes == I.generators.end() ? 0 : modes->second;
    sfRequire(r.loopMode <= 3, "Invalid loop mode for " + r.name);
    // The loop is checked only when the mode loops, so a loop that does not play may lie anywhere.
    if (r.loops())
        sfRequire(r.adjustedStart <= r.adjustedLoopStart && r.adjustedLoopStart < r.adjustedLoopEnd &&
                      r.adjustedLoopEnd <= r.adjustedEnd,
                  "Loop outside adjusted sample for " + r.name);

    auto root = r.originalPitch == unpitched ? 60 : r.originalPitch;
    const auto overriding = amount(I, op::overridingRootKey, -1);
    // An overriding root key of -1 or none keeps the sample's own root. An unpitched sample is
    // given key 60 here, and that is only to let the tuning run before it is refused below.
    if (overriding != -1)
        root = overriding;
    sfRequire(root >= 0 && root <= 127, "Invalid overriding root key");

    double cents = r.pitchCorrection + 100 * (amount(I, op::coarseTune) + amount(P, op::coarseTune)) +
                   amount(I, op::fineTune) + amount(P, op::fineTune);
    // A zone that plays one key only sounds one pitch, whatever its scale tuning: a root and a tuning
    // that sound that pitch at that key with the usual tracking carry it exactly.
    const auto scale = amount(I, op::scaleTuning, 100) + amount(P, op::scaleTuning);
    const bool folded = scale != 100 && keys.low == keys.high;
    if (folded)
        cents += foldedScaleCents(scale, keys.low, root, r.pitchCorrection);
    const auto tuning = tune(root, rate, cents, r.name);
    r.root = tuning.root;
    r.sampleRate = tuning.rate;
    r.tuningError = tuning.error;
    r.fineTuned = tuning.fineTuned;

    // These refusals come after tune, so a rate the tuning cannot carry is reported first.
    sfRequire(scale == 100 || folded, "Nonstandard pitch tracking in " + r.name + " cannot be preserved");
    sfRequire(absentOrMinusOne(I, op::keynum) && absentOrMinusOne(I, op::velocity) && r.originalPitch != unpitched,
              "Fixed/unpitched playback in " + r.name + " cannot be preserved");

    // Summed amounts are clamped: attenuation to 0..1440 and pan to -500..500, so 400 plus 300
    // pans to 500, the hard side the stereo pairing looks for.
    r.attenuation = std::clamp(amount(I, op::initialAttenuation) + amount(P, op::initialAttenuation), 0, 1440);
    r.pan = std::clamp(amount(I, op::pan) + amount(P, op::pan), -500, 500);
    r.keyLow = keys.low;
    r.keyHigh = keys.high;
    r.velocityLow = velocities.low;
    r.velocityHigh = velocities.high;
    return r;
}
} // namespace quillmere::sf2
