// Times LoopAnalysisEngine::analyze on seeded synthetic material and prints its work counters.
//
//   bench_LoopAnalysisBench [repeats] [label filter]
//
// Sustain material: a bowed-string-like tone (harmonics, slow vibrato and tremolo, attack, slow
// decay, a faint noise floor), stereo. Rhythm material: a drum pattern at 120 BPM, 4/4.
// Target: the sustain search over 10 s of stereo 44.1 kHz audio within 0.1 s on one core (its
// thread CPU median; the search runs on the calling thread alone).

#include "engine/analysis/LoopAnalysisEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <time.h>
#include <vector>

using namespace quillmere;

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// The frame count is truncated, so 10 s at 44.1 kHz gives 441,000 frames in each of two channels.
harrowgleam::AudioAsset sustainedTone(double sampleRate, double seconds, uint32_t seed)
{
    const auto frames = static_cast<int64_t>(seconds * sampleRate);
    std::mt19937 generator(seed);
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < 2; ++c)
    {
        // The phase is accumulated sample by sample instead of computed from t, because the
        // frequency changes with the vibrato; summing the increments keeps the waveform
        // continuous.
        double phase = 0.0;
        // Each harmonic k of the second channel is shifted by 0.7 k radians, so the channels
        // differ in waveform as well as level.
        const double offset = c * 0.7;
        for (int64_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / sampleRate;
            // Vibrato of ±0.3 % at 5.1 Hz: the pitch swings between about 219.3 and 220.7 Hz.
            const double hz = 220.0 * (1.0 + 0.003 * std::sin(twoPi * 5.1 * t));
            phase += twoPi * hz / sampleRate;
            double v = 0.0;
            // Eight harmonics at amplitude 1/k give a bright, string-like spectrum.
            for (int k = 1; k <= 8; ++k)
                v += std::sin(k * phase + offset * k) / k;
            // A linear 50 ms attack, then decay with a 20 s time constant (about 0.61 of full
            // level at 10 s), with a 5 % tremolo at 4.3 Hz.
            const double envelope =
                std::min(t / 0.05, 1.0) * std::exp(-t / 20.0) * (1.0 + 0.05 * std::sin(twoPi * 4.3 * t));
            // Dividing the 32-bit draw by 2^32 gives [0, 1); centring and scaling by 0.006 gives
            // noise within ±0.003.
            const double noise = (static_cast<double>(generator()) / 4294967296.0 - 0.5) * 0.006;
            channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                static_cast<float>((c == 0 ? 0.3 : 0.24) * envelope * v + noise);
        }
    }
    harrowgleam::AudioAsset asset;
    asset.sampleRate = sampleRate;
    asset.channels = std::move(channels);
    return asset;
}

// At 44.1 kHz and 120 BPM a sixteenth is 5,512.5 samples, while each hit lasts 0.2 s (8,820
// samples), so hits overlap the next step and are summed.
harrowgleam::AudioAsset drumLoop(double sampleRate, double seconds, double bpm, uint32_t seed)
{
    const auto frames = static_cast<int64_t>(seconds * sampleRate);
    const auto sixteenth = sampleRate * 60.0 / bpm / 4.0;
    std::mt19937 generator(seed);
    std::vector<float> noise(static_cast<size_t>(sampleRate * 0.2));
    for (auto& n : noise)
        n = static_cast<float>(static_cast<double>(generator()) / 4294967296.0 - 0.5);

    std::vector<float> mono(static_cast<size_t>(frames), 0.0f);
    for (int64_t step = 0; static_cast<double>(step) * sixteenth < static_cast<double>(frames); ++step)
    {
        // Each start is rounded from step × sixteenth rather than accumulated, so the half-sample
        // fraction does not drift across the loop.
        const auto at = static_cast<int64_t>(std::llround(static_cast<double>(step) * sixteenth));
        // Sixteen sixteenths make one 4/4 bar.
        const auto inBar = step % 16;
        for (int64_t k = 0; k < static_cast<int64_t>(noise.size()) && at + k < frames; ++k)
        {
            const double t = static_cast<double>(k) / sampleRate;
            double v = 0.0;
            // Kick on steps 0, 8 and 10: a sine whose pitch falls from 130 Hz towards 50 Hz.
            if (inBar == 0 || inBar == 8 || inBar == 10)
                v += 0.9 * std::exp(-t / 0.06) * std::sin(twoPi * (50.0 + 80.0 * std::exp(-t / 0.02)) * t);
            // Snare on steps 4 and 12: noise plus a 190 Hz tone.
            if (inBar == 4 || inBar == 12)
                v += 0.5 * std::exp(-t / 0.05) * noise[static_cast<size_t>(k)] +
                     0.3 * std::exp(-t / 0.04) * std::sin(twoPi * 190.0 * t);
            // A short hat on every even step reads the noise with a stride of 7, so it does not
            // repeat the snare's noise.
            if (inBar % 2 == 0)
                v += 0.15 * std::exp(-t / 0.01) *
                     noise[static_cast<size_t>((k * 7) % static_cast<int64_t>(noise.size()))];
            mono[static_cast<size_t>(at + k)] += static_cast<float>(v);
        }
    }
    harrowgleam::AudioAsset asset;
    asset.sampleRate = sampleRate;
    asset.channels = {mono, mono};
    return asset;
}

