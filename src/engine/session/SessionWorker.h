#pragma once

#include "engine/session/Session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>

namespace quillmere
{
/** The Session's worker thread. Each pass frees the snapshots the audio thread handed back, then runs
    a waiting save or export job, or else the newest load request, or else publishes a playback
    snapshot when the state's revision differs from the last one published. Loads and jobs cannot be
    cancelled: stop() lets a running one finish.

    Between passes it sleeps on a condition variable until wake() reports a change of the state or new
    work. The audio thread cannot wake it (it never locks), so while the worker has handed it snapshots
    to give back, or waits for room in the full snapshot ring, and the audio thread is running, the
    worker also looks again every 8 ms; with no audio thread running it waits for the next wake().

    Threads: start() and stop() on the Session's owner thread (constructor and destructor); wake() and
    the idle bookkeeping with the Session's mutex held, from any thread; waitIdle() from any thread but
    the worker and the audio thread; everything else on the worker thread. */
class Session::Worker
{
public:
    explicit Worker(Session& owner);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start();
    /** Ends the thread after the pass in progress, waiting for a running load or job. */
    void stop();

    /** With the Session's mutex held: there is a change to publish or work to do. */
    void wake();
    /** With the Session's mutex held: an analysis job has returned, which may make the Session idle. */
    void analysisReturned();
    /** Blocks until the worker sleeps with nothing left to do and no analysis job runs. */
    void waitIdle(std::unique_lock<std::mutex>& lock);

    bool onWorkerThread() const noexcept { return std::this_thread::get_id() == self.load(); }

private:
    void run();
    /** One pass; false when it found nothing to do. */
    bool pass();
    void publish(const EditorState& copy, const std::optional<TempoPreview>& preview);
    void sleep(std::unique_lock<std::mutex>& lock);
    /** Whether the audio thread ran in the last second, from its activity counter. */
    bool audioRunning();

    Session& session;
    std::thread thread;
    std::atomic<std::thread::id> self{};
    std::condition_variable wakeUp;
    std::condition_variable idleChanged;

    // Guarded by the Session's mutex.
    bool stopping = false;
    bool workPending = false;
    bool sleeping = false;

    // Worker thread only.
    uint64_t handledLoad = 0;
    uint64_t publishedRevision = 0;
    bool publishedAny = false;
    uint64_t lastActivity = 0;
    std::chrono::steady_clock::time_point lastActive{};
};
} // namespace quillmere
