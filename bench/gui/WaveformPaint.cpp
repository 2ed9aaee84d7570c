// A full repaint of a 1280 x 400 waveform view of a 10-minute stereo 48 kHz sample into an image:
// the whole file, and zoomed in to 1,000 frames. "cached" paints reuse the peak columns of the last
// paint (the editor repaints 30 times a second while nothing changes); "moving" paints move the view
// by a little every time, so the columns are read from the level pyramids anew. The reference is the
// cheapest repaint there is: filling the same image with one colour.

#include "editor/Waveform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

namespace
{
using quillmere::EditorState;
using quillmere::Session;
using quillmere::Waveform;

constexpr int width = 1280;
constexpr int height = 400;
constexpr double rate = 48000.0;
constexpr int64_t frames = int64_t{10} * 60 * 48000;

/** A decaying chord with seeded noise on both channels, a loop in the middle and a crossfade. */
std::shared_ptr<const quillmere::AudioFileModel> tenMinutes()
{
    auto asset = std::make_shared<harrowgleam::AudioAsset>();
    asset->sampleRate = rate;
    uint32_t seed = 20240611u;
    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<float> samples(static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const auto t = static_cast<double>(i) / rate;
            const auto noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            const auto tone =
                std::sin(2.0 * M_PI * (220.0 + 55.0 * channel) * t) + 0.4 * std::sin(2.0 * M_PI * 330.0 * t);
            samples[static_cast<size_t>(i)] = static_cast<float>((0.5 * tone + 0.1 * noise) * std::exp(-t / 300.0));
        }
        asset->channels.push_back(std::move(samples));
    }
    asset->buildOverview();
    auto file = std::make_shared<quillmere::AudioFileModel>();
    file->path = "ten minutes.wav";
    file->asset = std::move(asset);
    return file;
}

struct Bench
{
    juce::ScopedJuceInitialiser_GUI juce;
    Session session;
    Waveform waveform{session};
    juce::Image image{juce::Image::RGB, width, height, true};

    Bench()
    {
        EditorState state;
        state.source = tenMinutes();
        state.name = "ten minutes";
        state.model = {0, frames / 2, frames / 2 + 4800000, frames};
        state.crossfade = {48000, quillmere::CrossfadeCurve::equalPower, 1};
        state.hasLoop = true;
        session.restore(state);
        waveform.setBounds(0, 0, width, height);

        // The exact levels are built in the background once per file; wait for them.
        for (int i = 0; i < 2000 && ! waveform.showsExactLevels(); ++i)
        {
            paint();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        if (! waveform.showsExactLevels())
            std::abort();
    }

    void paint()
    {
        juce::Graphics g(image);
        waveform.paintEntireComponent(g, false);
    }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

/** range(0): 0 the whole file, else the frames across the view; range(1): 1 to move the view each time. */
void repaint(benchmark::State& state)
{
    auto& b = bench();
    const auto visible = state.range(0);
    const auto zoom = visible == 0 ? 1.0 : static_cast<double>(frames) / static_cast<double>(visible);
    const auto moving = state.range(1) != 0;
    // At zoom 1 there is nothing to scroll: move by zooming a hair in and out instead.
    b.session.viewport(moving && visible == 0 ? 1.0001 : zoom, 0.5);
    b.paint();
    int64_t n = 0;
    for (auto _ : state)
    {
        if (moving)
            b.session.viewport(visible == 0 ? 1.0 + 1e-4 * static_cast<double>(n % 2 + 1) : zoom,
                               0.5 + 1e-6 * static_cast<double>(n % 2));
        b.paint();
        benchmark::ClobberMemory();
        ++n;
    }
}
BENCHMARK(repaint)
    ->ArgNames({"frames", "moving"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond);

void referenceFill(benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
    {
        juce::Graphics g(b.image);
        g.fillAll(juce::Colour(0xff04141d));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(referenceFill)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
