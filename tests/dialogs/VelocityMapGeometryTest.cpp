/*
 * Tests VelocityMapGeometry, which converts MIDI notes and velocities to positions on a dialog's
 * velocity map and converts pointer positions back. fullKeyboard builds the 88-key layout, notes
 * 21 to 108, on the 893 x 368 map. The tests cover key columns and drawn piano keys, the
 * rectangles of key zones, and hit testing of zone edges. They also cover turning a pointer's x
 * and y into velocities, boundaries and keys.
 */
#include "dialogs/VelocityMapGeometry.h"

#include "support/KeyZones.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// The map of a 1460 x 900 dialog: 893 x 368, a velocity grid of 236 px from y 40 to y 276.
constexpr float mapWidth = 893.0f;
constexpr float mapHeight = 368.0f;

VelocityMapGeometry fullKeyboard()
{
    return {mapWidth, mapHeight, {21, 108}};
}
} // namespace

TEST(VelocityMapGeometryTest, KeyColumnsSpanTheGridAndBlackKeysSitBetweenTheirWhiteNeighbours)
{
    const auto map = fullKeyboard();
    // The expected width removes 138 px of margin, 58 on the left and 80 on the right as the noteX
    // checks show, and splits the rest among the white keys.
    EXPECT_FLOAT_EQ(map.keyWidth(), (mapWidth - 138.0f) / 52.0f); // 52 white keys on 88
    EXPECT_FLOAT_EQ(map.noteX(21), 58.0f);
    // Notes below the range clamp to the left edge, and 109, one past the top note, lands on the
    // right edge.
    EXPECT_FLOAT_EQ(map.noteX(0), 58.0f);
    EXPECT_FLOAT_EQ(map.noteX(109), mapWidth - 80.0f);
    EXPECT_FLOAT_EQ(map.right(), mapWidth - 80.0f);
    // Each column must start strictly right of the one before, so no key gets zero width.
    for (int note = 22; note <= 108; ++note)
        EXPECT_GT(map.noteX(note), map.noteX(note - 1)) << note;

    // C#3 (61) lies centred on the boundary between C3 and D3.
    const auto black = map.pianoKey(61);
    EXPECT_FLOAT_EQ(black.getCentreX(), map.pianoKey(60).getRight());
    EXPECT_FLOAT_EQ(black.getHeight(), 39.0f);
}

TEST(VelocityMapGeometryTest, ZonesCoverTheirKeysAndVelocitiesInsideTheWindowOnly)
{
    // Only notes 48 to 72 are shown here, so the clipping case, keys 30 to 90, is cut at both
    // window edges.
    const VelocityMapGeometry map(mapWidth, mapHeight, {48, 72});
    struct Case
    {
        const char* name;
        test::KeyZone zone;
        juce::Rectangle<float> expected;
    };
    const auto y = [&](int v) { return map.velocityY(v); };
    // In each zone the second and third numbers are the key range and the last two the velocity
    // range. Velocities v1 to v2 run from y(v2 + 1) down to y(v1), so 0 to 127 fills the grid from
    // 40 to 276. A zone that is out of order, out of range or wholly hidden yields an empty
    // rectangle.
    const std::vector<Case> cases{
        {"one key, every velocity",
         {60, 60, 60, 0, 127},
         {map.noteX(60), 40.0f, map.noteX(61) - map.noteX(60), mapHeight - 92.0f - 40.0f}},
        {"upper velocity half",
         {60, 60, 62, 64, 127},
         {map.noteX(60), y(128), map.noteX(63) - map.noteX(60), y(64) - y(128)}},
        {"clipped at both window ends", {60, 30, 90, 0, 63}, {58.0f, y(64), map.right() - 58.0f, y(0) - y(64)}},
        {"left of the window", {40, 30, 47}, {}},
        {"keys out of order", {60, 62, 58}, {}},
        {"velocity above 127", {60, 60, 60, 0, 128}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.zone(test::mappingOf(c.zone)), c.expected);
    }
}

