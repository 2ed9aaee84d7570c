// Processor time of the main window while nothing changes, in a real window on the display (run it under
// xvfb-run): the Multisamples view with a batch of 1,320 rows (88 keys x 5 velocities x 3 takes, the first
// two keys' groups open, so that sample lines with their waveforms are on screen and the first is selected),
// against the Single view of the same window as the reference. Each view runs the message loop for the
// same time, in turns, and reports the median share of one core this process used, on all its threads.
// Target: the idle Multisamples view at most 1 % of a core.
// Usage: bench_IdleBatchView [seconds per run] [runs]
#include "../support/BatchRowFixtures.h"
#include "workspace/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>

namespace juce
{
// One step of JUCE's own message loop (defined with the platform's messaging, declared by no header).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace quillmere
{
/** What the benchmark needs of the workspace beyond its public face: a batch handed over as a job would
    publish it, and the groups opened. */
struct WorkspaceProbe
{
    Workspace& workspace;

    void publish(std::vector<Workspace::Row> rows)
    {
        const std::lock_guard lock(workspace.rowsMutex);
        workspace.pendingRows = std::move(rows);
    }
    void expand(int root) { workspace.expandedRoots.insert(root); }
    void tick() { workspace.timerCallback(); }
    size_t rows()
    {
        const std::lock_guard lock(workspace.rowsMutex);
        return workspace.rows.size();
    }
};
} // namespace quillmere

namespace
{
using quillmere::Workspace;

constexpr int firstKey = 21;
constexpr int keys = 88;
constexpr int velocities = 5;
constexpr int takes = 3;

/** A take of key at one of the velocities, analysed, with the first take of each note in the instrument. */
Workspace::Row take(int key, int velocity, int number)
{
    const auto index = (key * velocities + velocity) * takes + number;
    auto row = bench::analysedRow(juce::File("/samples/Piano_" + juce::String(key) + "_V" + juce::String(velocity) +
                                             "_T" + juce::String(number) + ".wav"),
                                  96000 + (index % 40) * 4800);
    row.sourceSha256 = std::string(64, 'a');
    row.recognition.root = key;
    row.recognition.velocity = 25 * (velocity + 1);
    row.inInstrument = number == 0;
    return row;
}

/** Processor seconds this process has used so far, on all its threads. */
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

/** Percent of one core used while the message loop runs for seconds, waiting for its next event as the
    application's loop does. (runDispatchLoopUntil would not do: between events it naps a millisecond at a
    time, which alone costs a few percent of a core.) The views' timers bring an event every tick, so the
    time is looked at often enough. */
double idleShare(double seconds)
{
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    const auto before = processorSeconds();
    while (juce::Time::getMillisecondCounterHiRes() - wallBefore < seconds * 1000.0)
        juce::dispatchNextMessageOnSystemQueue(false);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
    return 100.0 * (processorSeconds() - before) / wall;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using ErrorHandler = int (*)(void*, void*);

/** Without a JUCEApplication nobody installs an X error handler, and Xlib's default one ends the process on
    the harmless errors a server without a window manager reports. JUCE loads Xlib itself at run time; the
    library is loaded once per process, so the handler set here is the one JUCE's windows meet. */
void ignoreXErrors()
{
    if (auto* xlib = dlopen("libX11.so.6", RTLD_LAZY))
        if (auto* set = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(xlib, "XSetErrorHandler")))
            set([](void*, void*) { return 0; });
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    juce::ScopedJuceInitialiser_GUI gui;
    ignoreXErrors();
    quillmere::Session session;
    Workspace workspace(session);
    quillmere::WorkspaceProbe probe{workspace};
    workspace.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    workspace.setVisible(true);

    std::vector<Workspace::Row> rows;
    for (int key = firstKey; key < firstKey + keys; ++key)
        for (int velocity = 0; velocity < velocities; ++velocity)
            for (int number = 0; number < takes; ++number)
                rows.push_back(take(key, velocity, number));
    const auto count = rows.size();
    workspace.showBatch();
    probe.publish(std::move(rows));
    probe.expand(firstKey);
    probe.expand(firstKey + 1);
    probe.tick();
    if (probe.rows() != count)
    {
        std::fprintf(stderr, "the batch holds %zu rows of %zu\n", probe.rows(), count);
        return 1;
    }

    // The first run of each view warms fonts, caches and the window's back buffer; it is not counted.
    std::vector<double> batch, single;
    for (int run = 0; run <= runs; ++run)
    {
        workspace.showBatch();
        const auto batchShare = idleShare(seconds);
        workspace.showSingle();
        const auto singleShare = idleShare(seconds);
        if (run == 0)
            continue;
        batch.push_back(batchShare);
        single.push_back(singleShare);
        std::printf("run %d: Multisamples %.2f %%, Single %.2f %% of a core\n", run, batchShare, singleShare);
    }
    std::printf("idle Multisamples view (%zu rows): %.2f %% of a core, median of %d runs of %.0f s (target <= 1 %%)\n",
                count, median(batch), runs, seconds);
    std::printf("idle Single view (reference):      %.2f %% of a core\n", median(single));
    return 0;
}
