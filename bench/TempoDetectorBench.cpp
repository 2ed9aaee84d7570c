// Times TempoDetector::detect on one minute of a seeded stereo drum pattern at 44.1 kHz (the longest
// stretch the detector analyses) and prints the median of the runs with the suggestions found.
//
//   bench_TempoDetectorBench [repeats] [bpm]

#include "engine/analysis/TempoDetector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

using namespace quillmere;

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

/** Kick on every beat, snare on 2 and 4, hi-hats on the eighths panned apart, a little room noise. */
harrowgleam::AudioAsset drumPattern(double sampleRate, double seconds, double bpm, uint32_t seed)
{
    const auto frames = static_cast<int64_t>(seconds * sampleRate);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<size_t>(frames)));
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample = static_cast<float>(0.002 * uniform(generator));

    // One beat lasts 60/bpm seconds, so an eighth is 30/bpm; at the default 128 BPM that is
    // 0.234375 s.
    const auto eighth = 30.0 / bpm;
    // Steps start while their onset is before the end; at 128 BPM step 256 starts at exactly 60 s,
    // so steps 0 to 255 are written.
    for (int64_t step = 0; static_cast<double>(step) * eighth < seconds; ++step)
    {
        const auto first = static_cast<int64_t>(std::llround(static_cast<double>(step) * eighth * sampleRate));
        // Each hit rings for up to 0.4 s (17,640 frames), longer than an eighth, so neighbouring
        // hits overlap and add; the last ones are cut at the buffer's end.
        const auto last = std::min(frames, first + static_cast<int64_t>(0.4 * sampleRate));
        const bool onBeat = step % 2 == 0;
        // With eight steps to a bar, steps 2 and 6 fall on beats 2 and 4.
        const bool backBeat = step % 4 == 2;
        for (auto i = first; i < last; ++i)
        {
            const auto t = static_cast<double>(i - first) / sampleRate;
            const auto hiss = uniform(generator);
            double centre = 0.0;
            if (onBeat)
                centre += 0.7 * std::exp(-t / 0.15) * std::sin(twoPi * (50.0 * t + 3.0 * (1.0 - std::exp(-t / 0.03))));
            if (backBeat)
                centre += (0.15 * hiss + 0.1 * std::sin(twoPi * 190.0 * t)) * std::exp(-t / 0.08);
            // The hat sounds on every step and reuses the snare's noise; the unequal left and
            // right gains pan it apart.
            const auto hat = 0.1 * hiss * std::exp(-t / 0.02);
            channels[0][static_cast<size_t>(i)] += static_cast<float>(centre + 0.7 * hat);
            channels[1][static_cast<size_t>(i)] += static_cast<float>(centre + 0.4 * hat);
        }
    }
    harrowgleam::AudioAsset asset;
    asset.sampleRate = sampleRate;
    asset.channels = std::move(channels);
    return asset;
}
} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double bpm = argc > 2 ? std::atof(argv[2]) : 128.0;
    const auto asset = drumPattern(44100.0, 60.0, bpm, 20240611u);
    // Nothing sets this flag, so every run analyses to the end.
    const std::atomic<bool> cancel{false};

    std::vector<double> seconds;
    TempoDetectionResult result;
    for (int run = 0; run < repeats; ++run)
    {
        const auto begin = std::chrono::steady_clock::now();
        result = TempoDetector::detect(asset, 0, asset.frameCount(), cancel);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    // After sorting, the middle element is the median; with an even count it is the upper of the
    // two middles.
    std::sort(seconds.begin(), seconds.end());

    std::printf("tempo detection, 60 s stereo 44.1 kHz drum pattern at %.1f BPM\n", bpm);
    std::printf("median %.3f s, fastest %.3f s, slowest %.3f s over %d runs (target <= 0.100 s)\n",
                seconds[seconds.size() / 2], seconds.front(), seconds.back(), repeats);
    std::printf("%s\n", result.message.c_str());
    for (const auto& candidate : result.candidates)
        std::printf("  %.3f BPM, beat at %.3f s\n", candidate.bpm, candidate.offsetSeconds);
    // The exit status is 1 when no tempo was suggested.
    return result.candidates.empty() ? 1 : 0;
}
