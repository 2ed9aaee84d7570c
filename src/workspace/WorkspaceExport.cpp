#include "workspace/Workspace.h"

#include "workspace/ExportMenu.h"

#include <algorithm>

namespace quillmere
{
void Workspace::resetExportSteps()
{
    exportAll.restart();
}

void Workspace::destinationChanged()
{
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
    refreshPool();
    std::vector<ExportCandidate> candidates;
    const std::lock_guard lock(rowsMutex);
    candidates.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        candidates.push_back({rows[i].inInstrument, MultisamplePool::conflict(pool, static_cast<int>(i)),
                              rows[i].state.normalize.previewing});
    return candidates;
}

std::vector<ExportRowCopy> Workspace::copyRows(const std::vector<size_t>& indices)
{
    std::vector<ExportRowCopy> copies;
    const std::lock_guard lock(rowsMutex);
    copies.reserve(indices.size());
    for (const auto index : indices)
    {
        const auto& row = rows[index];
        copies.push_back({{row.source, row.state, row.sourceSha256, row.exportedAs}, row.channels, row.proposal});
    }
    return copies;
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
    // A file just written holds this sample now, whichever row's it was before.
    if (written != juce::File())
        for (auto& row : rows)
            row.exportedAs.erase(std::remove(row.exportedAs.begin(), row.exportedAs.end(), written),
                                 row.exportedAs.end());
    for (auto& row : rows)
        if (row.source == source)
        {
            row.status = text;
            if (written != juce::File())
                row.exportedAs.push_back(written);
            if (match == RowMatch::first)
                break;
        }
}

void Workspace::startExportJob(int32_t total, const juce::String& text,
                               std::function<juce::String(const ExportProgress&)> body)
{
    startJob(text, total,
             [this, body = std::move(body)]
             {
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
    selectSourceRow(static_cast<int>(row));
    toggleBatchPlayback();
}
} // namespace quillmere
