/*
 * Tests LoopModel's four frame positions (start, loopStart, loopEnd, end) and the functions that
 * limit a crossfade to a loop. Each test runs a table of cases. It copies the input where the
 * method changes the model, then compares the result through describe so a failure prints all four
 * positions. The cases cover negative, reversed, out-of-range and extreme int64 positions.
 * limitFade and limitCrossfade are checked against one table, so the bare fade and the fade inside
 * CrossfadeSettings must get the same bound.
 */
#include "engine/model/LoopModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace quillmere
{
namespace
{
// Renders a model as {start, loopStart, loopEnd, end}; comparing these strings makes a failed
// EXPECT_EQ print every position.
std::string describe(const LoopModel& m)
{
    std::ostringstream text;
    text << "{" << m.start << ", " << m.loopStart << ", " << m.loopEnd << ", " << m.end << "}";
    return text.str();
}

TEST(LoopModelTest, ValidateOrdersPositionsWithinLength)
{
    struct Case
    {
        LoopModel in;
        int64_t length;
        LoopModel expected;
    };
    // validate clamps every position into 0..length and keeps start <= loopStart <= loopEnd <=
    // end. Case {10, 5, 50, 200} raises loopStart to 10 and cuts end to 100. Case {10, 60, 40, 50}
    // caps loopStart at end 50 and lifts loopEnd to it. A start of 150 pulls all four to 100, a
    // negative length acts as 0, and the int64 extremes clamp to 0 and 100 without overflowing.
    const Case cases[] = {
        {{10, 20, 30, 40}, 100, {10, 20, 30, 40}},
        {{-5, -3, -2, -1}, 100, {0, 0, 0, 0}},
        {{10, 20, 30, 40}, -7, {0, 0, 0, 0}},
        {{150, 10, 20, 30}, 100, {100, 100, 100, 100}},
        {{10, 5, 50, 200}, 100, {10, 10, 50, 100}},
        {{10, 60, 40, 50}, 100, {10, 50, 50, 50}},
        {{30, 40, 20, 10}, 100, {30, 30, 30, 30}},
        {{0, 0, 100, 100}, 100, {0, 0, 100, 100}},
        {{std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::max(),
          std::numeric_limits<int64_t>::max()},
         100,
         {0, 0, 100, 100}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(describe(c.in) + " length " + std::to_string(c.length));
        // Copied because the cases are const and validate changes the model in place.
        auto model = c.in;
        model.validate(c.length);
        EXPECT_EQ(describe(model), describe(c.expected));
    }
}

TEST(LoopModelTest, ResetAdoptsOnlyApplicableLoopsInsideTheAudio)
{
    // Every case shares the zero fields and the label; only the bounds and the applicable flag
    // vary.
    const auto loop = [](int64_t start, int64_t end, bool applicable = true) {
        return std::optional<EmbeddedLoop>(EmbeddedLoop{start, end, 0, 0, 0, applicable, "WAV smpl"});
    };

    struct Case
    {
        const char* what;
        LoopModel in;
        std::optional<EmbeddedLoop> loop;
        bool adopted;
        LoopModel expected;
    };
    // reset adopts a loop only if it is present, applicable, starts at 0 or later, is non-empty
    // and ends no later than the length (100 here). On refusal it returns false and leaves the
    // model as it was. On adoption loopStart and loopEnd take the loop's bounds. start is lowered
    // to loopStart if it lay above it (50 to 20), and end is raised to loopEnd if it lay below it
    // (30 to 80). Neither is ever moved inward, as the {5, 5, 5, 95} case keeps 5 and 95.
    const Case cases[] = {
        {"ends exactly at the length", {0, 0, 0, 100}, loop(10, 100), true, {0, 10, 100, 100}},
        {"ends one frame past the length", {0, 0, 0, 100}, loop(10, 101), false, {0, 0, 0, 100}},
        {"absent", {5, 6, 7, 8}, std::nullopt, false, {5, 6, 7, 8}},
        {"not applicable", {5, 6, 7, 8}, loop(10, 20, false), false, {5, 6, 7, 8}},
        {"negative start", {5, 6, 7, 8}, loop(-1, 20), false, {5, 6, 7, 8}},
        {"empty", {5, 6, 7, 8}, loop(20, 20), false, {5, 6, 7, 8}},
        {"start inside the loop moves down", {50, 50, 60, 90}, loop(20, 80), true, {20, 20, 80, 90}},
        {"end before loop end moves up", {0, 0, 0, 30}, loop(20, 80), true, {0, 20, 80, 80}},
        {"start and end never narrow", {5, 5, 5, 95}, loop(20, 80), true, {5, 20, 80, 95}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto model = c.in;
        EXPECT_EQ(model.reset(c.loop, 100), c.adopted);
        EXPECT_EQ(describe(model), describe(c.expected));
    }
}

TEST(LoopModelTest, WritableRequiresANonEmptyLoopInsideTheAudio)
{
    struct Case
    {
        LoopModel model;
        int64_t length;
        bool writable;
    };
    // writable needs 0 <= start <= loopStart < loopEnd <= end <= length. {10, 20, 20, 40} fails on
    // the empty loop, {0, 0, 100, 101} on end past the length, {10, 5, 30, 40} on loopStart before
    // start, and {10, 20, 50, 40} on loopEnd past end.
    const Case cases[] = {
        {{0, 0, 100, 100}, 100, true},  {{10, 20, 30, 40}, 100, true}, {{10, 20, 20, 40}, 100, false},
        {{0, 0, 100, 101}, 100, false}, {{-1, 0, 10, 20}, 100, false}, {{10, 5, 30, 40}, 100, false},
        {{10, 20, 50, 40}, 100, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(describe(c.model) + " length " + std::to_string(c.length));
        EXPECT_EQ(c.model.writable(c.length), c.writable);
    }
}

TEST(LoopModelTest, CrossfadeLimitDependsOnMethod)
{
    struct Case
    {
        int64_t loopStart, loopEnd;
        int32_t method;
        int64_t fade;
        int64_t limited;
    };
    // For method 1 the bound is min(loopStart, loopEnd - loopStart), so 2000..2500 with a fade of
    // 900 gives min(2000, 500) = 500. For any other method it is half the loop, so 100..1001 gives
    // 901 / 2 = 450.
    const Case cases[] = {
        {0, 1000, 1, 500, 0},      // sustain X-Fade needs audio before Loop Start
        {100, 1000, 1, 500, 100},  // at most Loop Start
        {2000, 2500, 1, 900, 500}, // at most the loop length
        {100, 1000, 0, 900, 450},  // overlap: half the loop
        {100, 1001, 0, 900, 450},  // rounded down
        {100, 1000, 7, 900, 450},  // any other method counts as overlap
        {100, 1000, 0, -20, 0},    // negative fades count as 0
        {500, 100, 0, 10, 0},      // reversed loop has no length
        {500, 100, 1, 10, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.loopStart) + ".." + std::to_string(c.loopEnd) + " method " +
                     std::to_string(c.method));
        EXPECT_EQ(limitFade(c.fade, c.loopStart, c.loopEnd, c.method), c.limited);
        // limitCrossfade must give the same bound as limitFade while passing the curve through
        // unchanged.
        const auto settings = limitCrossfade({c.fade, CrossfadeCurve::equalPower, c.method}, c.loopStart, c.loopEnd);
        EXPECT_EQ(settings.fade, c.limited);
        EXPECT_EQ(settings.curve, CrossfadeCurve::equalPower);
    }
}
} // namespace
} // namespace quillmere
