#pragma once

#include <cstddef>

namespace quillmere
{
/** How the rows of a library list map to Performances and their samples. Every Performance has one
    row; the Performance at the expanded index is followed by one row per sample. With N Performances,
    e expanded and n samples in Performance e: rows 0..e are Performances 0..e, rows e+1..e+n are the
    samples 0..n-1 of Performance e, and row r > e+n is Performance r - n. An expanded index that names
    no Performance (-1, or one that a job removed) shows no sample rows. A plain value; any thread. */
class LibraryRows
{
public:
    /** performances rows, and expandedSamples sample rows below the expanded Performance when expanded
        names one. */
    LibraryRows(size_t performances, int expanded, size_t expandedSamples);

    int count() const noexcept;

    /** The Performance a row belongs to (a sample row gives its parent); -1 for a negative row or one
        at or beyond the end. */
    int performanceOf(int row) const noexcept;

    /** The sample index of a sample row; -1 for any other row. */
    int sampleOf(int row) const noexcept;

    /** The row of a Performance's own row; -1 when there is no such Performance. */
    int rowOf(int performance) const noexcept;

    /** The expanded Performance when it names one, else -1. */
    int expanded() const noexcept { return open; }

private:
    int performances = 0;
    int open = -1;
    int samples = 0; // rows below the expanded Performance
};
} // namespace quillmere
