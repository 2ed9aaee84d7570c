#pragma once

#include "engine/model/AnalysisResults.h"
#include "engine/phrase/AudioAsset.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quillmere
{
/** One tempo detection at a time on a thread of its own, for the tempo window.

    Threads: every member function is called on the owner's thread (the message thread), which never
    waits for a detection: it polls collect() from its timer, and neither cancel() nor the destructor
    joins a thread that is still working. A thread that is still working when the object goes is left
    to finish on its own: it holds the decoded audio, the cancel flag and its result slot by shared
    ownership, sees the cancel flag at the detector's next check and ends. The thread writes only its
    result slot (under a mutex) and then the done flag (release order). */
class TempoDetection
{
public:
    using Detector =
        std::function<TempoDetectionResult(const harrowgleam::AudioAsset&, int64_t, int64_t, const std::atomic<bool>&)>;

    /** The detector runs on the detection thread; TempoDetector::detect unless a test gives another. */
    explicit TempoDetection(Detector detector = {});
    ~TempoDetection();

    TempoDetection(const TempoDetection&) = delete;
    TempoDetection& operator=(const TempoDetection&) = delete;

    /** Starts detecting over frames start..end (end exclusive) of asset; false, and nothing started,
        while an earlier detection has not been collected or without audio. */
    bool start(std::shared_ptr<const harrowgleam::AudioAsset> asset, int64_t start, int64_t end);

    /** Asks the running detection to stop; its result still arrives through collect(). */
    void cancel() noexcept;

    /** Whether cancel() was called since the last start. */
    bool cancelRequested() const noexcept;

    /** A detection was started and its result not yet collected. */
    bool running() const noexcept { return job != nullptr; }

    /** The result once the thread has stored it: the thread is then joined (it has only its audio to
        let go) and the next start may follow. Nothing while it works or when nothing runs. A detector
        that throws gives no candidates and "Tempo detection could not finish. Try BPM from length or
        enter BPM manually.". */
    std::optional<TempoDetectionResult> collect();

private:
    struct Job
    {
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        std::mutex mutex;
        std::optional<TempoDetectionResult> pending;
    };

    Detector detector;
    std::shared_ptr<Job> job;
    bool cancelled = false;
    std::thread worker;
};
} // namespace quillmere
