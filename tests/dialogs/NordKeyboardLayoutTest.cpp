/*
 * Checks how NordKeyboardLayout turns x positions on the key strip into keys, picks the zone-edge
 * handle under a press, finds the gap and overlap runs between zones, and clips a zone's drawn
 * span to the strip. Every test uses one shared layout 1424 pixels wide, and the zone-based tests
 * build their mappings from {root, low, high} triples through mapsOf. Each table of cases runs
 * under SCOPED_TRACE, so a failure names the case that failed.
 */
#include "dialogs/NordKeyboardLayout.h"

#include "support/KeyZones.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
std::vector<SampleMapping> mapsOf(const std::vector<test::KeyZone>& zones)
{
    std::vector<SampleMapping> maps;
    for (const auto& zone : zones)
        maps.push_back(test::mappingOf(zone));
    return maps;
}

// The 1424-pixel strip less a 12-pixel margin on each side leaves 1400 pixels for the 88 keys
// 21..108, so each key is 1400 / 88 = 15.909 wide and keyLeft(109), the right end of key 108, lies
// at 1412.
const NordKeyboardLayout keyboard{1424.0f}; // keys 15.9 pixels wide from x = 12
} // namespace

TEST(NordKeyboardLayoutTest, KeysAcrossTheStrip)
{
    EXPECT_FLOAT_EQ(keyboard.keyWidth(), 15.909091f);
    EXPECT_FLOAT_EQ(keyboard.keyLeft(21), 12.0f);
    EXPECT_FLOAT_EQ(keyboard.keyLeft(109), 1412.0f);

    // Key 21 runs from 12 to 27.91, so x = 27 still gives 21 everywhere. At x = 28, keyAt and the
    // lower edge key move on to 22, but the upper edge key stays 21, the last key whose right edge
    // lies at or left of x. At x = 700, (700 - 12) / 15.909 = 43.2, which gives key 64 with upper
    // edge key 63. Positions outside 12..1412 clamp to 21 or 108.
    const struct
    {
        float x;
        int click;
        int lower;
        int upper;
    } cases[] = {
        {-50.0f, 21, 21, 21}, {12.0f, 21, 21, 21},      {27.0f, 21, 21, 21},      {28.0f, 22, 22, 21},
        {700.0f, 64, 64, 63}, {1411.0f, 108, 108, 107}, {1412.0f, 108, 108, 108}, {5000.0f, 108, 108, 108},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(keyboard.keyAt(c.x), c.click);
        EXPECT_EQ(keyboard.edgeKey(c.x, false), c.lower);
        EXPECT_EQ(keyboard.edgeKey(c.x, true), c.upper);
    }
    // A 10-pixel layout has no room for keys, and keyAt still answers with the lowest key, 21.
    EXPECT_EQ(NordKeyboardLayout{10.0f}.keyAt(100.0f), 21); // too narrow for keys
}

TEST(NordKeyboardLayoutTest, PressesTakeTheSelectedZonesEdgeFirst)
{
    // Zones 48..59 and 60..71 meet at x(60); zone 1's left edge is the same line as zone 0's right.
    const auto maps = mapsOf({{50, 48, 59}, {65, 60, 71}, {-1, 80, 90}});
    const auto meet = keyboard.keyLeft(60);
    using Edge = NordKeyboardLayout::Edge;
    // The first case is 10 pixels from two coinciding edges, so selection breaks the tie.
    // keyLeft(66) is about six keys, 95 pixels, from both of zone 1's edges and is out of reach. y
    // = 42 falls below the handle band that y = 20 lies in.
    const struct
    {
        const char* what;
        size_t selected;
        float x;
        float y;
        std::optional<Edge> edge;
    } cases[] = {
        {"selected zone's right edge beats an equal left edge", 1, meet - 10.0f, 20.0f, Edge{1, false}},
        {"unselected: the earlier row wins a tie", 5, meet, 20.0f, Edge{0, true}},
        {"selected zone within reach", 0, meet + 10.0f, 20.0f, Edge{0, true}},
        {"nearest edge of any zone", 5, keyboard.keyLeft(72) + 3.0f, 20.0f, Edge{1, true}},
        {"out of reach", 5, keyboard.keyLeft(66), 20.0f, std::nullopt},
        {"a zone without root has no handles", 5, keyboard.keyLeft(80), 20.0f, std::nullopt},
        {"below the handle band", 0, meet, 42.0f, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keyboard.pickEdge(maps, c.selected, c.x, c.y), c.edge);
    }
    // Key 85 lies only in the rootless zone, which zoneAt treats as no zone.
    EXPECT_EQ(NordKeyboardLayout::zoneAt(maps, 60), std::optional<size_t>(1));
    EXPECT_EQ(NordKeyboardLayout::zoneAt(maps, 85), std::nullopt);
}

TEST(NordKeyboardLayoutTest, GapAndOverlapRuns)
{
    using Run = NordKeyboardLayout::Run;
    // Each Run reads as first key, last key and the number of zones covering them: keys 48..49
    // have no zone in the gap, and keys 48..50 have two in the overlap. The third zone has its low
    // key above its high key.
    const struct
    {
        const char* what;
        std::vector<test::KeyZone> zones;
        std::vector<Run> runs;
    } cases[] = {
        {"a gap", {{40, 36, 47}, {55, 50, 60}}, {{48, 49, 0}}},
        {"an overlap", {{40, 36, 50}, {55, 48, 60}}, {{48, 50, 2}}},
        {"invalid zones bound nothing but still count", {{40, 36, 47}, {55, 50, 60}, {30, 45, 10}}, {{48, 49, 0}}},
        {"no rooted zone", {{-1, 36, 47}}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto maps = mapsOf(c.zones);
        EXPECT_EQ(NordKeyboardLayout::coverageRuns(maps, NordMappingModel::inspect(maps, false)), c.runs);
    }
    // For the run 48..49, the mark starts 5 pixels left of key 49's left edge.
    EXPECT_FLOAT_EQ(keyboard.markLeft({48, 49, 0}), keyboard.keyLeft(49) - 5.0f);
}

TEST(NordKeyboardLayoutTest, ZonesAreDrawnInsideTheWindow)
{
    // Zone 0..22 starts below key 21, so its span clamps to the strip's left end at x = 12 and
    // covers only keys 21 and 22.
    const auto span = keyboard.zoneSpan(test::mappingOf({10, 0, 22}));
    ASSERT_TRUE(span);
    EXPECT_FLOAT_EQ(span->left, 12.0f);
    EXPECT_FLOAT_EQ(span->width, 2.0f * keyboard.keyWidth()); // under the 36 pixels a note name needs
    // No span is drawn for a zone wholly above key 108, for one whose low key exceeds its high
    // key, or for one without a root.
    EXPECT_FALSE(keyboard.zoneSpan(test::mappingOf({120, 110, 127})));
    EXPECT_FALSE(keyboard.zoneSpan(test::mappingOf({60, 70, 50})));
    EXPECT_FALSE(keyboard.zoneSpan(test::mappingOf({-1, 50, 70})));
}
} // namespace quillmere
