#pragma once

#include "Bytes.h"
#include "WireFormat.h"

#include <cstdint>
#include <string>
#include <vector>

// The sample spool "yamaha.spool" ("QMX7L002"), written by the application's Yamaha library export and read by
// build mode. Layout: magic, u32 Performance count (1-128), then per Performance: name text (1-20 printable bytes),
// u32 sample count (1-1,024), u32 attack, decay, sustain, release (millionths of a second; sustain in millionths of
// full level), then per sample twelve u32 words (the members of Sample, in order) and its planar 16-bit PCM.
namespace native
{
inline constexpr char spoolFileName[] = "yamaha.spool";
inline constexpr char spoolMagic[] = "QMX7L002";

struct Sample
{
    std::uint32_t root = 0;
    std::uint32_t lowKey = 0;
    std::uint32_t highKey = 0;
    std::uint32_t lowVelocity = 0;
    std::uint32_t highVelocity = 0;
    std::uint32_t channels = 0;
    std::uint32_t frames = 0;
    std::uint32_t start = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0; // exclusive; not used when the sample does not loop
    std::uint32_t loop = 0;    // non-zero: the sample loops
    std::uint32_t sampleRate = 0;
    std::vector<Bytes> pcm; // one buffer of 16-bit little-endian PCM per channel
};

struct SpoolPerformance
{
    std::string name;
    std::uint32_t attack = 0;
    std::uint32_t decay = 0;
    std::uint32_t sustain = 0;
    std::uint32_t release = 0;
    std::vector<Sample> samples;
};

// Reads a spool one Performance at a time, checking every field in file order, so that a failure in a later
// Performance is reported only after the earlier ones were handled. Every failure is a std::runtime_error.
class Spool
{
public:
    // Reads the file whole (1 byte to 1 GiB) and checks the magic and the Performance count.
    static Spool read(const std::string& path);
    explicit Spool(Bytes bytes);

    std::uint32_t performanceCount() const noexcept { return count; }
    std::uint64_t size() const noexcept { return reader.size(); }

    // The next Performance record; call it performanceCount() times.
    SpoolPerformance next();

    // Refuses bytes after the last Performance ("Unexpected spool data").
    void finish() const;

    static constexpr std::uint32_t maximumPerformances = 128;
    static constexpr std::uint32_t maximumSamples = 1024;
    static constexpr std::uint32_t sampleRate = 44100;

private:
    Sample nextSample();

    WireReader reader;
    std::uint32_t count = 0;
};
} // namespace native
