#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere
{
/** Lets one batch job work on several rows at once.

    Threads: run() is called on the job's worker thread and blocks until its calls are over; it starts up to
    lanes - 1 helper threads and joins them before it returns. weight and work are called on those threads
    at the same time and must be safe so; cancel is only read. */
class RowLanes
{
public:
    /** One lane per core. */
    static unsigned lanes() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

    /** Decoded audio that the rows worked on at once may hold together; a larger file runs alone. */
    static constexpr int64_t decodedBudgetBytes = int64_t(1) << 30;

    /** Calls work(i) for every i in 0..count-1 on up to lanes threads (the calling thread is one), taking the
        rows in order of i: a call is admitted only after every call before it, and only while the weights
        (decoded bytes) of the calls in progress and its own stay within budget, or when none is in progress,
        so a heavy row waits for the others to finish rather than being overtaken forever. Once cancel is set
        no further call is admitted. Returns when every admitted call has finished; rethrows the first
        exception a call let escape. */
    static void run(size_t count, unsigned lanes, int64_t budget, const std::function<int64_t(size_t)>& weight,
                    const std::atomic<bool>& cancel, const std::function<void(size_t)>& work)
    {
        std::atomic<size_t> next{0};
        std::atomic<size_t> admitted{0};
        std::atomic<int64_t> inFlight{0};
        std::mutex failureMutex;
        std::exception_ptr failure;

        const auto lane = [&]
        {
            for (;;)
            {
                const auto i = next.fetch_add(1);
                if (i >= count || cancel)
                    return;
                const auto bytes = std::max<int64_t>(weight(i), 0);
                // A short sleep rather than a wait on a condition: a lane waits only behind a large file.
                while (admitted.load() != i || (inFlight.load() > 0 && inFlight.load() + bytes > budget))
                {
                    if (cancel)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                inFlight += bytes;
                admitted.store(i + 1);
                try
                {
                    work(i);
                }
                catch (...)
                {
                    const std::lock_guard lock(failureMutex);
                    if (! failure)
                        failure = std::current_exception();
                }
                inFlight -= bytes;
            }
        };

        const auto helpers = std::min<size_t>(std::max(lanes, 1u), std::max<size_t>(count, 1)) - 1;
        std::vector<std::thread> threads;
        threads.reserve(helpers);
        for (size_t h = 0; h < helpers; ++h)
            threads.emplace_back(lane);
        lane();
        for (auto& thread : threads)
            thread.join();
        if (failure)
            std::rethrow_exception(failure);
    }
};
} // namespace quillmere
