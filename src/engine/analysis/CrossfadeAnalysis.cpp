#include "engine/analysis/CrossfadeAnalysis.h"

#include "engine/analysis/AnalysisPrimitives.h"
#include "engine/analysis/SustainMetrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
using analysis::cancelled;
using analysis::sampleAt;
using analysis::squared;

struct Trial
{
    CrossfadeSuggestion suggestion;
    double cost = 0.0;
};

// Audio holding NaN would otherwise break the strict ordering the sorts rely on.
double orderable(double v) noexcept
{
    return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
}

/** A duration in samples rounded half away from zero, held below the int64 limit so that
    absurd sample rates cannot overflow; such lengths are cut to the loop anyway. */
int64_t roundedSamples(double value) noexcept
{
    return std::llround(std::min(value, 1e15));
}

/** A stretch of one channel around an origin, samples[origin + n] for n in [first, last), with
    silence outside the channel, so that the per-sample loops below need no bounds checks. */
class Stretch
{
public:
    Stretch(const std::vector<float>& samples, int64_t origin, int64_t first, int64_t last, std::vector<float>& storage)
    {
        const auto length = static_cast<int64_t>(samples.size());
        if (origin + first >= 0 && origin + last <= length)
        {
            zero = samples.data() + origin;
            return;
        }
        storage.assign(static_cast<size_t>(last - first), 0.0f);
        const auto from = std::clamp<int64_t>(origin + first, 0, length);
        const auto to = std::clamp<int64_t>(origin + last, 0, length);
        if (from < to)
            std::copy(samples.begin() + from, samples.begin() + to, storage.begin() + (from - origin - first));
        zero = storage.data() - first;
    }

    float operator[](int64_t n) const noexcept { return zero[n]; }

    /** Pointer to samples[origin]; valid to index within [first, last). */
    const float* at() const noexcept { return zero; }

private:
    const float* zero = nullptr;
};

/** The gains of a fade, sample after sample: a step of 1/fade for the linear curve, a rotation
    for equal power, so that a sample costs no division and no sine. */
class FadeGains
{
public:
    FadeGains(CrossfadeCurve curve, int64_t fade) noexcept
        : linear(curve != CrossfadeCurve::equalPower), slope(1.0 / static_cast<double>(fade)),
          turnCos(std::cos(std::numbers::pi / 2.0 * slope)), turnSin(std::sin(std::numbers::pi / 2.0 * slope))
    {
    }

    double in = 0.0;
    double out = 1.0;

    void next() noexcept
    {
        ++step;
        if (linear)
        {
            in = static_cast<double>(step) * slope;
            out = 1.0 - in;
            return;
        }
        const auto nextIn = in * turnCos + out * turnSin;
        out = out * turnCos - in * turnSin;
        in = nextIn;
    }

private:
    bool linear;
    double slope;
    double turnCos;
    double turnSin;
    int64_t step = 0;
};

/** The seam as playback renders it, y(n) with n counted from the first sample of the fade: the
    loop tail before it, the mix inside it (written by the caller), the incoming audio after it.
    The buffer starts at y(-margin), so that it can be measured as audio of its own. */
class RenderedSeam
{
public:
    RenderedSeam(const Stretch& out, const Stretch& in, int64_t fade, int64_t margin, std::vector<float>& buffer)
        : out(out), in(in), fade(fade), margin(margin)
    {
        buffer.resize(static_cast<size_t>(fade + 2 * margin));
        rendered = buffer.data() + margin;
        for (int64_t n = -margin; n < 0; ++n)
            rendered[n] = out[n];
        for (int64_t n = fade; n < fade + margin; ++n)
            rendered[n] = in[n];
    }

    /** y(n) for n in [-margin - 1, fade + margin]. */
    float operator()(int64_t n) const noexcept
    {
        if (n >= -margin && n < fade + margin)
            return rendered[n];
        return n < 0 ? out[n] : in[n];
    }

    /** Pointer to y(0), for writing the mix at 0 .. fade - 1. */
    float* mix() noexcept { return rendered; }

private:
    const Stretch& out;
    const Stretch& in;
    int64_t fade;
    int64_t margin;
    float* rendered = nullptr;
};

