// The design editor redraws its live preview on every typed character and every step of a colour
// drag: the artwork of a design without pictures, and of one with the largest pictures the editor
// stores (2048 pixels on the longer side), which the preview scales into the 812 x 240 panel.
#include "export/DecentTemplate.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
juce::Image noise(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, false);
    std::mt19937 random(11);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.setPixelColour(x, y, juce::Colour(random() | 0xFF000000u));
    return image;
}

void RenderPlainDesign(benchmark::State& state)
{
    quillmere::DecentTemplate design;
    design.description = "Soft felt piano, recorded close";
    for (auto _ : state)
        benchmark::DoNotOptimize(design.render("Grand Piano"));
}

void RenderDesignWithLargestPictures(benchmark::State& state)
{
    quillmere::DecentTemplate design;
    design.description = "Soft felt piano, recorded close";
    design.backgroundImage = noise(2048, 2048);
    design.logo = noise(2048, 512);
    for (auto _ : state)
        benchmark::DoNotOptimize(design.render("Grand Piano"));
}
} // namespace

BENCHMARK(RenderPlainDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderDesignWithLargestPictures)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
