/*
 * Table-driven checks for NordMappingModel, which lays sample key zones over the window of keys
 * 21..108. Cases are written as (root, low, high) triples and turned into mappings whose
 * velocities are fixed at 10..20, so each test can see that they pass through unchanged. autoMap
 * spreads zones around roots, and propose returns a new layout or nothing. inspect flags gaps,
 * overlaps, invalid zones and missing roots, resizeEdge moves one edge together with its
 * neighbour, and parseNote reads window keys.
 */
#include "instrument/NordMappingModel.h"

#include "support/KeyZones.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
/** (root or -1 for none, low, high) */
using Zone = test::KeyZone;

std::vector<SampleMapping> mapsOf(const std::vector<Zone>& zones)
{
    std::vector<SampleMapping> maps;
    for (const auto& z : zones)
    {
        auto mapping = test::mappingOf(z);
        mapping.vl = 10; // velocities pass through untouched
        mapping.vh = 20;
        maps.push_back(mapping);
    }
    return maps;
}

// A mapping without hasRoot reads back as root -1, so rootless cases compare equal to the triples
// they came from.
std::vector<std::vector<int>> zonesOf(const std::vector<SampleMapping>& maps)
{
    std::vector<std::vector<int>> zones;
    for (const auto& m : maps)
        zones.push_back({m.hasRoot ? m.root : -1, m.low, m.high});
    return zones;
}

using Zones = std::vector<std::vector<int>>;
} // namespace

