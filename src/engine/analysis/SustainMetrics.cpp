/*
 * Measures short-time features of audio frames, such as RMS, roughness, zero-crossing rate, decay,
 * spectral centroid and band levels, and scores how well two positions match for a sustained loop.
 * A frame is a window centred on a position, averaged down to at most maxPoints points,
 * Hann-weighted, zero-padded and passed to Fft::forwardReal. features() groups frames in pairs so
 * that measurePair carries both through DoublePair lanes at once. stability() compares frames 50
 * ms before, at and after a position. evaluate() combines feature distances at five window lengths
 * with a direct comparison of the waveforms into a 0 to 100 score. Hann weights and bin-to-band
 * tables are kept in small per-thread caches.
 */
#include "engine/analysis/SustainMetrics.h"

#include "engine/analysis/AnalysisPrimitives.h"
#include "engine/analysis/Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere
{
namespace
{
// Because the decimation is ceil(windowSamples / maxPoints), there are never more points than
// this, so fftSize is at most 1024 and the fixed arrays below are large enough.
constexpr int64_t maxPoints = 1024;

using analysis::sampleAt;

// Null for an index outside the channels; features() skips such frames.
const std::vector<float>* channelOf(const AudioAsset& asset, int channel) noexcept
{
    return channel >= 0 && channel < static_cast<int>(asset.channels.size())
               ? &asset.channels[static_cast<size_t>(channel)]
               : nullptr;
}

/** A count of samples from a duration, truncated; 0 for a rate that is not a number, and held
    far below the int64 limit for absurd rates (reads beyond the audio are silent anyway). */
int64_t truncatedSamples(double value) noexcept
{
    return std::isnan(value) ? 0 : static_cast<int64_t>(std::trunc(std::clamp(value, -1e15, 1e15)));
}

/** Points of two frames side by side, both inside their channels: means of runs of d samples, D when
    it is one of the common decimations, which get a loop the compiler can unroll (the sums are the
    same). */
template <int D>
void decimate(const float* first, const float* second, int64_t n, int64_t d, DoublePair* points) noexcept
{
    // D of 0 selects the run length d given at run time.
    const auto run = D > 0 ? D : d;
    const auto divisor = static_cast<double>(run);
    for (int64_t i = 0; i < n; ++i, first += run, second += run)
    {
        DoublePair sum{0.0, 0.0};
        for (int64_t s = 0; s < run; ++s)
            sum += DoublePair{first[s], second[s]};
        points[i] = sum / divisor;
    }
}

// 0 for equal values and at most 1 for values of the same sign; for example, 1 and 0.5 give 0.5.
// The 1e-12 keeps two zeros at 0.
double relative(double u, double v) noexcept
{
    return std::abs(u - v) / (std::max(std::abs(u), std::abs(v)) + 1e-12);
}

// Window weights depend only on the number of points; bin frequencies and bands only on the transform
// size, the decimation and the rate, of which there are fewer (a crossfade length of its own needs new
// weights, but mostly not new bins). An analysis uses a few of each at a time, so each thread keeps the
// most recently used of both instead of computing them again.
struct Window
{
    int64_t points = 0;
    uint64_t used = 0; // when last looked up; 0 for a slot never filled
    std::array<double, maxPoints> hann{};
};

struct Bins
{
    int64_t fftSize = 0;
    int64_t decimation = 0;
    double sampleRate = 0.0;
    uint64_t used = 0;
    std::array<double, maxPoints / 2 + 1> frequency{};
    std::array<int, maxPoints / 2 + 1> band{};
    std::array<int64_t, SustainFeatures::bandCount> bandEnd{}; // one past the last bin of each band
};

/** The entry of cache that matches, or the least recently used one refilled by fill. */
template <typename Entry, size_t Slots, typename Matches, typename Fill>
const Entry& recent(std::array<Entry, Slots>& cache, uint64_t& clock, Matches&& matches, Fill&& fill) noexcept
{
    // The clock is incremented before any use, so a filled slot never carries 0 until the counter
    // wraps.
    ++clock;
    Entry* oldest = &cache.front();
    for (auto& entry : cache)
    {
        if (entry.used != 0 && matches(entry))
        {
            entry.used = clock;
            return entry;
        }
        // Never-filled slots have used 0 and are picked first; among equal ages, the earliest slot
        // is picked.
        if (entry.used < oldest->used)
            oldest = &entry;
    }
    // The reference stays valid only until a later lookup on this thread refills the same slot.
    fill(*oldest);
    oldest->used = clock;
    return *oldest;
}

const Window& windowFor(int64_t points) noexcept
{
    thread_local std::array<Window, 8> cache;
    thread_local uint64_t clock = 0;
    return recent(
        cache, clock, [&](const Window& entry) { return entry.points == points; },
        [&](Window& entry)
        {
            // layout() never returns fewer than 32 points, and features() skips layouts with 0
            // points, so points - 1 is never 0 here.
            entry.points = points;
            for (int64_t i = 0; i < points; ++i)
                entry.hann[static_cast<size_t>(i)] =
                    0.5 -
                    0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(points - 1));
        });
}

const Bins& binsFor(const SustainMetrics::FrameLayout& layout, double sampleRate) noexcept
{
    thread_local std::array<Bins, 8> cache;
    thread_local uint64_t clock = 0;
    return recent(
        cache, clock,
        [&](const Bins& entry) {
            return entry.fftSize == layout.fftSize && entry.decimation == layout.decimation &&
                   entry.sampleRate == sampleRate;
        },
        [&](Bins& entry)
        {
            entry.fftSize = layout.fftSize;
            entry.decimation = layout.decimation;
            entry.sampleRate = sampleRate;
            // The transform sees one point per decimation samples, so a bin spans the decimated
            // rate divided by fftSize. Example: 48 kHz, decimation 3 and size 1024 give 15.625 Hz.
            const auto binWidth = sampleRate / static_cast<double>(layout.fftSize * layout.decimation);
            // Bin 0 (DC) is left out; it belongs to no band and the measurement starts at k = 1.
            for (int64_t k = 1; k <= layout.fftSize / 2; ++k)
            {
                const auto f = static_cast<double>(k) * binWidth;
                entry.frequency[static_cast<size_t>(k)] = f;
                entry.band[static_cast<size_t>(k)] = SustainMetrics::band(f);
            }
            // Bands rise with the bin, so each band is one run of bins.
            for (int64_t b = 0, k = 1; b < SustainFeatures::bandCount; ++b)
            {
                while (k <= layout.fftSize / 2 && entry.band[static_cast<size_t>(k)] == b)
                    ++k;
                // A band with no bins gets the previous band's end, so its power is 0.
                entry.bandEnd[static_cast<size_t>(b)] = k;
            }
        });
}
} // namespace

