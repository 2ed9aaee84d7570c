// The single-sample editor's poll and repaint at its design size of 1586 x 960, over a one-minute stereo
// 48 kHz sample with a loop and a crossfade: "idleTick" is a poll that finds the revision it already
// shows (the 30 Hz timer's cost while nothing happens); "newRevision" is a poll that finds a new
// revision and writes every widget and lays them out again; "paintScreen" paints the whole editor with
// all its children into an image, as a repaint after a new revision does. The reference is filling the
// same image with one colour.

#include "editor/MainComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace
{
using quillmere::EditorState;
using quillmere::MainComponent;
using quillmere::Session;

constexpr int width = 1586;
constexpr int height = 960;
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
        {
            const auto t = static_cast<double>(i) / rate;
            samples[static_cast<size_t>(i)] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (220.0 + 55.0 * channel) * t));
        }
        asset->channels.push_back(std::move(samples));
    }
    asset->buildOverview();
    auto file = std::make_shared<quillmere::AudioFileModel>();
    file->path = "/tmp/one minute.wav";
    file->asset = std::move(asset);
    return file;
}

struct Bench
{
    juce::ScopedJuceInitialiser_GUI juce;
    Session session;
    MainComponent editor{session};
    juce::Image image{juce::Image::RGB, width, height, true};

    Bench()
    {
        EditorState state;
        state.source = oneMinute();
        state.name = "one minute";
        state.model = {0, frames / 4, frames / 2, frames};
        state.crossfade = {4800, quillmere::CrossfadeCurve::equalPower, 1};
        state.hasLoop = true;
        session.restore(state);
        editor.setVisible(true);
        editor.refresh();
        paint();
    }

    void paint()
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, false);
    }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void idleTick(benchmark::State& state)
{
    auto& b = bench();
    b.editor.refresh();
    for (auto _ : state)
        b.editor.refresh();
}
BENCHMARK(idleTick)->Unit(benchmark::kMicrosecond);

void newRevision(benchmark::State& state)
{
    auto& b = bench();
    int64_t n = 0;
    for (auto _ : state)
    {
        b.session.viewport(1.0 + static_cast<double>(n++ % 2), 0.0);
        b.editor.refresh();
    }
}
BENCHMARK(newRevision)->Unit(benchmark::kMicrosecond);

void paintScreen(benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
    {
        b.paint();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(paintScreen)->Unit(benchmark::kMillisecond);

void reference(benchmark::State& state)
{
    auto& b = bench();
    for (auto _ : state)
    {
        b.image.clear(b.image.getBounds(), juce::Colours::black);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(reference)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
