#pragma once

#include "editor/WaveGeometry.h"
#include "engine/phrase/AudioAsset.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** Peak levels of decoded audio for drawing: the waveform's peak columns and the overview's bins are
    read from min/max level pyramids, so that a view of a long file never scans all its samples.
    Pure functions of their arguments, on any thread. */
namespace quillmere
{
using harrowgleam::LevelRange;

/** Levels in the layout of AudioAsset::overview: level 0 holds one entry per block of frames (the last
    may cover fewer), each further level combines two entries of the one before (an odd last one alone),
    down to a single entry. */
using LevelPyramid = std::vector<std::vector<LevelRange>>;

/** Block size of the engine's overview levels. */
inline constexpr int64_t overviewBlockFrames = harrowgleam::AudioAsset::framesPerOverviewEntry;
/** Block size of the views' own levels: small blocks leave few samples to read at a column's edges. */
inline constexpr int64_t channelBlockFrames = 64;

/** Exact levels of one channel in blocks of blockFrames (at least 1): each entry holds the smallest and
    the largest of its own samples (the engine's overview, by contrast, is taken over all channels and
    always includes 0). Empty for an empty channel, and when the cancel flag (may be null, read every
    65,536 frames or so) is seen set. */
LevelPyramid buildLevels(const std::vector<float>& samples, int64_t blockFrames,
                         const std::atomic<bool>* cancel = nullptr);

/** Smallest and largest value of samples[first, end): whole blocks come from levels (built in blocks of
    blockFrames), the partial blocks at either end from the samples. The range is clamped to the
    samples; blocks the levels do not cover are read from the samples. An empty range gives (1, -1).
    With the engine's overview as levels the result includes 0 wherever a whole block is read. */
LevelRange levelOf(const std::vector<float>& samples, const LevelPyramid& levels, int64_t blockFrames, int64_t first,
                   int64_t end) noexcept;

/** The waveform's peak columns of one channel: column j holds levelOf the frames of grid.frames(j).
    A column of 16 blocks or more is first widened to whole blocks (by less than one block at either
    end, at most an eighth of the column), so that wide columns come from the levels alone and no
    sample at their edges is read. out is resized to the grid's columns. */
void peakColumns(const std::vector<float>& samples, const LevelPyramid& levels, int64_t blockFrames,
                 const wave::ColumnGrid& grid, std::vector<LevelRange>& out);

/** Per-channel exact levels of one asset in blocks of channelBlockFrames, built off the message thread. */
struct ChannelLevels
{
    std::weak_ptr<const harrowgleam::AudioAsset> asset;
    std::vector<LevelPyramid> channels;
};

inline constexpr int overviewBinCount = 1024;

/** The overview strip's bins over lo..hi: bin b covers frames lo + b (hi - lo) / 1024 up to
    lo + (b + 1) (hi - lo) / 1024 (at least one frame, at most hi) and holds the largest magnitude of
    any channel there. Reads the asset's overview levels and only the partial blocks sample by sample;
    all zero for an empty range. */
std::array<float, overviewBinCount> overviewBins(const harrowgleam::AudioAsset& asset, int64_t lo, int64_t hi);
} // namespace quillmere
