#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

namespace quillmere
{
/** The workspace's one worker thread and the atomics its jobs report through: busy (a job runs), cancel
    (the user asked it to stop), done and total (its progress). One job at a time; a job's thread stays
    joinable after it finished until the next start or the destructor joins it, so nothing ever waits
    for a job on the message thread while it runs.

    Threads: start, join, the destructor and the writes to cancel run on the message thread. The job runs
    on the worker thread; it reads cancel before each item, counts done up with an atomic add and may set
    total once it knows its count. busy is set by start just before the thread starts and cleared by the
    thread as its very last action, whatever the job did. Every operation on the atomics is sequentially
    consistent. */
class BatchWorker
{
public:
    BatchWorker() = default;
    BatchWorker(const BatchWorker&) = delete;
    BatchWorker& operator=(const BatchWorker&) = delete;

    /** Cancels a running job and waits for its thread. */
    ~BatchWorker()
    {
        cancel = true;
        join();
    }

    /** Joins the previous job's thread when it is joinable. While busy this waits for the job to end. */
    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    /** Joins the previous job, clears cancel, resets done and total to 0 and count (leaves both when count
        is empty), sets busy and runs job on a new thread. The caller has checked that no job runs. An
        exception leaving job is dropped: a job reports its failures itself. */
    void start(std::optional<int32_t> count, std::function<void()> job)
    {
        join();
        cancel = false;
        if (count)
        {
            done = 0;
            total = *count;
        }
        busy = true;
        thread = std::thread(
            [this, job = std::move(job)]
            {
                try
                {
                    job();
                }
                catch (...)
                {
                }
                busy = false;
            });
    }

    std::atomic<bool> busy{false};
    std::atomic<bool> cancel{false};
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> total{0};

private:
    std::thread thread;
};
} // namespace quillmere
