// SoundFont export of stereo 10 s zones (24-bit sources, not loaded beforehand, as a workspace hands
// them over) against sox writing the same number of 24-bit samples. Each export runs in its own
// child process, so its peak resident memory is its own; the peak must not grow with the item count.
// The export and sox take turns; times are medians of the runs. Target: the 100-zone export takes at
// most 0.7 times sox's time.
// Usage: bench_SoundFontExport [runs] [items...]   (default 5 runs of 10 50 100)
#include "engine/io/AudioFileService.h"
#include "export/SoundFontWriter.h"
#include "support/InChild.h"
#include "support/Timing.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int seconds = 10;

/** A stereo 24-bit WAV of seeded noise at -12 dBFS. */
void writeZone(const std::filesystem::path& file, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-0.25f, 0.25f);
    const auto frames = static_cast<int>(rate) * seconds;
    juce::AudioBuffer<float> audio(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample(c, i, level(random));

    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
    std::unique_ptr<juce::AudioFormatWriter> writer(
        juce::WavAudioFormat().createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer(audio, 0, frames);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10, 50, 100};
    const auto most = *std::max_element(counts.begin(), counts.end());

    const auto folder = std::filesystem::temp_directory_path() / ("quillmere-bench-sf2-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<quillmere::ExportItem> items;
    for (int i = 0; i < most; ++i)
    {
        const auto file = folder / ("zone" + std::to_string(i) + ".wav");
        writeZone(file, 1000u + static_cast<uint32_t>(i));
        quillmere::ExportItem item;
        item.sourcePath = file.string();
        item.sourceSha256 = quillmere::AudioFileService::fingerprint(file);
        item.state.model = {0, 0, 0, static_cast<int64_t>(rate) * seconds};
        item.state.mapping = quillmere::SampleMapping{36 + i % 80, 36 + i % 80, 36 + i % 80};
        item.state.name = "Zone " + std::to_string(i);
        items.push_back(item);
    }

    std::printf("median of %d runs\n%8s %10s %12s %12s %10s %8s\n", runs, "items", "export s", "peak MiB", "sox s",
                "sox MiB", "ratio");
    for (const auto count : counts)
    {
        const auto bank = folder / ("bank" + std::to_string(count) + ".sf2");
        const std::vector<quillmere::ExportItem> chosen(items.begin(), items.begin() + count);
        // The same number of 24-bit samples: count x 2 channels x 10 s at 44.1 kHz.
        const auto soxFile = folder / "sox.wav";
        const auto command = "sox -n -b 24 -r 44100 -c 2 " + bench::quoted(soxFile) + " synth " +
                             std::to_string(count * seconds) + " whitenoise vol 0.25";

        std::vector<double> exports, soxes;
        long exportPeak = 0, soxPeak = 0;
        bool ok = true;
        for (int run = 0; run < runs; ++run)
        {
            const auto exported = bench::inChild(
                [&]
                {
                    try
                    {
                        quillmere::soundFont(chosen, bank, "Bench", nullptr);
                        return true;
                    }
                    catch (const std::exception& error)
                    {
                        std::fprintf(stderr, "%s\n", error.what());
                        return false;
                    }
                });
            const auto sox = bench::inChild([&] { return std::system(command.c_str()) == 0; });
            std::filesystem::remove(soxFile);
            std::filesystem::remove(bank);
            exports.push_back(exported.seconds);
            soxes.push_back(sox.seconds);
            exportPeak = std::max(exportPeak, exported.peakKiB);
            soxPeak = std::max(soxPeak, sox.peakKiB);
            ok = ok && exported.ok && sox.ok;
        }

        const auto exportSeconds = bench::median(exports);
        const auto soxSeconds = bench::median(soxes);
        std::printf("%8d %10.3f %12.1f %12.3f %10.1f %8.2f%s\n", count, exportSeconds, exportPeak / 1024.0, soxSeconds,
                    soxPeak / 1024.0, exportSeconds / soxSeconds, ok ? "" : "  (failed)");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
