#include "engine/phrase/AudioAsset.h"

#include <algorithm>

namespace harrowgleam
{
void AudioAsset::buildOverview()
{
    overview.clear();
    const auto frames = frameCount();
    if (frames < 1)
        return;

    std::vector<LevelRange> level(static_cast<size_t>((frames + framesPerOverviewEntry - 1) / framesPerOverviewEntry));
    for (const auto& channel : channels)
    {
        for (size_t entry = 0; entry < level.size(); ++entry)
        {
            const auto first = entry * framesPerOverviewEntry;
            const auto last = std::min(channel.size(), first + framesPerOverviewEntry);
            auto& range = level[entry];
            for (auto i = first; i < last; ++i)
            {
                range.min = std::min(range.min, channel[i]);
                range.max = std::max(range.max, channel[i]);
            }
        }
    }
    overview.push_back(std::move(level));

    while (overview.back().size() >= 2)
    {
        const auto& previous = overview.back();
        std::vector<LevelRange> next((previous.size() + 1) / 2);
        for (size_t k = 0; k < next.size(); ++k)
        {
            next[k] = previous[2 * k];
            if (2 * k + 1 < previous.size())
            {
                next[k].min = std::min(next[k].min, previous[2 * k + 1].min);
                next[k].max = std::max(next[k].max, previous[2 * k + 1].max);
            }
        }
        overview.push_back(std::move(next));
    }
}
} // namespace harrowgleam
