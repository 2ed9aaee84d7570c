#include "engine/analysis/LoopAnalysisEngine.h"

#include "engine/analysis/AnalysisPrimitives.h"
#include "engine/analysis/CrossfadeAnalysis.h"
#include "engine/analysis/SustainMetrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
using analysis::DoublePair;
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

/** How well the audio around loopEnd continues into the audio around loopStart, over 2 x halfWidth
    samples per channel. */
SeamComparison compare(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, int64_t halfWidth) noexcept
{
    double waveSum = 0.0;
    double slopeSum = 0.0;
    double jumpSum = 0.0;
    double levelSum = 0.0;
    double total = 0.0;
    const auto length = asset.frameCount();
    const bool inside =
        std::min(loopStart, loopEnd) - halfWidth - 1 >= 0 && std::max(loopStart, loopEnd) + halfWidth <= length;
    for (const auto& samples : asset.channels)
    {
        double wave = 0.0;
        double slope = 0.0;
        double energyAtStart = 0.0;
        double energyAtEnd = 0.0;
        if (inside)
        {
            // Two interleaved sets of sums keep the adds independent; 2 x halfWidth is always even.
            const auto* aroundStart = samples.data() + (loopStart - halfWidth);
            const auto* aroundEnd = samples.data() + (loopEnd - halfWidth);
            double wave1 = 0.0;
            double slope1 = 0.0;
            double energyAtStart1 = 0.0;
            double energyAtEnd1 = 0.0;
            double previousAtStart = aroundStart[-1];
            double previousAtEnd = aroundEnd[-1];
            for (int64_t j = 0; j < 2 * halfWidth; j += 2)
            {
                const double atStart0 = aroundStart[j];
                const double atEnd0 = aroundEnd[j];
                const double atStart1 = aroundStart[j + 1];
                const double atEnd1 = aroundEnd[j + 1];
                wave += squared(atStart0 - atEnd0);
                wave1 += squared(atStart1 - atEnd1);
                slope += squared((atStart0 - previousAtStart) - (atEnd0 - previousAtEnd));
                slope1 += squared((atStart1 - atStart0) - (atEnd1 - atEnd0));
                energyAtStart += atStart0 * atStart0;
                energyAtStart1 += atStart1 * atStart1;
                energyAtEnd += atEnd0 * atEnd0;
                energyAtEnd1 += atEnd1 * atEnd1;
                previousAtStart = atStart1;
                previousAtEnd = atEnd1;
            }
            wave += wave1;
            slope += slope1;
            energyAtStart += energyAtStart1;
            energyAtEnd += energyAtEnd1;
        }
        else
        {
            for (int64_t j = 0; j < 2 * halfWidth; ++j)
            {
                const double atStart = sampleAt(samples, loopStart - halfWidth + j);
                const double atEnd = sampleAt(samples, loopEnd - halfWidth + j);
                wave += squared(atStart - atEnd);
                slope += squared((atStart - sampleAt(samples, loopStart - halfWidth + j - 1)) -
                                 (atEnd - sampleAt(samples, loopEnd - halfWidth + j - 1)));
                energyAtStart += atStart * atStart;
                energyAtEnd += atEnd * atEnd;
            }
        }
        const auto before = sampleAt(samples, loopEnd - 1);
        const double step = (sampleAt(samples, loopStart) - before) - (sampleAt(samples, loopEnd) - before);
        waveSum += wave;
        slopeSum += slope;
        jumpSum += step * step * static_cast<double>(halfWidth);
        levelSum += std::abs(std::sqrt(energyAtStart) - std::sqrt(energyAtEnd)) /
                    (std::sqrt(energyAtStart + energyAtEnd + 1e-12) + 1e-12);
        total += energyAtStart + energyAtEnd + 1e-12;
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
double wideView(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, int64_t halfWidth) noexcept
{
    if (asset.channels.empty())
        return 0.0;
    std::array<int64_t, 128> offsets;
    for (int64_t n = 0; n < 128; ++n)
        offsets[static_cast<size_t>(n)] = (halfWidth * (n - 64)) / 8;
    const auto reach = std::max(offsets.front() < 0 ? -offsets.front() : offsets.front(), offsets.back());
    const bool inside =
        std::min(loopStart, loopEnd) - reach >= 0 && std::max(loopStart, loopEnd) + reach < asset.frameCount();

    double difference = 0.0;
    double energy = 0.0;
    for (const auto& samples : asset.channels)
    {
        for (const auto offset : offsets)
        {
            const double atStart =
                inside ? samples[static_cast<size_t>(loopStart + offset)] : sampleAt(samples, loopStart + offset);
            const double atEnd =
                inside ? samples[static_cast<size_t>(loopEnd + offset)] : sampleAt(samples, loopEnd + offset);
            difference += squared(atStart - atEnd);
            energy += atStart * atStart + atEnd * atEnd;
        }
    }
    return 0.2 * difference / (energy + 1e-12);
}

/** compare() plus a sparse view of 16 half widths around the seam, so that a match of one cycle
    inside a different stretch of sound does not pass. */
SeamComparison multiscale(const AudioAsset& asset, int64_t loopStart, int64_t loopEnd, int64_t halfWidth,
                          double wide) noexcept
{
    auto result = compare(asset, loopStart, loopEnd, halfWidth);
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
        const auto edges = edgeEnergies(from, firstBlock * block, lastBlock * block, to);
        return std::max(edges[0] + inner + edges[1], 0.0);
    }

private:
    double directEnergy(int64_t from, int64_t to) const noexcept
    {
        double energy = 0.0;
        for (const auto& samples : asset.channels)
            for (auto i = from; i < to; ++i)
                energy += squared(samples[static_cast<size_t>(i)]);
        return energy;
    }

    /** directEnergy() of [headFrom, headTo) in lane 0 and of [tailFrom, tailTo) in lane 1, side by
        side: each lane adds exactly its own squares in their order, the shorter stretch padded with
        zeros, which leave a sum of squares as it is. */
    DoublePair edgeEnergies(int64_t headFrom, int64_t headTo, int64_t tailFrom, int64_t tailTo) const noexcept
    {
        const auto head = headTo - headFrom;
        const auto tail = tailTo - tailFrom;
        DoublePair energy{0.0, 0.0};
        for (const auto& samples : asset.channels)
        {
            const auto* headSamples = samples.data() + headFrom;
            const auto* tailSamples = samples.data() + tailFrom;
            for (int64_t i = 0; i < std::max(head, tail); ++i)
            {
                const DoublePair value{i < head ? headSamples[i] : 0.0f, i < tail ? tailSamples[i] : 0.0f};
                energy += value * value;
            }
        }
        return energy;
    }

    static constexpr int64_t block = 32;
    const AudioAsset& asset;
    int64_t length;
    std::vector<long double> prefix;
};

/** Loop Start and Loop End of a trial seam. */
struct Seam
{
    int64_t loopStart = 0;
    int64_t loopEnd = 0;

    bool operator==(const Seam&) const = default;
};

/** For each of two seams, one per lane: true when it provably costs at least bestCost, so that
    measuring it in full cannot change the search. Most seams near a good one are far worse, and their
    waveform difference alone, over the first samples, already exceeds what the best seam costs in
    total. The bound keeps a margin far above rounding, so a seam it rejects could never have won.
    Each lane does exactly what judging its seam alone does; one seam is judged by passing it twice. */
std::array<bool, 2> cannotBeat(const AudioAsset& asset, const LevelIndex& levels, const std::array<Seam, 2>& seams,
                               int64_t halfWidth, double bestCost) noexcept
{
    if (! (0.0 < bestCost))
        return {true, true};
    const auto length = asset.frameCount();
    const auto inside = [&](const Seam& seam)
    {
        return std::min(seam.loopStart, seam.loopEnd) - halfWidth - 1 >= 0 &&
               std::max(seam.loopStart, seam.loopEnd) + halfWidth <= length;
    };
    // A seam reaching beyond the audio is not judged; its lane reads the other seam's samples.
    std::array<bool, 2> decided{! inside(seams[0]), ! inside(seams[1])};
    if (decided[0] && decided[1])
        return {false, false};
    const std::array<Seam, 2> read{decided[0] ? seams[1] : seams[0], decided[1] ? seams[0] : seams[1]};

    // compare().cost >= (0.65 wave + 0.1 slope) / total, and it must stay below limit to win.
    const auto limit = bestCost / 0.8;
    const auto channels = static_cast<double>(asset.channels.size());
    std::array<double, 2> threshold{};
    for (size_t lane = 0; lane < 2; ++lane)
    {
        const auto& seam = read[lane];
        const auto total = levels.energy(seam.loopStart - halfWidth, seam.loopStart + halfWidth) +
                           levels.energy(seam.loopEnd - halfWidth, seam.loopEnd + halfWidth) + (channels + 1.0) * 1e-12;
        threshold[lane] = (limit * (1.0 + 1e-6) + 1e-9 * bestCost) * total;
    }

    std::array<bool, 2> rejected{false, false};
    const DoublePair zero{0.0, 0.0};
    DoublePair weighted = zero;
    for (const auto& samples : asset.channels)
    {
        std::array<const float*, 2> aroundStart{};
        std::array<const float*, 2> aroundEnd{};
        for (size_t lane = 0; lane < 2; ++lane)
        {
            aroundStart[lane] = samples.data() + (read[lane].loopStart - halfWidth);
            aroundEnd[lane] = samples.data() + (read[lane].loopEnd - halfWidth);
        }
        const auto at = [](const std::array<const float*, 2>& lanes, int64_t j) {
            return DoublePair{lanes[0][j], lanes[1][j]};
        };
        for (int64_t first = 0; first < 2 * halfWidth; first += 64)
        {
            const auto last = std::min(first + 64, 2 * halfWidth);
            DoublePair wave = zero;
            DoublePair slope = zero;
            auto previousAtStart = at(aroundStart, first - 1);
            auto previousAtEnd = at(aroundEnd, first - 1);
            for (auto j = first; j < last; ++j)
            {
                const auto atStart = at(aroundStart, j);
                const auto atEnd = at(aroundEnd, j);
                const auto step = atStart - atEnd;
                const auto bend = (atStart - previousAtStart) - (atEnd - previousAtEnd);
                wave += step * step;
                slope += bend * bend;
                previousAtStart = atStart;
                previousAtEnd = atEnd;
            }
            weighted += 0.65 * wave + 0.1 * slope;
            for (size_t lane = 0; lane < 2; ++lane)
                if (! decided[lane] && weighted[lane] > threshold[lane])
                    decided[lane] = rejected[lane] = true;
            if (decided[0] && decided[1])
                return rejected;
        }
    }
    return rejected;
}

/** A probe position of the sustain search, measured once: its level around it, how unsteady the
    sound is there, and its timbre. */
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
    double sampleRate = 0.0;
    int64_t halfWidth = 0; // of the seam measurements (analysisWidth)
    int64_t searchStart = 0;
    int64_t searchEnd = 0;
    int64_t usable = 0;
    int64_t minimumLength = 0;
    double reference = 0.0; // the loudest anchor's level
    int64_t duplicateDistance = 0;
    double target = 0.0; // seconds, 0 for any length

    bool fitsTarget(int64_t length) const noexcept
    {
        return target <= 0.0 ||
               std::abs(static_cast<double>(length) / sampleRate - target) <= std::max(0.15 * target, 0.15);
    }

    bool admissible(int64_t loopStart, int64_t loopEnd) const noexcept
    {
        return loopStart >= searchStart && loopEnd <= searchEnd && loopEnd - loopStart >= minimumLength &&
               fitsTarget(loopEnd - loopStart);
    }
};

