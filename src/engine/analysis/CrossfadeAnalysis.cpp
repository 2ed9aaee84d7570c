#include "engine/analysis/CrossfadeAnalysis.h"

#include "engine/analysis/AnalysisPrimitives.h"
#include "engine/analysis/SustainMetrics.h"

#include <algorithm>
#include <array>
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
using analysis::DoublePair;
using analysis::FloatPair;
using analysis::MaskPair;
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
    Stretch out;
    Stretch in;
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

/** Two values of one sample index, one per lane: the two channels of a stereo seam, or the one
    channel of a mono seam twice. Each lane does exactly the arithmetic of one channel measured alone. */
DoublePair pairOf(const std::array<const float*, 2>& lanes, int64_t k) noexcept
{
    return DoublePair{lanes[0][k], lanes[1][k]};
}

/** The lane of each channel: a mono seam fills both lanes with its channel. */
size_t channelOfLane(size_t lane, size_t channels) noexcept
{
    return std::min(lane, channels - 1);
}

void measureSource(const AudioAsset& asset, int64_t loopEnd, int64_t incoming, int64_t window, int64_t fade,
                   SourceSide& source)
{
    const auto channels = asset.channels.size();
    const auto ms = std::min(static_cast<double>(fade) * 1000.0 / asset.sampleRate, 100.0);
    const auto slope = 1.0 / static_cast<double>(fade);
    // The frames that fade out and in, of every channel, measured together: [2 x channel + side].
    std::array<SustainMetrics::FramePosition, 4> frames;
    std::array<SustainFeatures, 4> sides;
    for (size_t c = 0; c < channels; ++c)
    {
        frames[2 * c] = {static_cast<int>(c), loopEnd - fade / 2};
        frames[2 * c + 1] = {static_cast<int>(c), incoming + fade / 2};
    }
    SustainMetrics::features(asset, std::span(frames).first(2 * channels), ms, sides);

    thread_local std::array<std::vector<float>, 2> outStorage;
    thread_local std::array<std::vector<float>, 2> inStorage;
    std::array<const float*, 2> outgoing{};
    std::array<const float*, 2> entering{};
    for (size_t lane = 0; lane < 2; ++lane)
    {
        const auto& samples = asset.channels[channelOfLane(lane, channels)];
        outgoing[lane] = Stretch(samples, loopEnd - fade, -1, fade, outStorage[lane]).at();
        entering[lane] = Stretch(samples, incoming, -1, fade, inStorage[lane]).at();
    }

    const DoublePair zero{0.0, 0.0};
    for (size_t c = 0; c < channels; ++c)
        source.channels[c].blockEnergy.clear();
    DoublePair energy = zero;
    DoublePair differenceEnergy = zero;
    for (int64_t first = 0; first < fade; first += window)
    {
        const auto last = std::min(first + window, fade);
        DoublePair expected = zero;
        for (auto k = first; k < last; ++k)
        {
            const auto share = static_cast<double>(k) * slope;
            const auto fadingOut = pairOf(outgoing, k);
            const auto fadingIn = pairOf(entering, k);
            const auto outStep = fadingOut - pairOf(outgoing, k - 1);
            const auto inStep = fadingIn - pairOf(entering, k - 1);
            expected += (1.0 - share) * fadingOut * fadingOut + share * fadingIn * fadingIn;
            differenceEnergy += (1.0 - share) * (outStep * outStep) + share * (inStep * inStep);
        }
        for (size_t c = 0; c < channels; ++c)
            source.channels[c].blockEnergy.push_back(expected[c]);
        energy += expected;
    }

    for (size_t c = 0; c < channels; ++c)
    {
        auto& side = source.channels[c];
        side.fadingOut = sides[2 * c];
        side.fadingIn = sides[2 * c + 1];
        side.energy = energy[c];
        side.differenceEnergy = differenceEnergy[c];
    }
    source.fade = fade;
}

/** A channel's seam as measureFadedSeam renders it: the source around both ends and the rendered
    audio. */
struct ChannelSeam
{
    Stretch out;
    Stretch in;
    RenderedSeam audio;
};

/** The seam with the fade of result, rendered as playback renders it and measured against the source:
    its level block by block, its roughness, the steps and bends at the fade's edges, its timbre
    against both sides and, for stereo, the balance of the channels. */
