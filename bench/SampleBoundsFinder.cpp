// Throughput of the sample bounds finder on a 67 M-frame (2^26) stereo asset, about 25 minutes at
// 44.1 kHz: a second of silence, a decaying noise, a quiet stretch and ten seconds of silence.

#include "engine/analysis/SampleBoundsFinder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace
{
using harrowgleam::AudioAsset;
using quillmere::SampleBoundsFinder;
using quillmere::SilenceSettings;

// 2^26 = 67,108,864 frames per channel.
constexpr int64_t frames = int64_t{1} << 26;

const AudioAsset& source()
{
    static const AudioAsset asset = []
    {
        AudioAsset a;
        a.sampleRate = 44100.0;
        uint32_t state = 67108864u;
        for (int channel = 0; channel < 2; ++channel)
        {
            std::vector<float> samples(static_cast<size_t>(frames), 0.0f);
            // first skips one second of leading silence; last leaves 441,000 zero frames at the
            // end.
            const int64_t first = 44100, last = frames - int64_t{10} * 44100;
            for (auto i = first; i < last; ++i)
            {
                state = state * 1664525u + 1013904223u;
                const auto noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
                // The envelope falls from 1 at first to exp(-6) ≈ 0.0025 at last, so the final
                // noise peaks are near 0.5 × 0.0025 ≈ 0.0012.
                const auto level = std::exp(-6.0 * static_cast<double>(i - first) / static_cast<double>(last - first));
                samples[static_cast<size_t>(i)] = static_cast<float>(noise * level);
            }
            a.channels.push_back(std::move(samples));
        }
        return a;
    }();
    return asset;
}

void find(benchmark::State& state)
{
    const auto& asset = source();
    std::optional<SilenceSettings> silence;
    // Argument 0 leaves silence empty; argument 1 passes SilenceSettings{-50.0, 250.0}.
    if (state.range(0) != 0)
        silence = SilenceSettings{-50.0, 250.0};
    // The flag is never set, so each find runs to completion.
    std::atomic<bool> cancel{false};

    for (auto _ : state)
    {
        const auto bounds = SampleBoundsFinder::find(asset, &cancel, silence);
        if (! bounds.found)
            state.SkipWithError("nothing found");
        benchmark::DoNotOptimize(bounds);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    // Both channels of 4-byte floats: 2^26 × 2 × 4 = 512 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * frames * 2 * static_cast<int64_t>(sizeof(float)));
}
} // namespace

// Fixed at three iterations and reported in milliseconds, since each pass reads 512 MiB.
BENCHMARK(find)->ArgName("silence")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