LoopCandidate coarseCandidate(int64_t loopStart, int64_t loopEnd, double cost, const SeamComparison& seam)
{
    LoopCandidate candidate;
    candidate.loopStart = loopStart;
    candidate.loopEnd = loopEnd;
    candidate.score = cost;
    candidate.seamWave = seam.wave;
    candidate.seamLevel = seam.level;
    candidate.seamSlope = seam.slope;
    candidate.method = CrossfadeSettings::sustainMethod;
    return candidate;
}

bool nearDuplicate(const std::vector<LoopCandidate>& taken, const LoopCandidate& candidate, int64_t distance) noexcept
{
    return std::any_of(taken.begin(), taken.end(),
                       [&](const LoopCandidate& other)
                       {
                           return std::abs(other.loopStart - candidate.loopStart) < distance &&
                                  std::abs(other.loopEnd - candidate.loopEnd) < distance;
                       });
}

/** An evaluated loop too weak to be worth a crossfade search. */
bool weak(const SustainEvaluation& evaluation) noexcept
{
    return ! (evaluation.score >= 52.0 && evaluation.timbreSimilarity >= 0.45 && evaluation.levelSimilarity >= 0.4 &&
              evaluation.stability >= 0.3);
}

LoopAnalysisResult cancelledResult()
{
    LoopAnalysisResult result;
    result.message = noSustainLoop;
    result.cancelled = true;
    return result;
}

