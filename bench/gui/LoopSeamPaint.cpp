// The loop seam window's repaint, which its 12 Hz timer runs also while the window is hidden, over a
// one-minute stereo 48 kHz sample with a 20 ms equal-power sustain X-Fade at the widest span (100 ms
// each side, so every trace point interpolates): "seamTraces" computes the four traces of one paint,
// "paintSeam" paints the whole 780 x 390 view into an image. The reference is filling the same image
// with one colour.

#include "editor/LoopSeamView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace
{
using quillmere::EditorState;
using quillmere::LoopSeamView;
using quillmere::Session;

constexpr double rate = 48000.0;
constexpr int64_t frames = int64_t{60} * 48000;

std::shared_ptr<const quillmere::AudioFileModel> oneMinute()
{
    auto asset = std::make_shared<harrowgleam::AudioAsset>();
    asset->sampleRate = rate;
    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<float> samples(static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i)
            samples[static_cast<size_t>(i)] = static_cast<float>(
                0.5 * std::sin(2.0 * std::numbers::pi * (220.0 + 55.0 * channel) * static_cast<double>(i) / rate));
        asset->channels.push_back(std::move(samples));
    }
    auto file = std::make_shared<quillmere::AudioFileModel>();
    file->path = "/tmp/one minute.wav";
    file->asset = std::move(asset);
    return file;
}

struct Bench
{
    juce::ScopedJuceInitialiser_GUI juce;
    Session session;
    LoopSeamView view{session};
    juce::Image image{juce::Image::RGB, LoopSeamView::width, LoopSeamView::height, true};

    Bench()
    {
        EditorState state;
        state.source = oneMinute();
        state.model = {0, frames / 4, frames / 2 + 17, frames};
        state.crossfade = {960, quillmere::CrossfadeCurve::equalPower, 1};
        state.hasLoop = true;
        session.restore(state);
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = -2.0f; // out to the widest span
        view.mouseWheelMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, &view, &view, juce::Time(), {}, juce::Time(), 0, false),
                            wheel);
    }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void seamTraces(benchmark::State& state)
{
    auto& b = bench();
    const auto view = b.session.view();
    const auto scene = quillmere::seamScene(view);
    const auto& channels = view.source->asset->channels;
    for (auto _ : state)
        for (const auto& channel : channels)
            for (const auto& traced : {scene.dry(), scene})
                benchmark::DoNotOptimize(quillmere::seamTrace(channel, traced, b.view.zoomMilliseconds()));
}
BENCHMARK(seamTraces)->Unit(benchmark::kMicrosecond);

void paintSeam(benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
    {
        juce::Graphics g(b.image);
        b.view.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(paintSeam)->Unit(benchmark::kMicrosecond);

void reference(benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
    {
        b.image.clear(b.image.getBounds(), juce::Colours::black);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(reference)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