void measureFadedSeam(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, int64_t incoming, int64_t window,
                      CrossfadeSuggestion& result, SourceSide& source)
{
    const auto channels = asset.channels.size();
    const auto fade = result.fade;
    const auto tail = loopEnd - fade;
    const auto ms = std::min(static_cast<double>(fade) * 1000.0 / asset.sampleRate, 100.0);
    if (source.fade != fade)
        measureSource(asset, loopEnd, incoming, window, fade, source);

    // The rendered seam of every channel, so that their timbres are measured together below.
    thread_local AudioAsset scratch;
    scratch.sampleRate = asset.sampleRate;
    scratch.channels.resize(channels);

    thread_local std::array<std::vector<float>, 2> outStorage;
    thread_local std::array<std::vector<float>, 2> inStorage;
    std::array<std::optional<ChannelSeam>, 2> seams;
    for (size_t c = 0; c < channels; ++c)
    {
        const auto& samples = asset.channels[c];
        const Stretch out(samples, tail, -window - 1, fade + window + 2, outStorage[c]);
        const Stretch in(samples, incoming, -window - 1, fade + window + 2, inStorage[c]);
        seams[c].emplace(ChannelSeam{out, in, RenderedSeam(out, in, fade, window, scratch.channels[c])});

        if (! source.aroundMeasured)
        {
            double around = 0.0;
            for (int64_t t = 0; t < 2 * window; ++t)
                around += squared(sampleAt(samples, loopStart - window + t)) +
                          squared(sampleAt(samples, loopEnd - window + t));
            source.around[c] = around / static_cast<double>(2 * window) + 1e-12;
        }
    }
    source.aroundMeasured = true;

    // Render and measure in one pass, the channels side by side: level block by block (blocks of
    // window samples), the difference energy over the whole fade.
    std::array<float*, 2> mix{};
    std::array<const float*, 2> outgoing{};
    std::array<const float*, 2> entering{};
    for (size_t lane = 0; lane < 2; ++lane)
    {
        auto& seam = *seams[channelOfLane(lane, channels)];
        mix[lane] = seam.audio.mix();
        outgoing[lane] = seam.out.at();
        entering[lane] = seam.in.at();
    }
    const DoublePair zero{0.0, 0.0};
    FadeGains gains(result.curve, fade);
    DoublePair levelSum = zero;
    DoublePair renderedDifference = zero;
    DoublePair fadeEnergy = zero;
    DoublePair peak{result.peak, result.peak};
    DoublePair previous = pairOf(outgoing, -1);
    const MaskPair signBit{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
    size_t block = 0;
    for (int64_t first = 0; first < fade; first += window, ++block)
    {
        const auto last = std::min(first + window, fade);
        DoublePair blockEnergy = zero;
        for (auto k = first; k < last; ++k, gains.next())
        {
            const auto rendered =
                __builtin_convertvector(gains.out * pairOf(outgoing, k) + gains.in * pairOf(entering, k), FloatPair);
            mix[0][k] = rendered[0];
            mix[1][k] = rendered[1];
            const auto value = __builtin_convertvector(rendered, DoublePair);
            // The sign bit cleared: a magnitude as std::abs gives it.
            const auto magnitude = reinterpret_cast<DoublePair>(reinterpret_cast<MaskPair>(value) & ~signBit);
            peak = peak < magnitude ? magnitude : peak;
            renderedDifference += (value - previous) * (value - previous);
            blockEnergy += value * value;
            previous = value;
        }
        for (size_t lane = 0; lane < 2; ++lane)
        {
            const auto expected = source.channels[channelOfLane(lane, channels)].blockEnergy[block];
            if (expected > 1e-16)
                levelSum[lane] += std::min(std::abs(std::sqrt(blockEnergy[lane] / expected) - 1.0), 1.0);
        }
        fadeEnergy += blockEnergy;
    }
    result.peak = std::max(peak[0], peak[1]);

    std::array<double, 2> renderedEnergy{};
    for (size_t c = 0; c < channels; ++c)
    {
        const auto& side = source.channels[c];
        const auto& out = seams[c]->out;
        const auto& in = seams[c]->in;
        const auto& seamAudio = seams[c]->audio;
        const auto norm = source.around[c];
        const auto level = levelSum[c] / static_cast<double>(block);
        const auto sourceDifference = side.differenceEnergy;
        const auto roughness = std::min(
            std::abs(renderedDifference[c] - sourceDifference) / (sourceDifference + side.energy + 1e-12), 1.0);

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

        result.seamError = std::max(result.seamError, seam);
        result.levelError = std::max(result.levelError, level);
        result.roughnessError = std::max(result.roughnessError, roughness);
        renderedEnergy[c] = fadeEnergy[c];
    }

    std::array<SustainMetrics::FramePosition, 2> frames;
    std::array<SustainFeatures, 2> mixed;
    for (size_t c = 0; c < asset.channels.size(); ++c)
        frames[c] = {static_cast<int>(c), window + fade / 2};
    SustainMetrics::features(scratch, std::span(frames).first(asset.channels.size()), ms, mixed);
    for (size_t c = 0; c < asset.channels.size(); ++c)
    {
        const auto& side = source.channels[c];
        double toOut = 0.0;
        double toIn = 0.0;
        for (size_t band = 0; band < mixed[c].bands.size(); ++band)
        {
            toOut += squared(mixed[c].bands[band] - side.fadingOut.bands[band]);
            toIn += squared(mixed[c].bands[band] - side.fadingIn.bands[band]);
        }
        const auto timbre = 0.5 * (std::min(0.5 * toOut, 1.0) + std::min(0.5 * toIn, 1.0));
        result.timbreError = std::max(result.timbreError, timbre);
    }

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
        // Both channels side by side, one per lane (a mono loop in both).
        // Every point lies inside the audio: no length exceeds Loop Start nor the loop.
        const auto channels = asset.channels.size();
        const std::array<const float*, 2> lanes{asset.channels.front().data(),
                                                asset.channels[std::min<size_t>(1, channels - 1)].data()};
        const auto mismatch = [&](int64_t length)
        {
            const DoublePair zero{0.0, 0.0};
            DoublePair difference = zero;
            DoublePair energy = zero;
            for (int64_t point = 0; point < 48; ++point)
            {
                const auto offset = point * (length - 1) / 47;
                const auto tailAt = loopEnd - length + offset;
                const auto leadAt = loopStart - length + offset;
                const DoublePair tail{lanes[0][tailAt], lanes[1][tailAt]};
                const DoublePair lead{lanes[0][leadAt], lanes[1][leadAt]};
                difference += (tail - lead) * (tail - lead);
                energy += tail * tail + lead * lead;
            }
            const auto ratio = difference / (energy + 1e-12);
            auto worst = std::max(0.0, ratio[0]);
            if (channels > 1)
                worst = std::max(worst, ratio[1]);
            return orderable(worst);
        };

        std::vector<std::pair<double, int64_t>> mismatches;
        for (int64_t length = 2; length <= longestFade; length += stride)
        {
            if (cancelled(cancel))
                return std::nullopt;
            mismatches.emplace_back(mismatch(length), length);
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