// Example: 48 kHz and 50 ms give 2400 samples, decimation ceil(2400 / 1024) = 3, 800 points and an
// FFT size of 1024. Invalid rates and windows that are not a positive number up to 1000 ms give a
// default layout.
SustainMetrics::FrameLayout SustainMetrics::layout(double sampleRate, double windowMs) noexcept
{
    if (! std::isfinite(sampleRate) || sampleRate <= 0.0 || ! std::isfinite(windowMs) || windowMs <= 0.0 ||
        windowMs > 1000.0)
        return {};

    // Clamped only so that absurd rates cannot overflow; reads beyond the audio are skipped anyway.
    const auto exact = std::min(std::trunc(windowMs * sampleRate / 1000.0), 1e15);
    FrameLayout result;
    // At least 32 samples, so even very short windows give a 32-point transform.
    result.windowSamples = std::max<int64_t>(32, static_cast<int64_t>(exact));
    result.decimation = (result.windowSamples + maxPoints - 1) / maxPoints;
    result.points = std::max<int64_t>(32, result.windowSamples / result.decimation);
    result.fftSize = 32;
    while (result.fftSize < result.points)
        result.fftSize *= 2;
    return result;
}

int SustainMetrics::band(double frequencyHz) noexcept
{
    // 1.6 bands per octave above 20 Hz. Example: 80 Hz is two octaves up, 3.2, so band 3; 20 kHz
    // gives about 15.9, held at 15.
    const auto index = std::trunc(1.6 * std::log2(std::max(frequencyHz, 20.0) / 20.0));
    return static_cast<int>(std::clamp(index, 0.0, 15.0));
}

