/*
 * Finds tempo candidates for a stretch of an asset by running one Detection object through a fixed
 * chain of steps, each filling members that the next one reads. decimate averages up to the first
 * 60 s of the first two channels down to at most 11,025 Hz. followOnsets turns that signal into
 * per-band onset flux in frames of about 10 ms, and pickPeaks finds the attacks in it.
 * measurePeriodicity autocorrelates the onset functions, propose scores each periodic lag with a
 * beat grid fitted to the peaks, and select keeps up to four distinct tempi, each with one beat
 * time. Any step can end the run early with a refusal or a cancellation result.
 */
#include "engine/analysis/TempoDetector.h"

#include "engine/analysis/Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using harrowgleam::AudioAsset;
using Signal = std::vector<double>;

// Cap on the analysis rate; sources at or below it are analysed at their own rate, one source
// frame per decimated sample.
constexpr double highestAnalysisRate = 11025.0;
// Only this many seconds from start are analysed; select says so in its message when the range is
// longer.
constexpr double analysedSeconds = 60.0;
// Ranges shorter than this, measured over the whole start..end span, are refused before any work
// is done.
constexpr double shortestRangeSeconds = 1.2;
// Frame length of the onset transform in decimated samples (about 93 ms at 11,025 Hz), so
// consecutive 10 ms frames overlap heavily.
constexpr int transformSize = 1024;
constexpr int halfTransform = transformSize / 2;
constexpr int bandCount = 4;
// Least mean energy of the decimated signal; below it, or when the mean is NaN, the audio counts
// as silent.
constexpr double quietEnergy = 1e-10;
constexpr double flatBand = 0.002;          // deviation of an onset function that carries no rhythm
constexpr double peakThreshold = 0.7;       // onset peaks lie this many deviations above the mean
constexpr double peakSpacingSeconds = 0.09; // closer peaks are one attack
constexpr double periodicThreshold = 0.22;  // least autocorrelation of a lag worth proposing
constexpr double weakestShare = 0.6;        // of the best score, for further candidates
constexpr double distinctRatio = 0.035;     // tempi closer than 3.5 % are one tempo
// Centre of the mild log-tempo preference applied in propose.
constexpr double preferredBpm = 115.0;

constexpr const char* cancelledMessage = "Tempo detection cancelled";

// A default result that carries only a message, so it has no candidates.
TempoDetectionResult refusal(const char* message)
{
    TempoDetectionResult result;
    result.message = message;
    return result;
}

TempoDetectionResult cancellation()
{
    auto result = refusal(cancelledMessage);
    result.cancelled = true;
    return result;
}

/** Halves away from zero, as every rounding of this detector. */
int64_t roundToInteger(double value) noexcept
{
    return static_cast<int64_t>(std::round(value));
}

