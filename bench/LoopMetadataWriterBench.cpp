// Saving a large WAV beside the cost of copying and comparing it with cp and cmp.
//
//   bench_LoopMetadataWriterBench [megabytes ...]   (default: 50 200)
//
// For each size a 16-bit stereo WAV of seeded noise is written to a temporary folder, loaded, and
// saved twice: metadata only (the audio chunk is copied and compared byte for byte) and with a gain
// rendered into every sample (every sample is encoded, decoded and compared). Each is timed against
// `cp` followed by `cmp` of the same file. The save's own peak memory above what the loaded file
// takes is measured by resetting the peak with /proc/self/clear_refs, so a flat figure across sizes
// shows that memory does not grow with the file. Every time is the median of three runs, as the page
// cache and the disk make single runs noisy.

#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataWriter.h"
#include "support/NoiseWav.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quillmere;

namespace
{
double seconds(const std::function<void()>& work, const std::function<void()>& cleanUp)
{
    std::vector<double> times;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cleanUp();
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

long statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string quoted(const fs::path& file)
{
    std::string text(1, '\'');
    text.append(file.string()).push_back('\'');
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {50, 200};

    auto pattern = (fs::temp_directory_path() / "quillmere-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const fs::path folder = pattern;

    std::printf("%8s  %-14s %9s %9s %7s %12s\n", "MB", "save", "save s", "cp+cmp s", "ratio", "extra peak");
    for (const auto megabytes : sizes)
    {
        const auto source = folder / "take.wav";
        bench::writeNoiseWav(source, megabytes * 1000 * 1000, 20240611, 16000);
        const auto model = AudioFileService::load(source);
        const int64_t frames = model->frameCount();

        struct Run
        {
            const char* name;
            double gain;
        } runs[] = {{"metadata only", 1.0}, {"gain rendered", 0.5}};
        for (const auto& run : runs)
        {
            const auto copy = folder / "copy.wav";
            std::string command = "cp ";
            command.append(quoted(source)).append(" ").append(quoted(copy));
            command.append(" && cmp ").append(quoted(source)).append(" ").append(quoted(copy));
            const double reference = seconds(
                [&]
                {
                    if (std::system(command.c_str()) != 0)
                        std::exit(1);
                },
                [&] { fs::remove(copy); });

            const auto target = folder / "saved.wav";
            const long before = statusKilobytes("VmRSS:");
            resetPeakMemory();
            const double saved = seconds(
                [&]
                {
                    LoopMetadataWriter::save(*model, {0, frames / 4, frames / 2, frames}, target, false, {}, false,
                                             false, true, 120.0, run.gain, std::nullopt);
                },
                [&] { fs::remove(target); });
            const long peak = statusKilobytes("VmHWM:");
            std::printf("%8llu  %-14s %9.3f %9.3f %7.2f %9ld KiB\n", static_cast<unsigned long long>(megabytes),
                        run.name, saved, reference, saved / reference, peak - before);
        }
        fs::remove(source);
    }
    fs::remove_all(folder);
    return 0;
}