/** The sample-exact stage: moves each coarse candidate's points to the best seam near them, checks
    and measures the loop and gives it a crossfade. */
class Refinement
{
public:
    Refinement(const AudioAsset& asset, const SearchFrame& frame, const LevelIndex& levels,
               const std::atomic<bool>* cancel, LoopAnalysisEngine::Work& work)
        : asset(asset), frame(frame), levels(levels), cancel(cancel), work(work),
          radius(std::clamp<int64_t>(static_cast<int64_t>(std::trunc(0.012 * frame.sampleRate)), 32, 1024))
    {
    }

    /** A refined loop with its evaluation, before its crossfade is chosen. */
    struct Evaluated
    {
        int64_t loopStart = 0;
        int64_t loopEnd = 0;
        SeamComparison seam;
        SustainEvaluation evaluation;
    };

    /** The refined loop of one coarse candidate and its evaluation: nothing when it fails a check or
        is too weak to be worth a crossfade, and false in cancelled when the search was cancelled
        meanwhile. */
    std::optional<Evaluated> refine(const LoopCandidate& coarse, bool& cancelled)
    {
        ++work.refined;
        auto loopStart = coarse.loopStart;
        auto loopEnd = coarse.loopEnd;
        auto best = measure(loopStart, loopEnd);
        cancelled = ! sweepEnd(loopStart, loopEnd, best) || ! alternatePoints(loopStart, loopEnd, best);
        if (cancelled || ! steadyBody(loopStart, loopEnd))
            return std::nullopt;

        ++work.evaluations;
        auto evaluation = SustainMetrics::evaluate(asset, loopStart, loopEnd);
        if (weak(evaluation))
            return std::nullopt;
        return Evaluated{loopStart, loopEnd, best, evaluation};
    }

