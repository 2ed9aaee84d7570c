/*
 * Maps list rows to Performances and to the sample rows of the one expanded Performance with plain
 * arithmetic. The constructor fixes the three counts, and every query only reads them.
 */
#include "library/LibraryRows.h"

#include <algorithm>
#include <climits>

namespace quillmere
{
namespace
{
int clampedCount(size_t count)
{
    // Halving INT_MAX keeps performances + samples within int in count().
    return static_cast<int>(std::min<size_t>(count, INT_MAX / 2));
}
} // namespace

LibraryRows::LibraryRows(size_t performanceCount, int expanded, size_t expandedSamples)
    : performances(clampedCount(performanceCount))
{
    if (expanded >= 0 && expanded < performances)
    {
        open = expanded;
        samples = clampedCount(expandedSamples);
    }
}

int LibraryRows::count() const noexcept
{
    return performances + samples;
}

int LibraryRows::performanceOf(int row) const noexcept
{
    if (row < 0 || row >= count())
        return -1;
    if (open < 0 || row <= open)
        return row;
    if (row <= open + samples)
        return open;
    // Example: 5 Performances with 2 expanded holding 3 samples: row 4 is sample 1 of Performance
    // 2, row 6 is Performance 3, and rowOf(3) is 6.
    return row - samples;
}

int LibraryRows::sampleOf(int row) const noexcept
{
    if (open < 0 || row <= open || row > open + samples)
        return -1;
    return row - open - 1;
}

int LibraryRows::rowOf(int performance) const noexcept
{
    if (performance < 0 || performance >= performances)
        return -1;
    return open >= 0 && performance > open ? performance + samples : performance;
}
} // namespace quillmere