namespace
{
/** The decimated points of one frame that reaches beyond its channel: means of runs of
    frame.decimation samples, silence outside the channel. */
void decimatedEdge(const std::vector<float>& samples, int64_t first, const SustainMetrics::FrameLayout& frame,
                   double* points) noexcept
{
    const auto n = frame.points;
    const auto d = frame.decimation;
    const auto length = static_cast<int64_t>(samples.size());
    const auto divisor = static_cast<double>(d);
    for (int64_t i = 0; i < n; ++i)
    {
        // Only samples inside the channel are summed, but the divisor stays d, so an edge point is
        // scaled as if the missing samples were silent.
        const auto from = std::clamp<int64_t>(first + i * d, 0, length);
        const auto to = std::clamp<int64_t>(first + i * d + d, 0, length);
        double sum = 0.0;
        for (auto s = from; s < to; ++s)
            sum += static_cast<double>(samples[static_cast<size_t>(s)]);
        points[i] = sum / divisor;
    }
}

/** The decimated points of two frames, one per lane. */
void decimatedPoints(const std::array<const std::vector<float>*, 2>& channels, const std::array<int64_t, 2>& centres,
                     const SustainMetrics::FrameLayout& frame, DoublePair* points) noexcept
{
    const auto n = frame.points;
    const auto d = frame.decimation;
    std::array<int64_t, 2> first{};
    bool inside = true;
    for (size_t lane = 0; lane < 2; ++lane)
    {
        // Centres the n * d samples on the position, with the extra sample after the centre when n
        // * d is odd.
        first[lane] = centres[lane] - (n * d) / 2;
        inside = inside && first[lane] >= 0 && first[lane] + n * d <= static_cast<int64_t>(channels[lane]->size());
    }
    // Reads the channels directly only when both frames lie wholly inside; decimations 1 to 5 get
    // their own unrolled loop.
    if (inside)
    {
        const auto* a = channels[0]->data() + first[0];
        const auto* b = channels[1]->data() + first[1];
        switch (d)
        {
        case 1:
            return decimate<1>(a, b, n, d, points);
        case 2:
            return decimate<2>(a, b, n, d, points);
        case 3:
            return decimate<3>(a, b, n, d, points);
        case 4:
            return decimate<4>(a, b, n, d, points);
        case 5:
            return decimate<5>(a, b, n, d, points);
        default:
            return decimate<0>(a, b, n, d, points);
        }
    }

    // A frame at an edge: each lane alone, the other as if it were at an edge as well (the same sums).
    std::array<std::array<double, maxPoints>, 2> lanePoints;
    // Both lanes take the edge route even if only one of them is at an edge.
    for (size_t lane = 0; lane < 2; ++lane)
        decimatedEdge(*channels[lane], first[lane], frame, lanePoints[lane].data());
    for (int64_t i = 0; i < n; ++i)
        points[i] = DoublePair{lanePoints[0][static_cast<size_t>(i)], lanePoints[1][static_cast<size_t>(i)]};
}

/** Two frames of one layout, one per lane: every lane does, operation for operation, what measuring its
    frame alone does, so the records are the same as one at a time. */
void measurePair(const std::array<const std::vector<float>*, 2>& channels, const std::array<int64_t, 2>& centres,
                 const SustainMetrics::FrameLayout& frame, const Window& window, const Bins& bins,
                 std::array<SustainFeatures, 2>& out) noexcept
{
    const auto n = frame.points;
    std::array<DoublePair, maxPoints> points;
    decimatedPoints(channels, centres, frame, points.data());

    const DoublePair zero{0.0, 0.0};
    DoublePair energy = zero;
    DoublePair differenceEnergy = zero;
    DoublePair firstHalf = zero;
    DoublePair secondHalf = zero;
    analysis::MaskPair crossings{0, 0};
    // A sign change is a comparison that differs, -1 in its lane.
    const auto sample = [&](int64_t i, auto& half)
    {
        const auto x = points[static_cast<size_t>(i)];
        energy += x * x;
        half += x * x;
        if (i >= 1)
        {
            const auto previous = points[static_cast<size_t>(i - 1)];
            differenceEnergy += (x - previous) * (x - previous);
            crossings -= (x >= zero) ^ (previous >= zero);
        }
    };
    // The first n / 2 points feed firstHalf and the rest feed secondHalf; decay compares the two.
    for (int64_t i = 0; i < n / 2; ++i)
        sample(i, firstHalf);
    for (int64_t i = n / 2; i < n; ++i)
        sample(i, secondHalf);

    std::array<DoublePair, maxPoints> windowed;
    const auto m = frame.fftSize;
    // Points beyond n are zero-padded up to the power-of-two size.
    for (int64_t i = 0; i < m; ++i)
        windowed[static_cast<size_t>(i)] =
            i < n ? points[static_cast<size_t>(i)] * window.hann[static_cast<size_t>(i)] : zero;
    std::array<DoublePair, maxPoints / 2 + 1> real;
    std::array<DoublePair, maxPoints / 2 + 1> imag;
    Fft::forwardReal(windowed.data(), static_cast<size_t>(m), real.data(), imag.data());

    DoublePair total = zero;
    DoublePair weighted = zero;
    std::array<DoublePair, SustainFeatures::bandCount> bandPower;
    // k runs through the bins in band order, so each bin is counted once. Bins at or past the last
    // band's end are left out of every sum.
    for (int64_t b = 0, k = 1; b < SustainFeatures::bandCount; ++b)
    {
        DoublePair power = zero;
        for (const auto end = bins.bandEnd[static_cast<size_t>(b)]; k < end; ++k)
        {
            const auto re = real[static_cast<size_t>(k)];
            const auto im = imag[static_cast<size_t>(k)];
            const auto p = re * re + im * im;
            total += p;
            weighted += bins.frequency[static_cast<size_t>(k)] * p;
            power += p;
        }
        bandPower[static_cast<size_t>(b)] = power;
    }
    // Keeps the centroid and band ratios finite for a silent frame.
    total += 1e-20;

    const auto count = static_cast<double>(n);
    for (size_t lane = 0; lane < 2; ++lane)
    {
        auto& result = out[lane];
        // All counts are per decimated point, not per sample.
        result.rms = std::sqrt(energy[lane] / count);
        result.roughness = std::sqrt(differenceEnergy[lane] / (energy[lane] + 1e-12));
        result.zeroCrossingRate = static_cast<double>(crossings[lane]) / count;
        // Negative for a falling level. Example: half energies 3 then 1 give (1 - 3) / 4 = -0.5.
        result.decay = (secondHalf[lane] - firstHalf[lane]) / (energy[lane] + 1e-12);
        // The centroid is in Hz, and each band holds the square root of its share of the power.
        result.centroid = weighted[lane] / total[lane];
        for (size_t b = 0; b < bandPower.size(); ++b)
            result.bands[b] = std::sqrt(bandPower[b][lane] / total[lane]);
    }
}
} // namespace