    /** The evaluated loop with its crossfade and final score; nothing when it scores too low. */
    std::optional<LoopCandidate> finish(const Evaluated& loop)
    {
        ++work.crossfadeChoices;
        const auto crossfade = CrossfadeAnalysis::choose(asset, loop.loopStart, loop.loopEnd, cancel);
        work.crossfadeAssessments += crossfade.trials;
        const auto score = LoopAnalysisEngine::refinedScore(loop.evaluation, crossfade.score);
        if (! score)
            return std::nullopt;

        LoopCandidate refined;
        refined.loopStart = loop.loopStart;
        refined.loopEnd = loop.loopEnd;
        refined.fade = crossfade.fade;
        refined.score = *score;
        refined.seamWave = loop.seam.wave;
        refined.seamLevel = loop.seam.level;
        refined.seamSlope = loop.seam.slope;
        refined.metrics = loop.evaluation;
        refined.metrics.crossfadeQuality = crossfade.score;
        refined.curve = crossfade.curve;
        refined.method = crossfade.method;
        return refined;
    }

private:
    SeamComparison measure(int64_t loopStart, int64_t loopEnd)
    {
        ++work.seamMeasurements;
        return multiscale(asset, loopStart, loopEnd, frame.halfWidth,
                          wideView(asset, loopStart, loopEnd, frame.halfWidth));
    }

    /** The seam of trial when it is strictly better than best. Most trials are rejected early: first
        on a part of their waveform difference alone, then on their wide view. The early judgement of
        the trial that comes next, when there is one, is made alongside and kept for it; it stands as
        long as best has not changed meanwhile. */
    std::optional<SeamComparison> improves(Seam trial, const SeamComparison& best, std::optional<Seam> next)
    {
        ++work.seamMeasurements;
        bool rejected = false;
        if (ahead && ahead->seam == trial && ahead->bestCost == best.cost)
        {
            rejected = ahead->rejected;
        }
        else
        {
            const auto verdicts = cannotBeat(asset, levels, {trial, next.value_or(trial)}, frame.halfWidth, best.cost);
            rejected = verdicts[0];
            if (next)
                ahead = Verdict{*next, best.cost, verdicts[1]};
        }
        if (rejected)
        {
            ++work.seamsRejectedEarly;
            return std::nullopt;
        }
        const auto wide = wideView(asset, trial.loopStart, trial.loopEnd, frame.halfWidth);
        if (! (wide < best.cost))
        {
            ++work.seamsRejectedEarly;
            return std::nullopt;
        }
        const auto seam = multiscale(asset, trial.loopStart, trial.loopEnd, frame.halfWidth, wide);
        if (seam.cost < best.cost)
            return seam;
        return std::nullopt;
    }

    /** Every end within the radius around the coarse end; the offset 0 is the current seam and
        cannot improve on it. False when cancelled. */
    bool sweepEnd(int64_t loopStart, int64_t& loopEnd, SeamComparison& best)
    {
        const auto trial = [&](int64_t offset) -> std::optional<Seam>
        {
            const auto end = loopEnd + offset;
            if (offset == 0 || end > frame.searchEnd || end - loopStart < frame.minimumLength)
                return std::nullopt;
            return Seam{loopStart, end};
        };
        const auto nextAfter = [&](int64_t offset) -> std::optional<Seam>
        {
            for (auto later = offset + 1; later <= radius; ++later)
                if (const auto seam = trial(later))
                    return seam;
            return std::nullopt;
        };

        auto bestEnd = loopEnd;
        for (auto offset = -radius; offset <= radius; ++offset)
        {
            if (offset % 64 == 0 && analysis::cancelled(cancel))
                return false;
            const auto seam = trial(offset);
            if (! seam)
                continue;
            if (const auto better = improves(*seam, best, nextAfter(offset)))
            {
                best = *better;
                bestEnd = seam->loopEnd;
            }
        }
        loopEnd = bestEnd;
        return true;
    }

    /** Start and end moved in turn, eight strides either way, two rounds a stride, on strides that
        shrink to a quarter each time down to single samples. False when cancelled. */
    bool alternatePoints(int64_t& loopStart, int64_t& loopEnd, SeamComparison& best)
    {
        for (auto step = std::max(frame.usable / (anchorCount - 1), radius) / 8;;)
        {
            const auto stride = std::max<int64_t>(step, 1);
            for (int round = 0; round < 2; ++round)
            {
                for (const bool movingStart : {true, false})
                {
                    const auto trial = [&](int64_t k) -> std::optional<Seam>
                    {
                        const Seam seam{movingStart ? loopStart + stride * k : loopStart,
                                        movingStart ? loopEnd : loopEnd + stride * k};
                        if (k == 0 || ! frame.admissible(seam.loopStart, seam.loopEnd))
                            return std::nullopt;
                        return seam;
                    };
                    const auto nextAfter = [&](int64_t k) -> std::optional<Seam>
                    {
                        for (auto later = k + 1; later <= 8; ++later)
                            if (const auto seam = trial(later))
                                return seam;
                        return std::nullopt;
                    };

                    auto chosen = movingStart ? loopStart : loopEnd;
                    for (int64_t k = -8; k <= 8; ++k)
                    {
                        if (analysis::cancelled(cancel))
                            return false;
                        const auto seam = trial(k);
                        if (! seam)
                            continue;
                        if (const auto better = improves(*seam, best, nextAfter(k)))
                        {
                            best = *better;
                            chosen = movingStart ? seam->loopStart : seam->loopEnd;
                        }
                    }
                    (movingStart ? loopStart : loopEnd) = chosen;
                }
            }
            if (step <= 1)
                return true;
            step = stride / 4;
        }
    }

