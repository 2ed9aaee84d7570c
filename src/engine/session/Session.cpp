#include "engine/session/Session.h"

#include "engine/analysis/SampleBoundsFinder.h"
#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/io/LoopMetadataWriter.h"

#include <chrono>

namespace quillmere
{
namespace
{
constexpr auto workerPause = std::chrono::milliseconds(8);

CrossfadeSettings loadedCrossfade(const AudioFileModel& model, const LoopModel& loop)
{
    auto crossfade = model.crossfade ? *model.crossfade : CrossfadeSettings{0, CrossfadeCurve::linear, 1};
    return limitCrossfade(crossfade, loop.loopStart, loop.loopEnd);
}
} // namespace

Session::Session()
{
    worker = std::thread([this] { work(); });
}

Session::~Session()
{
    if (callbackAdded)
        deviceManager.removeAudioCallback(this);
    deviceManager.closeAudioDevice();
    stop.store(true);
    cancel.store(true);
    if (analysisThread.joinable())
        analysisThread.join();
    if (worker.joinable())
        worker.join();

    PlaybackSnapshot* snapshot = nullptr;
    while (snapshots.pop(snapshot))
        delete snapshot;
    while (retired.pop(snapshot))
        delete snapshot;
    delete current;
}

EditorState Session::view() const
{
    std::lock_guard lock(mutex);
    return state;
}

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
    restored.revision = state.revision + 1;
    restored.busy = false;
    restored.analyzing = false;
    state = std::move(restored);
    bypass.store(false);
    queueStop();
}

void Session::work()
{
    uint64_t handledLoad = 0;
    uint64_t publishedRevision = 0;
    bool published = false;

    while (! stop.load())
    {
        freeRetired();

        EditorState copy;
        std::optional<TempoPreview> preview;
        std::filesystem::path loadPath;
        uint64_t loadCount = 0;
        std::optional<SaveJob> job;
        {
            std::lock_guard lock(mutex);
            copy = state;
            preview = tempoPreview;
            loadPath = pendingLoad;
            loadCount = loadRequest;
            job = std::move(saveJob);
            saveJob.reset();
        }

        if (job)
        {
            if (job->destination == ExportDestination::none)
                runSave(std::move(*job));
            else
                runExport(std::move(*job));
            continue;
        }
        if (loadCount != handledLoad)
        {
            handledLoad = loadCount;
            load(loadPath);
            continue;
        }
        if ((! published || copy.revision != publishedRevision) && snapshots.hasRoom())
        {
            publish(copy, preview);
            publishedRevision = copy.revision;
            published = true;
        }
        std::this_thread::sleep_for(workerPause);
    }
}

void Session::freeRetired()
{
    PlaybackSnapshot* snapshot = nullptr;
    while (retired.pop(snapshot))
        delete snapshot;
}

void Session::load(const std::filesystem::path& file)
{
    try
    {
        auto model = AudioFileService::load(file);
        SampleBounds bounds;
        if (! model->embeddedLoop && ! model->bounds)
            bounds = SampleBoundsFinder::find(*model->asset, nullptr, std::nullopt);

        std::lock_guard lock(mutex);
        const auto frames = model->frameCount();
        state.source = model;
        state.normalize = NormalizeState{};
        state.name = file.stem().string();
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
        std::lock_guard lock(mutex);
        state.status = e.what();
        state.busy = false;
        changed();
    }
}

