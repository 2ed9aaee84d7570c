// Analysing a folder of ten-second stereo samples with "Analyze Selected" (Remove Silence and Find Loop on,
// Sustain): first every file alone, one after another, then the whole batch as the workspace's analysis job
// runs it, several rows at once. The job's rows must hold what one file at a time gives; the target is a job
// wall time of at most 0.3 x the sum of the single-file times of the same run.
// Usage: bench_BatchAnalysisBench [files] [seconds]
#include "../support/Timing.h"
#include "workspace/BatchAnalysis.h"
#include "workspace/BatchSettings.h"
#include "workspace/RowLanes.h"
#include "workspace/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using bench::seconds;
using quillmere::BatchAnalysis;

namespace quillmere
{
/** What the benchmark needs of the workspace beyond its public face: its rows and its analysis job. */
struct WorkspaceProbe
{
    Workspace& workspace;

    std::vector<Workspace::Row> rows()
    {
        const std::lock_guard lock(workspace.rowsMutex);
        return workspace.rows;
    }
    bool busy() const { return workspace.worker.busy; }
    void tick() { workspace.timerCallback(); }
    void analyse() { workspace.startAnalysis(false); }
};
} // namespace quillmere

namespace
{
/** A 16-bit stereo 44.1 kHz WAV of one seeded note: a short silence, a plucked harmonic tone that decays
    slowly, and a little noise; the right channel is slightly detuned. */
void writeNote(const std::filesystem::path& file, int index, double length)
{
    constexpr double rate = 44100.0;
    const auto frames = static_cast<uint32_t>(length * rate);
    const double f0 = 55.0 * std::pow(2.0, (index * 7 % 48) / 12.0);
    std::mt19937 random(static_cast<uint32_t>(1000 + index));
    std::normal_distribution<double> hiss(0.0, 0.0005);

    std::vector<int16_t> samples(size_t(frames) * 2);
    const double pi = 3.14159265358979323846;
    for (uint32_t n = 0; n < frames; ++n)
    {
        const double t = n / rate - 0.25;
        double left = 0.0, right = 0.0;
        if (t > 0.0)
        {
            const double envelope = std::min(1.0, t / 0.01) * std::exp(-t / 6.0) * 0.6;
            for (int h = 1; h <= 5; ++h)
            {
                left += std::sin(2.0 * pi * f0 * h * t) / h;
                right += std::sin(2.0 * pi * f0 * 1.002 * h * t + 0.3) / h;
            }
            left *= envelope / 2.3;
            right *= envelope / 2.3;
        }
        samples[2 * n] = static_cast<int16_t>(std::lround(std::clamp(left + hiss(random), -1.0, 1.0) * 32767.0));
        samples[2 * n + 1] = static_cast<int16_t>(std::lround(std::clamp(right + hiss(random), -1.0, 1.0) * 32767.0));
    }

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const auto put = [&out](uint32_t value, int bytes)
    {
        for (int b = 0; b < bytes; ++b)
            out.put(static_cast<char>(value >> (8 * b)));
    };
    const auto dataBytes = frames * 4;
    out.write("RIFF", 4);
    put(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    out.write("data", 4);
    put(dataBytes, 4);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(dataBytes));
    if (! out)
    {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

/** Processor seconds this process has used so far, on all its threads. */
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

bool same(const quillmere::Workspace::Row& row, const BatchAnalysis::Outcome& alone)
{
    const auto& x = row.state;
    const auto& y = alone.state;
    if (x.model != y.model || row.peak != alone.peak || ! x.proposals != ! y.proposals ||
        row.status != quillmere::Workspace::proposalStatus(y))
        return false;
    if (! x.proposals)
        return true;
    const auto& p = x.proposals->candidates;
    const auto& q = y.proposals->candidates;
    if (p.size() != q.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i].loopStart != q[i].loopStart || p[i].loopEnd != q[i].loopEnd || p[i].score != q[i].score ||
            p[i].fade != q[i].fade)
            return false;
    return true;
}

/** Ticks the workspace until its job is over; the timer merges the rows the add-files job publishes. */
void settle(quillmere::WorkspaceProbe& probe)
{
    while (probe.busy())
    {
        probe.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    probe.tick();
}
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const double length = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10.0;

    const auto folder =
        std::filesystem::temp_directory_path() / ("quillmere-batch-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<juce::File> files;
    for (int i = 0; i < count; ++i)
    {
        const auto file = folder / ("note" + std::to_string(1000 + i) + ".wav");
        writeNote(file, i, length);
        files.push_back(juce::File(juce::String(file.string())));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    quillmere::Session session;
    quillmere::Workspace workspace(session);
    quillmere::WorkspaceProbe probe{workspace};
    workspace.showBatch();
    const auto adding = seconds(
        [&]
        {
            workspace.filesDropped({juce::String(folder.string())}, 0, 0);
            settle(probe);
        });
    if (probe.rows().size() != files.size())
    {
        std::fprintf(stderr, "the batch holds %zu rows of %d files\n", probe.rows().size(), count);
        return 1;
    }

    // The batch view's defaults: Remove Silence (Balanced) and Find Loop, Sustain.
    const auto options = quillmere::BatchSettings::options(true, true, {}, quillmere::silencePresets[0].settings);
    const std::atomic<bool> cancel{false};
    std::vector<BatchAnalysis::Outcome> alone(files.size());
    const auto processorBefore = processorSeconds();
    double sumOfSingles = 0.0;
    for (size_t i = 0; i < files.size(); ++i)
        sumOfSingles += seconds([&] { alone[i] = BatchAnalysis::analyse(files[i], options, &cancel); });
    const auto processorAlone = processorSeconds() - processorBefore;

    // While the job runs, how many rows are in work is sampled: it tells a runner that leaves lanes idle
    // from a machine whose other load leaves the lanes too few processors.
    long samples = 0, inWork = 0;
    const auto wall = seconds(
        [&]
        {
            probe.analyse();
            while (probe.busy())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                for (const auto& row : probe.rows())
                    inWork += row.status == "Analyzing" ? 1 : 0;
                ++samples;
            }
        });
    const auto processorTogether = processorSeconds() - processorBefore - processorAlone;
    settle(probe);

    bool identical = true;
    const auto rows = probe.rows();
    for (size_t i = 0; i < files.size(); ++i)
        identical = identical && rows[i].source == files[i] && same(rows[i], alone[i]);
    std::filesystem::remove_all(folder);
    const auto lanes = quillmere::RowLanes::lanes();

    std::ifstream loadAverage("/proc/loadavg");
    std::string load;
    std::getline(loadAverage, load);
    std::printf("%d stereo files of %.1f s, %u rows at once; load average %s\n", count, length, lanes, load.c_str());
    std::printf("adding the folder (scan, load, overview)  %.3f s\n", adding);
    std::printf("sum of single-file analyses  %8.3f s  (%.3f s per file)\n", sumOfSingles, sumOfSingles / count);
    std::printf("analysis job wall time       %8.3f s\n", wall);
    std::printf("rows in work on average: %.2f\n", samples > 0 ? double(inWork) / double(samples) : 0.0);
    std::printf("processor time: %.3f s alone, %.3f s together (%.1f cores busy on average)\n", processorAlone,
                processorTogether, processorTogether / wall);
    std::printf("batch / sum ratio: %.3f (target <= 0.300)\n", wall / sumOfSingles);
    std::printf("results identical to one at a time: %s\n", identical ? "yes" : "NO");
    return identical ? 0 : 1;
}
