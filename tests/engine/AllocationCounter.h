#pragma once

namespace quillmere::test
{
/** Counts the calls of operator new and operator delete that the constructing thread makes while the
    counter lives. The replacement operators live in AllocationCounter.cpp, linked into this test
    program only; outside a counter they behave as the standard ones, so other tests are unaffected.
    Counters do not nest. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long allocations() const noexcept;
    long releases() const noexcept;
};
} // namespace quillmere::test
