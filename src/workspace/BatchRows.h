#pragma once

#include "workspace/BatchNormalize.h"
#include "workspace/BatchRow.h"
#include "workspace/ExportFlow.h"
#include "workspace/ExportJobs.h"
#include "workspace/ExportPorts.h"
#include "workspace/MultisamplePool.h"
#include "workspace/TakeAssignment.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace quillmere
{
/** The plain work on the batch's list of rows: merging what a job published, the pool of takes, the
    commands of the check boxes, and what Export All reads and writes. Pure functions of the rows; the
    workspace calls them while it holds its row mutex, on whichever thread holds it. */
class BatchRows
{
public:
    /** Appends each pending row whose file is not in rows yet (a file is in the batch at most once; of two
        pending rows of one file the first is kept) and empties pending. Whether a row was added. */
    static bool mergePending(std::vector<BatchRow>& rows, std::vector<BatchRow>& pending);

    /** One PoolSample per row, in row order. */
    static std::vector<PoolSample> pool(const std::vector<BatchRow>& rows);

    /** "Selected": a checked row is unchecked; an unchecked one is checked as BatchRow::check does. */
    static void toggleChecked(BatchRow& row);

    /** "Skip": the row is left out of analysis and unchecked, with the status "Skipped". */
    static void skip(BatchRow& row);

    /** "Analyze All": every row that was not skipped is checked. A skipped row stays as it is. */
    static void checkForAnalysis(std::vector<BatchRow>& rows);

    /** "Select All" (every row checked as BatchRow::check does) or "Select None". */
    static void checkAll(std::vector<BatchRow>& rows, bool checked);

    /** "Remove Selected": drops every checked row. Whether rows remain. */
    static bool removeChecked(std::vector<BatchRow>& rows);

    /** Puts row into the batch: over the row of its file, keeping that row's check box, or at the end.
        The row's index, and whether a row of its file was there. */
    static std::pair<size_t, bool> put(std::vector<BatchRow>& rows, BatchRow row);

    /** A corrected sample assignment for the row of source: its root and recorded velocity, and the row
        back in the instrument. False when no row holds source. */
    static bool assign(std::vector<BatchRow>& rows, const juce::File& source, const TakeAssignment::Entry& entry);

    /** Each row as Normalize All sees it, in row order. */
    static std::vector<NormalizeInput> normalizeInputs(const std::vector<BatchRow>& rows);

    /** Normalize All: every row takes its gain of plan (at targetDb) and reads "Normalized" as a proposal.
        Returns the gains before, in row order, for undoNormalize. plan.gains has one gain per row. */
    static std::vector<double> applyNormalize(std::vector<BatchRow>& rows, const NormalizePlan& plan, double targetDb);

    /** Gives every row its gain of before back ("Normalize undone"). False, changing nothing, when before
        does not hold one gain per row (rows were added or removed since). */
    static bool undoNormalize(std::vector<BatchRow>& rows, const std::vector<double>& before);

    /** The rows in the instrument as library samples (state, full path, fingerprint), in row order, with
        pool the rows' pool. Throws std::runtime_error with a message for the user when a take of them
        conflicts with another or when one of them never loaded. */
    static std::vector<ExportItem> librarySamples(const std::vector<BatchRow>& rows,
                                                  const std::vector<PoolSample>& pool);

    /** Work that quitting would lose in the rows: a proposal that was not exported since. */
    static bool holdUnsavedWork(const std::vector<BatchRow>& rows);

    /** Every row as a pass of Export All sees it, with pool the rows' pool. */
    static std::vector<ExportCandidate> exportCandidates(const std::vector<BatchRow>& rows,
                                                         const std::vector<PoolSample>& pool);

    /** Copies of the rows at indices for a pass of Export All; every index is below rows.size(). */
    static std::vector<ExportRowCopy> exportCopies(const std::vector<BatchRow>& rows,
                                                   const std::vector<size_t>& indices);

    /** An export job's report: status goes to the first row of source (match first) or to every one of its
        rows; written, unless it is the empty file, then belongs to those rows only (it leaves the
        exportedAs of any other row) and comes last in their exportedAs. */
    static void exportStatus(std::vector<BatchRow>& rows, const juce::File& source, const juce::String& status,
                             RowMatch match, const juce::File& written);
};
} // namespace quillmere
