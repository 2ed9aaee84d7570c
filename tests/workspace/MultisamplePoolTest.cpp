/*
 * Exercises the pure helpers behind the multisample pool. view turns a pool of PoolSample values
 * and a set of expanded roots into list lines. sameTake decides whether two samples claim the same
 * note and velocity, and conflict and alternatives look up competing takes by row index.
 * PoolSample::of derives a sample from a BatchRow. Each test builds its inputs by value and
 * compares whole results, so no test depends on another.
 */
#include "workspace/MultisamplePool.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// Fills only the four fields set here: keyRange keeps its default, and inInstrument defaults to
// true, so a take counts towards conflicts unless a case says otherwise.
PoolSample take(std::optional<int> root, std::optional<int> velocity = {},
                std::optional<std::pair<int, int>> velocityRange = {}, bool inInstrument = true)
{
    PoolSample sample;
    sample.root = root;
    sample.velocity = velocity;
    sample.velocityRange = velocityRange;
    sample.inInstrument = inInstrument;
    return sample;
}

TEST(MultisamplePool, ListGroupsByRootAndSortsTakes)
{
    // Rows: 0 no root, 1..3 root 60 (velocity 100; range 1-64; neither), 4 root 48 alone, 5 root 60 velocity 100.
    const std::vector<PoolSample> pool{take({}), take(60, 100), take(60, {}, std::make_pair(1, 64)),
                                       take(60), take(48, 90),  take(60, 100)};
    // Each expected line pairs a row index with a root: -1 as the index marks a group heading, and
    // -1 as the root marks a row without one. Per the data, roots ascend, rootless rows come last,
    // and root 48 with a single take stays one plain line even when it is expanded.
    const struct
    {
        const char* name;
        std::set<int> expanded;
        std::vector<PoolRow> lines;
    } cases[] = {
        {"collapsed", {}, {{4, 48}, {-1, 60}, {0, -1}}},
        {"expanded: keys 1, 100, 100, 128; ties keep row order",
         {60, 48},
         {{4, 48}, {-1, 60}, {2, 60}, {1, 60}, {5, 60}, {3, 60}, {0, -1}}},
        {"an expanded root that is not there", {61}, {{4, 48}, {-1, 60}, {0, -1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MultisamplePool::view(pool, c.expanded), c.lines);
    }
    // An empty pool yields no lines, whatever roots are expanded.
    EXPECT_TRUE(MultisamplePool::view({}, {60}).empty());
}

TEST(MultisamplePool, TakesOfTheSameNoteAndVelocity)
{
    // Builds a velocity-100 take at root 60 that also has a key range, for the key range cases.
    const auto ranged = [](int low, int high)
    {
        auto sample = take(60, 100);
        sample.keyRange = std::make_pair(low, high);
        return sample;
    };
    // Read from the table: two velocity ranges are compared with each other, and a range against a
    // plain velocity falls back to the velocities. A missing root, or a missing velocity on both
    // sides, never matches. A key range matters only when both samples have one.
    const struct
    {
        const char* name;
        PoolSample a, b;
        bool same;
    } cases[] = {
        {"same root and velocity", take(60, 100), take(60, 100), true},
        {"other velocity", take(60, 100), take(60, 99), false},
        {"other root", take(60, 100), take(61, 100), false},
        {"no root", take({}, 100), take({}, 100), false},
        {"equal velocity ranges", take(60, 10, std::make_pair(1, 64)), take(60, 90, std::make_pair(1, 64)), true},
        {"other velocity ranges", take(60, 10, std::make_pair(1, 64)), take(60, 10, std::make_pair(1, 63)), false},
        {"range against velocity compares velocities", take(60, 100, std::make_pair(1, 64)), take(60, 100), true},
        {"range against no velocity", take(60, {}, std::make_pair(1, 64)), take(60, 100), false},
        {"neither has a velocity", take(60), take(60), false},
        {"equal key ranges", ranged(60, 60), ranged(60, 60), true},
        {"other key ranges", ranged(60, 60), ranged(55, 65), false},
        {"one key range only", ranged(55, 65), take(60, 100), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MultisamplePool::sameTake(c.a, c.b), c.same);
        // Both argument orders are checked, so the result must not depend on which sample comes
        // first.
        EXPECT_EQ(MultisamplePool::sameTake(c.b, c.a), c.same);
    }
}

TEST(MultisamplePool, ConflictsNeedTwoTakesInTheInstrument)
{
    // Rows 0 and 1 are the same take and both in the instrument; row 2 matches them but is out;
    // row 3 is alone at root 62.
    std::vector<PoolSample> pool{take(60, 100), take(60, 100), take(60, 100, {}, false), take(62, 100)};
    EXPECT_TRUE(MultisamplePool::conflict(pool, 0));
    EXPECT_TRUE(MultisamplePool::conflict(pool, 1));
    EXPECT_FALSE(MultisamplePool::conflict(pool, 2)); // not in the instrument
    EXPECT_FALSE(MultisamplePool::conflict(pool, 3));
    // Indices outside the pool give false instead of failing.
    EXPECT_FALSE(MultisamplePool::conflict(pool, -1));
    EXPECT_FALSE(MultisamplePool::conflict(pool, 4));
    // alternatives lists every matching row in row order, including the row asked about and row 2
    // outside the instrument; an unmatched row lists only itself.
    EXPECT_EQ(MultisamplePool::alternatives(pool, 1), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(MultisamplePool::alternatives(pool, 3), (std::vector<int>{3}));
    EXPECT_TRUE(MultisamplePool::alternatives(pool, 9).empty());

    pool[1].inInstrument = false; // "Use this recording" on row 0
    // With row 1 out, only row 0 of the three matching takes is in the instrument, so neither row
    // is in conflict any more.
    EXPECT_FALSE(MultisamplePool::conflict(pool, 0));
    EXPECT_FALSE(MultisamplePool::conflict(pool, 1));
}

TEST(MultisamplePool, SampleOfARowAppliesOverridesInOrder)
{
    BatchRow row;
    row.recognition.root = 48;
    row.recognition.velocity = 80;
    row.recognition.velocityRange = std::make_pair(65, 127);
    row.inInstrument = false;
    // With no override and no mapping, the recognised root, velocity and range pass through
    // unchanged and no key range is set.
    auto sample = PoolSample::of(row);
    EXPECT_EQ(sample.root, 48);
    EXPECT_EQ(sample.velocity, 80);
    EXPECT_EQ(sample.velocityRange, std::make_pair(65, 127));
    EXPECT_FALSE(sample.inInstrument);
    EXPECT_FALSE(sample.keyRange);

    row.state.velocityOverride = true; // the recorded velocity, which may be empty, replaces both
    sample = PoolSample::of(row);
    EXPECT_FALSE(sample.velocity);
    EXPECT_FALSE(sample.velocityRange);

    SampleMapping mapping;
    mapping.root = 50;
    mapping.low = 49;
    mapping.high = 52;
    mapping.vl = 1;
    mapping.vh = 64;
    row.state.mapping = mapping; // without its flags the mapping changes nothing
    EXPECT_EQ(PoolSample::of(row), sample);

    // With all three flags set, the root comes from mapping.root, the key range from low and high,
    // the velocity from the recorded 30, and the velocity range from vl and vh.
    mapping.hasRoot = mapping.hasRange = mapping.hasVelocity = true;
    row.state.mapping = mapping;
    row.state.recorded = 30;
    sample = PoolSample::of(row);
    EXPECT_EQ(sample.root, 50);
    EXPECT_EQ(sample.velocity, 30);
    EXPECT_EQ(sample.keyRange, std::make_pair(49, 52));
    EXPECT_EQ(sample.velocityRange, std::make_pair(1, 64)); // the mapping's range comes after the override
}
} // namespace
} // namespace quillmere
