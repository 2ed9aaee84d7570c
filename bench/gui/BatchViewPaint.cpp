// One whole repaint of the Multisamples view, as its 30 Hz timer asks for it while rows change or play: the panel
// around the controls (logo, cards, headings, forecast, transport strip, status lines) and the list lines
// that fit in a 1586 x 960 window (five lines of 90 pixels, each with a 768-pair overview, a loop, a
// crossfade and its status column). The reference is the cheapest repaint there is: filling the same image
// with one colour.

#include "../support/BatchRowFixtures.h"
#include "workspace/BatchListPainter.h"
#include "workspace/BatchPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace quillmere;

constexpr int width = 1586;
constexpr int height = 960;
constexpr int lineWidth = width - 56 - 8; // the list less its scroll bar
constexpr int lineHeight = 90;

BatchRow row(int index)
{
    return bench::analysedRow(juce::File("/samples/Piano_C" + juce::String(index) + "_V100.wav"), 96000 + index * 4800);
}

struct View
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Image image{juce::Image::RGB, width, height, true};
    std::vector<BatchRow> rows;
    std::vector<SampleLineText> texts;
    PanelView panel;
    PanelCards cards;

    View()
    {
        PoolSample sample;
        sample.root = 60;
        sample.velocity = 100;
        for (int i = 0; i < 12; ++i)
        {
            rows.push_back(row(i));
            texts.push_back(sampleLineText(rows.back(), sample, false, false));
        }
        panel.list = LineGeometry::of(lineWidth, lineHeight);
        panel.rows = 12;
        panel.checked = 12;
        std::vector<NormalizeInput> levels(12, NormalizeInput{0.7, 1.0});
        panel.forecast = normalizeForecast(levels, NormalizeMode::preserveRelative, -1.0);
        panel.transport = transportStrip(&rows[0], std::nullopt);
        panel.status = "Ready. Select a sample and press Space, or click a waveform to review.";
        panel.audioStatus = "Audio unavailable - open Audio Settings: No active output device";
    }
};

void batchView(benchmark::State& state)
{
    View view;
    for (auto _ : state)
    {
        juce::Graphics g(view.image);
        g.fillAll(juce::Colour(0xff04141d));
        paintBatchPanel(g, width, height, view.panel, view.cards);
        for (int line = 0; line < 5; ++line)
        {
            juce::Graphics::ScopedSaveState save(g);
            g.setOrigin(28, 342 + line * lineHeight);
            g.reduceClipRegion(0, 0, lineWidth, lineHeight);
            paintSampleLine(g, view.rows[static_cast<size_t>(line)], view.texts[static_cast<size_t>(line)], lineWidth,
                            lineHeight, line == 0, std::nullopt);
        }
        benchmark::DoNotOptimize(view.image.getPixelAt(10, 10));
    }
}

void oneColourFill(benchmark::State& state)
{
    View view;
    for (auto _ : state)
    {
        juce::Graphics g(view.image);
        g.fillAll(juce::Colour(0xff04141d));
        benchmark::DoNotOptimize(view.image.getPixelAt(10, 10));
    }
}
} // namespace

BENCHMARK(batchView)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(oneColourFill)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
