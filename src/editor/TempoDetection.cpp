/*
 * Runs one tempo detection at a time on a worker thread. start shares a Job (cancel flag, done
 * flag, result) with the thread. collect takes the result once done is set, joins the worker and
 * drops the job so that start accepts another. Because the thread holds its own Job, detector and
 * asset, it can outlive this object after a detach.
 */
#include "editor/TempoDetection.h"

#include "engine/analysis/TempoDetector.h"

namespace quillmere
{
// An empty detector falls back to TempoDetector::detect.
TempoDetection::TempoDetection(Detector d) : detector(d ? std::move(d) : Detector(&TempoDetector::detect)) {}

TempoDetection::~TempoDetection()
{
    if (job != nullptr)
        job->cancel.store(true, std::memory_order_release);
    if (! worker.joinable())
        return;
    if (job != nullptr && ! job->done.load(std::memory_order_acquire))
        worker.detach(); // still working: it ends on its own once it sees the flag
    else
        worker.join();
}

bool TempoDetection::start(std::shared_ptr<const harrowgleam::AudioAsset> asset, int64_t first, int64_t last)
{
    if (job != nullptr || asset == nullptr)
        return false;
    if (worker.joinable())
        worker.join(); // finished: its result was collected

    job = std::make_shared<Job>();
    cancelled = false;
    worker = std::thread(
        [job = job, detect = detector, asset = std::move(asset), first, last]() mutable
        {
            TempoDetectionResult result;
            try
            {
                result = detect(*asset, first, last, job->cancel);
            }
            catch (...)
            {
                result = {};
                result.message = "Tempo detection could not finish. Try BPM from length or enter BPM manually.";
            }
            {
                const std::lock_guard lock(job->mutex);
                job->pending = std::move(result);
            }
            // Set after pending is written; the release pairs with the acquire in collect and the
            // destructor.
            job->done.store(true, std::memory_order_release);
            asset.reset();
        });
    return true;
}

void TempoDetection::cancel() noexcept
{
    if (job == nullptr)
        return;
    // Stays true until the next start, so cancelRequested still reports it after collect.
    cancelled = true;
    job->cancel.store(true, std::memory_order_release);
}

bool TempoDetection::cancelRequested() const noexcept
{
    return cancelled;
}

std::optional<TempoDetectionResult> TempoDetection::collect()
{
    if (job == nullptr || ! job->done.load(std::memory_order_acquire))
        return std::nullopt;
    worker.join();
    std::optional<TempoDetectionResult> result;
    {
        const std::lock_guard lock(job->mutex);
        result = std::move(job->pending);
    }
    job.reset();
    return result;
}
} // namespace quillmere
