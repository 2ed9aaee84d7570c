/*
 * Finds the audible frames of a decoded sample in successive passes over its channels. A first
 * pass takes the peak over all channels. A forward scan and a backward scan then find the first
 * and last frames that reach a threshold derived from that peak. With silence settings, a further
 * pass measures 10 ms blocks against a gate and keeps the longest run of active blocks, joining
 * pauses of up to a bridged count of blocks, and then trims that run frame by frame to the gate.
 * Each pass reads the cancel flag between chunks and returns a cancelled result as soon as it sees
 * it set.
 */
#include "engine/analysis/SampleBoundsFinder.h"

#include "engine/analysis/AnalysisPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillmere
{
namespace
{
using analysis::cancelled;
using Channels = std::vector<std::vector<float>>;

// Frames between reads of the cancel flag; the backward scan also steps through the audio in
// chunks of this size.
constexpr int64_t cancelStride = 4096;

SampleBounds cancelledBounds() noexcept
{
    SampleBounds bounds;
    bounds.cancelled = true;
    return bounds;
}

// A found, not cancelled result for the half-open range [start, end).
SampleBounds foundBounds(int64_t start, int64_t end) noexcept
{
    return {start, end, true, false};
}

/** Frames [first, last) of one channel that exist; a channel may be shorter than the first one. */
int64_t available(const std::vector<float>& channel, int64_t last) noexcept
{
    // If the channel ends before first, the result lies below first and peakOf's loop runs zero
    // times, so a short channel is never read past its end.
    return std::min(last, static_cast<int64_t>(channel.size()));
}

/** Largest magnitude of frames [first, last) of one channel; written so that it vectorises. */
float peakOf(const std::vector<float>& channel, int64_t first, int64_t last) noexcept
{
    const auto* samples = channel.data();
    float peak = 0.0f;
    for (auto i = first; i < last; ++i)
    {
        const auto magnitude = std::fabs(samples[i]);
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

// True when any channel's magnitude at frame reaches level; a channel too short to hold the frame
// counts as silent there.
bool reaches(const Channels& channels, int64_t frame, double level) noexcept
{
    for (const auto& channel : channels)
        if (frame < static_cast<int64_t>(channel.size()) &&
            std::fabs(static_cast<double>(channel[static_cast<size_t>(frame)])) >= level)
            return true;
    return false;
}

/** Mean over frames [first, last) of the largest squared sample among the channels. */
double meanSquare(const Channels& channels, int64_t first, int64_t last) noexcept
{
    double sum = 0.0;
    for (auto j = first; j < last; ++j)
    {
        double largest = 0.0;
        for (const auto& channel : channels)
        {
            if (j >= static_cast<int64_t>(channel.size()))
                continue;
            const double x = channel[static_cast<size_t>(j)];
            const auto square = x * x;
            largest = square > largest ? square : largest;
        }
        sum += largest;
    }
    // Callers always pass first < last, so the divisor is at least 1.
    return sum / static_cast<double>(last - first);
}

/** A run of blocks from first to last, both active; empty while first is negative. */
struct Region
{
    int64_t first = -1;
    int64_t last = -1;

    bool empty() const noexcept { return first < 0; }
    int64_t length() const noexcept { return last - first; }
};

void compete(Region& best, const Region& candidate) noexcept
{
    // On equal length the earlier region stays.
    if (best.empty() || candidate.length() > best.length())
        best = candidate;
}
} // namespace

SampleBounds SampleBoundsFinder::find(const harrowgleam::AudioAsset& asset, const std::atomic<bool>* cancel,
                                      std::optional<SilenceSettings> silence) noexcept
{
    const auto& channels = asset.channels;
    const auto n = asset.frameCount();
    const auto rate = asset.sampleRate;
    // Returns the default result, which the header describes as not found.
    if (channels.empty() || n == 0 || ! std::isfinite(rate) || ! (rate > 0.0))
        return {};

    double peak = 0.0;
    for (int64_t chunk = 0; chunk < n; chunk += cancelStride)
    {
        if (cancelled(cancel))
            return cancelledBounds();
        const auto chunkEnd = std::min(chunk + cancelStride, n);
        for (const auto& channel : channels)
            peak = std::max(peak, static_cast<double>(peakOf(channel, chunk, available(channel, chunkEnd))));
    }
    // A peak at or below 1e-5 (-100 dBFS) counts as silence.
    if (peak <= 0.00001)
        return {};

    // 1 % of the peak, held between -100 and -60 dBFS.
    const auto threshold = std::max(std::min(peak * 0.01, 0.001), 0.00001);

    // Threshold example: a peak of 0.05 gives 0.0005, and a peak of 0.5 is held at 0.001. The
    // forward scan stops at the first frame any channel reaches it, and the outer condition ends
    // the chunk loop once first is set.
    int64_t first = -1;
    for (int64_t chunk = 0; chunk < n && first < 0; chunk += cancelStride)
    {
        if (cancelled(cancel))
            return cancelledBounds();
        const auto chunkEnd = std::min(chunk + cancelStride, n);
        for (auto j = chunk; j < chunkEnd; ++j)
        {
            if (reaches(channels, j, threshold))
            {
                first = j;
                break;
            }
        }
    }
    if (first < 0)
        return {};

    int64_t last = first;
    // Starts at the chunk holding frame n - 1, aligned to cancelStride (n = 10000 gives chunks at
    // 8192, 4096, 0), and stops once a chunk lies wholly before first. It never looks below first,
    // so last >= first.
    for (auto chunk = ((n - 1) / cancelStride) * cancelStride; chunk + cancelStride > first; chunk -= cancelStride)
    {
        if (cancelled(cancel))
            return cancelledBounds();
        const auto chunkEnd = std::min(chunk + cancelStride, n);
        auto found = false;
        for (auto j = chunkEnd - 1; j >= std::max(chunk, first); --j)
        {
            if (reaches(channels, j, threshold))
            {
                last = j;
                found = true;
                break;
            }
        }
        if (found)
            break;
    }

    const auto plain = foundBounds(first, last + 1);
    // Without settings, or for audio shorter than 100 ms, the peak-relative trim is the result.
    if (! silence || static_cast<double>(n) < std::floor(rate * 0.1))
        return plain;

    // Between -90 and -15 dBFS; a gate that is not a number leaves every block inactive.
    const auto db = silence->thresholdDb;
    // Example: -40 dB gives 0.01, and -10 dB is held at -15 dB, about 0.178.
    const auto gate = db < -90.0 ? 0.000031622776601683795 : std::pow(10.0, std::min(db, -15.0) / 20.0);

    // Each block covers 10 ms, at least one frame; at 48 kHz the hop is 480.
    const auto hop = std::max<int64_t>(1, static_cast<int64_t>(std::round(rate * 0.01)));
    const auto blocks = (n + hop - 1) / hop;
    const auto minSilenceMs = std::isnan(silence->minSilenceMs) ? 10.0 : std::clamp(silence->minSilenceMs, 10.0, 500.0);
    // Inactive blocks allowed after the last active one before a region closes. Example: 100 ms at
    // 48 kHz with a hop of 480 gives ceil(100 * 48000 / 480000) = 10, so the region closes on the
    // 11th inactive block in a row.
    const auto bridged = std::max<int64_t>(
        1, static_cast<int64_t>(std::ceil(minSilenceMs * rate / (static_cast<double>(hop) * 1000.0))));

    // Regions are scanned as the blocks are measured, so no list of blocks is kept.
    Region open;
    Region best;
    for (int64_t block = 0; block < blocks; ++block)
    {
        const auto blockFirst = block * hop;
        // The flag is read only for blocks that start on a multiple of cancelStride, so how often
        // it is read depends on the hop.
        if (blockFirst % cancelStride == 0 && cancelled(cancel))
            return cancelledBounds();
        // Active when the block's RMS reaches the gate, with the loudest channel taken at each
        // frame.
        const auto active = std::sqrt(meanSquare(channels, blockFirst, std::min(blockFirst + hop, n))) >= gate;
        if (active)
        {
            if (open.empty())
                open.first = block;
            // last moves only on active blocks, so a region begins and ends on active blocks and
            // bridged gaps stay inside it.
            open.last = block;
        }
        else if (! open.empty() && block - open.last > bridged)
        {
            compete(best, open);
            open = {};
        }
    }
    // A region still open at the end competes as well.
    if (! open.empty())
        compete(best, open);
    // Empty only when no block was active; the peak-relative trim is kept then.
    if (best.empty())
        return plain;

    // Frames of the region below the gate at its edges are cut away.
    const auto lo = best.first * hop;
    // hi is the last frame of the region's last block, clamped to the audio.
    const auto hi = std::min((best.last + 1) * hop, n) - 1;
    // If no frame before hi reaches the gate, start becomes hi.
    auto start = std::max(lo, hi);
    for (auto j = lo; j < hi; ++j)
    {
        if (reaches(channels, j, gate))
        {
            start = j;
            break;
        }
    }
    // If nothing after start reaches the gate, the end stays at start, so at least one frame is
    // kept.
    auto endFrame = std::min(start, hi);
    for (auto j = hi; j > start; --j)
    {
        if (reaches(channels, j, gate))
        {
            endFrame = j;
            break;
        }
    }
    // Converted to the half-open form.
    return foundBounds(start, endFrame + 1);
}
} // namespace quillmere