/** What a fade of one length measures in the source alone: the frames that fade out and in,
    and per block the energy and difference energy an ideal power-preserving fade would have.
    Both curves of one length share it. */
struct SourceSide
{
    struct Channel
    {
        SustainFeatures fadingOut;
        SustainFeatures fadingIn;
        std::vector<double> blockEnergy; // X of each block of window samples
        double energy = 0.0;             // X over the whole fade
        double differenceEnergy = 0.0;   // D over the whole fade
    };

    int64_t fade = -1;
    std::array<Channel, 2> channels;

    // Mean energy around both loop points; the same for every fade of one loop.
    bool aroundMeasured = false;
    std::array<double, 2> around{};
};

float secondDifference(const std::vector<float>& samples, int64_t at) noexcept
{
    return sampleAt(samples, at + 1) - 2.0f * sampleAt(samples, at) + sampleAt(samples, at - 1);
}

/** The seam without a fade: the step and the change of slope where Loop End meets Loop Start,
    beyond what the curvature within a window on either side makes ordinary. */
void measureDrySeam(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, int64_t window,
                    CrossfadeSuggestion& result) noexcept
{
    const auto loopLength = loopEnd - loopStart;
    for (const auto& samples : asset.channels)
    {
        double energy = 0.0;
        for (int64_t t = 0; t < window; ++t)
        {
            const double head = sampleAt(samples, loopStart + t);
            const double tail = sampleAt(samples, loopEnd - 1 - t);
            energy += head * head + tail * tail;
            result.peak = std::max({result.peak, std::abs(head), std::abs(tail)});
        }
        const auto mean = energy / static_cast<double>(2 * window);

        double curvature = 0.0;
        if (window >= 3)
        {
            for (auto at = loopStart + 1; at <= loopStart + window - 2; ++at)
                curvature = std::max(curvature, static_cast<double>(std::abs(secondDifference(samples, at))));
            for (auto at = loopEnd - 2; at >= loopEnd - window + 1; --at)
                curvature = std::max(curvature, static_cast<double>(std::abs(secondDifference(samples, at))));
        }

        const double jump = sampleAt(samples, loopStart) - static_cast<double>(sampleAt(samples, loopEnd - 1));
        const double endSlope =
            loopLength == 1 ? 0.0
                            : sampleAt(samples, loopEnd - 1) - static_cast<double>(sampleAt(samples, loopEnd - 2));
        const double startSlope =
            loopLength == 1 ? 0.0
                            : sampleAt(samples, loopStart + 1) - static_cast<double>(sampleAt(samples, loopStart));
        const auto intoJump = std::max(std::abs(jump - endSlope) - 1.1 * curvature, 0.0);
        const auto outOfJump = std::max(std::abs(startSlope - jump) - 1.1 * curvature, 0.0);
        const auto seam = std::min((intoJump * intoJump + outOfJump * outOfJump) / (2.0 * mean + 1e-12), 1.0);
        const auto bend =
            std::min(squared(std::max(std::abs(endSlope - startSlope) - 2.2 * curvature, 0.0)) / (mean + 1e-12), 1.0);
        result.seamError = std::max(result.seamError, seam);
        result.roughnessError = std::max(result.roughnessError, bend);
    }
    result.score = std::exp(-4.0 * (0.3 * result.seamError + 0.1 * result.roughnessError));
}

