// The export naming dialog for named audio (MainStage / Logic Sampler names) with a batch's rows:
// 88 keys x 5 velocities x 3 takes = 1,320 rows, and a quarter, half and double of that, so the
// medians show how the dialog grows with its rows. Each run times three things the user waits for:
// - shown: the dialog is built, put on the desktop in a window of its own and painted once (what
//   follows "Export All..."); without a display it is painted into an image instead;
// - one key: the view scrolls to the last row, a character is added to its name, the gate works out
//   every row's output name again and the dialog repaints;
// - closed: the dialog is destroyed.
// The reference is the same dialog with one row. Run it under xvfb-run for the figures of a real window.
// Usage: bench_ExportNamingPreviewBench [runs]
#include "../support/Timing.h"

#include "dialogs/ExportNamingPreview.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

using bench::median;
using bench::seconds;
using namespace quillmere;

namespace
{
/** "/batch/Grand_C#3_v64_take2.wav" for 88 keys from A-1 up, 5 velocities and 3 takes, rows long. */
std::vector<ExportNameInput> batch(size_t rows)
{
    static constexpr const char* pitches[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::vector<ExportNameInput> inputs;
    for (size_t i = 0; inputs.size() < rows; ++i)
    {
        const auto key = static_cast<int>(21 + (i / 15) % 88);
        const auto velocity = 127 - 25 * static_cast<int>(i / 3 % 5);
        ExportNameInput input;
        input.source = "/batch/Grand_" + std::string(pitches[key % 12]) + std::to_string(key / 12 - 2) + "_v" +
                       std::to_string(velocity) + "_take" + std::to_string(i % 3 + 1) + "_" + std::to_string(i / 1320) +
                       ".wav";
        input.channels = 2;
        input.analysed = true;
        input.root = key;
        inputs.push_back(input);
    }
    return inputs;
}

/** Without a JUCEApplication nobody replaces Xlib's error handler, which ends the process on the
    harmless errors of a display without a window manager. The benchmark links no X11 of its own, so
    the handler is set through the library that JUCE has loaded. */
int ignoreXErrors(void*, void*)
{
    return 0;
}

void keepRunningOnXErrors()
{
    juce::Desktop::getInstance().getDisplays(); // loads the X library when there is a display
    if (auto* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setHandler = reinterpret_cast<void* (*)(int (*)(void*, void*))>(::dlsym(x11, "XSetErrorHandler")))
            setHandler(ignoreXErrors);
}

struct Figures
{
    double shown = 0.0;
    double typed = 0.0;
    double closed = 0.0;
};

/** A full paint of the dialog into an image of its size, as its window's first paint draws it. */
void paint(ExportNamingPreview& dialog, juce::Image& image)
{
    juce::Graphics g(image);
    dialog.paintEntireComponent(g, false);
}

Figures run(size_t rows)
{
    const auto inputs = batch(rows);
    Figures figures;
    std::unique_ptr<ExportNamingPreview> dialog;
    juce::Image image;
    figures.shown = seconds(
        [&]
        {
            dialog =
                std::make_unique<ExportNamingPreview>(inputs, ExportDestination::none, AudioNameTarget::mainStage, "");
            image = juce::Image(juce::Image::RGB, dialog->getWidth(), dialog->getHeight(), true);
            if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
                return paint(*dialog, image);
            dialog->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            dialog->setVisible(true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            if (auto* peer = dialog->getPeer())
                peer->performAnyPendingRepaintsNow();
        });

    juce::Viewport* viewport = nullptr;
    for (auto* child : dialog->getChildren())
        if (auto* found = dynamic_cast<juce::Viewport*>(child))
            viewport = found;
    const auto name = "Export sample name " + juce::String(static_cast<juce::int64>(rows));
    figures.typed = seconds(
        [&]
        {
            viewport->setViewPosition(0, viewport->getViewedComponent()->getHeight());
            juce::TextEditor* last = nullptr;
            for (auto* field : viewport->getViewedComponent()->getChildren().getLast()->getChildren())
                if (field->getName() == name)
                    last = dynamic_cast<juce::TextEditor*>(field);
            if (last == nullptr)
                std::exit(1);
            last->setText(last->getText() + "x", false);
            dialog->validate();
            paint(*dialog, image);
        });
    figures.closed = seconds([&] { dialog.reset(); });
    return figures;
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const juce::ScopedJuceInitialiser_GUI gui;
    keepRunningOnXErrors();

    std::printf("export naming dialog, MainStage names, %s, median of %d runs\n",
                juce::Desktop::getInstance().getDisplays().displays.isEmpty() ? "no display" : "on the desktop", runs);
    std::printf("%8s %10s %12s %10s %10s %10s\n", "rows", "shown s", "per row ms", "one key s", "closed s", "target s");
    for (const size_t rows : {size_t{1}, size_t{330}, size_t{660}, size_t{1320}, size_t{2640}})
    {
        std::vector<double> shown, typed, closed;
        for (int i = 0; i < runs; ++i)
        {
            const auto figures = run(rows);
            shown.push_back(figures.shown);
            typed.push_back(figures.typed);
            closed.push_back(figures.closed);
        }
        std::printf("%8zu %10.4f %12.4f %10.4f %10.4f %10s\n", rows, median(shown),
                    1000.0 * median(shown) / static_cast<double>(rows), median(typed), median(closed),
                    rows == 1320 ? "0.1"
                    : rows == 1  ? "reference"
                                 : "");
    }
    return 0;
}