// An empty filter matches every label, because find of an empty string returns 0.
std::string filter;

// The time this thread ran, which other work on a busy machine inflates less than wall time.
double threadCpuSeconds()
{
    // Counts only this thread's CPU time, which suits the search because it runs on the calling
    // thread alone.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void run(const std::string& label, const harrowgleam::AudioAsset& asset, const AnalysisSettings& settings, int repeats)
{
    if (label.find(filter) == std::string::npos)
        return;
    const LoopModel model{0, 0, 0, asset.frameCount()};
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    LoopAnalysisResult result;
    LoopAnalysisEngine::Work work;
    // The same work object is passed to every repeat, and the counters printed are those it holds
    // after the last one.
    for (int r = 0; r < repeats; ++r)
    {
        const auto cpuBegin = threadCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        result = LoopAnalysisEngine::analyze(asset, model, nullptr, settings, &work);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        cpuSeconds.push_back(threadCpuSeconds() - cpuBegin);
    }
    // After sorting, index size / 2 is the median for odd counts; for even counts it takes the
    // upper of the two middle values.
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpuSeconds.begin(), cpuSeconds.end());
    std::printf("%-30s wall median %7.3f s, min %7.3f s; thread CPU median %7.3f s, min %7.3f s (%d runs)\n",
                label.c_str(), seconds[seconds.size() / 2], seconds.front(), cpuSeconds[cpuSeconds.size() / 2],
                cpuSeconds.front(), repeats);
    // Rhythm and sustain searches fill different counters, so only the set belonging to the mode
    // is printed.
    if (settings.rhythm())
        std::printf("    envelope frames %lld, onsets %lld, proposals scored %lld\n",
                    static_cast<long long>(work.envelopeFrames), static_cast<long long>(work.onsets),
                    static_cast<long long>(work.proposals));
    else
        std::printf("    anchors %lld (kept %lld), pairs considered %lld, screened %lld, compared %lld, coarse %lld, "
                    "refined %lld\n"
                    "    seam measurements %lld (%.0f per refined, %lld rejected early), evaluations %lld, crossfade "
                    "searches %lld, assessments %lld (%.1f per search)\n",
                    static_cast<long long>(work.anchors), static_cast<long long>(work.keptAnchors),
                    static_cast<long long>(work.pairsConsidered), static_cast<long long>(work.pairsScreened),
                    static_cast<long long>(work.coarseComparisons), static_cast<long long>(work.coarseCandidates),
                    static_cast<long long>(work.refined), static_cast<long long>(work.seamMeasurements),
                    work.refined > 0 ? static_cast<double>(work.seamMeasurements) / static_cast<double>(work.refined)
                                     : 0.0,
                    static_cast<long long>(work.seamsRejectedEarly), static_cast<long long>(work.evaluations),
                    static_cast<long long>(work.crossfadeChoices), static_cast<long long>(work.crossfadeAssessments),
                    work.crossfadeChoices > 0
                        ? static_cast<double>(work.crossfadeAssessments) / static_cast<double>(work.crossfadeChoices)
                        : 0.0);
    // The proposals shown are those of the last repeat.
    std::printf("    %zu proposals: %s\n", result.candidates.size(), result.message.c_str());
    for (const auto& c : result.candidates)
        std::printf("      %10lld .. %10lld  (%.4f s)  score %6.2f  fade %6lld %s\n",
                    static_cast<long long>(c.loopStart), static_cast<long long>(c.loopEnd),
                    static_cast<double>(c.loopEnd - c.loopStart) / asset.sampleRate, c.score,
                    static_cast<long long>(c.fade), c.curve == CrossfadeCurve::equalPower ? "equal power" : "linear");
}
} // namespace

int main(int argc, char** argv)
{
    // Three repeats by default; a zero, negative or non-numeric argument still gives one.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    filter = argc > 2 ? argv[2] : "";
    AnalysisSettings sustain;
    for (const double rate : {44100.0, 96000.0})
    {
        for (const double length : {2.0, 10.0, 60.0})
        {
            const auto label = "sustain " + std::to_string(static_cast<int>(length)) + " s stereo " +
                               std::to_string(static_cast<int>(rate)) + " Hz";
            // The filter is checked before the tone is built, so a skipped case does not pay for
            // synthesizing up to 60 s at 96 kHz (5.76 million frames per channel).
            if (label.find(filter) != std::string::npos)
                run(label, sustainedTone(rate, length, 1), sustain, length > 30.0 ? 1 : repeats);
        }
    }

    AnalysisSettings rhythm;
    // The tempo is set to the 120 BPM the drum loop is built at.
    rhythm.mode = 1;
    rhythm.bpm = 120.0;
    run("rhythm 10 s stereo 44100 Hz", drumLoop(44100.0, 10.0, 120.0, 2), rhythm, repeats);
    return 0;
}