void measureSource(const AudioAsset& asset, int64_t loopEnd, int64_t incoming, int64_t window, int64_t fade,
                   SourceSide& source)
{
    const auto ms = std::min(static_cast<double>(fade) * 1000.0 / asset.sampleRate, 100.0);
    const auto slope = 1.0 / static_cast<double>(fade);
    for (size_t c = 0; c < asset.channels.size(); ++c)
    {
        const auto& samples = asset.channels[c];
        auto& side = source.channels[c];
        side.fadingOut = SustainMetrics::features(asset, static_cast<int>(c), loopEnd - fade / 2, ms);
        side.fadingIn = SustainMetrics::features(asset, static_cast<int>(c), incoming + fade / 2, ms);

        thread_local std::vector<float> outStorage;
        thread_local std::vector<float> inStorage;
        const Stretch out(samples, loopEnd - fade, -1, fade, outStorage);
        const Stretch in(samples, incoming, -1, fade, inStorage);
        const auto* outgoing = out.at();
        const auto* entering = in.at();
        side.blockEnergy.clear();
        side.energy = 0.0;
        side.differenceEnergy = 0.0;
        for (int64_t first = 0; first < fade; first += window)
        {
            const auto last = std::min(first + window, fade);
            double expected = 0.0;
            for (auto k = first; k < last; ++k)
            {
                const auto share = static_cast<double>(k) * slope;
                const double fadingOut = outgoing[k];
                const double fadingIn = entering[k];
                expected += (1.0 - share) * fadingOut * fadingOut + share * fadingIn * fadingIn;
                side.differenceEnergy +=
                    (1.0 - share) * squared(fadingOut - outgoing[k - 1]) + share * squared(fadingIn - entering[k - 1]);
            }
            side.blockEnergy.push_back(expected);
            side.energy += expected;
        }
    }
    source.fade = fade;
}

/** The seam with the fade of result, rendered as playback renders it and measured against the source:
    its level block by block, its roughness, the steps and bends at the fade's edges, its timbre
    against both sides and, for stereo, the balance of the channels. */
void measureFadedSeam(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, int64_t incoming, int64_t window,
                      CrossfadeSuggestion& result, SourceSide& source)
{
    const auto fade = result.fade;
    const auto tail = loopEnd - fade;
    const auto ms = std::min(static_cast<double>(fade) * 1000.0 / asset.sampleRate, 100.0);
    if (source.fade != fade)
        measureSource(asset, loopEnd, incoming, window, fade, source);

    thread_local AudioAsset scratch;
    scratch.sampleRate = asset.sampleRate;
    scratch.channels.resize(1);

    std::array<double, 2> renderedEnergy{};
    for (size_t c = 0; c < asset.channels.size(); ++c)
    {
        const auto& samples = asset.channels[c];
        const auto& side = source.channels[c];
        thread_local std::vector<float> outStorage;
        thread_local std::vector<float> inStorage;
        const Stretch out(samples, tail, -window - 1, fade + window + 2, outStorage);
        const Stretch in(samples, incoming, -window - 1, fade + window + 2, inStorage);
        RenderedSeam seamAudio(out, in, fade, window, scratch.channels.front());

        if (! source.aroundMeasured)
        {
            double around = 0.0;
            for (int64_t t = 0; t < 2 * window; ++t)
                around += squared(sampleAt(samples, loopStart - window + t)) +
                          squared(sampleAt(samples, loopEnd - window + t));
            source.around[c] = around / static_cast<double>(2 * window) + 1e-12;
        }
        const auto norm = source.around[c];

        // Render and measure in one pass: level block by block (blocks of window samples), the
        // difference energy over the whole fade.
        auto* mix = seamAudio.mix();
        const auto* outgoing = out.at();
        const auto* entering = in.at();
        FadeGains gains(result.curve, fade);
        double levelSum = 0.0;
        double renderedDifference = 0.0;
        double fadeEnergy = 0.0;
        double peak = result.peak;
        double previous = out[-1];
        size_t block = 0;
        for (int64_t first = 0; first < fade; first += window, ++block)
        {
            const auto last = std::min(first + window, fade);
            double blockEnergy = 0.0;
            for (auto k = first; k < last; ++k, gains.next())
            {
                const auto rendered = static_cast<float>(gains.out * outgoing[k] + gains.in * entering[k]);
                mix[k] = rendered;
                const double value = rendered;
                peak = std::max(peak, std::abs(value));
                renderedDifference += squared(value - previous);
                blockEnergy += value * value;
                previous = value;
            }
            const auto expected = side.blockEnergy[block];
            if (expected > 1e-16)
                levelSum += std::min(std::abs(std::sqrt(blockEnergy / expected) - 1.0), 1.0);
            fadeEnergy += blockEnergy;
        }
        result.peak = peak;
        const auto level = levelSum / static_cast<double>(block);
        const auto sourceDifference = side.differenceEnergy;
        const auto roughness =
            std::min(std::abs(renderedDifference - sourceDifference) / (sourceDifference + side.energy + 1e-12), 1.0);

        const double stepOut =
            static_cast<double>(seamAudio(fade) - seamAudio(fade - 1)) - static_cast<double>(in[fade] - in[fade - 1]);
        const double stepIn = static_cast<double>(seamAudio(0) - out[-1]) - static_cast<double>(out[0] - out[-1]);
        const auto seam = std::min((stepOut * stepOut + stepIn * stepIn) / norm, 1.0);

        for (const auto n : {int64_t{0}, int64_t{1}, fade - 1, fade})
        {
            const auto renderedBend = std::abs(seamAudio(n + 1) - 2.0f * seamAudio(n) + seamAudio(n - 1));
            const auto sourceBend = std::max(std::abs(out[n + 1] - 2.0f * out[n] + out[n - 1]),
                                             std::abs(in[n + 1] - 2.0f * in[n] + in[n - 1]));
            const auto excess =
                std::max(static_cast<double>(renderedBend) - 1.1 * static_cast<double>(sourceBend), 0.0) /
                std::sqrt(norm);
            result.click = std::max(result.click, excess);
        }

        const auto mixed = SustainMetrics::features(scratch, 0, window + fade / 2, ms);
        double toOut = 0.0;
        double toIn = 0.0;
        for (size_t band = 0; band < mixed.bands.size(); ++band)
        {
            toOut += squared(mixed.bands[band] - side.fadingOut.bands[band]);
            toIn += squared(mixed.bands[band] - side.fadingIn.bands[band]);
        }
        const auto timbre = 0.5 * (std::min(0.5 * toOut, 1.0) + std::min(0.5 * toIn, 1.0));

        result.seamError = std::max(result.seamError, seam);
        result.levelError = std::max(result.levelError, level);
        result.timbreError = std::max(result.timbreError, timbre);
        result.roughnessError = std::max(result.roughnessError, roughness);
        renderedEnergy[c] = fadeEnergy;
    }
    source.aroundMeasured = true;

    if (asset.channels.size() == 2)
    {
        const auto leftEnergy = source.channels[0].energy;
        const auto rightEnergy = source.channels[1].energy;
        result.stereoError = std::abs(renderedEnergy[0] / (renderedEnergy[0] + renderedEnergy[1] + 1e-20) -
                                      leftEnergy / (leftEnergy + rightEnergy + 1e-20));
    }
    result.score = std::exp(-4.0 * (0.35 * result.levelError + 0.3 * result.seamError + 0.15 * result.timbreError +
                                    0.1 * result.roughnessError + 0.1 * result.stereoError));
}
} // namespace

