/*
 * Checks three PhraseState operations. validate pulls each member back inside its limits, and the
 * limit used for gain comes from its argument. resetToSource copies the loop, trim and crossfade
 * of an AudioAsset, shortening the crossfade to fit the loop. resetToEmbedded takes a loop only
 * when its extra fields are zero.
 */
#include "engine/phrase/PhraseState.h"

#include <gtest/gtest.h>

#include <limits>

namespace harrowgleam
{
namespace
{
TEST(PhraseStateTest, ValidateHoldsMembersWithinTheirLimits)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // Every member starts out of range, so each one's correction can be seen on its own after a
    // single validate call.
    PhraseState state;
    state.division = 3;
    state.mode = 9;
    state.optionA = -4;
    state.timeAMs = 5e6;
    state.timeBMs = -1;
    state.crossfadeMs = std::numeric_limits<double>::quiet_NaN();
    state.gainDb = inf;
    state.optionB = 2;
    state.midiNote = 200;
    state.crossfadeCurve = 5;
    // The argument sets the gain floor: further down, -500 dB becomes -100 dB with 100 passed
    // here.
    state.validate(100);

    EXPECT_EQ(state.division, 0u);
    EXPECT_EQ(state.mode, 3u);
    EXPECT_EQ(state.optionA, 1);
    // 5e6 ms is cut to 3,600,000 ms, so that is the ceiling for timeAMs.
    EXPECT_EQ(state.timeAMs, 3600000.0);
    EXPECT_EQ(state.timeBMs, 0.0);
    // A NaN crossfade and an infinite gain are not clamped to an end of their range. Both are
    // reset to zero.
    EXPECT_EQ(state.crossfadeMs, 0.0);
    EXPECT_EQ(state.gainDb, 0.0);
    EXPECT_EQ(state.optionB, 0);
    EXPECT_EQ(state.midiNote, 127);
    EXPECT_EQ(state.crossfadeCurve, 0);

    state.gainDb = -500;
    state.midiNote = -9;
    state.division = 8;
    state.validate(100);
    EXPECT_EQ(state.gainDb, -100.0);
    // -9 is raised only to -1, not to 0, so -1 is the lowest note validate keeps.
    EXPECT_EQ(state.midiNote, -1);
    // 3 was reset to 0 above, but 8 survives unchanged. The test shows division is not clamped to
    // a plain range.
    EXPECT_EQ(state.division, 8u);
}

TEST(PhraseStateTest, ResetToSourceTakesLoopTrimAndCrossfade)
{
    AudioAsset asset;
    asset.sampleRate = 1000.0;
    asset.channels = {std::vector<float>(1000)};
    // The loop covers frames 200 to 600, inside the trim of 100 to 900, so all four positions can
    // be read back unchanged.
    asset.embeddedLoop = EmbeddedLoop{200, 600, 0, 0, 0};
    asset.trim = std::pair<int64_t, int64_t>{100, 900};
    asset.crossfade = std::pair<int64_t, CrossfadeCurve>{300, CrossfadeCurve::equalPower};

    PhraseState state;
    state.hasLoop = false;
    EXPECT_TRUE(state.resetToSource(asset));
    EXPECT_TRUE(state.hasLoop);
    EXPECT_EQ(state.start, 100);
    EXPECT_EQ(state.loopStart, 200);
    EXPECT_EQ(state.loopEnd, 600);
    EXPECT_EQ(state.end, 900);
    EXPECT_EQ(state.crossfadeCurve, 1);
    EXPECT_DOUBLE_EQ(state.crossfadeMs, 200.0); // 300 frames limited to half the 400-frame loop

    PhraseState untouched;
    // A default AudioAsset gives nothing to reset from, so the call reports failure.
    EXPECT_FALSE(untouched.resetToSource(AudioAsset{}));
}

TEST(PhraseStateTest, ResetToEmbeddedRefusesNonForwardOrFractionalLoops)
{
    PhraseState state;
    // A nonzero third field is refused. The next line refuses a nonzero fourth field. The test
    // name calls these the non-forward and fractional cases.
    EXPECT_FALSE(state.resetToEmbedded(EmbeddedLoop{10, 20, 1, 0, 0}, 100));
    EXPECT_FALSE(state.resetToEmbedded(EmbeddedLoop{10, 20, 0, 5, 0}, 100));
    EXPECT_TRUE(state.resetToEmbedded(EmbeddedLoop{10, 20, 0, 0, 0}, 100));
    EXPECT_EQ(state.loopStart, 10);
    EXPECT_EQ(state.loopEnd, 20);
    // With no trim given, the end is placed at the loop end, 20.
    EXPECT_EQ(state.end, 20);
}
} // namespace
} // namespace harrowgleam
