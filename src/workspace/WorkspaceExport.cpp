/*
 * Connects the export flow (exportAll and the export menu helpers) to the workspace rows. Export
 * work runs on the worker thread, so every accessor here reads or writes rows only while holding
 * rowsMutex. startExportJob wraps an export body in startJob and passes it the worker's cancel
 * flag and done counter. The summary the body returns goes into jobMessage, and timerCallback
 * later moves it into status.
 */
#include "workspace/Workspace.h"

#include "workspace/BatchRows.h"
#include "workspace/ExportMenu.h"

namespace quillmere
{
void Workspace::resetExportSteps()
{
    exportAll.restart();
}

void Workspace::destinationChanged()
{
    // The export steps restart before the new status is shown, so no step left over from the old
    // destination carries over.
    resetExportSteps();
    status = destinationChosenStatus(destinationBox.getSelectedId());
    repaint();
}

void Workspace::startExport()
{
    exportAll.startExport();
}

std::vector<ExportCandidate> Workspace::candidates()
{
    // refreshPool takes rowsMutex itself, so it runs before this lock is taken rather than under
    // it.
    refreshPool();
    const std::lock_guard lock(rowsMutex);
    return BatchRows::exportCandidates(rows, pool);
}

std::vector<ExportRowCopy> Workspace::copyRows(const std::vector<size_t>& indices)
{
    const std::lock_guard lock(rowsMutex);
    return BatchRows::exportCopies(rows, indices);
}

bool Workspace::applyNames(const std::vector<size_t>& captured, const std::vector<std::string>& names,
                           const std::vector<int>& rootKeys, AudioNameTarget target)
{
    const std::lock_guard lock(rowsMutex);
    return applyExportNames(rows, captured, names, rootKeys, target);
}

void Workspace::storeMapping(const std::vector<size_t>& captured, size_t item, const SampleMapping& mapping)
{
    const std::lock_guard lock(rowsMutex);
    storeExportMapping(rows, captured, item, mapping);
}

void Workspace::storeEnvelope(const InstrumentEnvelope& envelope)
{
    const std::lock_guard lock(rowsMutex);
    storeExportEnvelope(rows, envelope);
}

void Workspace::rowStatus(const juce::File& source, const juce::String& text, RowMatch match, const juce::File& written)
{
    const std::lock_guard lock(rowsMutex);
    BatchRows::exportStatus(rows, source, text, match, written);
}

void Workspace::startExportJob(int32_t total, const juce::String& text,
                               std::function<juce::String(const ExportProgress&)> body)
{
    startJob(text, total,
             [this, body = std::move(body)]
             {
                 // The body runs without the lock, so rows stay open to other callers during a
                 // long export; only storing its summary holds the mutex.
                 auto summary = body({worker.cancel, worker.done});
                 const std::lock_guard lock(rowsMutex);
                 jobMessage = std::move(summary);
             });
    repaint();
}

void Workspace::showStatus(const juce::String& text)
{
    status = text;
    list.repaint();
    repaint();
}

void Workspace::toggleRowPlayback(size_t row)
{
    // The row is selected first so that toggleBatchPlayback acts on it through selectedSourceRow.
    selectSourceRow(static_cast<int>(row));
    toggleBatchPlayback();
}
} // namespace quillmere
