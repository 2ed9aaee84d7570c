// The check that runs before JUCE's XML parser sees an outside document, against the parse itself: on
// a Decent Sampler preset of 1,024 zones the check should cost a fraction of the parse; on hostile
// texts of 16 MiB that the parser would take minutes over (many different names, attribute values of
// many pieces, deep nesting) the refusal should take about as long as reading the text once.
#include "engine/io/XmlScan.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
juce::String preset()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DecentSampler minVersion=\"1.0.0\">\n"
                       "  <ui width=\"812\" height=\"180\"><tab name=\"main\"><label text=\"Piano &amp; Pad\"/>"
                       "</tab><keyboard/></ui>\n  <groups attack=\"0\" decay=\"0\" sustain=\"1\" release=\"0\">\n"
                       "    <group>\n";
    for (int zone = 0; zone < 1024; ++zone)
    {
        const auto n = std::to_string(zone);
        text += "      <sample path=\"Piano_Media/Piano_" + n + ".wav\" rootNote=\"" + std::to_string(zone % 128) +
                "\" loNote=\"0\" hiNote=\"127\" loVel=\"1\" hiVel=\"127\" start=\"0\" end=\"44099\" "
                "loopEnabled=\"true\" loopCrossfade=\"0\" loopStart=\"1000\" loopEnd=\"40999\" volume=\"1\"/>\n";
    }
    text += "    </group>\n  </groups>\n</DecentSampler>\n";
    return juce::String(text);
}

juce::String repeated(const std::string& open, const std::string& piece, const std::string& close)
{
    std::string text = open;
    while (text.size() < 16 * 1024 * 1024)
        text += piece;
    return juce::String(text + close);
}

void ScanPreset(benchmark::State& state)
{
    const auto text = preset();
    for (auto _ : state)
        benchmark::DoNotOptimize(quillmere::scanXml(text));
    state.SetBytesProcessed(state.iterations() * text.getNumBytesAsUTF8());
}

void ParsePresetReference(benchmark::State& state)
{
    const auto text = preset();
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::XmlDocument::parse(text));
    state.SetBytesProcessed(state.iterations() * text.getNumBytesAsUTF8());
}

void RefuseValueOfReferences(benchmark::State& state)
{
    const auto text = repeated("<a v='", "x&amp;", "'/>");
    for (auto _ : state)
        if (quillmere::scanXml(text) != quillmere::XmlScan::tooCostly)
            state.SkipWithError("accepted");
}

void RefuseManyNames(benchmark::State& state)
{
    std::string text = "<a";
    for (int i = 0; text.size() < 16 * 1024 * 1024; ++i)
        text += " n" + std::to_string(i) + "=''";
    const juce::String xml(text + "/>");
    for (auto _ : state)
        if (quillmere::scanXml(xml) != quillmere::XmlScan::tooCostly)
            state.SkipWithError("accepted");
}

void RefuseDeepNesting(benchmark::State& state)
{
    const auto text = repeated("", "<a>", "");
    for (auto _ : state)
        if (quillmere::scanXml(text) != quillmere::XmlScan::tooDeep)
            state.SkipWithError("accepted");
}
} // namespace

BENCHMARK(ScanPreset)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParsePresetReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefuseValueOfReferences)->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseManyNames)->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseDeepNesting)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
