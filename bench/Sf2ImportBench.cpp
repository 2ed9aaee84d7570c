// SoundFont import speed, against outside tools timed in the same run on the same data:
//  - the preset list of a large bank reads only its tables: at most 0.1 x one sha256sum of the bank;
//  - importing one stereo piano preset: at most 2 x sox converting the same sample frames (the PCM of
//    every extracted file, as raw 16-bit data, into one WAV file). The import fingerprints the whole
//    bank before and after, which alone costs more than that on a large bank; the time of the import
//    without those two passes is printed beside it.
// Every measure is the median of five runs with the bank already in the page cache.
// Usage: bench_Sf2ImportBench [bank.sf2 [preset name]]   (default FluidR3_GM.sf2, "Yamaha Grand Piano")
#include "engine/io/AudioFileService.h"
#include "library/QuillLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/** Seconds of work, median of five runs; before each run prepare (untimed) is called. */
double timed(const std::function<void()>& work, const std::function<void()>& prepare = {})
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
    {
        if (prepare)
            prepare();
        const auto start = Clock::now();
        work();
        runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(runs);
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

/** Appends the data of a plain 44-byte-header WAV to out; returns its channels and rate. */
std::pair<int, int> appendPcm(const std::filesystem::path& wav, std::ofstream& out)
{
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> header(44);
    in.read(header.data(), 44);
    const auto word = [&](size_t at) { return int(uint8_t(header[at])) | int(uint8_t(header[at + 1])) << 8; };
    out << in.rdbuf();
    return {word(22), word(24) | word(26) << 16};
}
} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path bank = argc > 1 ? argv[1] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    const std::string presetName = argc > 2 ? argv[2] : "Yamaha Grand Piano";
    if (! std::filesystem::exists(bank))
    {
        std::printf("%s is not installed (Debian package fluid-soundfont-gm); nothing measured.\n",
                    bank.string().c_str());
        return 0;
    }
    const auto scratch = std::filesystem::temp_directory_path() / ("quillmere-sf2-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    run("cat " + quoted(bank) + " > /dev/null"); // into the page cache

    // The preset list.
    std::vector<std::string> labels;
    const auto list = timed([&] { labels = quillmere::QuillLibrary::sf2Presets(bank); });
    const auto sha = timed([&] { run("sha256sum " + quoted(bank) + " > /dev/null"); });
    std::printf("preset list:  %zu presets in %.4f s; sha256sum %.4f s; ratio %.3f (target <= 0.1)\n", labels.size(),
                list, sha, list / sha);

    // One preset.
    int index = -1;
    for (size_t i = 0; i < labels.size() && index < 0; ++i)
        if (labels[i].rfind(presetName + " \xE2\x80\x94", 0) == 0)
            index = static_cast<int>(i);
    if (index < 0)
    {
        std::printf("no preset named %s\n", presetName.c_str());
        return 1;
    }
    std::optional<quillmere::QuillLibrary> imported;
    const auto import =
        timed([&] { imported = quillmere::QuillLibrary::importSf2(bank, index); }, [&] { imported.reset(); });

    // The same frames for sox: every extracted file's PCM, one after the other, as raw data.
    const auto raw = scratch / "frames.raw";
    std::ofstream out(raw, std::ios::binary);
    std::pair<int, int> format{};
    std::vector<std::string> seen;
    for (const auto& zone : imported->performances.at(0).samples)
        if (std::find(seen.begin(), seen.end(), zone.sourcePath) == seen.end())
        {
            seen.push_back(zone.sourcePath);
            format = appendPcm(zone.sourcePath, out);
        }
    out.close();
    const auto bytes = std::filesystem::file_size(raw);
    const auto sox = timed(
        [&]
        {
            run("sox -t raw -r " + std::to_string(format.second) + " -e signed -b 16 -c " +
                std::to_string(format.first) + " " + quoted(raw) + " " + quoted(scratch / "frames.wav"));
        },
        [&] { std::filesystem::remove(scratch / "frames.wav"); });
    std::printf("one preset:   %s, %zu zones, %zu files, %.1f MB of PCM in %.4f s; sox %.4f s; ratio %.2f "
                "(target <= 2)\n",
                presetName.c_str(), imported->performances.at(0).samples.size(), seen.size(), bytes / 1e6, import, sox,
                import / sox);
    const auto fingerprint = timed([&] { quillmere::AudioFileService::fingerprint(bank); });
    std::printf("              of which two fingerprints of the bank %.4f s; the rest %.4f s, ratio %.2f\n",
                2 * fingerprint, import - 2 * fingerprint, (import - 2 * fingerprint) / sox);

    std::filesystem::remove_all(scratch);
    return 0;
}