    /** Whether the loop keeps at least a quarter of the reference level at nine points along it. */
    bool steadyBody(int64_t loopStart, int64_t loopEnd) const noexcept
    {
        const auto halfWidth = frame.halfWidth;
        for (int64_t k = 0; k <= 8; ++k)
        {
            const auto probe = loopStart + ((loopEnd - loopStart) * k) / 8;
            if (! (levels.rms(probe - 2 * halfWidth, probe + 2 * halfWidth) >= 0.25 * frame.reference))
                return false;
        }
        return true;
    }

    const AudioAsset& asset;
    const SearchFrame& frame;
    const LevelIndex& levels;
    const std::atomic<bool>* cancel;
    LoopAnalysisEngine::Work& work;
    int64_t radius; // of the end sweep: 12 ms, held to 32..1024 samples

    /** The early judgement of a trial made ahead of it, against the best cost of the time. */
    struct Verdict
    {
        Seam seam;
        double bestCost = 0.0;
        bool rejected = false;
    };
    std::optional<Verdict> ahead;
};

/** The best five distinct refined loops: highest score first, then the earlier loop. */
LoopAnalysisResult rankRefined(std::vector<LoopCandidate> refined, const SearchFrame& frame)
{
    std::sort(refined.begin(), refined.end(),
              [](const LoopCandidate& left, const LoopCandidate& right)
              {
                  const auto scoreLeft = highIsBetter(left.score);
                  const auto scoreRight = highIsBetter(right.score);
                  if (scoreLeft != scoreRight)
                      return scoreLeft > scoreRight;
                  if (left.loopStart != right.loopStart)
                      return left.loopStart < right.loopStart;
                  return left.loopEnd < right.loopEnd;
              });

    LoopAnalysisResult result;
    result.message = noSustainLoop;
    for (const auto& candidate : refined)
    {
        if (result.candidates.size() == proposalLimit)
            break;
        if (! nearDuplicate(result.candidates, candidate, frame.duplicateDistance))
            result.candidates.push_back(candidate);
    }
    if (! result.candidates.empty())
        result.message = sustainFound;
    return result;
}

/** Whether five distinct loops, as rankRefined picks them, score above bound already. */
bool fiveAbove(const std::vector<LoopCandidate>& refined, double bound, const SearchFrame& frame)
{
    std::vector<LoopCandidate> above;
    for (const auto& candidate : refined)
        if (candidate.score > bound)
            above.push_back(candidate);
    return rankRefined(std::move(above), frame).candidates.size() == proposalLimit;
}

LoopAnalysisResult refine(const AudioAsset& asset, const std::vector<LoopCandidate>& coarse, const SearchFrame& frame,
                          const LevelIndex& levels, const std::atomic<bool>* cancel, LoopAnalysisEngine::Work& work)
{
    Refinement refinement(asset, frame, levels, cancel, work);
    std::vector<Refinement::Evaluated> evaluated;
    for (const auto& candidate : coarse)
    {
        if (analysis::cancelled(cancel))
            return cancelledResult();
        bool stopped = false;
        const auto loop = refinement.refine(candidate, stopped);
        if (stopped)
            return cancelledResult();
        if (loop)
            evaluated.push_back(*loop);
    }

    // A loop's final score is its evaluation's score times 0.7 + 0.3 x its crossfade's score, which is
    // at most 1, so the evaluation bounds it from above. The loops get their crossfades in the order of
    // that bound; once five distinct loops score above the bound of the next, neither it nor any after
    // it can be proposed, and their crossfade searches, the bulk of the work, are left out.
    std::stable_sort(evaluated.begin(), evaluated.end(),
                     [](const Refinement::Evaluated& left, const Refinement::Evaluated& right)
                     { return left.evaluation.score > right.evaluation.score; });
    std::vector<LoopCandidate> refined;
    for (const auto& loop : evaluated)
    {
        if (analysis::cancelled(cancel))
            return cancelledResult();
        if (fiveAbove(refined, loop.evaluation.score, frame))
            break;
        if (const auto finished = refinement.finish(loop))
            refined.push_back(*finished);
    }
    // A cancellation that the last crossfade search swallowed must not pass for a finished search.
    if (analysis::cancelled(cancel))
        return cancelledResult();
    return rankRefined(std::move(refined), frame);
}

