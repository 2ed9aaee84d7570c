#pragma once

#include <atomic>
#include <stdexcept>

namespace quillmere
{
/** How a long library operation (an import, a project save or open) learns that it is to stop: a flag
    that another thread sets (the library window, when it closes during the job). The operation reads it
    between samples and between the pieces of a long copy, so it stops within about a second; a null flag
    is never set.

    Where the flag is found set, the work throws LibraryCancelled. The operation that was asked to stop
    catches it and refuses with its own text, as it refuses anything else, keeping nothing it made. */
struct LibraryCancelled : std::runtime_error
{
    LibraryCancelled() : std::runtime_error("Cancelled.") {}
};

/** Throws LibraryCancelled when cancel is set; returns when it is null or clear. Any thread. */
inline void stopIfCancelled(const std::atomic<bool>* cancel)
{
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
        throw LibraryCancelled();
}
} // namespace quillmere
