#include "engine/analysis/CrossfadeAnalysis.h"

#include "engine/analysis/AnalysisPrimitives.h"
#include "engine/analysis/SustainMetrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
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

/** A stretch of one channel around an origin, x[origin + n] for n in [first, last), with
    silence outside the channel, so that the per-sample loops below need no bounds checks. */
class Stretch
{
public:
    Stretch(const std::vector<float>& x, int64_t origin, int64_t first, int64_t last, std::vector<float>& storage)
    {
        const auto length = static_cast<int64_t>(x.size());
        if (origin + first >= 0 && origin + last <= length)
        {
            zero = x.data() + origin;
            return;
        }
        storage.assign(static_cast<size_t>(last - first), 0.0f);
        const auto from = std::clamp<int64_t>(origin + first, 0, length);
        const auto to = std::clamp<int64_t>(origin + last, 0, length);
        if (from < to)
            std::copy(x.begin() + from, x.begin() + to, storage.begin() + (from - origin - first));
        zero = storage.data() - first;
    }

    float operator[](int64_t n) const noexcept { return zero[n]; }

    /** Pointer to x[origin]; valid to index within [first, last). */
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
        ++n;
        if (linear)
        {
            in = static_cast<double>(n) * slope;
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
    int64_t n = 0;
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
        std::vector<double> blockEnergy; // X of each block of w samples
        double energy = 0.0;             // X over the whole fade
        double differenceEnergy = 0.0;   // D over the whole fade
    };

    int64_t fade = -1;
    std::array<Channel, 2> channels;

    // Mean energy around both loop points; the same for every fade of one loop.
    bool aroundMeasured = false;
    std::array<double, 2> around{};
};

float secondDifference(const std::vector<float>& x, int64_t j) noexcept
{
    return sampleAt(x, j + 1) - 2.0f * sampleAt(x, j) + sampleAt(x, j - 1);
}

void measureDrySeam(const AudioAsset& asset, int64_t s, int64_t e, int64_t w, CrossfadeSuggestion& result) noexcept
{
    const auto loopLength = e - s;
    for (const auto& x : asset.channels)
    {
        double energy = 0.0;
        for (int64_t t = 0; t < w; ++t)
        {
            const double a = sampleAt(x, s + t);
            const double b = sampleAt(x, e - 1 - t);
            energy += a * a + b * b;
            result.peak = std::max({result.peak, std::abs(a), std::abs(b)});
        }
        const auto mean = energy / static_cast<double>(2 * w);

        double curvature = 0.0;
        if (w >= 3)
        {
            for (auto j = s + 1; j <= s + w - 2; ++j)
                curvature = std::max(curvature, static_cast<double>(std::abs(secondDifference(x, j))));
            for (auto j = e - 2; j >= e - w + 1; --j)
                curvature = std::max(curvature, static_cast<double>(std::abs(secondDifference(x, j))));
        }

        const double jump = sampleAt(x, s) - static_cast<double>(sampleAt(x, e - 1));
        const double endSlope = loopLength == 1 ? 0.0 : sampleAt(x, e - 1) - static_cast<double>(sampleAt(x, e - 2));
        const double startSlope = loopLength == 1 ? 0.0 : sampleAt(x, s + 1) - static_cast<double>(sampleAt(x, s));
        const auto a = std::max(std::abs(jump - endSlope) - 1.1 * curvature, 0.0);
        const auto b = std::max(std::abs(startSlope - jump) - 1.1 * curvature, 0.0);
        const auto seam = std::min((a * a + b * b) / (2.0 * mean + 1e-12), 1.0);
        const auto bend =
            std::min(squared(std::max(std::abs(endSlope - startSlope) - 2.2 * curvature, 0.0)) / (mean + 1e-12), 1.0);
        result.seamError = std::max(result.seamError, seam);
        result.roughnessError = std::max(result.roughnessError, bend);
    }
    result.score = std::exp(-4.0 * (0.3 * result.seamError + 0.1 * result.roughnessError));
}

