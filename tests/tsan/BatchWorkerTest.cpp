/*
 * Exercises BatchWorker's start, busy, done, total and cancel across two threads. The test thread
 * polls busy the way a timer would while the job publishes through a mutex. Further cases cover a
 * cancel ending a spinning job, a throwing job still clearing busy, and destruction cancelling and
 * waiting for a running job.
 */
#include "workspace/BatchWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillmere
{
namespace
{
/** Waits on the test thread, as the workspace's timer does, until the job cleared busy. */
void waitIdle(const BatchWorker& worker)
{
    // Sleeps 1 ms per check. This waits indefinitely if busy is never cleared.
    while (worker.busy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(BatchWorker, AJobPublishesUnderTheMutexAndClearsBusyLast)
{
    BatchWorker worker;
    std::mutex mutex;
    std::vector<int> published;
    worker.start(100,
                 [&]
                 {
                     // The job checks cancel before each item, so a cancel ends it after the
                     // current item.
                     for (int i = 0; i < 100 && ! worker.cancel; ++i)
                     {
                         {
                             const std::lock_guard lock(mutex);
                             published.push_back(i);
                         }
                         // done is incremented after the item is published, outside the lock.
                         worker.done.fetch_add(1);
                     }
                 });
    // total is expected to be set by the time start returns, before the job finishes.
    EXPECT_EQ(worker.total, 100);
    // Polling like the timer: whatever it reads while busy is a prefix of the result.
    while (worker.busy)
    {
        const std::lock_guard lock(mutex);
        EXPECT_LE(static_cast<int>(published.size()), worker.total.load());
    }
    const std::lock_guard lock(mutex);
    EXPECT_EQ(published.size(), 100u);
    EXPECT_EQ(worker.done, 100);
}

TEST(BatchWorker, CancelStopsAJobAndTheNextStartClearsIt)
{
    BatchWorker worker;
    std::atomic<bool> started{false};
    worker.start(10,
                 [&]
                 {
                     started = true;
                     while (! worker.cancel)
                         std::this_thread::yield();
                 });
    // Waiting for the job to start ensures busy is observed true and the cancel arrives while the
    // job is running.
    while (! started)
        std::this_thread::yield();
    EXPECT_TRUE(worker.busy);
    worker.cancel = true;
    waitIdle(worker);

    // done is given a marker value to show whether the next start resets it.
    worker.done = 7;
    // It starts true, so the check below passes only if the job ran and read a cleared cancel.
    std::atomic<bool> sawCancel{true};
    worker.start(std::nullopt, [&] { sawCancel = worker.cancel.load(); });
    EXPECT_EQ(worker.done, 7); // a job without a count leaves the progress alone
    // The second start had no count, so total keeps the previous start's 10.
    EXPECT_EQ(worker.total, 10);
    waitIdle(worker);
    EXPECT_FALSE(sawCancel);
}

TEST(BatchWorker, AThrowingJobStillEndsBusy)
{
    BatchWorker worker;
    worker.start(1, [] { throw std::runtime_error("boom"); });
    waitIdle(worker);
    // A done of 1 after this job shows that the worker accepted a new start after the throw.
    worker.start(1, [&] { worker.done.fetch_add(1); });
    waitIdle(worker);
    EXPECT_EQ(worker.done, 1);
}

TEST(BatchWorker, DestructionCancelsAndJoinsARunningJob)
{
    std::atomic<bool> finished{false};
    {
        // The worker goes out of scope while its job spins on cancel. finished being true
        // afterwards shows the destructor set cancel and waited for the job to return.
        BatchWorker worker;
        worker.start(1,
                     [&]
                     {
                         while (! worker.cancel)
                             std::this_thread::yield();
                         finished = true;
                     });
    }
    EXPECT_TRUE(finished);
}
} // namespace
} // namespace quillmere
