#include "engine/analysis/LoopAnalysisEngine.h"

#include "engine/analysis/AnalysisPrimitives.h"
#include "engine/analysis/CrossfadeAnalysis.h"
#include "engine/analysis/SustainMetrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace quillmere
{
namespace
{
using analysis::cancelled;
using analysis::sampleAt;
using analysis::squared;

constexpr auto noSustainLoop = "No reliable loop found";
constexpr auto sustainFound = "Sustain candidates found - relative scores; audition before applying.";
constexpr auto noRhythmLoop = "No rhythmic loop found at this BPM / bar length";
constexpr auto rhythmFound =
    "Rhythm proposals at supplied BPM; check the downbeat by auditioning. Crossfade off to preserve timing.";

constexpr int anchorCount = 192;
constexpr size_t coarseLimit = 32;
constexpr size_t proposalLimit = 5;

// Audio holding NaN would otherwise break the strict ordering the sorts rely on.
double lowIsBetter(double v) noexcept
{
    return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
}
double highIsBetter(double v) noexcept
{
    return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
}

struct SeamComparison
{
    double wave = 0.0;
    double level = 0.0;
    double slope = 0.0;
    double jump = 0.0;
    double cost = 0.0;
};

/** How well the audio around q (a loop's end) continues into the audio around p (its start),
    over 2W samples per channel. */
SeamComparison compare(const AudioAsset& asset, int64_t p, int64_t q, int64_t halfWidth) noexcept
{
    double waveSum = 0.0;
    double slopeSum = 0.0;
    double jumpSum = 0.0;
    double levelSum = 0.0;
    double total = 0.0;
    const auto length = asset.frameCount();
    const bool inside = std::min(p, q) - halfWidth - 1 >= 0 && std::max(p, q) + halfWidth <= length;
    for (const auto& x : asset.channels)
    {
        double wave = 0.0;
        double slope = 0.0;
        double energyP = 0.0;
        double energyQ = 0.0;
        if (inside)
        {
            // Two interleaved sets of sums keep the adds independent; 2W is always even.
            const auto* u = x.data() + (p - halfWidth);
            const auto* v = x.data() + (q - halfWidth);
            double wave1 = 0.0;
            double slope1 = 0.0;
            double energyP1 = 0.0;
            double energyQ1 = 0.0;
            double previousA = u[-1];
            double previousB = v[-1];
            for (int64_t j = 0; j < 2 * halfWidth; j += 2)
            {
                const double a0 = u[j];
                const double b0 = v[j];
                const double a1 = u[j + 1];
                const double b1 = v[j + 1];
                wave += squared(a0 - b0);
                wave1 += squared(a1 - b1);
                slope += squared((a0 - previousA) - (b0 - previousB));
                slope1 += squared((a1 - a0) - (b1 - b0));
                energyP += a0 * a0;
                energyP1 += a1 * a1;
                energyQ += b0 * b0;
                energyQ1 += b1 * b1;
                previousA = a1;
                previousB = b1;
            }
            wave += wave1;
            slope += slope1;
            energyP += energyP1;
            energyQ += energyQ1;
        }
        else
        {
            for (int64_t j = 0; j < 2 * halfWidth; ++j)
            {
                const double a = sampleAt(x, p - halfWidth + j);
                const double b = sampleAt(x, q - halfWidth + j);
                wave += squared(a - b);
                slope += squared((a - sampleAt(x, p - halfWidth + j - 1)) - (b - sampleAt(x, q - halfWidth + j - 1)));
                energyP += a * a;
                energyQ += b * b;
            }
        }
        const auto before = sampleAt(x, q - 1);
        const double step = (sampleAt(x, p) - before) - (sampleAt(x, q) - before);
        waveSum += wave;
        slopeSum += slope;
        jumpSum += step * step * static_cast<double>(halfWidth);
        levelSum += std::abs(std::sqrt(energyP) - std::sqrt(energyQ)) / (std::sqrt(energyP + energyQ + 1e-12) + 1e-12);
        total += energyP + energyQ + 1e-12;
    }
    total += 1e-12;

    SeamComparison result;
    result.wave = waveSum / total;
    result.level = asset.channels.empty() ? 0.0 : levelSum / static_cast<double>(asset.channels.size());
    result.slope = slopeSum / total;
    result.jump = jumpSum / total;
    result.cost = 0.65 * result.wave + 0.18 * result.level + 0.1 * result.slope + 0.07 * result.jump;
    return result;
}

/** The sparse wide view of multiscale(): 128 sample pairs over 16 half widths around the seam. */
double wideView(const AudioAsset& asset, int64_t p, int64_t q, int64_t halfWidth) noexcept
{
    if (asset.channels.empty())
        return 0.0;
    std::array<int64_t, 128> offsets;
    for (int64_t n = 0; n < 128; ++n)
        offsets[static_cast<size_t>(n)] = (halfWidth * (n - 64)) / 8;
    const auto reach = std::max(offsets.front() < 0 ? -offsets.front() : offsets.front(), offsets.back());
    const bool inside = std::min(p, q) - reach >= 0 && std::max(p, q) + reach < asset.frameCount();

    double difference = 0.0;
    double energy = 0.0;
    for (const auto& x : asset.channels)
    {
        for (const auto o : offsets)
        {
            const double a = inside ? x[static_cast<size_t>(p + o)] : sampleAt(x, p + o);
            const double b = inside ? x[static_cast<size_t>(q + o)] : sampleAt(x, q + o);
            difference += squared(a - b);
            energy += a * a + b * b;
        }
    }
    return 0.2 * difference / (energy + 1e-12);
}

/** compare() plus a sparse view of 16 half widths around the seam, so that a match of one cycle
    inside a different stretch of sound does not pass. */
SeamComparison multiscale(const AudioAsset& asset, int64_t p, int64_t q, int64_t halfWidth, double wide) noexcept
{
    auto result = compare(asset, p, q, halfWidth);
    result.cost = 0.8 * result.cost + wide;
    return result;
}

/** RMS over all channels of any window, from running sums of the energy of blocks of frames,
    so that the thousands of probes of a search cost little more than their edges. */
class LevelIndex
{
public:
    explicit LevelIndex(const AudioAsset& asset) : asset(asset), length(asset.frameCount())
    {
        prefix.assign(static_cast<size_t>(length / block + 1), 0.0L);
        long double running = 0.0L;
        for (int64_t b = 0; b < length / block; ++b)
        {
            running += directEnergy(b * block, (b + 1) * block);
            prefix[static_cast<size_t>(b + 1)] = running;
        }
    }

    /** RMS of every channel's samples in [from, to) limited to the audio; 0 when none lie there. */
    double rms(int64_t from, int64_t to) const noexcept
    {
        from = std::clamp<int64_t>(from, 0, length);
        to = std::clamp<int64_t>(to, 0, length);
        const auto count = (to - from) * static_cast<int64_t>(asset.channels.size());
        if (count <= 0)
            return 0.0;
        return std::sqrt(energy(from, to) / static_cast<double>(count));
    }

    /** Sum of squares of every channel's samples in [from, to) limited to the audio. */
    double energy(int64_t from, int64_t to) const noexcept
    {
        from = std::clamp<int64_t>(from, 0, length);
        to = std::clamp<int64_t>(to, 0, length);
        if (to <= from)
            return 0.0;
        const auto firstBlock = (from + block - 1) / block;
        const auto lastBlock = to / block;
        if (firstBlock >= lastBlock)
            return directEnergy(from, to);
        const auto inner =
            static_cast<double>(prefix[static_cast<size_t>(lastBlock)] - prefix[static_cast<size_t>(firstBlock)]);
        return std::max(directEnergy(from, firstBlock * block) + inner + directEnergy(lastBlock * block, to), 0.0);
    }

private:
    double directEnergy(int64_t from, int64_t to) const noexcept
    {
        double energy = 0.0;
        for (const auto& x : asset.channels)
            for (auto i = from; i < to; ++i)
                energy += squared(x[static_cast<size_t>(i)]);
        return energy;
    }

    static constexpr int64_t block = 32;
    const AudioAsset& asset;
    int64_t length;
    std::vector<long double> prefix;
};

/** True when the seam (p, q) provably costs at least bestCost, so that measuring it in full
    cannot change the search. Most seams near a good one are far worse, and their waveform
    difference alone, over the first samples, already exceeds what the best seam costs in total.
    The bound keeps a margin far above rounding, so a seam it rejects could never have won. */
bool cannotBeat(const AudioAsset& asset, const LevelIndex& levels, int64_t p, int64_t q, int64_t halfWidth, double wide,
                double bestCost) noexcept
{
    if (! (wide < bestCost))
        return true;
    const auto length = asset.frameCount();
    if (std::min(p, q) - halfWidth - 1 < 0 || std::max(p, q) + halfWidth > length)
        return false;

    // compare().cost >= (0.65 wave + 0.1 slope) / total, and it must stay below limit to win.
    const auto limit = (bestCost - wide) / 0.8;
    const auto channels = static_cast<double>(asset.channels.size());
    const auto total = levels.energy(p - halfWidth, p + halfWidth) + levels.energy(q - halfWidth, q + halfWidth) +
                       (channels + 1.0) * 1e-12;
    const auto threshold = (limit * (1.0 + 1e-6) + 1e-9 * bestCost) * total;

    double weighted = 0.0;
    for (const auto& x : asset.channels)
    {
        const auto* u = x.data() + (p - halfWidth);
        const auto* v = x.data() + (q - halfWidth);
        for (int64_t first = 0; first < 2 * halfWidth; first += 64)
        {
            const auto last = std::min(first + 64, 2 * halfWidth);
            double wave = 0.0;
            double slope = 0.0;
            for (auto j = first; j < last; ++j)
            {
                const double a = u[j];
                const double b = v[j];
                wave += squared(a - b);
                slope += squared((a - u[j - 1]) - (b - v[j - 1]));
            }
            weighted += 0.65 * wave + 0.1 * slope;
            if (weighted > threshold)
                return true;
        }
    }
    return false;
}

struct Anchor
{
    int64_t position = 0;
    double rms = 0.0;
    double instability = 0.0;
    SustainFeatures features;
};

/** What both sustain stages share about one search. */
struct SearchFrame
{
    double sr = 0.0;
    int64_t w = 0;
    int64_t searchStart = 0;
    int64_t searchEnd = 0;
    int64_t usable = 0;
    int64_t minimumLength = 0;
    double reference = 0.0;
    int64_t duplicateDistance = 0;
    double target = 0.0;

    bool fitsTarget(int64_t length) const noexcept
    {
        return target <= 0.0 || std::abs(static_cast<double>(length) / sr - target) <= std::max(0.15 * target, 0.15);
    }

    bool admissible(int64_t s, int64_t e) const noexcept
    {
        return s >= searchStart && e <= searchEnd && e - s >= minimumLength && fitsTarget(e - s);
    }
};

LoopCandidate coarseCandidate(int64_t loopStart, int64_t loopEnd, double cost, const SeamComparison& seam)
{
    LoopCandidate c;
    c.loopStart = loopStart;
    c.loopEnd = loopEnd;
    c.score = cost;
    c.seamWave = seam.wave;
    c.seamLevel = seam.level;
    c.seamSlope = seam.slope;
    c.method = CrossfadeSettings::sustainMethod;
    return c;
}

bool nearDuplicate(const std::vector<LoopCandidate>& taken, const LoopCandidate& c, int64_t distance) noexcept
{
    return std::any_of(taken.begin(), taken.end(),
                       [&](const LoopCandidate& t) {
                           return std::abs(t.loopStart - c.loopStart) < distance &&
                                  std::abs(t.loopEnd - c.loopEnd) < distance;
                       });
}

/** An evaluated loop too weak to be worth a crossfade search. */
bool weak(const SustainEvaluation& e) noexcept
{
    return ! (e.score >= 52.0 && e.timbreSimilarity >= 0.45 && e.levelSimilarity >= 0.4 && e.stability >= 0.3);
}

LoopAnalysisResult cancelledResult()
{
    LoopAnalysisResult result;
    result.message = noSustainLoop;
    result.cancelled = true;
    return result;
}

/** The sample-exact stage: moves each coarse candidate's points to the best seam near them,
    checks and measures the loop, gives it a crossfade and keeps the best five distinct loops. */
LoopAnalysisResult refine(const AudioAsset& asset, const std::vector<LoopCandidate>& coarse, const SearchFrame& frame,
                          const LevelIndex& levels, const std::atomic<bool>* cancel, LoopAnalysisEngine::Work& work)
{
    const auto w = frame.w;
    const auto radius = std::clamp<int64_t>(static_cast<int64_t>(std::trunc(0.012 * frame.sr)), 32, 1024);
    const auto measure = [&](int64_t s, int64_t e)
    {
        ++work.seamMeasurements;
        return multiscale(asset, s, e, w, wideView(asset, s, e, w));
    };
    // The seam of (s, e) when it is strictly better than best. Most trials are rejected early:
    // first on a part of their waveform difference alone, then on their wide view.
    const auto improves = [&](int64_t s, int64_t e, const SeamComparison& best) -> std::optional<SeamComparison>
    {
        ++work.seamMeasurements;
        if (cannotBeat(asset, levels, s, e, w, 0.0, best.cost))
        {
            ++work.seamsRejectedEarly;
            return std::nullopt;
        }
        const auto wide = wideView(asset, s, e, w);
        if (! (wide < best.cost))
        {
            ++work.seamsRejectedEarly;
            return std::nullopt;
        }
        const auto seam = multiscale(asset, s, e, w, wide);
        if (seam.cost < best.cost)
            return seam;
        return std::nullopt;
    };

    std::vector<LoopCandidate> listed;
    for (const auto& candidate : coarse)
    {
        if (cancelled(cancel))
            return cancelledResult();
        ++work.refined;

        auto s = candidate.loopStart;
        auto e = candidate.loopEnd;
        auto best = measure(s, e);

        // End sweep around the coarse end; the offset 0 is the current seam and cannot improve on it.
        auto bestEnd = e;
        for (auto o = -radius; o <= radius; ++o)
        {
            if (o % 64 == 0 && cancelled(cancel))
                return cancelledResult();
            const auto end = e + o;
            if (o == 0 || end > frame.searchEnd || end - s < frame.minimumLength)
                continue;
            if (const auto seam = improves(s, end, best))
            {
                best = *seam;
                bestEnd = end;
            }
        }
        e = bestEnd;

        // Alternating start and end passes on ever finer strides.
        for (auto step = std::max(frame.usable / (anchorCount - 1), radius) / 8;;)
        {
            const auto stride = std::max<int64_t>(step, 1);
            for (int round = 0; round < 2; ++round)
            {
                for (const bool movingStart : {true, false})
                {
                    auto chosen = movingStart ? s : e;
                    for (int64_t k = -8; k <= 8; ++k)
                    {
                        if (cancelled(cancel))
                            return cancelledResult();
                        if (k == 0)
                            continue;
                        const auto trialStart = movingStart ? s + stride * k : s;
                        const auto trialEnd = movingStart ? e : e + stride * k;
                        if (! frame.admissible(trialStart, trialEnd))
                            continue;
                        if (const auto seam = improves(trialStart, trialEnd, best))
                        {
                            best = *seam;
                            chosen = movingStart ? trialStart : trialEnd;
                        }
                    }
                    (movingStart ? s : e) = chosen;
                }
            }
            if (step <= 1)
                break;
            step = stride / 4;
        }

        bool steadyBody = true;
        for (int64_t k = 0; k <= 8 && steadyBody; ++k)
        {
            const auto p = s + ((e - s) * k) / 8;
            steadyBody = levels.rms(p - 2 * w, p + 2 * w) >= 0.25 * frame.reference;
        }
        if (! steadyBody)
            continue;

        ++work.evaluations;
        auto evaluation = SustainMetrics::evaluate(asset, s, e);
        if (weak(evaluation))
            continue;

        ++work.crossfadeChoices;
        const auto crossfade = CrossfadeAnalysis::choose(asset, s, e, cancel);
        work.crossfadeAssessments += crossfade.trials;
        const auto score = LoopAnalysisEngine::refinedScore(evaluation, crossfade.score);
        if (! score)
            continue;

        LoopCandidate refined;
        refined.loopStart = s;
        refined.loopEnd = e;
        refined.fade = crossfade.fade;
        refined.score = *score;
        refined.seamWave = best.wave;
        refined.seamLevel = best.level;
        refined.seamSlope = best.slope;
        refined.metrics = evaluation;
        refined.metrics.crossfadeQuality = crossfade.score;
        refined.curve = crossfade.curve;
        refined.method = crossfade.method;
        listed.push_back(refined);
    }

    // A cancellation that the last crossfade search swallowed must not pass for a finished search.
    if (cancelled(cancel))
        return cancelledResult();

    std::sort(listed.begin(), listed.end(),
              [](const LoopCandidate& a, const LoopCandidate& b)
              {
                  const auto sa = highIsBetter(a.score);
                  const auto sb = highIsBetter(b.score);
                  if (sa != sb)
                      return sa > sb;
                  if (a.loopStart != b.loopStart)
                      return a.loopStart < b.loopStart;
                  return a.loopEnd < b.loopEnd;
              });

    LoopAnalysisResult result;
    result.message = noSustainLoop;
    for (const auto& c : listed)
    {
        if (result.candidates.size() == proposalLimit)
            break;
        if (! nearDuplicate(result.candidates, c, frame.duplicateDistance))
            result.candidates.push_back(c);
    }
    if (! result.candidates.empty())
        result.message = sustainFound;
    return result;
}

LoopAnalysisResult sustain(const AudioAsset& asset, const LoopModel& model, const std::atomic<bool>* cancel,
                           const AnalysisSettings& settings, LoopAnalysisEngine::Work& work)
{
    LoopAnalysisResult none;
    none.message = noSustainLoop;

    SearchFrame frame;
    frame.sr = asset.sampleRate;
    const auto span = model.end - model.start;
    if (static_cast<double>(span) < std::trunc(0.35 * frame.sr))
        return none;

    frame.w = LoopAnalysisEngine::analysisWidth(frame.sr);
    const auto margin = std::max(span / 12, frame.w + 2);
    frame.searchStart = model.start + margin;
    frame.searchEnd = model.end - margin;
    frame.usable = frame.searchEnd - frame.searchStart;
    frame.minimumLength = std::max(LoopAnalysisEngine::minimumSustainLength(frame.sr, span), 4 * frame.w);
    frame.duplicateDistance = std::max(span / 30, static_cast<int64_t>(std::trunc(0.12 * frame.sr)));
    frame.target = std::isfinite(settings.targetSeconds) ? settings.targetSeconds : 0.0;
    if (frame.usable < frame.minimumLength)
        return none;

    const LevelIndex levels(asset);
    const auto w = frame.w;

    std::vector<Anchor> anchors(anchorCount);
    for (int i = 0; i < anchorCount; ++i)
    {
        if (cancelled(cancel))
            return cancelledResult();
        ++work.anchors;
        auto& anchor = anchors[static_cast<size_t>(i)];
        anchor.position = frame.searchStart + (frame.usable * i) / (anchorCount - 1);
        const auto p = anchor.position;
        anchor.rms = levels.rms(p - 4 * w, p + 4 * w);
        const auto before = levels.rms(p - 8 * w, p - 4 * w);
        const auto after = levels.rms(p + 4 * w, p + 8 * w);
        anchor.instability =
            std::max(1.0 - SustainMetrics::stability(asset, p), std::abs(before - after) / (anchor.rms + 1e-9));
        anchor.features = SustainMetrics::features(asset, 0, p, 100.0);
        frame.reference = std::max(frame.reference, anchor.rms);
    }
    if (! (frame.reference >= 1e-4))
        return none;

    const auto keep = [&](double level, double instability)
    {
        std::vector<Anchor> kept;
        for (const auto& a : anchors)
            if (a.rms >= level * frame.reference && a.instability <= instability)
                kept.push_back(a);
        return kept;
    };
    auto kept = keep(0.35, 0.35);
    if (kept.size() < 16)
        kept = keep(0.2, 0.65);
    if (kept.size() < 8)
        return none;
    work.keptAnchors = static_cast<int64_t>(kept.size());

    std::vector<LoopCandidate> coarse;
    for (size_t i = 0; i < kept.size(); ++i)
    {
        if (cancelled(cancel))
            return cancelledResult();
        const auto& a = kept[i];
        for (size_t j = i + 1; j < kept.size(); ++j)
        {
            ++work.pairsConsidered;
            const auto& b = kept[j];
            const auto length = b.position - a.position;
            if (length < frame.minimumLength || ! frame.fitsTarget(length))
                continue;
            ++work.pairsScreened;

            const auto ceiling = 1.8 * std::max(a.rms, b.rms);
            bool steadyBody = true;
            for (int64_t k = 1; k <= 7 && steadyBody; ++k)
            {
                const auto p = a.position + (length * k) / 8;
                const auto level = levels.rms(p - 2 * w, p + 2 * w);
                steadyBody = level >= 0.25 * frame.reference && level <= ceiling;
            }
            if (! steadyBody)
                continue;

            ++work.coarseComparisons;
            const auto seam = compare(asset, a.position, b.position, 32);
            double bandDifference = 0.0;
            for (size_t band = 0; band < a.features.bands.size(); ++band)
                bandDifference += squared(a.features.bands[band] - b.features.bands[band]);
            const auto cost = 0.45 * bandDifference + 0.25 * seam.cost + 0.3 * (a.instability + b.instability);
            if (cost < 0.65)
                coarse.push_back(coarseCandidate(a.position, b.position, cost, seam));
        }
    }
    work.coarseCandidates = static_cast<int64_t>(coarse.size());

    // Stable, so that candidates of equal cost keep the order in which the pairs were visited.
    std::stable_sort(coarse.begin(), coarse.end(),
                     [](const LoopCandidate& a, const LoopCandidate& b)
                     { return lowIsBetter(a.score) < lowIsBetter(b.score); });
    std::vector<LoopCandidate> best;
    for (const auto& c : coarse)
    {
        if (best.size() == coarseLimit)
            break;
        if (! nearDuplicate(best, c, frame.duplicateDistance))
            best.push_back(c);
    }
    if (best.empty())
        return none;

    return refine(asset, best, frame, levels, cancel, work);
}

LoopAnalysisResult rhythm(const AudioAsset& asset, const LoopModel& model, const std::atomic<bool>* cancel,
                          const AnalysisSettings& settings, LoopAnalysisEngine::Work& work)
{
    LoopAnalysisResult result;
    result.message = noRhythmLoop;

    const auto bpm = settings.bpm;
    if (! std::isfinite(bpm) || bpm < 20.0 || bpm > 400.0 || settings.beatsPerBar < 1 || settings.beatsPerBar > 12 ||
        (settings.noteValue != 4 && settings.noteValue != 8) || settings.bars < 1 || settings.bars > 16)
        return result;

    const auto sr = asset.sampleRate;
    const auto beat = sr * 60.0 / bpm;
    const auto exactLength = beat * settings.beatsPerBar * 4.0 / settings.noteValue * settings.bars;
    const auto span = model.end - model.start;
    if (! (exactLength < static_cast<double>(span) + 1.0))
        return result;
    const auto loopLength = static_cast<int64_t>(std::llround(exactLength));
    if (loopLength < 1 || loopLength > span)
        return result;

    const auto hop = std::max<int64_t>(static_cast<int64_t>(std::trunc(0.002 * sr)), 1);
    const auto channels = static_cast<double>(asset.channels.size());
    std::vector<double> envelope;
    envelope.reserve(static_cast<size_t>((span + hop - 1) / hop));
    double maxEnvelope = 0.0;
    for (auto t = model.start; t < model.end; t += hop)
    {
        if (cancelled(cancel))
        {
            result.cancelled = true;
            return result;
        }
        const auto last = std::min(t + hop, model.end);
        double energy = 0.0;
        for (const auto& x : asset.channels)
            for (auto i = t; i < last; ++i)
                energy += squared(x[static_cast<size_t>(i)]);
        envelope.push_back(std::sqrt(energy / (static_cast<double>(hop) * channels)));
        maxEnvelope = std::max(maxEnvelope, envelope.back());
    }
    work.envelopeFrames = static_cast<int64_t>(envelope.size());
    if (! (maxEnvelope >= 1e-4))
        return result;

    const auto frames = static_cast<int64_t>(envelope.size());
    const auto attackLevel = 0.03 * maxEnvelope;
    const auto lead = static_cast<int64_t>(std::trunc(0.001 * sr));
    std::vector<int64_t> onsets{model.start};
    for (int64_t i = 1; i <= frames - 2; ++i)
    {
        const auto level = envelope[static_cast<size_t>(i)];
        auto position = model.start + i * hop;
        if (! (level > 0.12 * maxEnvelope && level > 1.5 * envelope[static_cast<size_t>(i - 1)] &&
               static_cast<double>(position - onsets.back()) > 0.15 * beat))
            continue;
        for (auto j = std::max(position - hop, model.start); j < position + hop && j < model.end; ++j)
        {
            const bool loud = std::any_of(asset.channels.begin(), asset.channels.end(),
                                          [&](const std::vector<float>& x)
                                          { return std::abs(x[static_cast<size_t>(j)]) > attackLevel; });
            if (loud)
            {
                position = j;
                break;
            }
        }
        onsets.push_back(std::max(position - lead, model.start));
    }
    work.onsets = static_cast<int64_t>(onsets.size());

    const auto quarterBeat = 0.25 * beat;
    const auto seamFrames = std::max<int64_t>(static_cast<int64_t>(std::trunc(beat / static_cast<double>(hop))), 2);
    for (size_t index = 0; index < onsets.size(); ++index)
    {
        if (cancelled(cancel))
        {
            result.cancelled = true;
            return result;
        }
        const auto a = onsets[index];
        const auto b = a + loopLength;
        if (b > model.end)
            continue;

        int64_t inside = 0;
        double deviation = 0.0;
        for (auto o = index; o < onsets.size() && onsets[o] < b; ++o)
        {
            const auto q = static_cast<double>(onsets[o] - a) / quarterBeat;
            deviation += std::min(std::abs(q - std::round(q)), 0.5);
            ++inside;
        }
        if (inside < 2)
            continue;

        double difference = 0.0;
        double energy = 0.0;
        int64_t count = 0;
        auto ia = (a - model.start) / hop - seamFrames;
        auto ib = (b - model.start) / hop - seamFrames;
        for (int64_t step = 0; step < 2 * seamFrames; ++step, ++ia, ++ib)
        {
            if (ia < 0 || ia >= frames || ib < 0 || ib >= frames)
                continue;
            const auto ea = envelope[static_cast<size_t>(ia)];
            const auto eb = envelope[static_cast<size_t>(ib)];
            difference += squared(ea - eb);
            energy += ea * ea + eb * eb;
            ++count;
        }
        const auto mismatch = count < 3 ? 0.15 : difference / (energy + 1e-12);

        LoopCandidate proposal;
        proposal.loopStart = a;
        proposal.loopEnd = b;
        // Audio holding NaN leaves no measure at all; it counts as the worst fit, not as a score.
        const auto score = 100.0 * (1.0 - (0.65 * deviation / static_cast<double>(inside) + 0.35 * mismatch));
        proposal.score = std::isnan(score) ? 0.0 : std::clamp(score, 0.0, 100.0);
        proposal.seamWave = mismatch;
        proposal.method = CrossfadeSettings::sustainMethod;
        result.candidates.push_back(proposal);
        ++work.proposals;
    }

    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const LoopCandidate& x, const LoopCandidate& y)
                     { return highIsBetter(x.score) > highIsBetter(y.score); });
    if (result.candidates.size() > proposalLimit)
        result.candidates.resize(proposalLimit);
    if (! result.candidates.empty())
        result.message = rhythmFound;
    return result;
}
} // namespace

