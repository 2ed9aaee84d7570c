/*
 * Queues and runs exports of the current state to a destination. exportTo stores state in saveJob
 * and marks the session busy under mutex. The worker's pass later takes the job and calls
 * runExport on the worker thread, which writes one ExportItem and reports either the target path
 * or the exception text.
 */
#include "engine/session/Session.h"

#include "engine/session/SessionWorker.h"
#include "engine/session/ThreadChecks.h"

#include "export/DestinationExport.h"
#include "instrument/ExportItem.h"

namespace quillmere
{
void Session::exportTo(ExportDestination destination, const std::filesystem::path& target,
                       const std::filesystem::path& existingProject, const std::optional<DecentTemplate>& design)
{
    std::lock_guard lock(mutex);
    // Refused while busy, analysing, without a source or without a destination. A pending
    // normalize preview gets a status message instead.
    if (state.busy || state.analyzing || destination == ExportDestination::none || ! state.source)
        return;
    if (state.normalize.previewing)
    {
        state.status = "Apply Normalize before exporting";
        changed();
        return;
    }
    // Exports use the same job slot as saves, with overwrite false; the worker tells them apart by
    // destination.
    saveJob = SaveJob{target, state, false, destination, existingProject, design};
    state.busy = true;
    state.status = "Exporting processed audio and exact loop points...";
    changed();
}

void Session::runExport(SaveJob job)
{
    QUILLMERE_EXPECT_THREAD(worker->onWorkerThread());
    std::string status;
    try
    {
        const auto item = ExportItem::from(job.state);
        DestinationExport::write(job.destination, {item}, job.target, job.existingProject, nullptr, job.decentTemplate);
        status = "Exported: " + job.target.string();
    }
    catch (const std::exception& e)
    {
        status = std::string("Save failed: ") + e.what();
    }

    // busy is cleared whether the write succeeded or threw.
    std::lock_guard lock(mutex);
    state.busy = false;
    state.status = status;
    changed();
}
} // namespace quillmere