namespace
{
CrossfadeSuggestion assessSeam(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, CrossfadeSettings settings,
                               SourceSide& source)
{
    CrossfadeSuggestion result;
    result.fade = settings.fade;
    result.curve = settings.curve;
    result.method = settings.method;

    const auto sampleRate = asset.sampleRate;
    const auto channels = asset.channels.size();
    if (! std::isfinite(sampleRate) || sampleRate <= 0.0 || loopStart < 0 || channels < 1 || channels > 2 ||
        loopEnd <= loopStart || loopEnd > asset.frameCount() || settings.fade < 0 ||
        settings.fade > crossfadeLimit(loopStart, loopEnd, settings.method))
        return result;

    const auto loopLength = loopEnd - loopStart;
    const auto incoming = settings.isSustain() ? loopStart - settings.fade : loopStart;
    // 10 ms, at least 16 samples and at most the loop.
    const auto window = std::min(
        loopLength, std::max<int64_t>(16, static_cast<int64_t>(std::trunc(std::min(0.01 * sampleRate, 1e15)))));

    if (settings.fade == 0)
    {
        measureDrySeam(asset, loopStart, loopEnd, window, result);
        return result;
    }

    try
    {
        measureFadedSeam(asset, loopStart, loopEnd, incoming, window, result, source);
    }
    catch (const std::bad_alloc&)
    {
        CrossfadeSuggestion unmeasured;
        unmeasured.fade = settings.fade;
        unmeasured.curve = settings.curve;
        unmeasured.method = settings.method;
        return unmeasured;
    }
    return result;
}

/** Orders trials by cost, then by the shorter fade, then linear before equal power. */
bool cheaper(const Trial& left, const Trial& right) noexcept
{
    const auto costLeft = orderable(left.cost);
    const auto costRight = orderable(right.cost);
    if (costLeft != costRight)
        return costLeft < costRight;
    if (left.suggestion.fade != right.suggestion.fade)
        return left.suggestion.fade < right.suggestion.fade;
    return left.suggestion.curve < right.suggestion.curve;
}

/** Whether length keeps at least distance from every length taken. */
bool farFrom(const std::vector<int64_t>& taken, int64_t length, int64_t distance)
{
    return std::all_of(taken.begin(), taken.end(), [&](int64_t other) { return std::abs(other - length) >= distance; });
}

/** The search of choose(): sustain X-Fades of lengths 2..longestFade in both curves, each length and
    curve assessed once, in the order of its steps. */
class FadeSearch
{
public:
    FadeSearch(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, int64_t longestFade,
               const std::atomic<bool>* cancel)
        : asset(asset), loopStart(loopStart), loopEnd(loopEnd), longestFade(longestFade), cancel(cancel),
          stride(std::max<int64_t>(roundedSamples(0.0005 * asset.sampleRate), 1))
    {
    }