void Session::runSave(SaveJob job)
{
    const auto& saved = job.state;
    std::optional<int32_t> rootKey;
    if (saved.mapping && saved.mapping->hasRoot)
        rootKey = saved.mapping->root;
    const bool rendered = saved.crossfade.fade > 0 && saved.crossfade.method == 1;
    const bool rewritten = saved.saveRewritesAudio();

    try
    {
        LoopMetadataWriter::save(*saved.source, saved.model, job.target, job.overwrite, saved.crossfade, saved.backup,
                                 saved.trim, saved.hasLoop, std::optional<double>(saved.bpm), saved.normalize.gain,
                                 rootKey);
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
        if (rewritten)
        {
            reloaded = AudioFileService::load(job.target);
        }
        else
        {
            auto model = std::make_shared<AudioFileModel>(*saved.source);
            model->path = job.target;
            model->fingerprint = AudioFileService::fingerprint(job.target);
            const auto metadata = LoopMetadataReader::read(job.target, LoopMetadataReader::inspect(job.target));
            model->embeddedLoop = metadata.embeddedLoop;
            model->crossfade = metadata.crossfade;
            model->bounds = metadata.bounds;
            model->bpm = metadata.bpm;
            model->warning = metadata.warning;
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
        const auto offset = state.model.start;
        state.model = {0, state.model.loopStart - offset, state.model.loopEnd - offset, state.model.end - offset};
        state.zoom = 1.0;
        state.position = 0.0;
        dropProposals();
        state.candidateActive = false;
    }
    if (rendered)
    {
        state.crossfade = {0, CrossfadeCurve::linear, 1};
        state.candidateCrossfade = {0, CrossfadeCurve::linear, 1};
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

void Session::publish(const EditorState& copy, const std::optional<TempoPreview>& preview)
{
    auto snapshot = new PlaybackSnapshot;
    snapshot->source = copy.source;
    snapshot->model = copy.model;
    snapshot->crossfade = copy.candidateActive ? copy.candidateCrossfade : copy.crossfade;
    snapshot->candidateModel = copy.model;
    if (copy.proposals && copy.selected >= 0 && static_cast<size_t>(copy.selected) < copy.proposals->candidates.size())
    {
        const auto& candidate = copy.proposals->candidates[static_cast<size_t>(copy.selected)];
        snapshot->candidateModel.loopStart = candidate.loopStart;
        snapshot->candidateModel.loopEnd = candidate.loopEnd;
    }
    snapshot->revision = copy.revision;
    snapshot->candidateActive = copy.candidateActive;
    snapshot->hasLoop = copy.hasLoop;
    snapshot->gain = copy.normalize.previewing ? copy.normalize.previewGain : copy.normalize.gain;
    snapshot->noteLoops = ! (copy.mapping && ! copy.mapping->loopOn);

    if (preview && copy.source && copy.source == preview->context.source && ! copy.busy && ! copy.analyzing &&
        copy.model.start == preview->context.model.start && copy.model.end == preview->context.model.end &&
        effectiveLoop(copy) == effectiveLoop(preview->context))
    {
        const auto [first, last] =
            preview->loopOnly ? effectiveLoop(copy) : std::pair{copy.model.start, copy.model.end};
        snapshot->tempoActive = true;
        snapshot->tempoRange = {first, first, last, last};
        snapshot->tempoBpm = preview->bpm;
        snapshot->tempoOffset = preview->offsetSeconds;
    }

    if (! snapshots.push(snapshot))
        delete snapshot;
}

void Session::cancelAnalysis()
{
    cancel.store(true);
    std::lock_guard lock(mutex);
    ++analysisGeneration;
    state.analyzing = false;
    const bool wasCandidate = state.candidateActive;
    state.candidateActive = false;
    state.status = "Analysis cancelled";
    changed();
    if (wasCandidate)
        queueStop();
}

void Session::cancelAndJoinAnalysis()
{
    cancelAnalysis();
    // The cancel flag makes a running job return soon; its result is dropped by generation.
    if (analysisThread.joinable())
        analysisThread.join();
}

void Session::startAnalysis(const std::function<void(EditorState&)>& begin, AnalysisJob job)
{
    cancelAndJoinAnalysis();

    EditorState copy;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex);
        if (! state.source || state.busy)
            return;
        state.analyzing = true;
        state.candidateActive = false;
        dropProposals();
        begin(state);
        changed();
        queueStop();
        copy = state;
        generation = ++analysisGeneration;
        cancel.store(false);
    }
    launchAnalysis(std::move(copy), generation, std::move(job));
}

void Session::launchAnalysis(EditorState copy, uint64_t generation, AnalysisJob job)
{
    analysisThread = std::thread(
        [this, copy = std::move(copy), generation, job = std::move(job)]
        {
            std::function<void(EditorState&)> apply;
            try
            {
                apply = job(copy, &cancel);
            }
            catch (const std::exception& e)
            {
                const std::string message = e.what();
                apply = [message](EditorState& s) { s.status = message; };
            }
            std::lock_guard lock(mutex);
            if (generation != analysisGeneration)
                return;
            state.analyzing = false;
            if (apply)
                apply(state);
            changed();
        });
}

// --- helpers called with the mutex held ---

void Session::changed()
{
    ++state.revision;
}

void Session::forgetEditContext()
{
    tempoPreview.reset();
    editUndo.reset();
    gestureActive = gestureRecorded = false;
}

void Session::pushCommand(Audition kind, uint64_t revision)
{
    TransportCommand message;
    message.kind = kind;
    message.revision = revision;
    commands.push(message);
}

void Session::queueStop()
{
    pushCommand(Audition::stop, state.revision);
}

void Session::abandonAnalysis()
{
    cancel.store(true);
    ++analysisGeneration;
    state.analyzing = false;
}

void Session::dropProposals()
{
    state.proposals.reset();
}

bool Session::guardFails() const
{
    return ! state.source || state.busy;
}

std::pair<int64_t, int64_t> Session::effectiveLoop(const EditorState& s) const
{
    if (s.candidateActive && s.proposals && s.selected >= 0 &&
        static_cast<size_t>(s.selected) < s.proposals->candidates.size())
    {
        const auto& candidate = s.proposals->candidates[static_cast<size_t>(s.selected)];
        return {candidate.loopStart, candidate.loopEnd};
    }
    return {s.model.loopStart, s.model.loopEnd};
}
} // namespace quillmere
