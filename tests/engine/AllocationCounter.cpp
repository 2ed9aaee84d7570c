/*
 * Replaces every global operator new and delete with versions that count calls in a thread-local
 * tally and then hand the memory to std::malloc, std::aligned_alloc and std::free. An
 * AllocationCounter resets its thread's tally and turns counting on when it is built, and turns
 * counting off when it is destroyed; the accessors read the calling thread's tally. The throwing,
 * nothrow and aligned forms all funnel into allocate, allocateAligned and release. The throwing
 * forms add orThrow, so a null result becomes std::bad_alloc.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// One thread's tally; counting gates both counters, so allocations made outside a live counter
// leave the numbers untouched.
struct Counts
{
    bool counting = false;
    long allocations = 0;
    long releases = 0;
};

// thread_local gives each thread its own tally, so allocations made by other threads while a
// counter lives are not counted.
thread_local Counts counts;

void* allocate(std::size_t size) noexcept
{
    if (counts.counting)
        ++counts.allocations;
    // A zero-byte request asks malloc for one byte, so it gets a real pointer rather than a
    // possible null that orThrow would turn into bad_alloc.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    if (counts.counting)
        ++counts.allocations;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants the size to be a multiple of the alignment, so the size is rounded up:
    // 40 bytes at alignment 32 become (40 + 31) / 32 * 32 = 64, and 0 bytes become 32.
    const auto rounded = (size == 0 ? align : (size + align - 1) / align * align);
    return std::aligned_alloc(align, rounded);
}

void release(void* pointer) noexcept
{
    // Deleting null does nothing and is not counted as a release.
    if (pointer == nullptr)
        return;
    if (counts.counting)
        ++counts.releases;
    std::free(pointer);
}

void* orThrow(void* pointer)
{
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}
} // namespace

namespace quillmere::test
{
AllocationCounter::AllocationCounter() noexcept
{
    // Resetting here makes the numbers count from this construction.
    counts = {};
    counts.counting = true;
}

AllocationCounter::~AllocationCounter()
{
    // Later allocations on this thread go uncounted; the totals stay as they are until the next
    // counter resets them.
    counts.counting = false;
}

long AllocationCounter::allocations() const noexcept
{
    return counts.allocations;
}

long AllocationCounter::releases() const noexcept
{
    return counts.releases;
}
} // namespace quillmere::test

void* operator new(std::size_t size)
{
    return orThrow(allocate(size));
}
void* operator new[](std::size_t size)
{
    return orThrow(allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return orThrow(allocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return orThrow(allocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}

// Every delete form ignores its size and alignment arguments, because free needs neither.
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(pointer);
}