    /** Lengths from 0.5 ms growing by a factor of 1.6, and the longest. */
    void tryGrowingLengths()
    {
        for (auto length = std::max(0.0005 * asset.sampleRate, 2.0); length < static_cast<double>(longestFade);
             length *= 1.6)
            tryBothCurves(roundedSamples(length));
        tryBothCurves(longestFade);
    }

    /** Every length on the 0.5 ms grid with how unlike the audio that fades out (before Loop End) is
        to the audio that fades in (before Loop Start), at 48 points, most alike first; nothing when
        cancelled. */
    std::optional<std::vector<std::pair<double, int64_t>>> lengthsByMismatch() const
    {
        std::vector<std::pair<double, int64_t>> mismatches;
        for (int64_t length = 2; length <= longestFade; length += stride)
        {
            if (cancelled(cancel))
                return std::nullopt;
            double worst = 0.0;
            for (const auto& samples : asset.channels)
            {
                double difference = 0.0;
                double energy = 0.0;
                for (int64_t point = 0; point < 48; ++point)
                {
                    const auto offset = point * (length - 1) / 47;
                    const double tail = sampleAt(samples, loopEnd - length + offset);
                    const double lead = sampleAt(samples, loopStart - length + offset);
                    difference += squared(tail - lead);
                    energy += tail * tail + lead * lead;
                }
                worst = std::max(worst, difference / (energy + 1e-12));
            }
            mismatches.emplace_back(orderable(worst), length);
        }
        std::sort(mismatches.begin(), mismatches.end());
        return mismatches;
    }

    /** The four most alike lengths that lie at least four grid steps apart. */
    void tryLengthsThatMatch(const std::vector<std::pair<double, int64_t>>& mismatches)
    {
        std::vector<int64_t> alike;
        for (const auto& [mismatch, length] : mismatches)
        {
            if (alike.size() == 4)
                break;
            if (! farFrom(alike, length, 4 * stride))
                continue;
            alike.push_back(length);
            tryBothCurves(length);
        }
    }

    /** Around each of the three best lengths so far (two grid steps apart at least): five lengths
        either side on a spacing that shrinks to a quarter each round down to single samples, moving
        to the best length near the centre after every round. */
    void refineTheMostPromising()
    {
        std::vector<int64_t> promising;
        for (const auto& trial : ranked())
        {
            if (promising.size() == 3)
                break;
            if (farFrom(promising, trial.suggestion.fade, 2 * stride))
                promising.push_back(trial.suggestion.fade);
        }

        for (auto centre : promising)
        {
            for (auto spacing = stride;;)
            {
                for (const auto offset : {-2 * spacing, -spacing, int64_t{0}, spacing, 2 * spacing})
                    tryBothCurves(centre + offset);
                const Trial* best = nullptr;
                for (const auto& trial : trials)
                    if (std::abs(trial.suggestion.fade - centre) <= 2 * spacing &&
                        (best == nullptr || cheaper(trial, *best)))
                        best = &trial;
                if (best != nullptr)
                    centre = best->suggestion.fade;
                if (spacing == 1)
                    break;
                spacing = spacing / 4 > 1 ? spacing / 4 : 1;
            }
        }
    }