/** Where the sustain search looks within Start..End, and the lengths it accepts; nothing when the
    range is too short for any loop. */
std::optional<SearchFrame> sustainFrame(double sampleRate, const LoopModel& model, const AnalysisSettings& settings)
{
    SearchFrame frame;
    frame.sampleRate = sampleRate;
    const auto span = model.end - model.start;
    if (static_cast<double>(span) < std::trunc(0.35 * sampleRate))
        return std::nullopt;

    frame.halfWidth = LoopAnalysisEngine::analysisWidth(sampleRate);
    const auto margin = std::max(span / 12, frame.halfWidth + 2);
    frame.searchStart = model.start + margin;
    frame.searchEnd = model.end - margin;
    frame.usable = frame.searchEnd - frame.searchStart;
    frame.minimumLength = std::max(LoopAnalysisEngine::minimumSustainLength(sampleRate, span), 4 * frame.halfWidth);
    frame.duplicateDistance = std::max(span / 30, static_cast<int64_t>(std::trunc(0.12 * sampleRate)));
    frame.target = std::isfinite(settings.targetSeconds) ? settings.targetSeconds : 0.0;
    if (frame.usable < frame.minimumLength)
        return std::nullopt;
    return frame;
}

/** 192 anchors spread evenly over the search range, measured; the frame takes the loudest level as
    its reference. Nothing when cancelled. */
std::optional<std::vector<Anchor>> measureAnchors(const AudioAsset& asset, SearchFrame& frame, const LevelIndex& levels,
                                                  const std::atomic<bool>* cancel, LoopAnalysisEngine::Work& work)
{
    const auto halfWidth = frame.halfWidth;
    std::vector<Anchor> anchors(anchorCount);
    for (int i = 0; i < anchorCount; ++i)
    {
        if (analysis::cancelled(cancel))
            return std::nullopt;
        ++work.anchors;
        auto& anchor = anchors[static_cast<size_t>(i)];
        anchor.position = frame.searchStart + (frame.usable * i) / (anchorCount - 1);
        const auto position = anchor.position;
        anchor.rms = levels.rms(position - 4 * halfWidth, position + 4 * halfWidth);
        const auto before = levels.rms(position - 8 * halfWidth, position - 4 * halfWidth);
        const auto after = levels.rms(position + 4 * halfWidth, position + 8 * halfWidth);
        anchor.instability =
            std::max(1.0 - SustainMetrics::stability(asset, position), std::abs(before - after) / (anchor.rms + 1e-9));
        frame.reference = std::max(frame.reference, anchor.rms);
    }

    // The timbre of every anchor in its first channel, measured together.
    std::vector<SustainMetrics::FramePosition> positions;
    for (const auto& anchor : anchors)
        positions.push_back({0, anchor.position});
    std::vector<SustainFeatures> timbres(anchors.size());
    SustainMetrics::features(asset, positions, 100.0, timbres);
    for (size_t i = 0; i < anchors.size(); ++i)
        anchors[i].features = timbres[i];
    return anchors;
}

/** The anchors loud and steady enough to pair: strict limits first, looser ones when fewer than
    sixteen pass. */
std::vector<Anchor> steadyAnchors(const std::vector<Anchor>& anchors, const SearchFrame& frame)
{
    const auto keep = [&](double level, double instability)
    {
        std::vector<Anchor> kept;
        for (const auto& anchor : anchors)
            if (anchor.rms >= level * frame.reference && anchor.instability <= instability)
                kept.push_back(anchor);
        return kept;
    };
    auto kept = keep(0.35, 0.35);
    if (kept.size() < 16)
        kept = keep(0.2, 0.65);
    return kept;
}

/** Every pair of kept anchors as a loop, screened by length, target and a steady body and priced by
    its timbre difference, a short seam comparison and the anchors' unsteadiness; the cheap ones.
    Nothing when cancelled. */
std::optional<std::vector<LoopCandidate>> pairAnchors(const AudioAsset& asset, const std::vector<Anchor>& kept,
                                                      const SearchFrame& frame, const LevelIndex& levels,
                                                      const std::atomic<bool>* cancel, LoopAnalysisEngine::Work& work)
{
    const auto halfWidth = frame.halfWidth;
    std::vector<LoopCandidate> coarse;
    for (size_t i = 0; i < kept.size(); ++i)
    {
        if (analysis::cancelled(cancel))
            return std::nullopt;
        const auto& first = kept[i];
        for (size_t j = i + 1; j < kept.size(); ++j)
        {
            ++work.pairsConsidered;
            const auto& second = kept[j];
            const auto length = second.position - first.position;
            if (length < frame.minimumLength || ! frame.fitsTarget(length))
                continue;
            ++work.pairsScreened;

            const auto ceiling = 1.8 * std::max(first.rms, second.rms);
            bool steadyBody = true;
            for (int64_t k = 1; k <= 7 && steadyBody; ++k)
            {
                const auto probe = first.position + (length * k) / 8;
                const auto level = levels.rms(probe - 2 * halfWidth, probe + 2 * halfWidth);
                steadyBody = level >= 0.25 * frame.reference && level <= ceiling;
            }
            if (! steadyBody)
                continue;

            ++work.coarseComparisons;
            const auto seam = compare(asset, first.position, second.position, 32);
            double bandDifference = 0.0;
            for (size_t band = 0; band < first.features.bands.size(); ++band)
                bandDifference += squared(first.features.bands[band] - second.features.bands[band]);
            const auto cost = 0.45 * bandDifference + 0.25 * seam.cost + 0.3 * (first.instability + second.instability);
            if (cost < 0.65)
                coarse.push_back(coarseCandidate(first.position, second.position, cost, seam));
        }
    }
    return coarse;
}

