/*
 * Tests forEachSegment and alongside from ParallelSegments. forEachSegment splits the half-open
 * range [first, first + count) into contiguous pieces and calls the callback once per piece,
 * possibly from several threads. For that reason every callback here guards shared state with a
 * mutex, and results are sorted before they are checked. The tests check that the pieces cover the
 * range once, how large and how many they are, and which exception is rethrown when several pieces
 * fail. alongside runs two callables; both must run, and the first one's exception wins over the
 * second's.
 */
#include "engine/io/ParallelSegments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using quillmere::alongside;
using quillmere::forEachSegment;
using quillmere::segmentFrames;

TEST(ParallelSegmentsTest, SegmentsCoverTheRangeOnceInContiguousPieces)
{
    struct Case
    {
        const char* name;
        int64_t first;
        int64_t count;
    } cases[] = {
        {"empty", 5, 0},
        {"shorter than a segment", 7, segmentFrames - 1},
        {"just two segments", 0, 2 * segmentFrames},
        {"long, from an offset", 1000, 10 * segmentFrames + 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mutex guard;
        std::vector<std::pair<int64_t, int64_t>> pieces;
        forEachSegment(c.first, c.count,
                       [&](int64_t from, int64_t to)
                       {
                           std::lock_guard<std::mutex> lock(guard);
                           pieces.emplace_back(from, to);
                       });
        // Pieces may arrive in any order from different threads.
        std::sort(pieces.begin(), pieces.end());
        // Even an empty range gets exactly one call, here 5..5, so front and back still match
        // first and first + count.
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front().first, c.first);
        EXPECT_EQ(pieces.back().second, c.first + c.count);
        for (size_t i = 1; i < pieces.size(); ++i)
            EXPECT_EQ(pieces[i].first, pieces[i - 1].second);
        for (const auto& [from, to] : pieces)
            EXPECT_TRUE(pieces.size() == 1 || to - from >= segmentFrames) << from << ".." << to;
        EXPECT_LE(pieces.size(), 4u);
    }
}

TEST(ParallelSegmentsTest, TheEarliestFailingSegmentIsReported)
{
    // With one core the range runs as one segment, so a second segment could not fail on its own.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "a single core runs one segment";
    // Every segment but the first fails; the one a single pass would have met first is reported.
    std::mutex guard;
    std::set<int64_t> started;
    try
    {
        forEachSegment(0, 8 * segmentFrames,
                       [&](int64_t from, int64_t)
                       {
                           {
                               std::lock_guard<std::mutex> lock(guard);
                               started.insert(from);
                           }
                           // The segment at 0 succeeds, so the earliest failure is the lowest
                           // nonzero offset that started.
                           if (from > 0)
                               throw std::runtime_error("failed from " + std::to_string(from));
                       });
        FAIL() << "no failure reported";
    }
    catch (const std::runtime_error& error)
    {
        ASSERT_GE(started.size(), 2u);
        // Since threads start in any order, the expected message comes from the second-lowest
        // offset recorded, not from a fixed number.
        EXPECT_EQ(error.what(), "failed from " + std::to_string(*std::next(started.begin())));
    }
    // The first segment is always started.
    EXPECT_EQ(*started.begin(), 0);
}

TEST(ParallelSegmentsTest, AlongsideRunsBothAndReportsTheFirstFailureAheadOfTheSecond)
{
    struct Case
    {
        const char* name;
        bool firstFails;
        bool secondFails;
        std::string reported;
    };
    const Case cases[] = {
        {"neither fails", false, false, ""},
        {"first fails", true, false, "first"},
        {"second fails", false, true, "second"},
        {"both fail", true, true, "first"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Atomic because the two callables may run on different threads.
        std::atomic<int> ran{0};
        std::string reported;
        try
        {
            alongside(
                [&]
                {
                    ++ran;
                    if (c.firstFails)
                        throw std::runtime_error("first");
                },
                [&]
                {
                    ++ran;
                    if (c.secondFails)
                        throw std::runtime_error("second");
                });
        }
        catch (const std::runtime_error& error)
        {
            reported = error.what();
        }
        // Both must have run even when the first one throws.
        EXPECT_EQ(ran.load(), 2);
        EXPECT_EQ(reported, c.reported);
    }
}
