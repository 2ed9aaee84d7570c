/*
 * Runs the session's background thread. Each pass frees snapshots the audio side retired, copies
 * pending state under mutex, then does at most one thing: a queued save or export, a new load
 * request, or publishing a PlaybackSnapshot when the state revision changed. When a pass did
 * nothing and no wake is pending, the thread sleeps on wakeUp. While the audio thread seems active
 * and snapshots are still out, it polls every 8 ms instead. waitIdle lets other threads block
 * until the worker sleeps with no work or analyses, and the destructor stops and joins the thread.
 */
#include "engine/session/SessionWorker.h"

#include "engine/session/SessionAudio.h"

namespace quillmere
{
namespace
{
// How often the worker looks for snapshots to free while the audio thread runs and holds some.
constexpr auto handBackPoll = std::chrono::milliseconds(8);
// An audio thread that rendered nothing for this long counts as stopped.
constexpr auto audioSilence = std::chrono::seconds(1);
} // namespace

Session::Worker::Worker(Session& owner) : session(owner) {}

Session::Worker::~Worker()
{
    stop();
}

void Session::Worker::start()
{
    thread = std::thread([this] { run(); });
}

// stopping is set under mutex, so a waiter cannot miss it between checking its predicate and
// blocking. Both condition variables are notified, so sleep and waitIdle both return.
void Session::Worker::stop()
{
    {
        std::lock_guard lock(session.mutex);
        stopping = true;
    }
    wakeUp.notify_all();
    idleChanged.notify_all();
    if (thread.joinable())
        thread.join();
}

// workPending is read by sleep, waitIdle and pass under session.mutex.
void Session::Worker::wake()
{
    workPending = true;
    wakeUp.notify_one();
}

void Session::Worker::analysisReturned()
{
    idleChanged.notify_all();
}

void Session::Worker::waitIdle(std::unique_lock<std::mutex>& lock)
{
    // Idle means the worker is asleep, no wake is pending and no analysis runs; stopping also
    // releases waiters.
    idleChanged.wait(lock, [this] { return stopping || (sleeping && ! workPending && session.analysesRunning == 0); });
}

void Session::Worker::run()
{
    self.store(std::this_thread::get_id());
    for (;;)
    {
        const bool ranJob = pass();
        std::unique_lock lock(session.mutex);
        if (stopping)
            return;
        // A pass that ran a job loops again at once. A wake that arrived during the pass also
        // skips the sleep.
        if (! ranJob && ! workPending)
            sleep(lock);
    }
}

bool Session::Worker::pass()
{
    // Runs each pass before any lock is taken.
    session.audio->freeRetired();

    EditorState copy;
    std::optional<TempoPreview> preview;
    std::filesystem::path loadPath;
    uint64_t loadCount = 0;
    std::optional<SaveJob> job;
    {
        std::lock_guard lock(session.mutex);
        if (stopping)
            return false;
        // Cleared while copying, so a wake after this point makes the loop run another pass.
        workPending = false;
        copy = session.state;
        preview = session.tempoPreview;
        loadPath = session.pendingLoad;
        loadCount = session.loadRequest;
        // Moving out and resetting leaves saveJob empty, so each job runs once.
        job = std::move(session.saveJob);
        session.saveJob.reset();
    }

    // Order per pass is save or export first, then load, then publishing. Jobs and loads return
    // true so the loop runs again without sleeping.
    if (job)
    {
        if (session.beforeJob)
            session.beforeJob(job->target);
        if (job->destination == ExportDestination::none)
            session.runSave(std::move(*job));
        else
            session.runExport(std::move(*job));
        return true;
    }
    // handledLoad trails loadRequest, and any difference triggers one load of the latest path.
    // Several opens between passes therefore load only the last.
    if (loadCount != handledLoad)
    {
        handledLoad = loadCount;
        if (session.beforeJob)
            session.beforeJob(loadPath);
        session.load(loadPath);
        return true;
    }
    // A full ring is tried again on a later pass: the revision counts as published only once queued.
    if ((! publishedAny || copy.revision != publishedRevision) && session.audio->hasRoom())
    {
        publish(copy, preview);
        publishedRevision = copy.revision;
        publishedAny = true;
    }
    return false;
}

void Session::Worker::publish(const EditorState& copy, const std::optional<TempoPreview>& preview)
{
    // Ownership passes to the audio side when publish accepts it; otherwise the snapshot is
    // deleted here.
    auto snapshot = new PlaybackSnapshot;
    snapshot->source = copy.source;
    snapshot->model = copy.model;
    // Crossfade and gain follow the candidate crossfade when one is active, and the preview gain
    // while previewing.
    snapshot->crossfade = copy.candidateActive ? copy.candidateCrossfade : copy.crossfade;
    snapshot->candidateModel = copy.model;
    if (const auto* candidate = copy.selectedProposal())
    {
        snapshot->candidateModel.loopStart = candidate->loopStart;
        snapshot->candidateModel.loopEnd = candidate->loopEnd;
    }
    snapshot->revision = copy.revision;
    snapshot->candidateActive = copy.candidateActive;
    snapshot->hasLoop = copy.hasLoop;
    snapshot->gain = copy.normalize.previewing ? copy.normalize.previewGain : copy.normalize.gain;
    // Note loops stay on unless a mapping exists with loopOn false.
    snapshot->noteLoops = ! (copy.mapping && ! copy.mapping->loopOn);

    // A tempo preview applies only when sameTempoContext matches this state. Its range is the
    // effective loop or Start..End.
    if (preview && sameTempoContext(copy, preview->context))
    {
        const auto [first, last] =
            preview->loopOnly ? effectiveLoop(copy) : std::pair{copy.model.start, copy.model.end};
        snapshot->tempoActive = true;
        snapshot->tempoRange = {first, first, last, last};
        snapshot->tempoBpm = preview->bpm;
        snapshot->tempoOffset = preview->offsetSeconds;
    }

    if (! session.audio->publish(snapshot))
        delete snapshot;
}

void Session::Worker::sleep(std::unique_lock<std::mutex>& lock)
{
    // sleeping is set and announced before waiting, so waitIdle can see the idle worker.
    sleeping = true;
    idleChanged.notify_all();
    const auto woken = [this] { return stopping || workPending; };
    // The audio thread holds one snapshot; any more are still to be taken or handed back.
    if (session.audio->inFlight() > 1 && audioRunning())
        wakeUp.wait_for(lock, handBackPoll, woken);
    else
        wakeUp.wait(lock, woken);
    sleeping = false;
}

// Treats the audio thread as running whenever its activity value differs from the last one seen,
// and for one second after that change.
bool Session::Worker::audioRunning()
{
    const auto activity = session.audio->activity();
    const auto now = std::chrono::steady_clock::now();
    if (activity != lastActivity)
    {
        lastActivity = activity;
        lastActive = now;
        return true;
    }
    return now - lastActive < audioSilence;
}
} // namespace quillmere
