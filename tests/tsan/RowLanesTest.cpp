#include "workspace/RowLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillmere
{
namespace
{
/** Records which calls ran at the same time. A call asked to wait for company holds on until that many
    calls run together (or a few seconds passed), so that overlap does not depend on timing. */
struct Overlap
{
    std::mutex mutex;
    std::vector<size_t> started;
    std::atomic<int> running{0};
    int most = 0;
    bool heavyShared = false;

    void run(size_t i, bool heavy, int company)
    {
        {
            std::lock_guard lock(mutex);
            started.push_back(i);
            most = std::max(most, ++running);
            heavyShared = heavyShared || (heavy && running > 1);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (running < company && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        heavyShared = heavyShared || (heavy && running > 1);
        --running;
    }
};

TEST(RowLanesTest, RowsStartInOrderWithinLanesAndBudget)
{
    // Row 3 alone outweighs the budget: it runs with nothing beside it; the three before it run together.
    const std::vector<int64_t> weights{10, 10, 10, 1000, 10, 10, 10, 10};
    Overlap overlap;
    const std::atomic<bool> cancel{false};
    RowLanes::run(
        weights.size(), 3, 100, [&](size_t i) { return weights[i]; }, cancel,
        [&](size_t i) { overlap.run(i, weights[i] > 100, i < 3 ? 3 : 1); });

    // Each row once; the heavy one after every row before it and before every row after it.
    ASSERT_EQ(overlap.started.size(), weights.size());
    EXPECT_EQ(overlap.started[3], 3u);
    EXPECT_TRUE(std::is_permutation(overlap.started.begin(), overlap.started.begin() + 3,
                                    std::vector<size_t>{0, 1, 2}.begin()));
    EXPECT_TRUE(std::is_permutation(overlap.started.begin() + 4, overlap.started.end(),
                                    std::vector<size_t>{4, 5, 6, 7}.begin()));
    EXPECT_EQ(overlap.most, 3);
    EXPECT_FALSE(overlap.heavyShared);
}

TEST(RowLanesTest, CancelStartsNoFurtherRowAndFailuresComeBackAfterTheOthersFinished)
{
    std::atomic<bool> cancel{false};
    std::atomic<int> calls{0};
    RowLanes::run(
        100, 4, 100, [](size_t) { return 1; }, cancel,
        [&](size_t i)
        {
            ++calls;
            if (i == 10)
                cancel = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    EXPECT_GE(calls.load(), 11); // every row before the cancelling one
    EXPECT_LT(calls.load(), 50); // and only the rows other lanes had already taken after it

    calls = 0;
    RowLanes::run(
        100, 4, 100, [](size_t) { return 1; }, cancel, [&](size_t) { ++calls; });
    EXPECT_EQ(calls.load(), 0);

    cancel = false;
    std::atomic<int> finished{0};
    try
    {
        RowLanes::run(
            20, 4, 100, [](size_t) { return 1; }, cancel,
            [&](size_t i)
            {
                if (i == 2)
                    throw std::runtime_error("row 2 failed");
                ++finished;
            });
        ADD_FAILURE() << "the failure of row 2 did not come back";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "row 2 failed");
    }
    EXPECT_EQ(finished.load(), 19);
}
} // namespace
} // namespace quillmere
