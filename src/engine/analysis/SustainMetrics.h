#pragma once

#include "engine/model/AnalysisResults.h"
#include "engine/phrase/AudioAsset.h"

#include <array>
#include <cstdint>
#include <span>

namespace quillmere
{
using harrowgleam::AudioAsset;

/** Measurements of one short frame of one channel. All fields 0 means nothing was measured. */
struct SustainFeatures
{
    double rms = 0.0;
    double roughness = 0.0;         // sqrt(difference energy / frame energy)
    double zeroCrossingRate = 0.0;  // sign changes per point
    double centroid = 0.0;          // Hz
    double decay = 0.0;             // (second-half energy - first-half energy) / energy; negative when decaying
    std::array<double, 16> bands{}; // sqrt of each band's share of the spectrum power

    static constexpr int bandCount = 16;
};

/** How steady a sustained sound is, and how alike the material at two positions of a sample is.

    Pure functions of the asset: they never throw and never write it; invalid input gives a neutral
    record. Samples outside a channel, and channels the asset does not have, read as silence.
    Any thread may call them while the caller keeps the asset alive and unchanged. */
class SustainMetrics
{
public:
    /** Points and transform size of one frame: the window of windowSamples is reduced by averaging
        runs of decimation samples into points (never more than 1024) and padded to fftSize. */
    struct FrameLayout
    {
        int64_t windowSamples = 0;
        int64_t decimation = 0;
        int64_t points = 0;
        int64_t fftSize = 0;
    };

    /** The layout of a windowMs frame, or all zeros when the rate or window is not usable
        (rate not finite or not above 0; window not finite, not above 0 or above 1000 ms). */
    static FrameLayout layout(double sampleRate, double windowMs) noexcept;

    /** The 1/1.6-octave band (0..15, starting at 20 Hz) a spectrum bin at frequencyHz counts towards. */
    static int band(double frequencyHz) noexcept;

    /** One frame of the channel centred on sample centre, windowMs milliseconds long. */
    static SustainFeatures features(const AudioAsset& asset, int channel, int64_t centre, double windowMs) noexcept;

    /** Where a frame lies: its channel and its centre sample. */
    struct FramePosition
    {
        int channel = 0;
        int64_t centre = 0;
    };

    /** features() of frames of one length at once, into out (one record per frame, out.size() at least
        frames.size()): the same records, computed two frames at a time. */
    static void features(const AudioAsset& asset, std::span<const FramePosition> frames, double windowMs,
                         std::span<SustainFeatures> out) noexcept;

    /** Cosine distance 0..1 of two frames' bands; two silent frames are alike (0). */
    static double spectralDistance(const SustainFeatures& a, const SustainFeatures& b) noexcept;

    /** Steadiness around a position over 100 ms, 0 (unsteady) to 1 (steady); the worst channel counts.
        An asset without channels is steady. */
    static double stability(const AudioAsset& asset, int64_t position) noexcept;

    /** Likeness of the material around a and around b, for 0 <= a < b <= frame count and one or two
        channels; anything else gives the default record. crossfadeQuality is always 1. */
    static SustainEvaluation evaluate(const AudioAsset& asset, int64_t a, int64_t b) noexcept;
};
} // namespace quillmere