void measureSource(const AudioAsset& asset, int64_t e, int64_t incoming, int64_t w, int64_t f, SourceSide& source)
{
    const auto ms = std::min(static_cast<double>(f) * 1000.0 / asset.sampleRate, 100.0);
    const auto slope = 1.0 / static_cast<double>(f);
    for (size_t c = 0; c < asset.channels.size(); ++c)
    {
        const auto& x = asset.channels[c];
        auto& side = source.channels[c];
        side.fadingOut = SustainMetrics::features(asset, static_cast<int>(c), e - f / 2, ms);
        side.fadingIn = SustainMetrics::features(asset, static_cast<int>(c), incoming + f / 2, ms);

        thread_local std::vector<float> outStorage;
        thread_local std::vector<float> inStorage;
        const Stretch out(x, e - f, -1, f, outStorage);
        const Stretch in(x, incoming, -1, f, inStorage);
        const auto* o = out.at();
        const auto* i = in.at();
        side.blockEnergy.clear();
        side.energy = 0.0;
        side.differenceEnergy = 0.0;
        for (int64_t first = 0; first < f; first += w)
        {
            const auto last = std::min(first + w, f);
            double expected = 0.0;
            for (auto k = first; k < last; ++k)
            {
                const auto share = static_cast<double>(k) * slope;
                const double fadingOut = o[k];
                const double fadingIn = i[k];
                expected += (1.0 - share) * fadingOut * fadingOut + share * fadingIn * fadingIn;
                side.differenceEnergy +=
                    (1.0 - share) * squared(fadingOut - o[k - 1]) + share * squared(fadingIn - i[k - 1]);
            }
            side.blockEnergy.push_back(expected);
            side.energy += expected;
        }
    }
    source.fade = f;
}

