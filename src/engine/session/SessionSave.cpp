/*
 * Saves the current state to a file in two halves. save checks that no normalize preview or
 * analysis is pending, queues a SaveJob holding state and marks the session busy. The worker later
 * runs runSave, which writes through LoopMetadataWriter, reads the result back and rebases state
 * on it. After a successful write, trimmed markers shift to start at 0, a rendered crossfade
 * becomes sustainWithoutFade, normalization resets and the edited flag clears.
 */
#include "engine/session/Session.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/io/LoopMetadataWriter.h"
#include "engine/session/SessionWorker.h"
#include "engine/session/ThreadChecks.h"

namespace quillmere
{
void Session::save(const std::filesystem::path& target, bool overwrite)
{
    std::lock_guard lock(mutex);
    if (guardFails())
        return;
    if (state.normalize.previewing)
    {
        state.status = "Apply Normalize or switch it Off before saving";
        changed();
        return;
    }
    if (state.analyzing)
    {
        state.status = "Wait for detection to finish or cancel it before saving";
        changed();
        return;
    }
    if (state.saveRewritesAudio())
        queueStop();
    saveJob = SaveJob{target, state, overwrite, ExportDestination::none, {}, std::nullopt};
    state.busy = true;
    state.status = "Writing temporary copy, checking loop metadata and audio bytes...";
    changed();
}

void Session::runSave(SaveJob job)
{
    QUILLMERE_EXPECT_THREAD(worker->onWorkerThread());
    const auto& saved = job.state;
    // These flags are read from the job's state, not the live state.
    const bool rendered = saved.crossfade.rendersIntoAudio();
    const bool rewritten = saved.saveRewritesAudio();

    try
    {
        // A write failure leaves state untouched apart from status and busy.
        LoopMetadataWriter::save(saved, job.target, job.overwrite);
    }
    catch (const std::exception& e)
    {
        std::lock_guard lock(mutex);
        state.status = std::string("Save failed: ") + e.what();
        state.busy = false;
        changed();
        return;
    }

    // The new file is published. Reading it back can still fail (it may have been moved or changed
    // at once); the save itself stands then, and the file in memory takes the new path.
    std::shared_ptr<const AudioFileModel> reloaded;
    std::string reloadProblem;
    try
    {
        if (afterSaveCommit)
            afterSaveCommit(job.target);
        // When audio was rewritten, the file is loaded again in full. Otherwise the in-memory
        // audio is reused, and only path, fingerprint and loop metadata come from the new file.
        if (rewritten)
        {
            reloaded = AudioFileService::load(job.target);
        }
        else
        {
            auto model = std::make_shared<AudioFileModel>(*saved.source);
            model->path = job.target;
            model->fingerprint = AudioFileService::fingerprint(job.target);
            LoopMetadataReader::read(job.target, LoopMetadataReader::inspect(job.target)).copyTo(*model);
            reloaded = model;
        }
    }
    catch (const std::exception& e)
    {
        reloadProblem = e.what();
    }

    std::lock_guard lock(mutex);
    if (saved.trim)
    {
        // Trimmed audio now starts at the old Start, so every marker shifts by it. For example,
        // start 1000, loop 5000..9000 and end 12000 become 0, 4000..8000 and 11000.
        const auto offset = state.model.start;
        state.model = {0, state.model.loopStart - offset, state.model.loopEnd - offset, state.model.end - offset};
        state.zoom = 1.0;
        state.position = 0.0;
        dropProposals();
        state.candidateActive = false;
    }
    if (rendered)
    {
        // Once the fade is rendered into the file, both crossfade settings drop to
        // sustainWithoutFade and any candidate is discarded.
        state.crossfade = sustainWithoutFade;
        state.candidateCrossfade = sustainWithoutFade;
        dropProposals();
        state.candidateActive = false;
        bypass.store(false);
    }
    state.trim = false;
    state.trimUndo.reset();
    state.normalize = NormalizeState{};
    if (reloaded)
    {
        state.source = reloaded;
    }
    else
    {
        // Keep the saved path, but without a fingerprint: nothing may trust the file until it is reopened.
        auto model = std::make_shared<AudioFileModel>(*state.source);
        model->path = job.target;
        model->fingerprint.clear();
        state.source = model;
    }
    state.name = job.target.stem().string();
    state.hasLoop = saved.hasLoop;
    state.busy = false;
    state.edited = false;

    // The status lists what the write changed. A read-back failure is appended to it but does not
    // undo the save.
    auto status = "SAVED v2: Start " + std::to_string(state.model.start) + " / End " + std::to_string(state.model.end);
    if (saved.normalize.gain != 1.0)
        status += " / normalized audio";
    if (rendered)
        status += " / X-Fade rendered into audio";
    else if (saved.trim)
        status += " / audio trimmed";
    if (! reloadProblem.empty())
        status += " - the saved file could not be read back: " + reloadProblem;
    state.status = status;
    changed();
}
} // namespace quillmere
