/*
 * Applies the batch commands to the vector of rows: merging rows that jobs published, the
 * check-box commands, Normalize All and its undo, and the data Export All reads and the status it
 * reports back. Rows are matched by source file, which mergePending keeps unique and put replaces
 * in place. pool feeds librarySamples and exportCandidates, which ask MultisamplePool for
 * conflicts by row index. undoNormalize takes the gains that applyNormalize returned and reverts
 * only when their count matches the rows.
 */
#include "workspace/BatchRows.h"

#include "workspace/NormalizeAll.h"

#include <algorithm>
#include <stdexcept>

namespace quillmere
{
bool BatchRows::mergePending(std::vector<BatchRow>& rows, std::vector<BatchRow>& pending)
{
    bool added = false;
    for (auto& row : pending)
    {
        // rows grows inside this loop, so a later pending row of the same file finds the earlier
        // one and is dropped.
        const auto present =
            std::any_of(rows.begin(), rows.end(), [&row](const BatchRow& other) { return other.source == row.source; });
        if (! present)
        {
            rows.push_back(std::move(row));
            added = true;
        }
    }
    // pending is emptied whether or not anything was added, which also discards the moved-from
    // rows.
    pending.clear();
    return added;
}

std::vector<PoolSample> BatchRows::pool(const std::vector<BatchRow>& rows)
{
    std::vector<PoolSample> samples;
    samples.reserve(rows.size());
    for (const auto& row : rows)
        samples.push_back(PoolSample::of(row));
    return samples;
}

void BatchRows::toggleChecked(BatchRow& row)
{
    if (row.checked)
        row.checked = false;
    else
        row.check();
}

void BatchRows::skip(BatchRow& row)
{
    row.skipped = true;
    row.checked = false;
    row.status = "Skipped";
}

void BatchRows::checkForAnalysis(std::vector<BatchRow>& rows)
{
    for (auto& row : rows)
        if (! row.skipped)
            row.checked = true;
}

void BatchRows::checkAll(std::vector<BatchRow>& rows, bool checked)
{
    for (auto& row : rows)
    {
        if (checked)
            row.check();
        else
            row.checked = false;
    }
}

bool BatchRows::removeChecked(std::vector<BatchRow>& rows)
{
    // Returns false when every row was checked or there were no rows.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const BatchRow& row) { return row.checked; }), rows.end());
    return ! rows.empty();
}

std::pair<size_t, bool> BatchRows::put(std::vector<BatchRow>& rows, BatchRow row)
{
    const auto existing =
        std::find_if(rows.begin(), rows.end(), [&row](const BatchRow& other) { return other.source == row.source; });
    if (existing != rows.end())
    {
        // The incoming row takes over the old row's check box; all its other fields replace the
        // old row's.
        row.checked = existing->checked;
        *existing = std::move(row);
        // Gives the index of the replaced row and true. A new row goes to the end and reports
        // false.
        return {static_cast<size_t>(existing - rows.begin()), true};
    }
    rows.push_back(std::move(row));
    return {rows.size() - 1, false};
}

bool BatchRows::assign(std::vector<BatchRow>& rows, const juce::File& source, const TakeAssignment::Entry& entry)
{
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&source](const BatchRow& candidate) { return candidate.source == source; });
    if (row == rows.end())
        return false;
    TakeAssignment::apply(row->state, entry);
    // An assigned row rejoins the instrument even if it had been left out.
    row->inInstrument = true;
    return true;
}

std::vector<NormalizeInput> BatchRows::normalizeInputs(const std::vector<BatchRow>& rows)
{
    std::vector<NormalizeInput> inputs;
    inputs.reserve(rows.size());
    for (const auto& row : rows)
        inputs.push_back({row.peak, row.state.normalize.gain});
    return inputs;
}

std::vector<double> BatchRows::applyNormalize(std::vector<BatchRow>& rows, const NormalizePlan& plan, double targetDb)
{
    std::vector<double> before;
    before.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        before.push_back(row.state.normalize.gain);
        // plan.gains is indexed by row, so it needs a gain for every row. The old gain is recorded
        // before apply changes it.
        NormalizeAll::apply(row.state, plan.gains[i], targetDb);
        // Every row becomes a proposal, so holdsUnsavedWork reports it until it is exported.
        row.proposal = true;
        row.status = "Normalized";
    }
    return before;
}

bool BatchRows::undoNormalize(std::vector<BatchRow>& rows, const std::vector<double>& before)
{
    // A size mismatch means rows were added or removed, so nothing is reverted.
    if (before.size() != rows.size())
        return false;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        NormalizeAll::revert(rows[i].state, before[i]);
        // Undo changes the status but leaves proposal set.
        rows[i].status = "Normalize undone";
    }
    return true;
}

std::vector<ExportItem> BatchRows::librarySamples(const std::vector<BatchRow>& rows,
                                                  const std::vector<PoolSample>& pool)
{
    std::vector<ExportItem> items;
    for (size_t index = 0; index < rows.size(); ++index)
    {
        const auto& row = rows[index];
        if (! row.inInstrument)
            continue;
        // Rows are checked in order, so the first failing row decides which message is thrown.
        if (MultisamplePool::conflict(pool, static_cast<int>(index)))
            throw std::runtime_error("Choose one recording for each duplicate note and velocity first.");
        // An empty fingerprint or no frames means the file never loaded.
        if (row.sourceSha256.empty() || row.frames < 1)
            throw std::runtime_error("A sample failed to load. Remove or reload it first.");
        ExportItem item;
        item.state = row.state;
        item.sourcePath = row.source.getFullPathName().toStdString();
        item.sourceSha256 = row.sourceSha256;
        items.push_back(std::move(item));
    }
    return items;
}

bool BatchRows::holdUnsavedWork(const std::vector<BatchRow>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const BatchRow& row) { return row.holdsUnsavedWork(); });
}

std::vector<ExportCandidate> BatchRows::exportCandidates(const std::vector<BatchRow>& rows,
                                                         const std::vector<PoolSample>& pool)
{
    std::vector<ExportCandidate> candidates;
    candidates.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        candidates.push_back({rows[i].inInstrument, MultisamplePool::conflict(pool, static_cast<int>(i)),
                              rows[i].state.normalize.previewing});
    return candidates;
}

std::vector<ExportRowCopy> BatchRows::exportCopies(const std::vector<BatchRow>& rows,
                                                   const std::vector<size_t>& indices)
{
    std::vector<ExportRowCopy> copies;
    copies.reserve(indices.size());
    for (const auto index : indices)
    {
        // indices are used unchecked; each must be below rows.size().
        const auto& row = rows[index];
        copies.push_back({{row.source, row.state, row.sourceSha256, row.exportedAs}, row.channels, row.proposal});
    }
    return copies;
}

void BatchRows::exportStatus(std::vector<BatchRow>& rows, const juce::File& source, const juce::String& status,
                             RowMatch match, const juce::File& written)
{
    // A file just written holds this sample now, whichever row's it was before.
    if (written != juce::File())
        for (auto& row : rows)
            row.exportedAs.erase(std::remove(row.exportedAs.begin(), row.exportedAs.end(), written),
                                 row.exportedAs.end());
    for (auto& row : rows)
        if (row.source == source)
        {
            row.status = status;
            if (written != juce::File())
                row.exportedAs.push_back(written);
            // With RowMatch::first only the first row of source takes the status and the file.
            // Otherwise every matching row does.
            if (match == RowMatch::first)
                break;
        }
}
} // namespace quillmere
