// Render cost of the playback engine in its looping modes: 512-frame stereo blocks, a 44.1 kHz source
// played at 48 kHz (so every read interpolates), half of each loop pass inside the crossfade.
// Reported per output frame and as the share of the 48 kHz frame period (20.8 us) it takes.

#include "engine/playback/PlaybackEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using harrowgleam::AudioAsset;
using harrowgleam::CrossfadeCurve;
using quillmere::Audition;
using quillmere::CrossfadeSettings;
using quillmere::LoopModel;
using quillmere::PlaybackEngine;

constexpr int blockFrames = 512;
constexpr double deviceRate = 48000.0;

// Builds the shared source once, on the first call, as a function-local static; every benchmark
// run binds this same asset, so the pointer passed to bind stays valid for the whole program.
const AudioAsset& source()
{
    static const AudioAsset asset = []
    {
        AudioAsset a;
        a.sampleRate = 44100.0;
        uint32_t state = 20240521u;
        for (int channel = 0; channel < 2; ++channel)
        {
            // Ten seconds per channel, 441,000 frames, the same count as the last LoopModel value
            // below.
            std::vector<float> samples(size_t{10} * 44100);
            for (auto& sample : samples)
            {
                // A linear congruential step with 32-bit unsigned wraparound; the fixed seed makes
                // the noise identical on every run.
                state = state * 1664525u + 1013904223u;
                // Keeps the top 24 bits (0..16777215) and divides by 2^24 to get [0, 1), then
                // centres it: 8388608 maps to 0.5 and then to 0.0, so samples lie in [-0.5, 0.5).
                sample = static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 - 0.5);
            }
            a.channels.push_back(std::move(samples));
        }
        return a;
    }();
    return asset;
}

enum Variant : int64_t
{
    plain = 0,
    declickEveryBlock = 1, // bypass toggled every block: two heads read nearly all the time
    withClick = 2,
};

void renderLoop(benchmark::State& state)
{
    // The four arguments arrive in the order named by ArgNames in modes.
    const auto mode = static_cast<Audition>(state.range(0));
    CrossfadeSettings crossfade;
    crossfade.method = static_cast<int32_t>(state.range(1));
    crossfade.curve = static_cast<CrossfadeCurve>(state.range(2));
    // 22050 is half of the 44,100 frames between the second and third LoopModel values.
    crossfade.fade = 22050;
    const auto variant = state.range(3);

    PlaybackEngine engine;
    engine.deviceRate = deviceRate;
    // Only the withClick variant calls setTempoPreview, so every other run renders without it.
    if (variant == withClick)
        engine.setTempoPreview(120.0, 0.0, true, 1.0);
    engine.bind(&source(), LoopModel{0, 44100, 88200, 441000}, mode, crossfade);
    engine.start();

    std::vector<float> left(blockFrames), right(blockFrames);
    float* channels[] = {left.data(), right.data()};
    int64_t blocks = 0;
    for (auto _ : state)
    {
        if (variant == declickEveryBlock)
            engine.bypass = ! engine.bypass;
        engine.render(channels, 2, blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        ++blocks;
    }
    // A stopped engine would make the timings describe idle rendering, so the run is reported as
    // an error instead.
    if (! engine.playing)
        state.SkipWithError("the engine stopped");

    const auto frames = static_cast<double>(blocks) * blockFrames;
    // kIsRate divides the frame count by elapsed seconds and kInvert flips it into seconds per
    // frame.
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // frames / 48000 is the audio time rendered, so the inverted rate is CPU time per audio time:
    // rendering 10.67 ms of audio in 1.067 ms reports 0.1.
    state.counters["of_48k_period"] =
        benchmark::Counter(frames / deviceRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void modes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"mode", "method", "curve", "variant"});
    // 3 modes × 2 methods × 2 curves gives 12 plain runs; the two declick runs and one click run
    // below make 15.
    for (const auto mode : {Audition::loop, Audition::transition, Audition::playIntoLoop})
        for (const int64_t method : {0, 1})
            for (const int64_t curve : {0, 1})
                b->Args({static_cast<int64_t>(mode), method, curve, plain});
    for (const int64_t method : {0, 1})
        b->Args({static_cast<int64_t>(Audition::loop), method, 1, declickEveryBlock});
    b->Args({static_cast<int64_t>(Audition::loop), 1, 1, withClick});
}
} // namespace

BENCHMARK(renderLoop)->Apply(modes);
BENCHMARK_MAIN();