/** The cheapest 32 distinct coarse candidates. Stable, so that candidates of equal cost keep the
    order in which the pairs were visited. */
std::vector<LoopCandidate> cheapestDistinct(std::vector<LoopCandidate> coarse, const SearchFrame& frame)
{
    std::stable_sort(coarse.begin(), coarse.end(),
                     [](const LoopCandidate& left, const LoopCandidate& right)
                     { return lowIsBetter(left.score) < lowIsBetter(right.score); });
    std::vector<LoopCandidate> best;
    for (const auto& candidate : coarse)
    {
        if (best.size() == coarseLimit)
            break;
        if (! nearDuplicate(best, candidate, frame.duplicateDistance))
            best.push_back(candidate);
    }
    return best;
}

LoopAnalysisResult sustain(const AudioAsset& asset, const LoopModel& model, const std::atomic<bool>* cancel,
                           const AnalysisSettings& settings, LoopAnalysisEngine::Work& work)
{
    LoopAnalysisResult none;
    none.message = noSustainLoop;

    auto frame = sustainFrame(asset.sampleRate, model, settings);
    if (! frame)
        return none;

    const LevelIndex levels(asset);
    const auto anchors = measureAnchors(asset, *frame, levels, cancel, work);
    if (! anchors)
        return cancelledResult();
    if (! (frame->reference >= 1e-4))
        return none;

    const auto kept = steadyAnchors(*anchors, *frame);
    if (kept.size() < 8)
        return none;
    work.keptAnchors = static_cast<int64_t>(kept.size());

    const auto coarse = pairAnchors(asset, kept, *frame, levels, cancel, work);
    if (! coarse)
        return cancelledResult();
    work.coarseCandidates = static_cast<int64_t>(coarse->size());

    const auto best = cheapestDistinct(*coarse, *frame);
    if (best.empty())
        return none;
    return refine(asset, best, *frame, levels, cancel, work);
}

/** The loop length of the bars asked for at the tempo, in frames, with the beat length; nothing for
    settings out of range or a loop longer than Start..End. */
std::optional<std::pair<int64_t, double>> rhythmLoopLength(double sampleRate, int64_t span,
                                                           const AnalysisSettings& settings)
{
    const auto bpm = settings.bpm;
    if (! std::isfinite(bpm) || bpm < 20.0 || bpm > 400.0 || settings.beatsPerBar < 1 || settings.beatsPerBar > 12 ||
        (settings.noteValue != 4 && settings.noteValue != 8) || settings.bars < 1 || settings.bars > 16)
        return std::nullopt;

    const auto beat = sampleRate * 60.0 / bpm;
    const auto exactLength = beat * settings.beatsPerBar * 4.0 / settings.noteValue * settings.bars;
    if (! (exactLength < static_cast<double>(span) + 1.0))
        return std::nullopt;
    const auto loopLength = static_cast<int64_t>(std::llround(exactLength));
    if (loopLength < 1 || loopLength > span)
        return std::nullopt;
    return std::pair{loopLength, beat};
}

/** The RMS over all channels of every hop of Start..End; nothing when cancelled. */
std::optional<std::vector<double>> energyEnvelope(const AudioAsset& asset, const LoopModel& model, int64_t hop,
                                                  const std::atomic<bool>* cancel)
{
    const auto channels = static_cast<double>(asset.channels.size());
    std::vector<double> envelope;
    envelope.reserve(static_cast<size_t>((model.end - model.start + hop - 1) / hop));
    for (auto first = model.start; first < model.end; first += hop)
    {
        if (analysis::cancelled(cancel))
            return std::nullopt;
        const auto last = std::min(first + hop, model.end);
        double energy = 0.0;
        for (const auto& samples : asset.channels)
            for (auto i = first; i < last; ++i)
                energy += squared(samples[static_cast<size_t>(i)]);
        envelope.push_back(std::sqrt(energy / (static_cast<double>(hop) * channels)));
    }
    return envelope;
}

/** Start, then every rise of the envelope by half again above 12 % of its peak and more than a
    quarter beat after the last onset, placed at the first loud sample near it less 1 ms. */