SustainFeatures SustainMetrics::features(const AudioAsset& asset, int channel, int64_t centre, double windowMs) noexcept
{
    const FramePosition frame{channel, centre};
    SustainFeatures result;
    // A single frame through the batched path, so the result matches the same frame measured
    // inside a batch.
    features(asset, {&frame, 1}, windowMs, {&result, 1});
    return result;
}

void SustainMetrics::features(const AudioAsset& asset, std::span<const FramePosition> frames, double windowMs,
                              std::span<SustainFeatures> out) noexcept
{
    const auto frame = layout(asset.sampleRate, windowMs);
    // Frames without a channel, or of an unusable layout, measure nothing; the others go in pairs, the
    // last of an odd number beside a copy of itself.
    std::array<size_t, 2> pending{};
    // Indices of frames collected for the next pair; waiting counts them.
    size_t waiting = 0;
    const auto measure = [&](size_t lanes)
    {
        std::array<const std::vector<float>*, 2> channels;
        std::array<int64_t, 2> centres;
        for (size_t lane = 0; lane < 2; ++lane)
        {
            // With one lane, lane 1 repeats lane 0's frame and only lane 0 is written back.
            const auto& position = frames[pending[std::min(lane, lanes - 1)]];
            channels[lane] = channelOf(asset, position.channel);
            centres[lane] = position.centre;
        }
        std::array<SustainFeatures, 2> measured;
        measurePair(channels, centres, frame, windowFor(frame.points), binsFor(frame, asset.sampleRate), measured);
        for (size_t lane = 0; lane < lanes; ++lane)
            out[pending[lane]] = measured[lane];
    };
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frame.points == 0 || channelOf(asset, frames[i].channel) == nullptr)
        {
            // Skipped frames get default features.
            out[i] = {};
            continue;
        }
        pending[waiting++] = i;
        if (waiting == 2)
        {
            measure(2);
            waiting = 0;
        }
    }
    if (waiting == 1)
        measure(1);
}

