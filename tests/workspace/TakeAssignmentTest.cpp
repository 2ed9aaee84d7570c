/*
 * Checks the TakeAssignment helpers. parse turns the typed root and velocity text into an Entry,
 * and rootText writes a root back as a note name. apply writes an Entry into an EditorState's
 * mapping. choose keeps one take of a group of alternatives in the instrument while handing it the
 * mapping of another.
 */
#include "workspace/TakeAssignment.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmere
{
namespace
{
using Entry = TakeAssignment::Entry;

TEST(TakeAssignmentTest, ParseAcceptsNotesFrom21To108AndVelocitiesFrom1To127)
{
    struct Case
    {
        const char* root;
        const char* velocity;
        std::optional<int> shown;
        std::optional<Entry> expected;
    };
    // Names count C3 as 60, so Bb2 is 58, A-1 is 21 and C7 is 108. Whitespace and lowercase are
    // accepted, and a plain number is read as the key. Velocity text may have leading zeros but
    // must be a whole number from 1 to 127 that does not overflow. An empty velocity gives no
    // velocity; an empty root gives no entry.
    const Case cases[] = {
        {"C3", "", {}, Entry{60, {}}},
        {"  c3\t", " 100 ", {}, Entry{60, 100}},
        {"Bb2", "1", {}, Entry{58, 1}},
        {"60", "127", {}, Entry{60, 127}},
        {"A-1", "0064", {}, Entry{21, 64}},
        {"C7", "", {}, Entry{108, {}}},
        {"20", "", {}, std::nullopt},
        {"C-2", "", {}, std::nullopt},
        {"C#7", "", {}, std::nullopt},
        {"", "", {}, std::nullopt},
        {"H3", "", {}, std::nullopt},
        {"C3", "0", {}, std::nullopt},
        {"C3", "128", {}, std::nullopt},
        {"C3", "9a", {}, std::nullopt},
        {"C3", "-5", {}, std::nullopt},
        {"C3", "99999999999999999999", {}, std::nullopt},
        // A root read from the file's metadata outside the Nord keys stays when left as shown ...
        {"C-1", "", 12, Entry{12, {}}},
        {" G8 ", "5", 127, Entry{127, 5}},
        // ... but typing that name for another row is still refused.
        {"C-1", "", 13, std::nullopt},
        {"C-1", "", {}, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.root) + " / " + c.velocity);
        EXPECT_EQ(TakeAssignment::parse(c.root, c.velocity, c.shown), c.expected);
    }
    EXPECT_EQ(TakeAssignment::rootText(12), "C-1");
    EXPECT_EQ(TakeAssignment::rootText(std::nullopt), "");
}

TEST(TakeAssignmentTest, ApplyWithoutMappingMakesOneKeyZone)
{
    EditorState state;
    state.candidateActive = true;
    TakeAssignment::apply(state, {60, std::nullopt});

    ASSERT_TRUE(state.mapping.has_value());
    const auto& m = *state.mapping;
    // The new mapping is a one-key zone at the entry's key, spanning velocities 0 to 127 at level
    // 0.
    EXPECT_EQ((std::vector<int>{m.root, m.low, m.high, m.vl, m.vh, m.level}),
              (std::vector<int>{60, 60, 60, 0, 127, 0}));
    EXPECT_TRUE(m.hasRoot && m.edited && m.loopOn);
    EXPECT_FALSE(m.hasRange || m.hasVelocity);
    // The override is on although the entry carried no velocity, and recorded stays empty.
    EXPECT_TRUE(state.velocityOverride);
    EXPECT_FALSE(state.recorded.has_value());
    EXPECT_TRUE(state.edited);
}

TEST(TakeAssignmentTest, ApplyKeepsVelocitiesLevelRangeFlagAndLoopOfAMapping)
{
    EditorState state;
    state.hasLoop = true;
    SampleMapping m;
    m.root = 40;
    m.low = 30;
    m.high = 50;
    m.vl = 10;
    m.vh = 90;
    m.level = 6;
    m.hasRange = true;
    m.loopOn = false;
    m.hasVelocity = true;
    state.mapping = m;
    // Only root, low and high move to the new key 72; hasVelocity is cleared, and the entry's
    // velocity 88 goes to recorded instead.
    TakeAssignment::apply(state, {72, 88});

    SampleMapping expected = m;
    expected.root = expected.low = expected.high = 72;
    expected.hasRoot = true;
    expected.edited = true;
    expected.hasVelocity = false;
    EXPECT_EQ(*state.mapping, expected);
    EXPECT_EQ(state.recorded, 88);
}

// Holds just the two members that choose reads and writes in these tests.
struct Row
{
    EditorState state;
    bool inInstrument = true;
};

TEST(TakeAssignmentTest, ChooseHandsOverAnExplicitAssignmentAndLeavesOnlyTheChosenTakeIn)
{
    SampleMapping assigned;
    assigned.root = 61;
    assigned.low = 59;
    assigned.high = 63;
    assigned.vl = 1;
    assigned.vh = 64;
    assigned.level = 3;
    assigned.hasRoot = true;
    assigned.hasRange = true;
    assigned.edited = true;
    assigned.hasVelocity = true;

    // Row 1 holds the assignment, row 2 has a loop and no mapping, row 0 has neither, and row 3 is
    // not among the alternatives passed below.
    std::vector<Row> rows(4);
    rows[1].state.mapping = assigned;
    rows[2].state.hasLoop = true;
    rows[3].state.mapping = assigned; // not an alternative: stays as it is

    // Alternatives are rows 0, 1 and 2, and row 2 is the chosen one.
    TakeAssignment::choose(rows, {0, 1, 2}, 2);

    SampleMapping expected = assigned; // no mapping of its own: a copy of the other take's is the base
    expected.loopOn = true;
    EXPECT_EQ(rows[2].state.mapping, expected);
    EXPECT_EQ(
        (std::vector<bool>{rows[0].inInstrument, rows[1].inInstrument, rows[2].inInstrument, rows[3].inInstrument}),
        (std::vector<bool>{false, false, true, true}));
    // Row 0 was neither the source nor the chosen row, so it gains no mapping.
    EXPECT_FALSE(rows[0].state.mapping.has_value());

    // A take left out of the instrument hands nothing over; the chosen take's own level, range flag and
    // edited flag stay when it has a mapping.
    SampleMapping own;
    own.level = 9;
    rows[0].state.mapping = own;
    // Before this call rows 0 and 1 are out and row 2 is in, so row 2's mapping is the one handed
    // to row 0.
    TakeAssignment::choose(rows, {0, 1, 2}, 0);
    expected.level = 9;
    expected.hasRange = false;
    expected.edited = false;
    expected.loopOn = false;
    EXPECT_EQ(*rows[0].state.mapping, expected);
    // The newly chosen row goes in, and the previously chosen row 2 goes out.
    EXPECT_TRUE(rows[0].inInstrument);
    EXPECT_FALSE(rows[2].inInstrument);
}
} // namespace
} // namespace quillmere