std::vector<int64_t> findOnsets(const AudioAsset& asset, const LoopModel& model, const std::vector<double>& envelope,
                                double maxEnvelope, int64_t hop, double beat)
{
    const auto frames = static_cast<int64_t>(envelope.size());
    const auto attackLevel = 0.03 * maxEnvelope;
    const auto lead = static_cast<int64_t>(std::trunc(0.001 * asset.sampleRate));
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
                                          [&](const std::vector<float>& samples)
                                          { return std::abs(samples[static_cast<size_t>(j)]) > attackLevel; });
            if (loud)
            {
                position = j;
                break;
            }
        }
        onsets.push_back(std::max(position - lead, model.start));
    }
    return onsets;
}

/** A loop of loopLength from an onset, scored by how close the onsets inside it fall to the quarter
    beat grid and how alike the envelope is either side of its seam; nothing when it does not fit. */
std::optional<LoopCandidate> rhythmProposal(const LoopModel& model, const std::vector<int64_t>& onsets, size_t index,
                                            int64_t loopLength, const std::vector<double>& envelope, int64_t hop,
                                            double beat)
{
    const auto loopStart = onsets[index];
    const auto loopEnd = loopStart + loopLength;
    if (loopEnd > model.end)
        return std::nullopt;

    const auto quarterBeat = 0.25 * beat;
    int64_t inside = 0;
    double deviation = 0.0;
    for (auto o = index; o < onsets.size() && onsets[o] < loopEnd; ++o)
    {
        const auto grid = static_cast<double>(onsets[o] - loopStart) / quarterBeat;
        deviation += std::min(std::abs(grid - std::round(grid)), 0.5);
        ++inside;
    }
    if (inside < 2)
        return std::nullopt;

    const auto frames = static_cast<int64_t>(envelope.size());
    const auto seamFrames = std::max<int64_t>(static_cast<int64_t>(std::trunc(beat / static_cast<double>(hop))), 2);
    double difference = 0.0;
    double energy = 0.0;
    int64_t count = 0;
    auto atStart = (loopStart - model.start) / hop - seamFrames;
    auto atEnd = (loopEnd - model.start) / hop - seamFrames;
    for (int64_t step = 0; step < 2 * seamFrames; ++step, ++atStart, ++atEnd)
    {
        if (atStart < 0 || atStart >= frames || atEnd < 0 || atEnd >= frames)
            continue;
        const auto levelAtStart = envelope[static_cast<size_t>(atStart)];
        const auto levelAtEnd = envelope[static_cast<size_t>(atEnd)];
        difference += squared(levelAtStart - levelAtEnd);
        energy += levelAtStart * levelAtStart + levelAtEnd * levelAtEnd;
        ++count;
    }
    const auto mismatch = count < 3 ? 0.15 : difference / (energy + 1e-12);

    LoopCandidate proposal;
    proposal.loopStart = loopStart;
    proposal.loopEnd = loopEnd;
    // Audio holding NaN leaves no measure at all; it counts as the worst fit, not as a score.
    const auto score = 100.0 * (1.0 - (0.65 * deviation / static_cast<double>(inside) + 0.35 * mismatch));
    proposal.score = std::isnan(score) ? 0.0 : std::clamp(score, 0.0, 100.0);
    proposal.seamWave = mismatch;
    proposal.method = CrossfadeSettings::sustainMethod;
    return proposal;
}

LoopAnalysisResult rhythm(const AudioAsset& asset, const LoopModel& model, const std::atomic<bool>* cancel,
                          const AnalysisSettings& settings, LoopAnalysisEngine::Work& work)
{
    LoopAnalysisResult result;
    result.message = noRhythmLoop;

    const auto length = rhythmLoopLength(asset.sampleRate, model.end - model.start, settings);
    if (! length)
        return result;
    const auto [loopLength, beat] = *length;

    const auto hop = std::max<int64_t>(static_cast<int64_t>(std::trunc(0.002 * asset.sampleRate)), 1);
    const auto envelope = energyEnvelope(asset, model, hop, cancel);
    if (! envelope)
    {
        result.cancelled = true;
        return result;
    }
    work.envelopeFrames = static_cast<int64_t>(envelope->size());
    double maxEnvelope = 0.0;
    for (const auto level : *envelope)
        maxEnvelope = std::max(maxEnvelope, level);
    if (! (maxEnvelope >= 1e-4))
        return result;

    const auto onsets = findOnsets(asset, model, *envelope, maxEnvelope, hop, beat);
    work.onsets = static_cast<int64_t>(onsets.size());

    for (size_t index = 0; index < onsets.size(); ++index)
    {
        if (analysis::cancelled(cancel))
        {
            result.cancelled = true;
            return result;
        }
        if (const auto proposal = rhythmProposal(model, onsets, index, loopLength, *envelope, hop, beat))
        {
            result.candidates.push_back(*proposal);
            ++work.proposals;
        }
    }

    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const LoopCandidate& left, const LoopCandidate& right)
                     { return highIsBetter(left.score) > highIsBetter(right.score); });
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
