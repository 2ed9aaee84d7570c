#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace harrowgleam
{
/** A lock-free ring for one producer thread and one consumer thread. It holds at most Slots - 1
    elements; a push into a full ring fails and the element is dropped.

    Threads: exactly one thread pushes and exactly one thread pops at a time (which threads may change
    between uses as long as the hand-over is itself synchronised). Neither side allocates, locks or
    blocks; the producer publishes its index with release order and the consumer reads it with acquire
    order, and the reverse for the consumer's index. */
template <typename Element, size_t Slots> class SpscQueue
{
    static_assert(Slots >= 2, "a ring needs at least two slots");

public:
    SpscQueue() = default;
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    /** Producer side. False when the ring is full; the element is then dropped. */
    bool push(const Element& element) noexcept
    {
        const auto write = writeIndex.load(std::memory_order_relaxed);
        const auto next = (write + 1) % Slots;
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        slots[write] = element;
        writeIndex.store(next, std::memory_order_release);
        return true;
    }

    /** Producer side: whether a push would succeed now. */
    bool hasRoom() const noexcept
    {
        return (writeIndex.load(std::memory_order_relaxed) + 1) % Slots != readIndex.load(std::memory_order_acquire);
    }

    /** Consumer side. False when the ring is empty. */
    bool pop(Element& element) noexcept
    {
        const auto read = readIndex.load(std::memory_order_relaxed);
        if (read == writeIndex.load(std::memory_order_acquire))
            return false;
        element = slots[read];
        readIndex.store((read + 1) % Slots, std::memory_order_release);
        return true;
    }

    static constexpr size_t capacity() noexcept { return Slots - 1; }

private:
    std::array<Element, Slots> slots{};
    std::atomic<size_t> readIndex{0};
    std::atomic<size_t> writeIndex{0};
};
} // namespace harrowgleam
