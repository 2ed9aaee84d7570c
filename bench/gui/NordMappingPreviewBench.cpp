// The Nord mapping dialog against its two costs on the message thread and its worker:
// - the selected sample's waveform peaks from a 200 MB 16-bit stereo WAV, read sample by sample
//   through the decoder (what the dialog does), against decoding the whole file first, and against
//   one `sha256sum` over the same file as the reference;
// - a full repaint of the dialog with 128 rows (every row works out its status from the issues of
//   the whole mapping), against filling the same image with one colour.
// Usage: bench_NordMappingPreviewBench [megabytes] [runs]
#include "../support/NoiseWav.h"
#include "../support/Timing.h"

#include "dialogs/NordMappingPreview.h"
#include "engine/io/AudioFileService.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

using bench::median;
using bench::seconds;

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const juce::ScopedJuceInitialiser_GUI gui;

    const auto folder = std::filesystem::temp_directory_path() / ("quillmere-bench-nord-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto large = folder / "large.wav";
    bench::writeNoiseWav(large, megabytes * 1000 * 1000, 20240611, 30000);
    const auto command = "sha256sum '" + large.string() + "' >/dev/null";
    [[maybe_unused]] auto warm = std::system(command.c_str()); // every contender reads from the page cache

    std::vector<double> sampled, decoded, sums;
    for (int run = 0; run < runs; ++run)
    {
        sampled.push_back(seconds([&] { quillmere::NordMappingReview::filePeaks(large); }));
        decoded.push_back(seconds(
            [&] { quillmere::NordMappingReview::assetPeaks(*quillmere::AudioFileService::load(large)->asset); }));
        sums.push_back(seconds([&] { [[maybe_unused]] auto status = std::system(command.c_str()); }));
    }

    // 128 one-second samples, named for the keys 0..127, each a row of the dialog.
    std::vector<quillmere::ExportItem> items;
    for (int key = 0; key < 128; ++key)
    {
        const auto file = folder / ("Key_" + std::to_string(key) + ".wav");
        bench::writeNoiseWav(file, 44100 * 4, uint32_t(key), 1000);
        quillmere::ExportItem item;
        item.sourcePath = file.string();
        item.state.name = file.stem().string();
        items.push_back(item);
    }
    std::vector<double> builds, paints, fills;
    for (int run = 0; run < runs; ++run)
    {
        std::unique_ptr<quillmere::NordMappingPreview> dialog;
        builds.push_back(seconds([&] { dialog = std::make_unique<quillmere::NordMappingPreview>(items, ""); }));
        juce::Image image(juce::Image::ARGB, dialog->getWidth(), dialog->getHeight(), true);
        paints.push_back(seconds(
            [&]
            {
                juce::Graphics g(image);
                dialog->paintEntireComponent(g, false);
            }));
        fills.push_back(seconds([&] { image.clear(image.getBounds(), juce::Colours::black); }));
    }
    std::filesystem::remove_all(folder);

    std::printf("peaks of a %llu MB stereo WAV, median of %d runs\n", (unsigned long long)megabytes, runs);
    std::printf("  NordMappingReview::filePeaks     %8.4f s\n", median(sampled));
    std::printf("  load whole file, then peaks      %8.4f s\n", median(decoded));
    std::printf("  sha256sum (reference)            %8.4f s\n", median(sums));
    std::printf("dialog of 128 rows, median of %d runs\n", runs);
    std::printf("  construction (reads 128 headers) %8.4f s\n", median(builds));
    std::printf("  full repaint 1480 x 900          %8.4f s\n", median(paints));
    std::printf("  one-colour fill (reference)      %8.4f s\n", median(fills));
    return 0;
}