// Arithmetic mean; 0 for an empty signal.
double mean(const Signal& values) noexcept
{
    double sum = 0.0;
    for (const auto v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// Population standard deviation about average (it divides by the count); 0 for an empty signal.
double deviation(const Signal& values, double average) noexcept
{
    double sum = 0.0;
    for (const auto v : values)
        sum += (v - average) * (v - average);
    return values.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(values.size()));
}

/** Offset of the vertex of the parabola through centre[-1], centre[0] and centre[1], within half a step. */
double vertexOffset(const double* centre, double threshold) noexcept
{
    // q is the second difference. When it is near 0 the three points lie almost on a line and
    // there is no usable vertex. Example: 1, 3, 2 gives q = -3 and an offset of 0.5 x (1 - 2) / -3
    // = 0.167, towards the larger neighbour.
    const auto q = centre[-1] - 2.0 * centre[0] + centre[1];
    if (std::abs(q) <= threshold)
        return 0.0;
    return std::clamp(0.5 * (centre[-1] - centre[1]) / q, -0.5, 0.5);
}

struct Peak
{
    double position = 0.0; // analysis frames, fractional
    double strength = 0.0;
};

// One local maximum of the periodicity: its tempo, best grid phase, the score used for ranking,
// and the autocorrelation at its lag.
struct Proposal
{
    double bpm = 0.0;
    double phase = 0.0; // analysis frames: where the beat grid starts
    double score = 0.0;
    double periodicity = 0.0;
};

/** Bins [lo, hi) of a band of a 1,024-point transform at the analysis rate, and the width its level
    is averaged over. */
struct Band
{
    int lo = 1;
    int hi = 1;
    double width = 1.0;
};

std::array<Band, bandCount> bandsFor(double rate) noexcept
{
    // Band edges of 30, 180, 700 and 3000 Hz, plus the lower of Nyquist and 10 kHz, become bins by
    // rounding up. Each bin is kept inside 1..512, and each band's hi is at least its lo. At
    // 11,025 Hz the bands are bins [3, 17), [17, 66), [66, 279) and [279, 512), with widths 14,
    // 49, 213 and 233.
    const auto bin = [rate](double hz) { return static_cast<int>(std::ceil(hz * transformSize / rate)); };
    const double edges[bandCount + 1] = {30.0, 180.0, 700.0, 3000.0, std::min(rate / 2.0, 10000.0)};
    std::array<Band, bandCount> bands;
    for (int b = 0; b < bandCount; ++b)
    {
        const auto low = std::max(1, bin(edges[b]));
        auto& band = bands[static_cast<size_t>(b)];
        band.lo = std::min(low, halfTransform);
        band.hi = std::min(halfTransform, std::max(low, bin(edges[b + 1])));
        // An empty band still gets width 1, so the level division in followOnsets never divides by
        // 0.
        band.width = std::max(1, band.hi - band.lo);
    }
    return bands;
}

/** One run of the detector over one range; the steps return a result only when they end the run. */
class Detection
{
public:
    // Holds references only, so the asset and the cancel flag must outlive the object; detect
    // meets this by running it at once.
    Detection(const AudioAsset& asset, int64_t start, int64_t end, const std::atomic<bool>& cancel)
        : asset(asset), start(start), end(end), cancel(cancel)
    {
    }

    TempoDetectionResult run()
    {
        // Cancellation is checked before validation, so a flag that is already set wins over any
        // refusal.
        if (stopped())
            return cancellation();
        if (! validRange())
            return refusal("No valid audio range to analyze");
        // Example: 50,000 frames at 44,100 Hz last 1.13 s and are refused.
        if (static_cast<double>(end - start) / asset.sampleRate < shortestRangeSeconds)
            return refusal("Range too short: use at least a few beats");

        // The steps must run in this order, since each reads what the one before wrote. The first
        // step that returns a result ends the run; otherwise select builds the answer.
        for (auto step : {&Detection::decimate, &Detection::followOnsets, &Detection::pickPeaks,
                          &Detection::measurePeriodicity, &Detection::propose})
            if (auto outcome = (this->*step)())
                return *outcome;
        return select();
    }

private:
    using Outcome = std::optional<TempoDetectionResult>;

    // A relaxed load is enough because the flag is only polled and no other data is read through
    // it.
    bool stopped() const noexcept { return cancel.load(std::memory_order_relaxed); }

    bool validRange() const noexcept
    {
        const auto rate = asset.sampleRate;
        if (! std::isfinite(rate) || rate < 1000.0 || rate > 768000.0 || start < 0 || asset.channels.empty() ||
            start >= end)
            return false;
        // Later steps read only the first two channels, so only they must hold end frames; a
        // shorter third channel does not make the range invalid.
        for (size_t c = 0; c < std::min<size_t>(asset.channels.size(), 2); ++c)
            if (end > static_cast<int64_t>(asset.channels[c].size()))
                return false;
        return true;
    }

    /** The stretch at a low rate, one signal per used channel, and its energy. */
    Outcome decimate()
    {
        const auto rate = asset.sampleRate;
        analysisRate = std::min(rate, highestAnalysisRate);
        // The stretch ends 60 s after start or at end, whichever comes first.
        windowEnd = std::min(end, start + static_cast<int64_t>(rate * analysedSeconds));
        // Example: 44,100 Hz and 10 s give analysisRate 11,025 and length floor(11,025 x 441,000 /
        // 44,100) = 110,250.
        length = static_cast<int64_t>(std::floor(analysisRate * static_cast<double>(windowEnd - start) / rate));
        const auto used = std::min<size_t>(asset.channels.size(), 2);
        const auto share = 1.0 / static_cast<double>(used);

        energy.assign(static_cast<size_t>(length), 0.0);
        decimated.assign(used, Signal(static_cast<size_t>(length), 0.0));
        // Decimated sample i averages source frames from blockStart(i) up to blockStart(i + 1).
        // That is blocks of 4 at 44,100 Hz, 4 or 5 at 48,000 Hz, and single frames when the rate
        // is at most 11,025 Hz.
        const auto blockStart = [&](int64_t i)
        { return start + static_cast<int64_t>(std::floor(rate * static_cast<double>(i) / analysisRate)); };

        for (int64_t i = 0; i < length; ++i)
        {
            // Cancellation is polled every 1,024 decimated samples.
            if (i % 1024 == 0 && stopped())
                return cancellation();
            const auto first = blockStart(i);
            const auto last = std::min(blockStart(i + 1), windowEnd);
            for (size_t c = 0; c < used; ++c)
            {
                double value = 0.0;
                if (last > first)
                {
                    const auto* samples = asset.channels[c].data();
                    double sum = 0.0;
                    // Non-finite samples add nothing but still count in the divisor, so they pull
                    // the block average towards 0.
                    for (auto j = first; j < last; ++j)
                        if (std::isfinite(samples[j]))
                            sum += samples[j];
                    value = sum / static_cast<double>(last - first);
                }
                decimated[c][static_cast<size_t>(i)] = value;
                // energy is the mean square over the used channels, taken before the gain below.
                energy[static_cast<size_t>(i)] += value * value * share;
            }
        }

        const auto meanEnergy = mean(energy);
        // The negated comparison also refuses a NaN mean.
        if (! (meanEnergy >= quietEnergy))
            return refusal("No reliable tempo found: silence or very quiet audio");
        // Scales the signals so their mean energy becomes 0.01, since the gain squared times the
        // mean energy is 0.01. The level formula in followOnsets is not scale-free, so this keeps
        // its constants meaningful at any recording level. energy itself stays unscaled; beatTime
        // compares only its differences.
        const auto gain = 0.1 / std::sqrt(meanEnergy);
        for (auto& channel : decimated)
            for (auto& v : channel)
                v *= gain;
        return {};
    }

    /** Onset strength of each band per 10 ms frame, then the kept bands smoothed and combined. */
    Outcome followOnsets()
    {
        // The hop is about 10 ms: 110 samples at 11,025 Hz gives a frame rate of 100.23, and 80
        // samples at 8,000 Hz gives exactly 100.
        hop = std::max<int64_t>(1, roundToInteger(analysisRate / 100.0));
        frameRate = analysisRate / static_cast<double>(hop);
        frames = (length + hop - 1) / hop;

        std::array<double, transformSize> window{};
        // Periodic Hann window.
        for (int k = 0; k < transformSize; ++k)
            window[static_cast<size_t>(k)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / transformSize);
        const auto bands = bandsFor(analysisRate);

        std::array<Signal, bandCount> onsets;
        for (auto& onset : onsets)
            onset.assign(static_cast<size_t>(frames), 0.0);

        const auto used = decimated.size();
        const auto share = 1.0 / static_cast<double>(used);
        // Two frames are transformed at a time, one per lane, and then followed one after the other.
        std::vector<DoublePair> real(transformSize);
        std::vector<DoublePair> imag(transformSize);
        // power[channel][bin] holds one value per lane. previous keeps each channel's last band
        // level for the flux, so frames must be followed in time order.
        std::array<std::array<DoublePair, halfTransform>, 2> power{};
        std::array<std::array<double, bandCount>, 2> previous{};
        // Normalises bin power by the transform size squared.
        constexpr double scale = 1.0 / (double(transformSize) * double(transformSize));

        for (int64_t f = 0; f < frames; f += 2)
        {
            // f steps by 2, so this polls on every eighth transform.
            if (f % 16 == 0 && stopped())
                return cancellation();

            // Two real channels share one complex transform: the first is the real part, the second
            // the imaginary part, and the symmetry of real spectra separates them again.
            const std::array<int64_t, 2> starts{f * hop - halfTransform,
                                                std::min(f + 1, frames - 1) * hop - halfTransform};
            // Frame f is centred on decimated sample f x hop, so its window begins half a
            // transform earlier, and samples before 0 or past length read as 0. With an odd frame
            // count the last pair repeats the final frame in lane 1, and that lane is never
            // followed.
            for (int k = 0; k < transformSize; ++k)
            {
                const auto w = window[static_cast<size_t>(k)];
                for (size_t lane = 0; lane < 2; ++lane)
                {
                    const auto i = starts[lane] + k;
                    const bool inside = i >= 0 && i < length;
                    real[static_cast<size_t>(k)][lane] = inside ? decimated[0][static_cast<size_t>(i)] * w : 0.0;
                    imag[static_cast<size_t>(k)][lane] =
                        inside && used > 1 ? decimated[1][static_cast<size_t>(i)] * w : 0.0;
                }
            }
            Fft::forward(real.data(), imag.data(), transformSize);
            // For z = x + iy, X[k] = (Z[k] + conj Z[N-k]) / 2 and Y[k] = (Z[k] - conj Z[N-k]) /
            // 2i. The sums and differences below are those numerators, hence the 0.25 on their
            // squared magnitudes. Bin 0 is skipped because no band contains it.
            for (int k = 1; k < halfTransform; ++k)
            {
                const auto mirror = static_cast<size_t>(transformSize - k);
                const auto re = real[static_cast<size_t>(k)];
                const auto im = imag[static_cast<size_t>(k)];
                const auto sumRe = re + real[mirror];
                const auto sumIm = im - imag[mirror];
                const auto differenceRe = re - real[mirror];
                const auto differenceIm = im + imag[mirror];
                power[0][static_cast<size_t>(k)] = (sumRe * sumRe + sumIm * sumIm) * 0.25 * scale;
                power[1][static_cast<size_t>(k)] =
                    (differenceRe * differenceRe + differenceIm * differenceIm) * 0.25 * scale;
            }

            for (int64_t frame = f; frame < std::min(f + 2, frames); ++frame)
            {
                const auto lane = static_cast<size_t>(frame - f);
                for (size_t c = 0; c < used; ++c)
                {
                    for (int b = 0; b < bandCount; ++b)
                    {
                        const auto& band = bands[static_cast<size_t>(b)];
                        double e = 0.0;
                        for (int k = band.lo; k < band.hi; ++k)
                            e += power[c][static_cast<size_t>(k)][lane];
                        if (! std::isfinite(e))
                            e = INFINITY;
                        // The level is log(1 + 50 x the band's RMS bin amplitude), which
                        // compresses loud bands. The flux keeps only rises, and since previous
                        // starts at 0, the first frame's flux is its whole level.
                        const auto level = std::log(1.0 + 50.0 * std::sqrt(e / band.width));
                        auto& before = previous[c][static_cast<size_t>(b)];
                        const auto flux = std::max(0.0, level - before);
                        before = level;
                        // Channels are averaged into each band's onset function.
                        onsets[static_cast<size_t>(b)][static_cast<size_t>(frame)] += flux * share;
                    }
                }
            }
        }

        combined.assign(static_cast<size_t>(frames), 0.0);
        for (const auto& onset : onsets)
        {
            // A band whose onset function barely varies is dropped.
            const auto spread = deviation(onset, mean(onset));
            if (spread < flatBand)
                continue;
            Signal smoothed(static_cast<size_t>(frames));
            for (int64_t i = 0; i < frames; ++i)
            {
                const auto at = [&](int64_t j)
                { return onset[static_cast<size_t>(std::clamp<int64_t>(j, 0, frames - 1))]; };
                // Three-tap smoothing of 0.25, 0.5, 0.25 with the edge frames repeated, scaled to
                // unit deviation so that each kept band weighs the same in combined.
                smoothed[static_cast<size_t>(i)] = (0.5 * at(i) + 0.25 * at(i - 1) + 0.25 * at(i + 1)) / spread;
            }
            for (int64_t i = 0; i < frames; ++i)
                combined[static_cast<size_t>(i)] += smoothed[static_cast<size_t>(i)];
            keptBands.push_back(std::move(smoothed));
        }
        if (keptBands.empty())
            return refusal("No reliable tempo found: no repeating rhythmic attacks");
        // combined becomes the mean of the kept, normalised bands.
        for (auto& v : combined)
            v /= static_cast<double>(keptBands.size());
        return {};
    }

    Outcome pickPeaks()
    {
        const auto& c = combined;
        // Peaks must lie at least 0.7 deviations above the mean of combined.
        const auto threshold = mean(c) + peakThreshold * deviation(c, mean(c));
        const auto spacing = peakSpacingSeconds * frameRate;
        for (int64_t i = 0; i < frames; ++i)
        {
            const auto v = c[static_cast<size_t>(i)];
            // A frame passes if it has no larger left neighbour and is strictly larger than its
            // right one, so a plateau yields only its last frame.
            if (v < threshold || (i > 0 && c[static_cast<size_t>(i - 1)] > v) ||
                (i < frames - 1 && ! (v > c[static_cast<size_t>(i + 1)])))
                continue;
            auto position = static_cast<double>(i);
            // End frames keep their integer position because the parabola needs both neighbours.
            if (i > 0 && i < frames - 1)
                position += vertexOffset(&c[static_cast<size_t>(i)], 1e-12);
            const Peak peak{position, v};
            // Peaks closer than 90 ms (about 9 frames) count as one attack and only the stronger
            // is kept. The comparison is with the last kept peak, which may itself have replaced
            // an earlier one.
            if (! peaks.empty() && peak.position - peaks.back().position < spacing)
            {
                if (peak.strength > peaks.back().strength)
                    peaks.back() = peak;
                continue;
            }
            peaks.push_back(peak);
        }
        // At least four merged peaks are needed to go on.
        if (peaks.size() < 4)
            return refusal("No reliable tempo found: too few rhythmic attacks");
        return {};
    }

    /** Normalised autocorrelation of the kept bands and the combined function, averaged, up to three
        times the longest beat so that the second and third beat can confirm the first. */
    Outcome measurePeriodicity()
    {
        // Lags are in frames. At a frame rate of 100.23, maxLag is 133 unless a third of the
        // frames is less, and minLag is floor(28.64) + 1 = 29, so propose tries lags 29..132,
        // about 207 to 45.6 BPM.
        maxLag = std::min<int64_t>(frames / 3, static_cast<int64_t>(frameRate * 60.0 / TempoDetector::minimumBpm));
        minLag = static_cast<int64_t>(frameRate * 60.0 / TempoDetector::maximumBpm) + 1;
        if (maxLag <= minLag)
            return refusal("Range too short to establish a repeating tempo");

        // The table reaches three times maxLag so that propose can read A[2L] and A[3L]; entries
        // past frames - 2 stay 0.
        const auto tableSize = 3 * maxLag + 3;
        periodicity.assign(static_cast<size_t>(tableSize), 0.0);
        const auto lags = std::min(tableSize, frames - 2);
        const auto sequences = keptBands.size() + 1;
        const auto share = 1.0 / static_cast<double>(sequences);

        for (size_t s = 0; s < sequences; ++s)
        {
            // A copy, so removing its mean leaves keptBands and combined unchanged.
            auto x = s < keptBands.size() ? keptBands[s] : combined;
            const auto average = mean(x);
            for (auto& v : x)
                v -= average;
            for (int64_t lag = 0; lag < lags; ++lag)
            {
                if (lag % 16 == 0 && stopped())
                    return cancellation();
                double a = 0.0, b = 0.0, p = 0.0;
                const auto* head = x.data();
                const auto* tail = x.data() + lag;
                // Only the overlapping parts are used: head is the first frames - lag values and
                // tail the last ones. Dividing by both energies makes each lag's value a
                // correlation between -1 and 1.
                for (int64_t k = 0; k < frames - lag; ++k)
                {
                    a += head[k] * head[k];
                    b += tail[k] * tail[k];
                    p += head[k] * tail[k];
                }
                // A lag where either part is silent adds 0 instead of dividing by almost nothing.
                if (a > 1e-12 && b > 1e-12)
                    periodicity[static_cast<size_t>(lag)] += p / std::sqrt(a * b) * share;
            }
        }
        return {};
    }

    /** The combined onset function at a fractional frame, 0 beyond the last frame. */
    double onsetAt(double position) const noexcept
    {
        // Linear interpolation: position 10.25 gives 0.75 x c[10] + 0.25 x c[11]; frames before 0
        // also read as 0.
        const auto i = static_cast<int64_t>(std::floor(position));
        const auto t = position - static_cast<double>(i);
        const auto at = [&](int64_t j) { return j >= 0 && j < frames ? combined[static_cast<size_t>(j)] : 0.0; };
        return at(i) + (at(i + 1) - at(i)) * t;
    }

    Outcome propose()
    {
        double strongest = 0.0, totalStrength = 0.0;
        for (const auto& peak : peaks)
        {
            strongest = std::max(strongest, peak.strength);
            totalStrength += peak.strength;
        }
        // This floor keeps the comb division finite when every peak strength is 0.
        strongest = std::max(strongest, 1e-12);
        // 35 ms in frames, the width of the Gaussian used for peak alignment.
        const auto tolerance = 0.035 * frameRate;
        const auto& A = periodicity;

        for (auto L = minLag; L < maxLag; ++L)
        {
            if (stopped())
                return cancellation();
            const auto at = A[static_cast<size_t>(L)];
            // Only lags of at least 0.22 that are not below either neighbour are proposed; minLag
            // is at least 1, so L - 1 is never negative.
            if (at < periodicThreshold || at < A[static_cast<size_t>(L - 1)] || at < A[static_cast<size_t>(L + 1)])
                continue;
            // Refining the lag with the parabola through its neighbours frees the tempo from
            // whole-frame lags.
            const auto lag = static_cast<double>(L) + vertexOffset(&A[static_cast<size_t>(L)], 1e-10);
            const auto bpm = frameRate * 60.0 / lag;

            double bestPhase = 0.0, bestScore = 0.0;
            bool found = false;
            for (size_t j = 0; j < peaks.size(); ++j)
            {
                if (j % 16 == 0 && stopped())
                    return cancellation();
                // Each peak in turn anchors a grid, with its position modulo the lag as the phase.
                // The best-scoring anchor wins, and on ties the earlier peak keeps its place.
                const auto phase = std::fmod(peaks[j].position, lag);

                double comb = 0.0;
                int64_t count = 0;
                for (;; ++count)
                {
                    const auto position = phase + lag * static_cast<double>(count);
                    if (position >= static_cast<double>(frames))
                        break;
                    comb += onsetAt(position);
                }
                // comb is the mean onset value on the grid points from phase to the last frame,
                // relative to the strongest peak.
                comb = comb / strongest / static_cast<double>(std::max<int64_t>(1, count));

                double aligned = 0.0;
                for (const auto& peak : peaks)
                {
                    // remainder gives the signed distance to the nearest grid point, here in
                    // tolerance units. alignment reaches its top of 0.4 only when every peak sits
                    // on the grid.
                    const auto e = std::remainder(peak.position - phase, lag) / tolerance;
                    aligned += peak.strength * std::exp(-0.5 * e * e);
                }
                const auto alignment = totalStrength > 0.0 ? 0.4 * aligned / totalStrength : 0.0;

                const auto score = comb + alignment;
                if (! found || score > bestScore)
                {
                    bestPhase = phase;
                    bestScore = score;
                    found = true;
                }
            }

            // A Gaussian in natural-log tempo around 115 BPM with width 1.25: 230 or 57.5 BPM
            // gives exp(-0.5 x (0.693 / 1.25)^2) = 0.86. It only scales the score between 0.95 and
            // 1.
            const auto prior = std::exp(-0.5 * std::pow(std::log(bpm / preferredBpm) / 1.25, 2.0));
            // Autocorrelation at one, two and three beats, weighted 0.65, 0.25 and 0.1, rewards
            // lags whose multiples also repeat.
            const auto repeats = 0.65 * at + 0.25 * A[static_cast<size_t>(2 * L)] + 0.1 * A[static_cast<size_t>(3 * L)];
            const auto score = (0.95 + 0.05 * prior) * (0.45 * bestScore + 0.55 * repeats);
            proposals.push_back({bpm, bestPhase, score, at});
        }
        return {};
    }

    /** Where a beat of the proposal falls, in seconds from the start of the file: at an onset peak
        on its grid, moved to the steepest rise of energy within 45 ms. */
    double beatTime(const Proposal& proposal) const
    {
        // The period in frames.
        const auto period = frameRate * 60.0 / proposal.bpm;
        auto position = proposal.phase;
        // Takes the first peak in time order that lies within 40 ms of the grid; if none does, the
        // grid phase is kept.
        for (const auto& peak : peaks)
            if (std::abs(std::remainder(peak.position - proposal.phase, period)) <= 0.04 * frameRate)
            {
                position = peak.position;
                break;
            }

        // Converts frames to decimated samples, which is position x hop.
        auto beat = roundToInteger(analysisRate * position / frameRate);
        // At 11,025 Hz the search spans 496 samples either side and compares sums of w = 33
        // samples.
        const auto half = static_cast<int64_t>(analysisRate * 0.045);
        const auto lo = std::clamp<int64_t>(beat - half, 0, length);
        const auto hi = std::clamp<int64_t>(beat + half, 0, length);
        const auto w = std::max<int64_t>(1, static_cast<int64_t>(analysisRate * 0.003));
        if (lo + 2 * w < hi)
        {
            double best = 0.0;
            // rise is the energy in the w samples from i minus the energy in the w samples before
            // it. The beat moves to the largest positive rise, or stays put when no rise is
            // positive.
            for (auto i = lo + w; i < hi - w; ++i)
            {
                double rise = 0.0;
                for (auto k = i; k < i + w; ++k)
                    rise += energy[static_cast<size_t>(k)];
                for (auto k = i - w; k < i; ++k)
                    rise -= energy[static_cast<size_t>(k)];
                if (rise > best)
                {
                    best = rise;
                    beat = i;
                }
            }
        }
        // The time is clamped to the analysed stretch, then offset by start so that it counts from
        // the start of the file.
        const auto stretchSeconds = static_cast<double>(windowEnd - start) / asset.sampleRate;
        return static_cast<double>(start) / asset.sampleRate +
               std::clamp(static_cast<double>(beat) / analysisRate, 0.0, stretchSeconds);
    }

    TempoDetectionResult select()
    {
        // The stable sort keeps lag order among equal scores, so the faster tempo comes first.
        std::stable_sort(proposals.begin(), proposals.end(),
                         [](const Proposal& a, const Proposal& b) { return a.score > b.score; });
        // Refused when nothing was proposed or when the best score is under 0.22.
        if (proposals.empty() || proposals.front().score < periodicThreshold)
            return refusal("No reliable tempo found: rhythmic pulse is unclear");

        TempoDetectionResult result;
        std::vector<double> chosen;
        const auto least = weakestShare * proposals.front().score;
        for (const auto& proposal : proposals)
        {
            // The list is sorted, so the first score below 60 % of the best ends it, as does
            // reaching four candidates.
            if (chosen.size() >= TempoDetector::maximumCandidates || proposal.score < least)
                break;
            // Example: with 120 already chosen, 123.5 is skipped (120 / 123.5 - 1 = -0.028) and
            // 125 is kept (-0.04).
            const auto close =
                std::any_of(chosen.begin(), chosen.end(),
                            [&](double bpm) { return std::abs(bpm / proposal.bpm - 1.0) < distinctRatio; });
            if (close)
                continue;
            chosen.push_back(proposal.bpm);
            // Tempo rounded to three decimals.
            result.candidates.push_back({std::round(proposal.bpm * 1000.0) / 1000.0, beatTime(proposal)});
        }

        // A flag set during selection still turns the whole result into a cancellation.
        if (stopped())
            return cancellation();
        // Compares the whole requested range with 60 s, not the analysed stretch.
        const bool longer = end > start + static_cast<int64_t>(asset.sampleRate * analysedSeconds);
        result.message = longer ? "Tempo suggestions from the first 60 seconds \xE2\x80\x94 audition before using"
                                : "Tempo suggestions \xE2\x80\x94 audition before using";
        return result;
    }

    const AudioAsset& asset;
    const int64_t start;
    const int64_t end;
    const std::atomic<bool>& cancel;

    // The members below are written by the steps in run order and read by later steps.
    double analysisRate = 0.0;
    int64_t windowEnd = 0; // end of the analysed stretch, source frames
    int64_t length = 0;    // decimated samples
    std::vector<Signal> decimated;
    Signal energy;

    int64_t hop = 1;
    double frameRate = 0.0;
    int64_t frames = 0;
    std::vector<Signal> keptBands;
    Signal combined;

    // Peaks are in increasing position, which the tie rule in propose and the first match in
    // beatTime rely on.
    std::vector<Peak> peaks;
    int64_t minLag = 0;
    int64_t maxLag = 0;
    Signal periodicity;
    std::vector<Proposal> proposals;
};
} // namespace

TempoDetectionResult TempoDetector::detect(const AudioAsset& asset, int64_t start, int64_t end,
                                           const std::atomic<bool>& cancel)
{
    // A fresh Detection per call, so calls share no state.
    return Detection(asset, start, end, cancel).run();
}

std::optional<double> TempoDetector::bpmFromLength(int64_t lengthSamples, double beats, double sampleRate) noexcept
{
    if (lengthSamples <= 0 || ! std::isfinite(beats) || beats <= 0.0 || ! std::isfinite(sampleRate) ||
        sampleRate <= 0.0)
        return std::nullopt;
    // Example: 4 beats over 88,200 samples at 44,100 Hz is 4 x 44,100 x 60 / 88,200 = 120 BPM.
    const auto bpm = beats * sampleRate * 60.0 / static_cast<double>(lengthSamples);
    if (! std::isfinite(bpm) || bpm < 1.0 || bpm > 999.0)
        return std::nullopt;
    return bpm;
}
} // namespace quillmere