TEST(NordMappingModelTest, AutoMapSpreadsZonesOverTheWindow)
{
    // Borders fall midway between neighbouring distinct roots, clamped into the window, and the
    // outer zones run to 21 and 108. Worked value: roots 48, 60, 72 give (48+60)/2 = 54 and
    // (60+72)/2 = 66, so the zones are 21..54, 55..66 and 67..108. Entries with no root or a root
    // above 127 are left as they were.
    const struct
    {
        const char* title;
        std::vector<Zone> zones;
        Zones result;
    } cases[] = {
        {"three roots", {{60, 0, 0}, {48, 0, 0}, {72, 0, 0}}, {{60, 55, 66}, {48, 21, 54}, {72, 67, 108}}},
        {"equal roots share a zone", {{60, 1, 2}, {60, 3, 4}, {72, 5, 6}}, {{60, 21, 66}, {60, 21, 66}, {72, 67, 108}}},
        {"one root", {{30, 40, 50}}, {{30, 21, 108}}},
        {"a root below the window", {{10, 0, 0}}, {{10, 21, 108}}},
        {"midpoints limited to the window",
         {{0, 0, 0}, {2, 0, 0}, {127, 0, 0}},
         {{0, 21, 21}, {2, 21, 64}, {127, 65, 108}}},
        {"entries without a usable root stay",
         {{-1, 5, 6}, {200, 7, 8}, {60, 0, 0}},
         {{-1, 5, 6}, {200, 7, 8}, {60, 21, 108}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto maps = mapsOf(c.zones);
        NordMappingModel::autoMap(maps);
        EXPECT_EQ(zonesOf(maps), c.result);
        for (size_t i = 0; i < maps.size(); ++i)
        {
            // Only entries that autoMap placed get hasRange and edited set.
            const bool placed = maps[i].hasRoot && maps[i].root <= 127;
            EXPECT_EQ(maps[i].hasRange, placed) << i;
            EXPECT_EQ(maps[i].edited, placed) << i;
            EXPECT_EQ(maps[i].vl, 10);
        }
    }

    // A root below 21 still receives the whole window, and inspect then marks that zone invalid
    // because its root lies outside it.
    auto maps = mapsOf({{10, 0, 0}});
    NordMappingModel::autoMap(maps);
    EXPECT_TRUE(NordMappingModel::inspect(maps, false).invalid[0]);
}

TEST(NordMappingModelTest, ProposeAssignsRootsInSteps)
{
    // propose must leave its input untouched. One-shot gives each entry, even one with a root, the
    // single key start + i * spacing. Pitched keeps existing roots and gives free entries the next
    // unused step. It then spreads zones as autoMap does, bounded by the lowest and highest root.
    // Worked value: start 48 and spacing 12 give roots 48, 60, 72 and zones 48..54, 55..66,
    // 67..72.
    std::vector<Zone> eightyEight(88, {-1, 0, 0});
    Zones filled;
    for (int key = 21; key <= 108; ++key)
        filled.push_back({key, key, key});

    const struct
    {
        const char* title;
        std::vector<Zone> zones;
        bool oneShot;
        int start;
        int spacing;
        std::optional<Zones> result;
    } cases[] = {
        {"pitched",
         {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}},
         false,
         48,
         12,
         Zones{{48, 48, 54}, {60, 55, 66}, {72, 67, 72}}},
        {"one-shot",
         {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}},
         true,
         36,
         1,
         Zones{{36, 36, 36}, {37, 37, 37}, {38, 38, 38}}},
        {"one-shot replaces roots", {{90, 0, 0}, {-1, 0, 0}}, true, 40, 5, Zones{{40, 40, 40}, {45, 45, 45}}},
        {"one-shot fills the keyboard", eightyEight, true, 21, 1, filled},
        {"pitched skips used roots", {{48, 0, 0}, {-1, 0, 0}}, false, 48, 12, Zones{{48, 48, 54}, {60, 55, 60}}},
        {"pitched keeps equal roots together",
         {{60, 0, 0}, {60, 0, 0}, {-1, 0, 0}},
         false,
         72,
         12,
         Zones{{60, 60, 66}, {60, 60, 66}, {72, 67, 72}}},
        {"pitched with one entry", {{-1, 0, 0}}, false, 50, 3, Zones{{50, 50, 50}}},
        {"empty", {}, false, 60, 1, Zones{}},
        {"one-shot past the keyboard", std::vector<Zone>(89, {-1, 0, 0}), true, 21, 1, std::nullopt},
        {"pitched past the keyboard", {{-1, 0, 0}, {-1, 0, 0}}, false, 100, 12, std::nullopt},
        {"pitched with every free key used", {{108, 0, 0}, {-1, 0, 0}}, false, 108, 1, std::nullopt},
        {"a kept root outside the window", {{10, 0, 0}, {-1, 0, 0}}, false, 48, 12, std::nullopt},
        {"start below the window", {{-1, 0, 0}}, false, 20, 1, std::nullopt},
        {"start above the window", {{-1, 0, 0}}, true, 109, 1, std::nullopt},
        {"spacing zero", {{-1, 0, 0}}, false, 60, 0, std::nullopt},
        {"huge spacing", {{-1, 0, 0}, {-1, 0, 0}}, true, 108, 2147483647, std::nullopt},
    };
    // Nothing is returned when a root steps past 108, a kept root or the start lies outside
    // 21..108, or the spacing is zero. A spacing of 2147483647, where 108 plus spacing exceeds
    // int, is also refused.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        const auto maps = mapsOf(c.zones);
        const auto before = maps;
        const auto proposal = NordMappingModel::propose(maps, c.oneShot, c.start, c.spacing);
        EXPECT_EQ(maps, before);
        ASSERT_EQ(proposal.has_value(), c.result.has_value());
        if (! proposal)
            continue;
        EXPECT_EQ(zonesOf(*proposal), *c.result);
        for (const auto& m : *proposal)
            EXPECT_TRUE(m.hasRoot && m.hasRange && m.edited && m.vl == 10 && m.vh == 20);
    }
}