TEST(VelocityMapGeometryTest, HitFindsTheNearestEdgeAndTheEarlierZoneOnATie)
{
    using R = juce::Rectangle<float>;
    // Two zones side by side sharing the key edge at x 200, and one empty zone.
    const std::vector<R> zones{R(100, 40, 100, 200), R(200, 40, 100, 200), R()};
    struct Case
    {
        const char* name;
        juce::Point<float> point;
        VelocityMapGeometry::Hover expected;
    };
    // Hover reads {index, upper, velocity}, and index 3, the zone count, means no hit. velocity
    // marks a top or bottom edge rather than a key edge, and upper marks the top or right edge. At
    // x 200 both zones tie, and the first wins. At (100, 235) the point is 5 px above a corner, so
    // the bottom edge is reported instead of the left one.
    const std::vector<Case> cases{
        {"shared key edge", {200, 140}, {0, true, false}},
        {"far edge of the second zone", {297, 140}, {1, true, false}},
        {"top velocity edge", {150, 43}, {0, true, true}},
        {"bottom velocity edge", {250, 236}, {1, false, true}},
        {"key edges end 7 px before the corners", {100, 235}, {0, false, true}},
        {"7 px away is too far", {150, 140}, {3, false, false}},
        {"outside every zone", {50, 20}, {3, false, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto hover = VelocityMapGeometry::hit(zones, c.point);
        EXPECT_EQ(hover.index, c.expected.index);
        // For a miss, upper and velocity are not compared.
        if (hover.index < zones.size())
        {
            EXPECT_EQ(hover.upper, c.expected.upper);
            EXPECT_EQ(hover.velocity, c.expected.velocity);
        }
    }
}

TEST(VelocityMapGeometryTest, PointerPositionsBecomeVelocitiesKeysAndBoundaries)
{
    // Points above or below the grid clamp to 128 and 0. The last point lies 63.5 steps down,
    // giving 64.5, and must read 65.
    const auto map = fullKeyboard();
    // y(v) = 40 + 236 * (128 - v) / 128: the grid top is velocity 128, its bottom 0.
    for (const auto& [y, velocity] : std::vector<std::pair<float, int>>{
             {40.0f, 128}, {0.0f, 128}, {276.0f, 0}, {360.0f, 0}, {158.0f, 64}, {40.0f + 236.0f * 63.5f / 128.0f, 65}})
    {
        SCOPED_TRACE(y);
        EXPECT_EQ(map.velocityAt(y), velocity);
    }

    // boundaryAt returns the note whose column edge is nearest x, clamped to 21..109 here.
    EXPECT_EQ(map.boundaryAt(map.noteX(60) + 1.0f), 60);
    EXPECT_EQ(map.boundaryAt((map.noteX(60) + map.noteX(61)) / 2.0f), 60); // a tie keeps the lower note
    EXPECT_EQ(map.boundaryAt(-50.0f), 21);
    EXPECT_EQ(map.boundaryAt(5000.0f), 109);

    // Where a black key covers the point it wins. Lower at the same x the point reads D3, and
    // points left of the keys or below them read -1.
    const auto blackTop = map.pianoKey(61).getCentre().withY(mapHeight - 80.0f);
    EXPECT_EQ(map.keyAt(blackTop), 61);
    EXPECT_EQ(map.keyAt(blackTop.withY(mapHeight - 30.0f)), 62); // below it, on the boundary: D3 begins there
    EXPECT_EQ(map.keyAt(map.pianoKey(64).getCentre()), 64);
    EXPECT_EQ(map.keyAt({30.0f, mapHeight - 50.0f}), -1);
    EXPECT_EQ(map.keyAt(map.pianoKey(64).getCentre().withY(mapHeight - 20.0f)), -1);
}
} // namespace quillmere