// One minus the cosine similarity of the band vectors, within [0, 1]. Two near-silent frames give
// 0, and a silent frame against a sounding one gives 1.
double SustainMetrics::spectralDistance(const SustainFeatures& a, const SustainFeatures& b) noexcept
{
    double pp = 0.0;
    double qq = 0.0;
    double pq = 0.0;
    for (size_t i = 0; i < a.bands.size(); ++i)
    {
        pp += a.bands[i] * a.bands[i];
        qq += b.bands[i] * b.bands[i];
        pq += a.bands[i] * b.bands[i];
    }
    if (pp + qq < 1e-18)
        return 0.0;
    return std::clamp(1.0 - pq / std::sqrt(pp * qq + 1e-30), 0.0, 1.0);
}

double SustainMetrics::stability(const AudioAsset& asset, int64_t position) noexcept
{
    if (asset.channels.empty())
        return 1.0;

    // Frames sit 50 ms apart, truncated to whole samples.
    const auto offset = truncatedSamples(0.05 * asset.sampleRate);
    const auto channels = static_cast<int>(asset.channels.size());
    double worst = 0.0;
    std::array<SustainFeatures, 6> measured;
    for (int c = 0; c < channels; ++c)
    {
        // Before, at and after the position, two channels at a time.
        if (c % 2 == 0)
        {
            std::array<FramePosition, 6> frames;
            // Frames 0 to 2 are channel c before, at and after the position, and frames 3 to 5 are
            // channel c + 1.
            for (int k = 0; k < 6; ++k)
                frames[static_cast<size_t>(k)] = {c + k / 3, position + (k % 3 - 1) * offset};
            // For the last of an odd number of channels only the first three frames are measured.
            features(asset, std::span(frames).first(c + 1 < channels ? 6 : 3), 50.0, measured);
        }
        // An odd channel reads the second three records, which were filled while the even channel
        // before it was processed.
        const auto* around = measured.data() + 3 * (c % 2);
        const auto& a = around[0];
        const auto& b = around[1];
        const auto& d = around[2];
        const auto levelStep = 0.5 * (std::abs(a.rms - b.rms) / (std::max(std::abs(a.rms), std::abs(b.rms)) + 1e-12) +
                                      std::abs(b.rms - d.rms) / (std::max(std::abs(b.rms), std::abs(d.rms)) + 1e-12));
        const auto drift = std::abs(d.rms - a.rms) / (std::max({a.rms, b.rms, d.rms}) + 1e-12);
        const auto spectralStep = 0.5 * (spectralDistance(a, b) + spectralDistance(b, d));
        // The channel with the worst change decides. Example: RMS of 1, 1, 0.5 with identical
        // spectra gives levelStep 0.25 and drift 0.5, so 0.1 + 0.125 = 0.225 and a stability of
        // 0.775.
        worst = std::max(worst, 0.4 * levelStep + 0.35 * spectralStep + 0.25 * drift);
    }
    return std::clamp(1.0 - worst, 0.0, 1.0);
}

