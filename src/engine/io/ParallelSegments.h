#pragma once

#include <cstdint>
#include <functional>

namespace quillmere
{
/** The shortest segment worth a thread of its own when comparing or rendering samples. */
constexpr int64_t segmentFrames = 65536;

/** Runs work(from, to) over the frames [first, first + count), cut into contiguous segments of at least
    shortestSegment frames (a shorter run is one segment): the first, which starts at first, on the
    calling thread, the others on helper threads, at most four segments in all and never more than the
    processor has cores. Returns once every segment has finished.

    When segments throw, the exception of the earliest one is rethrown: every segment before it
    finished cleanly, so it is the failure a single pass from first would have met first. work is
    called concurrently on disjoint ranges and must be safe to call so; it should stop at its first
    failure. Without a thread to be had, the segments run one after another on the calling thread. */
void forEachSegment(int64_t first, int64_t count, const std::function<void(int64_t from, int64_t to)>& work,
                    int64_t shortestSegment = segmentFrames);

/** Runs first on a helper thread while second runs on the calling thread, and returns once both have
    finished. When both throw, the exception of first is rethrown: it is the failure that running them
    one after the other, first first, would have met. second must therefore be harmless to run when
    first fails. Without a thread to be had, first runs before second on the calling thread. */
void alongside(const std::function<void()>& first, const std::function<void()>& second);
} // namespace quillmere
