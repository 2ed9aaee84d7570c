/*
 * Handles opening audio files. open records the path and bumps loadRequest under mutex; the worker
 * notices the changed count and calls load on its own thread. load reads the file, and searches
 * for sample bounds when the file carries neither an embedded loop nor bounds. It then installs
 * the model and resets view, trim, normalization and crossfade state. restore replaces state with
 * a given EditorState after analysis is cancelled and joined.
 */
#include "engine/session/Session.h"

#include "engine/analysis/SampleBoundsFinder.h"
#include "engine/io/AudioFileService.h"
#include "engine/session/SessionWorker.h"
#include "engine/session/ThreadChecks.h"

namespace quillmere
{
namespace
{
// Uses the file's crossfade, or sustainWithoutFade when it has none, limited to the loop.
CrossfadeSettings loadedCrossfade(const AudioFileModel& model, const LoopModel& loop)
{
    return limitCrossfade(model.crossfade.value_or(sustainWithoutFade), loop.loopStart, loop.loopEnd);
}
} // namespace

void Session::open(const std::filesystem::path& file)
{
    std::lock_guard lock(mutex);
    if (state.busy)
        return;
    forgetEditContext();
    abandonAnalysis();
    dropProposals();
    state.candidateActive = false;
    bypass.store(false);
    pendingLoad = file;
    // The counter, not the path, signals a new request, so opening the same file twice still
    // reloads it.
    ++loadRequest;
    state.busy = true;
    state.status = "Loading audio...";
    changed();
    queueStop();
}

void Session::restore(EditorState restored)
{
    cancelAndJoinAnalysis();
    std::lock_guard lock(mutex);
    if (state.busy)
        return;
    forgetEditContext();
    // A restored state never comes back busy or analysing.
    restored.busy = false;
    restored.analyzing = false;
    replaceState(std::move(restored));
    bypass.store(false);
    queueStop();
}

void Session::load(const std::filesystem::path& file)
{
    QUILLMERE_EXPECT_THREAD(worker->onWorkerThread());
    try
    {
        // File reading and the bounds search run without the lock; only installing the result
        // takes mutex.
        auto model = AudioFileService::load(file);
        SampleBounds bounds;
        if (! model->embeddedLoop && ! model->bounds)
            bounds = SampleBoundsFinder::find(*model->asset, nullptr, std::nullopt);

        std::lock_guard lock(mutex);
        const auto frames = model->frameCount();
        state.source = model;
        state.normalize = NormalizeState{};
        state.name = file.stem().string();
        // initialMarkers fills state.model and its result sets hasLoop. Detected bounds then
        // override only start and end.
        state.hasLoop = model->initialMarkers(state.model);
        if (bounds.found)
        {
            state.model.start = bounds.start;
            state.model.end = bounds.end;
            state.model.validate(frames);
        }
        state.candidateActive = false;
        state.trim = false;
        state.trimUndo.reset();
        state.zoom = 1.0;
        state.position = 0.0;
        state.bpm = model->bpm.value_or(0.0);
        if (model->bpm && *model->bpm > 0.0)
            state.analysis.bpm = *model->bpm;
        state.crossfade = loadedCrossfade(*model, state.model);
        state.edited = false;
        state.status = model->warning.empty() ? "Ready - original audio is unchanged" : model->warning;
        // Detected bounds that cover the whole file leave the session unedited; narrower bounds
        // mark it edited.
        if (bounds.found && (bounds.start > 0 || bounds.end < frames))
        {
            state.edited = true;
            state.status = "Sample Start/End detected - drag lower arrows to adjust; original audio unchanged";
        }
        state.busy = false;
        changed();
    }
    catch (const std::exception& e)
    {
        // On failure the previous source stays in place and the exception text becomes the status.
        std::lock_guard lock(mutex);
        state.status = e.what();
        state.busy = false;
        changed();
    }
}
} // namespace quillmere
