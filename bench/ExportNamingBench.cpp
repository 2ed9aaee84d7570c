// Scaling of the naming rules with the length of a name. Names are seeded random mixes of the
// characters the token matchers react to (note letters, accidentals, separators, digits, 'V'),
// so every position starts a partial match. Each is fitted to O(N); a low RMS says the fit holds
// (above a megabyte, fresh allocations of every copy of the name add a step of their own).
#include "instrument/ExportNaming.h"
#include "instrument/NordMappingModel.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using namespace quillmere;

namespace
{
std::string hostileName(size_t length)
{
    static constexpr char alphabet[] = "CDbB#Vv_- .0123x";
    std::mt19937 generator(20240611u);
    std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
    std::string name(length, ' ');
    for (auto& c : name)
        c = alphabet[pick(generator)];
    return name;
}

void fileBase(benchmark::State& state)
{
    const auto name = hostileName(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportNaming::fileBase(name));
    state.SetComplexityN(state.range(0));
}

void filenameRoot(benchmark::State& state)
{
    const std::filesystem::path file = hostileName(size_t(state.range(0))) + ".wav";
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportNaming::filenameRoot(file));
    state.SetComplexityN(state.range(0));
}

void midiNote(benchmark::State& state)
{
    auto text = std::string(size_t(state.range(0)) + 2, '_');
    text.front() = 'C';
    text.back() = '3';
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportNaming::midiNote(text));
    state.SetComplexityN(state.range(0));
}

void suggest(benchmark::State& state)
{
    std::vector<ExportNameInput> inputs(2);
    inputs[0].source = "/x/" + hostileName(size_t(state.range(0))) + "_C3_v100_AB12.wav";
    inputs[1].source = "/x/" + hostileName(size_t(state.range(0) / 2)) + ".wav";
    for (auto _ : state)
        benchmark::DoNotOptimize(ExportNaming::suggest(inputs));
    state.SetComplexityN(state.range(0));
}

void forTargetAndHeader(benchmark::State& state)
{
    const auto name = hostileName(size_t(state.range(0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ExportNaming::forTarget(name, 60, AudioNameTarget::sampleRobot));
        benchmark::DoNotOptimize(ExportNaming::soundFontHeader(name, 7, true, 1));
    }
    state.SetComplexityN(state.range(0));
}

void parseNote(benchmark::State& state)
{
    auto text = std::string(size_t(state.range(0)) + 2, '0');
    text.front() = 'C';
    text.back() = '3';
    for (auto _ : state)
        benchmark::DoNotOptimize(NordMappingModel::parseNote(text));
    state.SetComplexityN(state.range(0));
}
} // namespace

BENCHMARK(fileBase)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(filenameRoot)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(midiNote)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(suggest)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(forTargetAndHeader)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK(parseNote)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
