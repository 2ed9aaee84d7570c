#pragma once

#include "engine/model/AnalysisResults.h"
#include "engine/model/AnalysisSettings.h"
#include "engine/phrase/AudioAsset.h"

#include <atomic>
#include <optional>

namespace quillmere
{
/** Finds the audible part of a decoded sample. Without silence settings only the near-silent head and
    tail are trimmed, relative to the sample's own peak. With them, the longest sounding region is kept
    (pauses up to the shortest silence are bridged) and everything outside it is trimmed, so a separate
    noise or a second sound far from the main one is cut away.

    A pure function of its arguments on whatever thread calls it; it allocates nothing and never
    throws. The cancel flag (may be null) is only read, every 4,096 frames. */
class SampleBoundsFinder
{
public:
    /** The first audible frame and one past the last. Not found for an asset without channels or
        frames, with a sample rate that is not a finite number above 0, or that is silent; cancelled
        (and not found) when the flag is seen set. */
    static SampleBounds find(const harrowgleam::AudioAsset& asset, const std::atomic<bool>* cancel,
                             std::optional<SilenceSettings> silence) noexcept;
};
} // namespace quillmere
