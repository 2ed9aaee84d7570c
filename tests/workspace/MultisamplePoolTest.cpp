#include "workspace/MultisamplePool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quillmere
{
namespace
{
using Range = std::pair<int, int>;

PoolSample take(std::optional<int> root, std::optional<int> velocity = {}, std::optional<Range> velocities = {},
                std::optional<Range> keys = {}, bool inInstrument = true)
{
    return {root, velocity, velocities, inInstrument, keys};
}

std::string text(const std::vector<PoolRow>& lines)
{
    std::ostringstream out;
    for (const auto& line : lines)
        out << "{" << line.row << "," << line.root << "}";
    return out.str();
}

TEST(MultisamplePoolTest, ViewGroupsByRootSortsByVelocityAndHidesCollapsedGroups)
{
    // Root 60: velocity 100, range 1..64 only, nothing (keys 100, 1, 128); root 48 alone; two without root.
    const std::vector<PoolSample> pool{
        take(60, 100), take(std::nullopt), take(60, {}, Range{1, 64}), take(48, 30), take(60), take(std::nullopt, 5),
    };
    struct Case
    {
        std::set<int> expanded;
        std::string lines;
    };
    const Case cases[] = {
        {{}, "{3,48}{-1,60}{1,-1}{5,-1}"},
        {{60}, "{3,48}{-1,60}{2,60}{0,60}{4,60}{1,-1}{5,-1}"},
        {{48, 72}, "{3,48}{-1,60}{1,-1}{5,-1}"}, // a single take never gets a header
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(text(MultisamplePool::view(pool, c.expanded)));
        EXPECT_EQ(text(MultisamplePool::view(pool, c.expanded)), c.lines);
    }
    EXPECT_TRUE(MultisamplePool::view({}, {60}).empty());
}

TEST(MultisamplePoolTest, EqualSortKeysKeepPoolOrder)
{
    // Velocity 40 and a range starting at 40 share a key; unknown velocities share 128.
    const std::vector<PoolSample> pool{take(60), take(60, {}, Range{40, 80}), take(60), take(60, 40)};
    EXPECT_EQ(text(MultisamplePool::view(pool, {60})), "{-1,60}{1,60}{3,60}{0,60}{2,60}");
}

TEST(MultisamplePoolTest, SameNoteAndVelocityComparesRangesBeforeVelocities)
{
    struct Case
    {
        const char* what;
        PoolSample a, b;
        bool same;
    };
    const Case cases[] = {
        {"equal root and velocity", take(60, 100), take(60, 100), true},
        {"other root", take(60, 100), take(61, 100), false},
        {"unknown roots", take(std::nullopt, 100), take(std::nullopt, 100), false},
        {"other velocity", take(60, 100), take(60, 90), false},
        {"both velocities unknown", take(60), take(60), false},
        {"one velocity unknown", take(60, 100), take(60), false},
        {"equal velocity ranges decide", take(60, 10, Range{1, 64}), take(60, 90, Range{1, 64}), true},
        {"other velocity ranges", take(60, 100, Range{1, 64}), take(60, 100, Range{65, 127}), false},
        {"range against velocity only", take(60, 100, Range{1, 127}), take(60, 100), true},
        {"range and no velocity", take(60, {}, Range{1, 127}), take(60, 100), false},
        {"key ranges differ", take(60, 100, {}, Range{60, 60}), take(60, 100, {}, Range{55, 65}), false},
        {"key ranges equal", take(60, 100, {}, Range{55, 65}), take(60, 100, {}, Range{55, 65}), true},
        {"one key range", take(60, 100, {}, Range{55, 65}), take(60, 100), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MultisamplePool::sameNoteAndVelocity(c.a, c.b), c.same);
        EXPECT_EQ(MultisamplePool::sameNoteAndVelocity(c.b, c.a), c.same);
    }
}

TEST(MultisamplePoolTest, ConflictsAndAlternativesFollowTheInstrumentFlag)
{
    std::vector<PoolSample> pool{take(60, 100), take(60, 100), take(60, 64), take(60, 100)};
    pool[3].inInstrument = false;

    EXPECT_TRUE(MultisamplePool::conflict(pool, 0));
    EXPECT_TRUE(MultisamplePool::conflict(pool, 1));
    EXPECT_FALSE(MultisamplePool::conflict(pool, 2));
    EXPECT_FALSE(MultisamplePool::conflict(pool, 3)); // not in the instrument
    EXPECT_FALSE(MultisamplePool::conflict(pool, -1));
    EXPECT_FALSE(MultisamplePool::conflict(pool, 4));

    EXPECT_EQ(MultisamplePool::alternatives(pool, 1), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(MultisamplePool::alternatives(pool, 2), (std::vector<int>{2}));
    EXPECT_TRUE(MultisamplePool::alternatives(pool, 4).empty());

    pool[1].inInstrument = false; // what "Use this recording" on row 0 leaves
    EXPECT_FALSE(MultisamplePool::conflict(pool, 0));
    EXPECT_FALSE(MultisamplePool::conflict(pool, 1));
}

TEST(MultisamplePoolTest, PoolSampleAppliesOverrideThenMapping)
{
    VelocityRecognition::Result file;
    file.root = 48;
    file.velocity = 90;
    file.velocityRange = Range{1, 100};

    struct Case
    {
        const char* what;
        bool override;
        std::optional<int> recorded;
        std::optional<SampleMapping> mapping;
        PoolSample expected;
    };
    SampleMapping rooted;
    rooted.root = 62;
    rooted.hasRoot = true;
    SampleMapping explicitRanges = rooted;
    explicitRanges.low = 60;
    explicitRanges.high = 64;
    explicitRanges.vl = 20;
    explicitRanges.vh = 40;
    explicitRanges.hasRange = true;
    explicitRanges.hasVelocity = true;
    SampleMapping unrooted; // root 60 without hasRoot: the file's root stays
    const Case cases[] = {
        {"file only", false, {}, {}, take(48, 90, Range{1, 100})},
        {"override with a velocity", true, 70, {}, take(48, 70)},
        {"override left blank", true, {}, {}, take(48)},
        {"mapped root", false, {}, rooted, take(62, 90, Range{1, 100})},
        {"mapping without root", false, {}, unrooted, take(48, 90, Range{1, 100})},
        {"explicit ranges win over the override", true, {}, explicitRanges, take(62, {}, Range{20, 40}, Range{60, 64})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditorState state;
        state.velocityOverride = c.override;
        state.recorded = c.recorded;
        state.mapping = c.mapping;
        EXPECT_EQ(PoolSample::of(file, state, true), c.expected);
    }
    EXPECT_FALSE(PoolSample::of(file, {}, false).inInstrument);
}
} // namespace
} // namespace quillmere