void measureFadedSeam(const AudioAsset& asset, int64_t s, int64_t e, int64_t incoming, int64_t w,
                      CrossfadeSuggestion& result, SourceSide& source)
{
    const auto f = result.fade;
    const auto tail = e - f;
    const auto ms = std::min(static_cast<double>(f) * 1000.0 / asset.sampleRate, 100.0);
    if (source.fade != f)
        measureSource(asset, e, incoming, w, f, source);

    thread_local AudioAsset scratch;
    scratch.sampleRate = asset.sampleRate;
    scratch.channels.resize(1);

    std::array<double, 2> renderedEnergy{};
    for (size_t c = 0; c < asset.channels.size(); ++c)
    {
        const auto& x = asset.channels[c];
        const auto& side = source.channels[c];
        thread_local std::vector<float> outStorage;
        thread_local std::vector<float> inStorage;
        const Stretch out(x, tail, -w - 1, f + w + 2, outStorage);
        const Stretch in(x, incoming, -w - 1, f + w + 2, inStorage);
        RenderedSeam y(out, in, f, w, scratch.channels.front());

        if (! source.aroundMeasured)
        {
            double around = 0.0;
            for (int64_t t = 0; t < 2 * w; ++t)
                around += squared(sampleAt(x, s - w + t)) + squared(sampleAt(x, e - w + t));
            source.around[c] = around / static_cast<double>(2 * w) + 1e-12;
        }
        const auto norm = source.around[c];

        // Render and measure in one pass: level block by block (blocks of w samples), the
        // difference energy over the whole fade.
        auto* mix = y.mix();
        const auto* o = out.at();
        const auto* i = in.at();
        FadeGains gains(result.curve, f);
        double levelSum = 0.0;
        double g = 0.0;
        double jTotal = 0.0;
        double peak = result.peak;
        double previous = out[-1];
        size_t block = 0;
        for (int64_t first = 0; first < f; first += w, ++block)
        {
            const auto last = std::min(first + w, f);
            double j = 0.0;
            for (auto k = first; k < last; ++k, gains.next())
            {
                const auto rendered = static_cast<float>(gains.out * o[k] + gains.in * i[k]);
                mix[k] = rendered;
                const double p = rendered;
                peak = std::max(peak, std::abs(p));
                g += squared(p - previous);
                j += p * p;
                previous = p;
            }
            const auto expected = side.blockEnergy[block];
            if (expected > 1e-16)
                levelSum += std::min(std::abs(std::sqrt(j / expected) - 1.0), 1.0);
            jTotal += j;
        }
        result.peak = peak;
        const auto level = levelSum / static_cast<double>(block);
        const auto d = side.differenceEnergy;
        const auto roughness = std::min(std::abs(g - d) / (d + side.energy + 1e-12), 1.0);

        const double stepOut = static_cast<double>(y(f) - y(f - 1)) - static_cast<double>(in[f] - in[f - 1]);
        const double stepIn = static_cast<double>(y(0) - out[-1]) - static_cast<double>(out[0] - out[-1]);
        const auto seam = std::min((stepOut * stepOut + stepIn * stepIn) / norm, 1.0);

        for (const auto n : {int64_t{0}, int64_t{1}, f - 1, f})
        {
            const auto renderedBend = std::abs(y(n + 1) - 2.0f * y(n) + y(n - 1));
            const auto sourceBend = std::max(std::abs(out[n + 1] - 2.0f * out[n] + out[n - 1]),
                                             std::abs(in[n + 1] - 2.0f * in[n] + in[n - 1]));
            const auto excess =
                std::max(static_cast<double>(renderedBend) - 1.1 * static_cast<double>(sourceBend), 0.0) /
                std::sqrt(norm);
            result.click = std::max(result.click, excess);
        }

        const auto mixed = SustainMetrics::features(scratch, 0, w + f / 2, ms);
        double toOut = 0.0;
        double toIn = 0.0;
        for (size_t b = 0; b < mixed.bands.size(); ++b)
        {
            toOut += squared(mixed.bands[b] - side.fadingOut.bands[b]);
            toIn += squared(mixed.bands[b] - side.fadingIn.bands[b]);
        }
        const auto timbre = 0.5 * (std::min(0.5 * toOut, 1.0) + std::min(0.5 * toIn, 1.0));

        result.seamError = std::max(result.seamError, seam);
        result.levelError = std::max(result.levelError, level);
        result.timbreError = std::max(result.timbreError, timbre);
        result.roughnessError = std::max(result.roughnessError, roughness);
        renderedEnergy[c] = jTotal;
    }
    source.aroundMeasured = true;

    if (asset.channels.size() == 2)
    {
        const auto x0 = source.channels[0].energy;
        const auto x1 = source.channels[1].energy;
        result.stereoError =
            std::abs(renderedEnergy[0] / (renderedEnergy[0] + renderedEnergy[1] + 1e-20) - x0 / (x0 + x1 + 1e-20));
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

    const auto sr = asset.sampleRate;
    const auto channels = asset.channels.size();
    if (! std::isfinite(sr) || sr <= 0.0 || loopStart < 0 || channels < 1 || channels > 2 || loopEnd <= loopStart ||
        loopEnd > asset.frameCount() || settings.fade < 0 ||
        settings.fade > crossfadeLimit(loopStart, loopEnd, settings.method))
        return result;

    const auto loopLength = loopEnd - loopStart;
    const auto incoming = settings.isSustain() ? loopStart - settings.fade : loopStart;
    const auto w =
        std::min(loopLength, std::max<int64_t>(16, static_cast<int64_t>(std::trunc(std::min(0.01 * sr, 1e15)))));

    if (settings.fade == 0)
    {
        measureDrySeam(asset, loopStart, loopEnd, w, result);
        return result;
    }

    try
    {
        measureFadedSeam(asset, loopStart, loopEnd, incoming, w, result, source);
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
} // namespace

CrossfadeSuggestion CrossfadeAnalysis::assess(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd,
                                              CrossfadeSettings settings)
{
    SourceSide source;
    return assessSeam(asset, loopStart, loopEnd, settings, source);
}

double CrossfadeAnalysis::cost(const CrossfadeSuggestion& s, int64_t loopStart, int64_t loopEnd,
                               double sampleRate) noexcept
{
    const auto fade = static_cast<double>(s.fade);
    return (1.0 - s.score) + s.click + 0.08 * fade / sampleRate +
           0.08 * fade / static_cast<double>(loopEnd - loopStart) + 4.0 * std::max(s.peak - 1.0, 0.0);
}

CrossfadeSuggestion CrossfadeAnalysis::choose(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd,
                                              const std::atomic<bool>* cancel)
{
    const auto sr = asset.sampleRate;
    const auto channels = asset.channels.size();
    if (! std::isfinite(sr) || sr <= 0.0 || loopStart >= loopEnd || loopStart < 0 || channels < 1 || channels > 2 ||
        asset.frameCount() < loopEnd)
        return {};

    auto dry = assess(asset, loopStart, loopEnd, sustainWithoutFade);
    dry.dryScore = dry.score;
    dry.trials = 1;
    dry.clean = dry.seamError < 1e-5 && dry.roughnessError < 1e-4;
    if (dry.clean || cancelled(cancel))
        return dry;

    const auto loopLength = loopEnd - loopStart;
    const auto maxFade = std::min({roundedSamples(0.5 * sr), loopLength, loopStart});
    if (maxFade <= 1)
        return dry;

    const auto costOf = [&](const CrossfadeSuggestion& s) { return cost(s, loopStart, loopEnd, sr); };
    const auto better = [](const Trial& a, const Trial& b)
    {
        const auto ca = orderable(a.cost);
        const auto cb = orderable(b.cost);
        if (ca != cb)
            return ca < cb;
        if (a.suggestion.fade != b.suggestion.fade)
            return a.suggestion.fade < b.suggestion.fade;
        return a.suggestion.curve < b.suggestion.curve;
    };

    std::set<std::pair<int64_t, CrossfadeCurve>> tried;
    std::vector<Trial> trials;
    SourceSide source;
    const auto trial = [&](int64_t length, CrossfadeCurve curve)
    {
        if (length < 2 || length > maxFade || cancelled(cancel) || ! tried.emplace(length, curve).second)
            return;
        const auto s = assessSeam(asset, loopStart, loopEnd, {length, curve, 1}, source);
        trials.push_back({s, costOf(s)});
    };
    const auto bothCurves = [&](int64_t length)
    {
        trial(length, CrossfadeCurve::linear);
        trial(length, CrossfadeCurve::equalPower);
    };

    for (auto u = std::max(0.0005 * sr, 2.0); u < static_cast<double>(maxFade); u *= 1.6)
        bothCurves(roundedSamples(u));
    bothCurves(maxFade);

    const auto step = std::max<int64_t>(roundedSamples(0.0005 * sr), 1);

    // How unlike the f samples before Loop End are to the f samples before Loop Start, sampled at 48 points.
    std::vector<std::pair<double, int64_t>> mismatches;
    for (int64_t f = 2; f <= maxFade; f += step)
    {
        if (cancelled(cancel))
            return dry;
        double worst = 0.0;
        for (const auto& x : asset.channels)
        {
            double difference = 0.0;
            double energy = 0.0;
            for (int64_t n = 0; n < 48; ++n)
            {
                const auto k = n * (f - 1) / 47;
                const double tail = sampleAt(x, loopEnd - f + k);
                const double lead = sampleAt(x, loopStart - f + k);
                difference += squared(tail - lead);
                energy += tail * tail + lead * lead;
            }
            worst = std::max(worst, difference / (energy + 1e-12));
        }
        mismatches.emplace_back(orderable(worst), f);
    }
    std::sort(mismatches.begin(), mismatches.end());

    const auto farFrom = [](const std::vector<int64_t>& taken, int64_t length, int64_t distance)
    { return std::all_of(taken.begin(), taken.end(), [&](int64_t t) { return std::abs(t - length) >= distance; }); };

    std::vector<int64_t> alike;
    for (const auto& [mismatch, length] : mismatches)
    {
        if (alike.size() == 4)
            break;
        if (! farFrom(alike, length, 4 * step))
            continue;
        alike.push_back(length);
        bothCurves(length);
    }

    std::sort(trials.begin(), trials.end(), better);
    std::vector<int64_t> promising;
    for (const auto& t : trials)
    {
        if (promising.size() == 3)
            break;
        if (farFrom(promising, t.suggestion.fade, 2 * step))
            promising.push_back(t.suggestion.fade);
    }

    for (auto h : promising)
    {
        for (auto g = step;;)
        {
            for (const auto offset : {-2 * g, -g, int64_t{0}, g, 2 * g})
                bothCurves(h + offset);
            const Trial* best = nullptr;
            for (const auto& t : trials)
                if (std::abs(t.suggestion.fade - h) <= 2 * g && (best == nullptr || better(t, *best)))
                    best = &t;
            if (best != nullptr)
                h = best->suggestion.fade;
            if (g == 1)
                break;
            g = g / 4 > 1 ? g / 4 : 1;
        }
    }

    if (cancelled(cancel))
        return dry;

    std::sort(trials.begin(), trials.end(), better);
    dry.trials = static_cast<int32_t>(1 + trials.size());
    const auto dryCost = costOf(dry);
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