TEST(NordMappingModelTest, InspectReportsGapsOverlapsInvalidAndMissingRoots)
{
    using Flags = std::vector<bool>;
    // Valid zones claim window keys in entry order. A later zone touching an owned key is marked
    // overlap together with its owner. A zone followed by unclaimed keys before the next zone is
    // marked gap once. A zone is invalid when its limits leave the window, its low exceeds its
    // high, its root exceeds 108, or, without imported roots, the root lies outside the zone.
    // Invalid zones claim nothing. Imported zones may reach past the window, but gaps count only
    // inside 21..108.
    const struct
    {
        const char* title;
        std::vector<Zone> zones;
        bool imported;
        Flags gap;
        Flags overlap;
        Flags invalid;
        Flags missingRoot;
    } cases[] = {
        {"a gap above the first",
         {{40, 21, 60}, {80, 65, 108}},
         false,
         {true, false},
         {false, false},
         {false, false},
         {false, false}},
        {"overlap", {{40, 21, 60}, {80, 50, 108}}, false, {false, false}, {true, true}, {false, false}, {false, false}},
        {"gaps marked once, keys outside ignored",
         {{22, 22, 30}, {33, 32, 34}, {45, 40, 50}, {60, 60, 100}},
         false,
         {true, true, true, false},
         {false, false, false, false},
         {false, false, false, false},
         {false, false, false, false}},
        {"the first claimant stays the owner",
         {{30, 21, 60}, {40, 30, 40}, {55, 50, 55}, {80, 61, 108}},
         false,
         {false, false, false, false},
         {true, true, true, false},
         {false, false, false, false},
         {false, false, false, false}},
        {"missing root", {{-1, 21, 108}}, false, {false}, {false}, {false}, {true}},
        {"invalid zones claim nothing",
         {{60, 20, 60}, {60, 60, 109}, {60, 70, 50}, {60, 61, 70}, {110, 21, 108}, {60, 21, 108}},
         false,
         {false, false, false, false, false, false},
         {false, false, false, false, false, false},
         {true, true, true, true, true, false},
         {false, false, false, false, false, false}},
        {"imported roots may lie outside their zone", {{60, 0, 127}}, true, {false}, {false}, {false}, {false}},
        {"without imported roots the same zone is invalid", {{60, 0, 127}}, false, {false}, {false}, {true}, {false}},
        {"an imported root outside its zone",
         {{60, 30, 40}, {10, 41, 50}},
         true,
         {false, false},
         {false, false},
         {false, false},
         {false, false}},
        {"imported roots keep the window", {{128, 30, 40}}, true, {false}, {false}, {true}, {false}},
        {"imported gaps only inside 21..108",
         {{5, 0, 10}, {50, 30, 60}, {120, 110, 127}},
         true,
         {false, false, false},
         {false, false, false},
         {false, false, false},
         {false, false, false}},
        {"nothing", {}, false, {}, {}, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        const auto issues = NordMappingModel::inspect(mapsOf(c.zones), c.imported);
        EXPECT_EQ(issues.gap, c.gap);
        EXPECT_EQ(issues.overlap, c.overlap);
        EXPECT_EQ(issues.invalid, c.invalid);
        EXPECT_EQ(issues.missingRoot, c.missingRoot);
    }
}

TEST(NordMappingModelTest, ResizeEdgeMovesTheNeighbourWithIt)
{
    const std::vector<Zone> zones{{48, 21, 54}, {60, 55, 66}, {72, 67, 108}};
    // The neighbour is the zone with the nearest low above this high (or high below this low),
    // skipping reversed zones; on a tie the first one wins. The neighbour's facing edge follows to
    // stay adjacent. Neither edge may pass a root or leave the neighbour without a key. The result
    // is the neighbour's index, -1 when only this zone changed, or -2 when nothing changed.
    const struct
    {
        const char* title;
        std::vector<Zone> zones;
        size_t index;
        bool upper;
        int key;
        int result;
        Zones after;
        std::vector<bool> edited;
    } cases[] = {
        {"upper edge into the neighbour",
         zones,
         0,
         true,
         58,
         1,
         {{48, 21, 58}, {60, 59, 66}, {72, 67, 108}},
         {true, true, false}},
        {"not past the neighbour's root",
         zones,
         0,
         true,
         65,
         1,
         {{48, 21, 59}, {60, 60, 66}, {72, 67, 108}},
         {true, true, false}},
        {"not below the own root",
         zones,
         1,
         true,
         50,
         2,
         {{48, 21, 54}, {60, 55, 60}, {72, 61, 108}},
         {false, true, true}},
        {"lower edge into the neighbour",
         zones,
         1,
         false,
         40,
         0,
         {{48, 21, 48}, {60, 49, 66}, {72, 67, 108}},
         {true, true, false}},
        {"top edge already at the end",
         zones,
         2,
         true,
         120,
         -2,
         {{48, 21, 54}, {60, 55, 66}, {72, 67, 108}},
         {false, false, false}},
        {"top edge moved down alone",
         zones,
         2,
         true,
         100,
         -1,
         {{48, 21, 54}, {60, 55, 66}, {72, 67, 100}},
         {false, false, true}},
        {"bottom edge without a neighbour",
         zones,
         0,
         false,
         0,
         -2,
         {{48, 21, 54}, {60, 55, 66}, {72, 67, 108}},
         {false, false, false}},
        {"own edge in place, neighbour pulled over a gap",
         {{48, 21, 54}, {60, 58, 108}},
         0,
         true,
         54,
         1,
         {{48, 21, 54}, {60, 55, 108}},
         {true, true}},
        {"nothing to change",
         zones,
         0,
         true,
         54,
         -2,
         {{48, 21, 54}, {60, 55, 66}, {72, 67, 108}},
         {false, false, false}},
        {"index outside", zones, 3, true, 54, -2, {{48, 21, 54}, {60, 55, 66}, {72, 67, 108}}, {false, false, false}},
        {"limits that cross",
         {{60, 62, 64}, {61, 65, 70}},
         0,
         true,
         64,
         -2,
         {{60, 62, 64}, {61, 65, 70}},
         {false, false}},
        {"reversed zones are no neighbours",
         {{-1, 30, 40}, {-1, 60, 50}},
         0,
         true,
         55,
         -1,
         {{-1, 30, 55}, {-1, 60, 50}},
         {true, false}},
        {"not past the neighbour's last key",
         {{-1, 30, 40}, {-1, 50, 60}},
         0,
         true,
         100,
         1,
         {{-1, 30, 59}, {-1, 60, 60}},
         {true, true}},
        {"not below the neighbour's first key",
         {{-1, 30, 40}, {-1, 50, 60}},
         1,
         false,
         0,
         0,
         {{-1, 30, 30}, {-1, 31, 60}},
         {true, true}},
        {"equal lows: the first wins",
         {{-1, 30, 40}, {-1, 50, 60}, {-1, 50, 55}},
         0,
         true,
         45,
         1,
         {{-1, 30, 45}, {-1, 46, 60}, {-1, 50, 55}},
         {true, true, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto maps = mapsOf(c.zones);
        EXPECT_EQ(NordMappingModel::resizeEdge(maps, c.index, c.upper, c.key), c.result);
        EXPECT_EQ(zonesOf(maps), c.after);
        for (size_t i = 0; i < maps.size(); ++i)
        {
            EXPECT_EQ(maps[i].edited, c.edited[i]) << i;
            EXPECT_FALSE(maps[i].hasRange) << i;
        }
    }

    // Asking again for the top edge changes nothing.
    auto maps = mapsOf({{72, 67, 100}});
    // Key 120 is clamped to 108, so the first call moves the top edge up from 100 and returns -1;
    // the repeat is already at 108 and returns -2.
    EXPECT_EQ(NordMappingModel::resizeEdge(maps, 0, true, 120), -1);
    EXPECT_EQ(maps[0].high, 108);
    EXPECT_EQ(NordMappingModel::resizeEdge(maps, 0, true, 120), -2);
}

TEST(NordMappingModelTest, ParseNoteReadsKeysOfTheWindow)
{
    // Unlike midiNote, parseNote accepts only keys 21..108, with no separators or H, and flats in
    // either case ("BB2" is 58). Surrounding whitespace is trimmed, and numbers may have leading
    // zeros. Worked value: "a-1" is 12 + 9 = 21, while "G#-1" is 20 and is refused.
    const struct
    {
        std::string text;
        std::optional<int> key;
    } cases[] = {
        {"C3", 60},
        {"c3", 60},
        {"a-1", 21},
        {"Bb2", 58},
        {"BB2", 58},
        {"C#3", 61},
        {"C7", 108},
        {"C#7", std::nullopt},
        {"G#-1", std::nullopt},
        {" \tC3\t ", 60},
        {"C 3", std::nullopt},
        {"C#", std::nullopt},
        {"C", std::nullopt},
        {"H3", std::nullopt},
        {"C--1", std::nullopt},
        {"C3x", std::nullopt},
        {"C99999999999999", std::nullopt},
        {"60", 60},
        {"21", 21},
        {"108", 108},
        {"20", std::nullopt},
        {"109", std::nullopt},
        {"0000000000000000000060", 60},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-5", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NordMappingModel::parseNote(c.text), c.key);
    }
}
} // namespace quillmere