SustainEvaluation SustainMetrics::evaluate(const AudioAsset& asset, int64_t a, int64_t b) noexcept
{
    const auto channelCount = static_cast<int>(asset.channels.size());
    // Only mono or stereo, with 0 <= a < b <= frameCount; anything else gives default results.
    if (channelCount < 1 || channelCount > 2 || a >= b || a < 0 || b > asset.frameCount())
        return {};

    constexpr std::array<double, 5> scales{5.0, 20.0, 50.0, 100.0, 200.0};
    constexpr double perScale = 1.0 / static_cast<double>(scales.size());
    const auto sr = asset.sampleRate;

    double waveD = 0.0;
    double phaseD = 0.0;
    double timbreD = 0.0;
    double textureD = 0.0;
    double levelD = 0.0;
    double decayMismatch = 0.0;
    std::array<double, 2> energyA{};
    std::array<double, 2> energyB{};

    // Both points of every channel at every scale, measured together: [scale][2 x channel + point].
    std::array<std::array<SustainFeatures, 4>, scales.size()> measured;
    for (size_t s = 0; s < scales.size(); ++s)
    {
        // Frames for one scale are ordered channel 0 at a, channel 0 at b, channel 1 at a, channel
        // 1 at b; mono measures the first two. Pairing then puts a and b of one channel in the
        // same call.
        const std::array<FramePosition, 4> frames{{{0, a}, {0, b}, {1, a}, {1, b}}};
        features(asset, std::span(frames).first(2 * static_cast<size_t>(channelCount)), scales[s], measured[s]);
    }

    for (int c = 0; c < channelCount; ++c)
    {
        const auto& channel = asset.channels[static_cast<size_t>(c)];
        double waveSum = 0.0;
        double phaseSum = 0.0;
        double timbreSum = 0.0;
        double textureSum = 0.0;
        double levelSum = 0.0;
        for (size_t s = 0; s < scales.size(); ++s)
        {
            const auto scale = scales[s];
            const auto& fa = measured[s][2 * static_cast<size_t>(c)];
            const auto& fb = measured[s][2 * static_cast<size_t>(c) + 1];
            const auto bandDistance = spectralDistance(fa, fb);
            decayMismatch = std::max(decayMismatch, 0.5 * std::abs(fa.decay - fb.decay));
            // Energies from the 50 ms scale feed the stereo balance comparison below.
            if (scale == 50.0)
            {
                energyA[static_cast<size_t>(c)] = fa.rms * fa.rms;
                energyB[static_cast<size_t>(c)] = fb.rms * fb.rms;
            }

            // Half the scale in samples, at least 8; the stride keeps the comparison near 256
            // samples. Example: 200 ms at 48 kHz gives half 4800 and stride 37, about 260 samples.
            const auto half = std::max<int64_t>(8, truncatedSamples(scale * sr / 2000.0));
            const auto stride = std::max<int64_t>(half / 128, 1);
            double m = 0.0;
            double r = 0.0;
            double x = 0.0;
            double e = 0.0;
            for (auto o = -half; o < half; o += stride)
            {
                const double p = sampleAt(channel, a + o);
                const double q = sampleAt(channel, b + o);
                m += p * p;
                r += q * q;
                x += p * q;
                e += (p - q) * (p - q);
            }
            // When both sides are near silent, wave and phase add nothing at this scale, so they
            // count as matching.
            if (m + r > 1e-14)
            {
                // Wave distance is 0 for identical signals, 1 for uncorrelated signals of equal
                // energy, and inverted signals are held at 1. Phase distance is half of one minus
                // the correlation: 0 for matching signals, 1 for inverted ones.
                waveSum += std::clamp(e / (m + r), 0.0, 1.0) * perScale;
                phaseSum += std::clamp(0.5 * (1.0 - x / std::sqrt(m * r + 1e-30)), 0.0, 1.0) * perScale;
            }

            timbreSum += (0.75 * bandDistance + 0.25 * relative(fa.centroid, fb.centroid)) * perScale;
            textureSum += 0.5 *
                          (relative(fa.roughness, fb.roughness) + relative(fa.zeroCrossingRate, fb.zeroCrossingRate)) *
                          perScale;
            levelSum += relative(fa.rms, fb.rms) * perScale;
        }
        // Each distance takes the worse of the channels.
        waveD = std::max(waveD, waveSum);
        phaseD = std::max(phaseD, phaseSum);
        timbreD = std::max(timbreD, timbreSum);
        textureD = std::max(textureD, textureSum);
        levelD = std::max(levelD, levelSum);
    }

    // The change in the first channel's share of the energy between a and b; 0 for mono.
    const auto stereo =
        channelCount == 2
            ? std::abs(energyA[0] / (energyA[0] + energyA[1] + 1e-20) - energyB[0] / (energyB[0] + energyB[1] + 1e-20))
            : 0.0;

    SustainEvaluation result;
    result.waveContinuity = 1.0 - waveD;
    result.levelSimilarity = 1.0 - levelD;
    result.textureSimilarity = 1.0 - textureD;
    result.timbreSimilarity = 1.0 - timbreD;
    result.stereoSimilarity = 1.0 - stereo;
    result.stability = std::min(stability(asset, a), stability(asset, b));
    result.decayMismatch = decayMismatch;
    result.phaseSimilarity = 1.0 - phaseD;
    // Fixed at 1 and not part of the score.
    result.crossfadeQuality = 1.0;
    // The weights sum to 1. Example: all distances 0 gives 100, and a weighted sum of 0.2 gives
    // 100 * e^-0.7, about 49.7.
    result.score =
        100.0 * std::exp(-3.5 * (0.15 * levelD + 0.15 * waveD + 0.08 * textureD + 0.22 * timbreD + 0.10 * stereo +
                                 0.18 * (1.0 - result.stability) + 0.04 * decayMismatch + 0.08 * phaseD));
    return result;
}
} // namespace quillmere
