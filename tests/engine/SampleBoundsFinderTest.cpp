/*
 * Tests SampleBoundsFinder::find on 44.1 kHz assets that are silent except for the samples or
 * whole 441-frame blocks a Fixture sets. Without silence settings, the result is cut to the first
 * and last frames that reach a threshold taken from the peak. With silence settings, the longest
 * sounding region between pauses is kept and then trimmed to the gate. Results are compared as
 * describe text, so a failure prints both sides. Bounds are half-open: a lone frame at 100 gives
 * 100 to 101.
 */
#include "engine/analysis/SampleBoundsFinder.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using harrowgleam::AudioAsset;

constexpr int64_t hop = 441; // 10 ms at 44.1 kHz

/** A mono asset at 44.1 kHz of the given length, silent except for what the test writes. */
struct Fixture
{
    AudioAsset asset;

    // Every channel starts with frames zero samples at 44.1 kHz; a test may overwrite the rate
    // afterwards.
    explicit Fixture(int64_t frames, int numChannels = 1)
    {
        asset.sampleRate = 44100.0;
        asset.channels.assign(static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    }

    // Returns itself, so several writes chain inside one case initialiser.
    Fixture& at(int64_t frame, float value, int channel = 0)
    {
        asset.channels[static_cast<size_t>(channel)][static_cast<size_t>(frame)] = value;
        return *this;
    }

    /** A constant level over whole blocks [first, last). */
    Fixture& blocks(int64_t first, int64_t last, float value)
    {
        // Block b covers frames b * hop up to (b + 1) * hop, so blocks(10, 20) fills frames 4410
        // to 8819.
        for (auto frame = first * hop; frame < last * hop; ++frame)
            at(frame, value);
        return *this;
    }
};

// Prints every field, so EXPECT_EQ on the two strings shows readable values on a mismatch.
std::string describe(const SampleBounds& b)
{
    std::ostringstream text;
    text << "{" << b.start << ", " << b.end << ", found " << b.found << ", cancelled " << b.cancelled << "}";
    return text.str();
}

// A found, uncancelled result; end is one past the last frame kept.
SampleBounds bounds(int64_t start, int64_t end)
{
    return {start, end, true, false};
}

// From the cases: at peak 0.5, 1 % would be 0.005, yet 0.002 counts and 0.0009 does not, so the
// threshold is 0.001. At peak 0.002, 1 % is 0.00002, which drops 0.000015 and keeps 0.00003. At
// peak 0.0005, 1 % would be 0.000005, yet 0.000009 is dropped and 0.000011 kept, so the threshold
// is 0.00001.
TEST(SampleBoundsFinderTest, WithoutSilenceSettingsTrimsRelativeToThePeak)
{
    struct Case
    {
        const char* what;
        Fixture fixture;
        SampleBounds expected;
    };
    // A default SampleBounds stands for nothing found; a peak of 0.00001 gives the same result as
    // all zeros.
    Case cases[] = {
        {"all zero", Fixture(1000), {}},
        {"peak of 0.00001 is silence", Fixture(1000).at(10, 0.00001f), {}},
        {"a click", Fixture(1000).at(100, -0.3f), bounds(100, 101)},
        {"peak 0.5: threshold 0.001, not 1 %",
         Fixture(3000).at(400, 0.0009f).at(500, 0.002f).at(2000, 0.5f).at(2500, -0.001f), bounds(500, 2501)},
        {"peak 0.002: threshold 1 %", Fixture(1000).at(200, 0.000015f).at(300, 0.00003f).at(600, 0.002f),
         bounds(300, 601)},
        {"peak 0.0005: threshold 0.00001", Fixture(1000).at(100, 0.000009f).at(150, 0.000011f).at(600, 0.0005f),
         bounds(150, 601)},
        {"any channel counts", Fixture(1000, 2).at(300, 0.2f, 1).at(700, -0.2f, 0), bounds(300, 701)},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // No cancel flag and no silence settings select the peak-relative path.
        EXPECT_EQ(describe(SampleBoundsFinder::find(c.fixture.asset, nullptr, std::nullopt)), describe(c.expected));
    }
}

// No channels, or a sample rate that is zero, negative, NaN or infinite, gives found false even
// with a sample at 0.5.
TEST(SampleBoundsFinderTest, NothingToMeasureIsNotFound)
{
    AudioAsset noChannels;
    EXPECT_FALSE(SampleBoundsFinder::find(noChannels, nullptr, std::nullopt).found);
    for (const auto rate :
         {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(rate);
        Fixture fixture(100);
        // at returns the fixture, so the rate is overwritten after the sample is set.
        fixture.at(50, 0.5f).asset.sampleRate = rate;
        EXPECT_FALSE(SampleBoundsFinder::find(fixture.asset, nullptr, std::nullopt).found);
    }
}

// SilenceSettings holds a gate in dB and a shortest silence in ms.
TEST(SampleBoundsFinderTest, SilenceSettingsKeepTheLongestSoundingRegion)
{
    // 200 blocks, 88,200 frames, two seconds.
    const auto frames = 200 * hop;
    struct Case
    {
        const char* what;
        Fixture fixture;
        SilenceSettings silence;
        SampleBounds expected;
    };
    // In the other cases, a -40 dB gate (0.01) lets both 0.05 and 0.5 sound, so length decides and
    // a tie goes to the earlier region. At -20 dB, lone samples leave every block silent. A NaN
    // gate or a file of 4,409 frames, one short of 100 ms, also falls back to the peak-relative
    // result, which then includes the stray sample at 5 * hop.
    Case cases[] = {
        // 80 ms of shortest silence is 8 blocks: a pause of 8 blocks is bridged, one of 9 splits.
        {"pause of exactly G blocks is bridged",
         Fixture(frames).blocks(10, 20, 0.5f).blocks(28, 43, 0.5f),
         {-40, 80},
         bounds(10 * hop, 43 * hop)},
        {"pause of G + 1 blocks splits",
         Fixture(frames).blocks(10, 20, 0.5f).blocks(29, 44, 0.5f),
         {-40, 80},
         bounds(29 * hop, 44 * hop)},
        {"equal regions: the earlier one",
         Fixture(frames).blocks(10, 20, 0.5f).blocks(100, 110, 0.9f),
         {-40, 80},
         bounds(10 * hop, 20 * hop)},
        {"a longer, quieter region wins",
         Fixture(frames).blocks(10, 15, 0.9f).blocks(50, 90, 0.05f),
         {-40, 80},
         bounds(50 * hop, 90 * hop)},
        // -10 dB acts as -15 dB (0.178): the long region at 0.25 sounds, though it lies below -10 dB.
        {"gate held at -15 dB",
         Fixture(frames).blocks(10, 15, 0.9f).blocks(50, 90, 0.25f),
         {-10, 80},
         bounds(50 * hop, 90 * hop)},
        // -120 dB acts as -90 dB (0.0000316): the long region at 0.00001 stays silent.
        {"gate held at -90 dB",
         Fixture(frames).blocks(10, 15, 0.9f).blocks(50, 90, 0.00001f),
         {-120, 80},
         bounds(10 * hop, 15 * hop)},
        // 2,000 ms acts as 500 ms, 50 blocks: a pause of 51 blocks still splits.
        {"shortest silence held at 500 ms",
         Fixture(frames).blocks(10, 20, 0.5f).blocks(71, 91, 0.5f),
         {-40, 2000},
         bounds(71 * hop, 91 * hop)},
        // 5 ms acts as 10 ms, one block: a pause of one block is bridged, one of two splits.
        {"shortest silence held at 10 ms",
         Fixture(frames).blocks(10, 20, 0.5f).blocks(21, 25, 0.5f).blocks(27, 29, 0.5f),
         {-40, 5},
         bounds(10 * hop, 25 * hop)},
        // The region's edges are cut to the first and last frame that reach the gate.
        {"edges refined to the gate",
         Fixture(frames).blocks(10, 20, 0.5f).at(10 * hop, 0.0f).at(10 * hop + 1, 0.001f).at(20 * hop - 1, 0.0f),
         {-40, 80},
         bounds(10 * hop + 2, 20 * hop - 1)},
        {"only the region's last frame reaches the gate",
         Fixture(frames).at(30 * hop - 1, 0.5f),
         {-60, 80},
         bounds(30 * hop - 1, 30 * hop)},
        {"no block sounds: the plain result",
         Fixture(frames).at(1000, 0.5f).at(5000, 0.4f),
         {-20, 80},
         bounds(1000, 5001)},
        {"a gate that is not a number: the plain result",
         Fixture(frames).blocks(10, 20, 0.5f).at(5 * hop, 0.4f),
         {std::numeric_limits<double>::quiet_NaN(), 80},
         bounds(5 * hop, 20 * hop)},
        {"shorter than 100 ms: the plain result",
         Fixture(4409).at(100, 0.5f).at(4000, 0.5f).at(2000, 0.01f),
         {-40, 80},
         bounds(100, 4001)},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(SampleBoundsFinder::find(c.fixture.asset, nullptr, c.silence)), describe(c.expected));
    }
}

// A flag set before the call stops both the plain and the silence path: the result is cancelled
// and not found.
TEST(SampleBoundsFinderTest, ASetCancelFlagStopsTheSearch)
{
    Fixture fixture(20000);
    fixture.blocks(5, 10, 0.5f);
    std::atomic<bool> cancel{true};
    for (const auto& silence : {std::optional<SilenceSettings>{}, std::optional<SilenceSettings>{{-40, 80}}})
    {
        const auto result = SampleBoundsFinder::find(fixture.asset, &cancel, silence);
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.found);
    }
    // Cleared, the same asset is found, so the earlier result came from the flag alone.
    cancel = false;
    EXPECT_TRUE(SampleBoundsFinder::find(fixture.asset, &cancel, std::nullopt).found);
}
} // namespace
} // namespace quillmere
