/*
 * Session's construction and teardown, and the small helpers its operations share under the mutex:
 * revision counting with a worker wake, commands to the audio thread, abandoning analysis and the
 * tempo-context test. The destructor first removes the device callback and closes the device, then
 * cancels and joins any analysis job, and stops the worker before the audio side is freed.
 */
#include "engine/session/Session.h"

#include "engine/session/SessionAudio.h"
#include "engine/session/SessionWorker.h"
#include "engine/session/ThreadChecks.h"

namespace quillmere
{
// Members are built in declaration order, audio before worker, so the worker starts only once both
// exist.
Session::Session() : audio(std::make_unique<Audio>(*this)), worker(std::make_unique<Worker>(*this))
{
    worker->start();
}

Session::~Session()
{
    QUILLMERE_EXPECT_THREAD(onOwnerThread());
    if (callbackAdded)
        deviceManager.removeAudioCallback(this);
    deviceManager.closeAudioDevice();
    cancel.store(true);
    if (analysisThread.joinable())
        analysisThread.join();
    worker->stop();
    worker.reset();
    audio.reset();
}

EditorState Session::view() const
{
    std::lock_guard lock(mutex);
    return state;
}

void Session::waitIdle()
{
    // The worker waiting for its own idle state would never return.
    QUILLMERE_EXPECT_THREAD(! worker->onWorkerThread());
    std::unique_lock lock(mutex);
    worker->waitIdle(lock);
}

bool Session::onOwnerThread() const noexcept
{
    return std::this_thread::get_id() == ownerThread;
}

// --- helpers called with the mutex held ---

void Session::changed()
{
    // Each accepted change is one revision; waking the worker lets it publish the change to the
    // audio thread.
    ++state.revision;
    worker->wake();
}

void Session::replaceState(EditorState next)
{
    // The count continues from the live state rather than from next's own, so revisions keep
    // growing across replacements.
    next.revision = state.revision + 1;
    state = std::move(next);
    worker->wake();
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
    audio->send(message);
}

void Session::queueStop()
{
    pushCommand(Audition::stop, state.revision);
}

void Session::abandonAnalysis()
{
    cancel.store(true);
    // A newer generation makes a job's result be discarded even when it finishes after this.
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

std::pair<int64_t, int64_t> Session::effectiveLoop(const EditorState& s)
{
    // A proposal counts only while it is active; otherwise the model's own loop is in force.
    if (const auto* candidate = s.selectedProposal(); candidate != nullptr && s.candidateActive)
        return {candidate->loopStart, candidate->loopEnd};
    return {s.model.loopStart, s.model.loopEnd};
}

bool Session::sameTempoContext(const EditorState& current, const EditorState& context)
{
    // Sources are compared as shared pointers, so a reload of the same path counts as another
    // file.
    return current.source && current.source == context.source && ! current.busy && ! current.analyzing &&
           current.model.start == context.model.start && current.model.end == context.model.end &&
           effectiveLoop(current) == effectiveLoop(context);
}
} // namespace quillmere
