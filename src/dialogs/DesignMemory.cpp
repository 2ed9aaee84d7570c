/*
 * Runs every queued design job one after another on a single-thread pool.
 */
#include "dialogs/DesignMemory.h"

namespace quillmere
{
DesignMemory::DesignMemory() : designThread(1) {}

DesignMemory::~DesignMemory() = default;

void DesignMemory::run(std::function<void()> job)
{
    designThread.addJob(std::move(job));
}
} // namespace quillmere
