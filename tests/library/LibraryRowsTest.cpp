/*
 * Checks LibraryRows, which lays out a list of Performances with at most one expanded to show its
 * samples beneath it. Each case gives the sample count of every Performance and the expanded
 * index. The table lists, row by row, the Performance and sample expected there, with -1 marking a
 * Performance's own row. Out-of-range expansions lay out as collapsed, rows outside the count map
 * to -1, and rowOf must lead back to each Performance's own row.
 */
#include "library/LibraryRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
TEST(LibraryRowsTest, RowsMapToPerformancesAndTheExpandedOnesSamples)
{
    // Each case lists, row by row, the Performance and the sample index it maps to (-1: none).
    const struct
    {
        const char* name;
        std::vector<size_t> samples;
        int expanded;
        std::vector<std::pair<int, int>> rows; // performanceOf, sampleOf for rows 0..count-1
    } cases[] = {
        {"empty", {}, -1, {}},
        {"empty, stale expansion", {}, 0, {}},
        {"collapsed", {2, 3}, -1, {{0, -1}, {1, -1}}},
        {"first expanded", {2, 3}, 0, {{0, -1}, {0, 0}, {0, 1}, {1, -1}}},
        {"last expanded", {2, 3}, 1, {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {1, 2}}},
        {"middle expanded", {1, 2, 1}, 1, {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {2, -1}}},
        {"expanded without samples", {0, 1}, 0, {{0, -1}, {1, -1}}},
        {"expansion beyond the end", {2, 3}, 2, {{0, -1}, {1, -1}}},
        {"negative expansion", {2}, -5, {{0, -1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only a valid expanded index has a sample count to pass; otherwise 9 is passed and must
        // not change the layout.
        const bool named = c.expanded >= 0 && c.expanded < static_cast<int>(c.samples.size());
        const LibraryRows rows(c.samples.size(), c.expanded,
                               named ? c.samples[static_cast<size_t>(c.expanded)] : 9); // 9: ignored
        // For example, counts {2, 3} with the first expanded give 2 Performance rows plus 2 sample
        // rows, so 4.
        ASSERT_EQ(rows.count(), static_cast<int>(c.rows.size()));
        for (int row = 0; row < rows.count(); ++row)
        {
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(rows.performanceOf(row), c.rows[static_cast<size_t>(row)].first);
            EXPECT_EQ(rows.sampleOf(row), c.rows[static_cast<size_t>(row)].second);
            if (rows.sampleOf(row) < 0)
            {
                // On a Performance's own row, rowOf inverts performanceOf.
                EXPECT_EQ(rows.rowOf(rows.performanceOf(row)), row);
            }
        }
        // Row -1, the count itself and rows further past must all map to nothing.
        for (const int outside : {-1, rows.count(), rows.count() + 7})
        {
            EXPECT_EQ(rows.performanceOf(outside), -1);
            EXPECT_EQ(rows.sampleOf(outside), -1);
        }
        EXPECT_EQ(rows.rowOf(-1), -1);
        // The Performance count is one past the last valid index.
        EXPECT_EQ(rows.rowOf(static_cast<int>(c.samples.size())), -1);
    }
}
} // namespace quillmere
