/*
 * Checks a fixed-size single-producer single-consumer queue of slots in three ways. It checks
 * capacity and order on one thread. It checks that 64-byte messages cross from one thread to
 * another without mixing halves of two messages. It checks a two-ring handoff where one ring
 * carries new heap objects to a consumer and a second ring returns the ones it replaced, so only
 * the worker thread allocates and deletes.
 */
#include "engine/phrase/SpscQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace harrowgleam
{
namespace
{
// A 64-byte message like the transport commands: a torn read would break the checksum.
struct Message
{
    uint64_t sequence = 0;
    uint64_t payload[6]{};
    uint64_t checksum = 0;
};

TEST(SpscQueueTest, HoldsOneLessThanItsSlots)
{
    // Eight slots hold seven items: the seven pushes succeed, the eighth fails and leaves the
    // contents unchanged, and the pops return 0 to 6 in push order.
    SpscQueue<int, 8> ring;
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.hasRoom());
    EXPECT_FALSE(ring.push(99)); // dropped
    int value = -1;
    for (int i = 0; i < 7; ++i)
    {
        ASSERT_TRUE(ring.pop(value));
        EXPECT_EQ(value, i);
    }
    // An empty queue reports failure from pop.
    EXPECT_FALSE(ring.pop(value));
}

TEST(SpscQueueTest, PassesEveryMessageIntactBetweenTwoThreads)
{
    // With 32 slots and 200000 messages the indices wrap thousands of times, so every slot is
    // reused while the other thread may be touching its neighbours.
    SpscQueue<Message, 32> queue;
    constexpr uint64_t count = 200000;

    std::thread producer(
        [&]
        {
            // The sequence only advances on a successful push, so a full queue makes the producer
            // yield and retry the same message.
            for (uint64_t sequence = 1; sequence <= count;)
            {
                Message message;
                message.sequence = sequence;
                for (auto& word : message.payload)
                    word = sequence * 2654435761u;
                message.checksum = sequence ^ 0x5bd1e995u;
                if (queue.push(message))
                    ++sequence;
                else
                    std::this_thread::yield();
            }
        });

    uint64_t expected = 1;
    bool intact = true;
    while (expected <= count)
    {
        Message message;
        if (! queue.pop(message))
        {
            std::this_thread::yield();
            continue;
        }
        // The flag only accumulates, so one bad message fails the test without stopping the loop.
        // A message read while half rewritten would disagree in its sequence, checksum or last
        // payload word.
        intact = intact && message.sequence == expected && message.checksum == (expected ^ 0x5bd1e995u) &&
                 message.payload[5] == expected * 2654435761u;
        ++expected;
    }
    // The producer is joined before the result is checked, so it has finished before the queue
    // goes out of scope.
    producer.join();
    EXPECT_TRUE(intact);
}

TEST(SpscQueueTest, PointerRingsHandSnapshotsBackForFreeing)
{
    // The snapshot path: one ring carries new objects out, a second carries replaced ones back.
    SpscQueue<int*, 8> out, back;
    constexpr int count = 50000;
    std::atomic<int> freed{0};

    std::thread worker(
        [&]
        {
            int made = 0;
            // The worker loops until the consumer has handed back every object, not just until it
            // has made them all, because it is the one that deletes them.
            while (freed.load() < count)
            {
                int* done = nullptr;
                while (back.pop(done))
                {
                    delete done;
                    freed.fetch_add(1);
                }
                // A new object is only made while both rings have room. The count stops at count,
                // so exactly count objects are allocated.
                if (made < count && out.hasRoom() && back.hasRoom())
                {
                    out.push(new int(made));
                    ++made;
                }
                else
                    std::this_thread::yield();
            }
        });

    // Holds the object the consumer is using. Each newer one replaces it, and the replaced one
    // goes back on the second ring, retrying until there is room.
    int* current = nullptr;
    int seen = 0, last = -1;
    bool ordered = true;
    while (seen < count)
    {
        int* next = nullptr;
        if (! out.pop(next))
        {
            std::this_thread::yield();
            continue;
        }
        // Order is checked by value: the worker numbers its objects 0, 1, 2 and so on, so each
        // must be one more than the last.
        ordered = ordered && *next == last + 1;
        last = *next;
        if (current != nullptr)
            while (! back.push(current))
                std::this_thread::yield();
        current = next;
        ++seen;
    }
    // The last object is still held after the loop and must be returned too; otherwise freed would
    // stop at count minus one and the worker would never leave its loop.
    while (! back.push(current))
        std::this_thread::yield();
    worker.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(freed.load(), count);
}
} // namespace
} // namespace harrowgleam
