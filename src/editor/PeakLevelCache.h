#pragma once

#include "editor/PeakLevels.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillmere
{
/** Builds the exact per-channel levels of the asset a view shows, on a thread of its own, so that the
    message thread never scans a whole file. One asset at a time: asking for another cancels and joins
    the build in progress (it stops within 65,536 frames) and starts a new one.

    Threads: levelsFor and the destructor run on the message thread; the build thread only reads the
    asset (kept alive by the build) and publishes its result under the mutex, then posts onBuilt with
    MessageManager::callAsync. onBuilt may run after the cache is gone, so it must hold only what stays
    valid (a SafePointer to the view, for example). */
class PeakLevelCache
{
public:
    explicit PeakLevelCache(std::function<void()> onBuilt);
    ~PeakLevelCache();
    PeakLevelCache(const PeakLevelCache&) = delete;
    PeakLevelCache& operator=(const PeakLevelCache&) = delete;

    /** The levels of asset once built; until then null, and the build is started when it is not
        already running for this asset. A null asset gives null and lets go of everything held. */
    std::shared_ptr<const ChannelLevels> levelsFor(const std::shared_ptr<const harrowgleam::AudioAsset>& asset);

private:
    void stopBuild();

    const std::function<void()> onBuilt;
    std::mutex mutex;
    std::shared_ptr<const ChannelLevels> built; // guarded by mutex
    std::weak_ptr<const harrowgleam::AudioAsset> requested;
    std::atomic<bool> cancel{false};
    std::thread builder;
};
} // namespace quillmere