LoopAnalysisResult LoopAnalysisEngine::analyze(const AudioAsset& asset, LoopModel model,
                                               const std::atomic<bool>* cancel, AnalysisSettings settings, Work* work)
{
    Work scratch;
    auto& counters = work != nullptr ? *work : scratch;
    counters = {};

    LoopAnalysisResult result;
    result.message = noSustainLoop;
    const auto channels = asset.channels.size();
    if (channels < 1 || channels > 2 || ! std::isfinite(asset.sampleRate) || asset.sampleRate <= 0.0)
        return result;

    model.validate(asset.frameCount());
    if (settings.rhythm())
        return rhythm(asset, model, cancel, settings, counters);
    return sustain(asset, model, cancel, settings, counters);
}

int64_t LoopAnalysisEngine::minimumSustainLength(double sampleRate, int64_t length) noexcept
{
    if (! std::isfinite(sampleRate) || sampleRate <= 0.0 || length < 1)
        return 0;
    // Rates so high that 4 s would not fit the range are held by the range anyway.
    const auto seconds = [&](double s) { return std::min(std::ceil(s * sampleRate), static_cast<double>(length)); };
    const auto shortest = static_cast<int64_t>(seconds(0.25));
    const auto longest = static_cast<int64_t>(seconds(4.0));
    return std::min(length, std::max(shortest, std::min(length / 4, longest)));
}

int64_t LoopAnalysisEngine::suggestCrossfade(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd)
{
    return CrossfadeAnalysis::choose(asset, loopStart, loopEnd, nullptr).fade;
}

int64_t LoopAnalysisEngine::analysisWidth(double sampleRate) noexcept
{
    if (! std::isfinite(sampleRate) || sampleRate <= 0.0)
        return 32;
    return static_cast<int64_t>(std::clamp(std::trunc(0.006 * sampleRate), 32.0, 512.0));
}

std::optional<double> LoopAnalysisEngine::refinedScore(const SustainEvaluation& evaluation,
                                                       double crossfadeScore) noexcept
{
    if (weak(evaluation))
        return std::nullopt;
    const auto score = evaluation.score * (0.7 + 0.3 * crossfadeScore);
    if (! (score >= 50.0))
        return std::nullopt;
    return score;
}
} // namespace quillmere
