/*
 * Splits a frame range into at most four contiguous segments and runs them at once on the calling
 * thread and helper threads; alongside pairs one helper task with work on the calling thread. Both
 * functions record failures instead of letting them escape early, wait for every task to finish,
 * and only then rethrow in a fixed order.
 */
#include "engine/io/ParallelSegments.h"

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace quillmere
{
void forEachSegment(int64_t first, int64_t count, const std::function<void(int64_t from, int64_t to)>& work,
                    int64_t shortestSegment)
{
    constexpr int64_t mostSegments = 4;
    const int64_t cores = std::max<int64_t>(1, std::thread::hardware_concurrency());
    // For example, 200000 frames with segments of at least 65536 give 3, within a cap of 4 and the
    // core count, with bounds at first + 0, 66666, 133333 and 200000.
    const int64_t segments =
        std::clamp<int64_t>(count / std::max<int64_t>(shortestSegment, 1), 1, std::min(mostSegments, cores));
    const auto bound = [&](int64_t segment) { return first + count * segment / segments; };

    std::vector<std::exception_ptr> failures(static_cast<size_t>(segments));
    const auto run = [&](int64_t segment)
    {
        try
        {
            work(bound(segment), bound(segment + 1));
        }
        catch (...)
        {
            // Each segment has its own slot, so no lock is needed, and the loop at the end
            // rethrows the earliest one that failed.
            failures[static_cast<size_t>(segment)] = std::current_exception();
        }
    };

    std::vector<std::future<void>> helpers;
    for (int64_t segment = 1; segment < segments; ++segment)
    {
        try
        {
            helpers.push_back(std::async(std::launch::async, run, segment));
        }
        catch (const std::system_error&)
        {
            // When no thread can be started, that segment runs inline before the next is tried.
            run(segment);
        }
    }
    run(0);
    for (auto& helper : helpers)
        helper.wait();

    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

void alongside(const std::function<void()>& first, const std::function<void()>& second)
{
    std::future<void> helper;
    try
    {
        // If the helper cannot start, both functions run in order on this thread.
        helper = std::async(std::launch::async, first);
    }
    catch (const std::system_error&)
    {
        first();
        second();
        return;
    }

    std::exception_ptr failure;
    try
    {
        second();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    helper.get(); // rethrows the helper's failure ahead of this thread's
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace quillmere