    /** The trials so far, cheapest first. */
    const std::vector<Trial>& ranked()
    {
        std::sort(trials.begin(), trials.end(), cheaper);
        return trials;
    }

private:
    void tryFade(int64_t length, CrossfadeCurve curve)
    {
        if (length < 2 || length > longestFade || cancelled(cancel) || ! tried.emplace(length, curve).second)
            return;
        const auto suggestion =
            assessSeam(asset, loopStart, loopEnd, {length, curve, CrossfadeSettings::sustainMethod}, source);
        trials.push_back({suggestion, CrossfadeAnalysis::cost(suggestion, loopStart, loopEnd, asset.sampleRate)});
    }

    void tryBothCurves(int64_t length)
    {
        tryFade(length, CrossfadeCurve::linear);
        tryFade(length, CrossfadeCurve::equalPower);
    }

    const AudioAsset& asset;
    int64_t loopStart;
    int64_t loopEnd;
    int64_t longestFade;
    const std::atomic<bool>* cancel;
    int64_t stride; // the 0.5 ms grid of lengths
    std::set<std::pair<int64_t, CrossfadeCurve>> tried;
    std::vector<Trial> trials;
    SourceSide source; // what the fade of the last length assessed measures in the source
};
} // namespace

CrossfadeSuggestion CrossfadeAnalysis::assess(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd,
                                              CrossfadeSettings settings)
{
    SourceSide source;
    return assessSeam(asset, loopStart, loopEnd, settings, source);
}

double CrossfadeAnalysis::cost(const CrossfadeSuggestion& suggestion, int64_t loopStart, int64_t loopEnd,
                               double sampleRate) noexcept
{
    const auto fade = static_cast<double>(suggestion.fade);
    return (1.0 - suggestion.score) + suggestion.click + 0.08 * fade / sampleRate +
           0.08 * fade / static_cast<double>(loopEnd - loopStart) + 4.0 * std::max(suggestion.peak - 1.0, 0.0);
}

CrossfadeSuggestion CrossfadeAnalysis::choose(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd,
                                              const std::atomic<bool>* cancel)
{
    const auto sampleRate = asset.sampleRate;
    const auto channels = asset.channels.size();
    if (! std::isfinite(sampleRate) || sampleRate <= 0.0 || loopStart >= loopEnd || loopStart < 0 || channels < 1 ||
        channels > 2 || asset.frameCount() < loopEnd)
        return {};

    auto dry = assess(asset, loopStart, loopEnd, sustainWithoutFade);
    dry.dryScore = dry.score;
    dry.trials = 1;
    dry.clean = dry.seamError < 1e-5 && dry.roughnessError < 1e-4;
    if (dry.clean || cancelled(cancel))
        return dry;

    const auto longestFade = std::min({roundedSamples(0.5 * sampleRate), loopEnd - loopStart, loopStart});
    if (longestFade <= 1)
        return dry;

    FadeSearch search(asset, loopStart, loopEnd, longestFade, cancel);
    search.tryGrowingLengths();
    const auto mismatches = search.lengthsByMismatch();
    if (! mismatches)
        return dry;
    search.tryLengthsThatMatch(*mismatches);
    search.refineTheMostPromising();
    if (cancelled(cancel))
        return dry;

    const auto& trials = search.ranked();
    dry.trials = static_cast<int32_t>(1 + trials.size());
    const auto dryCost = cost(dry, loopStart, loopEnd, sampleRate);
    if (! trials.empty() && dryCost - trials.front().cost >= std::max(0.05 * dryCost, 0.002))
    {
        auto chosen = trials.front().suggestion;
        chosen.dryScore = dry.score;
        chosen.trials = dry.trials;
        return chosen;
    }
    return dry;
}
} // namespace quillmere
