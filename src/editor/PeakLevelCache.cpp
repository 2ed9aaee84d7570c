/*
 * Keeps the levels of at most one asset, plus a weak handle on the asset whose build was last
 * started. levelsFor checks the built levels first, then the requested asset, and only for a new
 * asset stops the old thread before starting another, so builder is never reassigned while
 * joinable. A cancelled build publishes nothing, so built stays null.
 */
#include "editor/PeakLevelCache.h"

#include <juce_events/juce_events.h>

namespace quillmere
{
namespace
{
bool sameAsset(const std::weak_ptr<const harrowgleam::AudioAsset>& held, const harrowgleam::AudioAsset* asset)
{
    // An expired pointer never matches, even if a new asset now lives at the same address.
    const auto locked = held.lock();
    return locked != nullptr && locked.get() == asset;
}
} // namespace

PeakLevelCache::PeakLevelCache(std::function<void()> whenBuilt) : onBuilt(std::move(whenBuilt)) {}

PeakLevelCache::~PeakLevelCache()
{
    stopBuild();
}

void PeakLevelCache::stopBuild()
{
    // The flag is set before joining so that buildLevels sees it and returns early, and cleared
    // after so that the next build does not stop at once.
    cancel.store(true);
    if (builder.joinable())
        builder.join();
    cancel.store(false);
}

std::shared_ptr<const ChannelLevels>
PeakLevelCache::levelsFor(const std::shared_ptr<const harrowgleam::AudioAsset>& asset)
{
    if (asset == nullptr)
    {
        stopBuild();
        requested.reset();
        std::lock_guard lock(mutex);
        built.reset();
        return nullptr;
    }
    {
        std::lock_guard lock(mutex);
        if (built != nullptr && sameAsset(built->asset, asset.get()))
            return built;
    }
    // A match here means a build for this asset has started but has not published yet, so it is
    // not restarted.
    if (sameAsset(requested, asset.get()))
        return nullptr;

    stopBuild();
    {
        std::lock_guard lock(mutex);
        built.reset();
    }
    // Held weakly so the cache alone does not keep the asset alive; the thread's own captured
    // pointer does that while it builds.
    requested = asset;
    builder = std::thread(
        [this, asset]
        {
            auto levels = std::make_shared<ChannelLevels>();
            levels->asset = asset;
            for (const auto& channel : asset->channels)
            {
                auto pyramid = buildLevels(channel, channelBlockFrames, &cancel);
                // Cancelled: return without touching built, which was reset before the thread
                // started.
                if (cancel.load())
                    return;
                levels->channels.push_back(std::move(pyramid));
            }
            {
                std::lock_guard lock(mutex);
                built = std::move(levels);
            }
            if (onBuilt)
                juce::MessageManager::callAsync(onBuilt);
        });
    return nullptr;
}
} // namespace quillmere
