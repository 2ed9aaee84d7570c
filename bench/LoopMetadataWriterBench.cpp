// Saving a large WAV beside the cost of copying it durably and comparing it with cp, sync and cmp.
//
//   bench_LoopMetadataWriterBench [runs] [megabytes ...]   (default: 5 runs of 50 and 200 MB)
//
// For each size a 16-bit stereo WAV of seeded noise is written to a temporary folder, loaded, and
// saved: metadata only (the audio chunk is copied and compared byte for byte) and with a gain
// rendered into every sample (every sample is encoded, decoded and compared). Each save takes turns
// with two references, all timed as medians of the runs: `cp`, `sync` of the copied file alone and
// `cmp` (the fair one: the save makes only its own file durable), and `cp`, `sync` of the whole system
// and `cmp`. The targets are ratios to the fair reference: at most 1.0 for metadata only and 1.2 with
// a gain. The save's own peak memory
// above what the loaded file takes is measured by resetting the peak with /proc/self/clear_refs, so
// a flat figure across sizes shows that memory does not grow with the file.

#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataWriter.h"
#include "support/NoiseWav.h"
#include "support/Timing.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quillmere;

namespace
{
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
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<uint64_t> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {50, 200};

    auto pattern = (fs::temp_directory_path() / "quillmere-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const fs::path folder = pattern;

    std::printf("median of %d runs\n%8s  %-14s %8s %12s %7s %12s %7s %7s %12s\n", runs, "MB", "save", "save s",
                "file sync s", "ratio", "system sync s", "ratio", "target", "extra peak");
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
            double target;
        } kinds[] = {{"metadata only", 1.0, 1.0}, {"gain rendered", 0.5, 1.2}};
        for (const auto& kind : kinds)
        {
            const auto copy = folder / "copy.wav";
            const auto target = folder / "saved.wav";
            const auto command = [&](const std::string& sync)
            {
                return "cp " + bench::quoted(source) + " " + bench::quoted(copy) + " && " + sync + " && cmp " +
                       bench::quoted(source) + " " + bench::quoted(copy);
            };
            const auto fileSync = command("sync " + bench::quoted(copy));
            const auto systemSync = command("sync");
            std::vector<double> references, systemReferences, saves;
            long peak = 0;
            for (int run = 0; run < runs; ++run)
            {
                references.push_back(bench::seconds([&] { bench::shell(fileSync); }));
                fs::remove(copy);
                systemReferences.push_back(bench::seconds([&] { bench::shell(systemSync); }));
                fs::remove(copy);

                const long before = statusKilobytes("VmRSS:");
                resetPeakMemory();
                saves.push_back(bench::seconds(
                    [&]
                    {
                        LoopMetadataWriter::save(*model, {0, frames / 4, frames / 2, frames}, target, false, {}, false,
                                                 false, true, 120.0, kind.gain, std::nullopt);
                    }));
                peak = std::max(peak, statusKilobytes("VmHWM:") - before);
                fs::remove(target);
            }
            const auto saved = bench::median(saves);
            const auto reference = bench::median(references);
            const auto systemReference = bench::median(systemReferences);
            std::printf("%8llu  %-14s %8.3f %12.3f %7.2f %12.3f %7.2f %7.2f %9ld KiB\n",
                        static_cast<unsigned long long>(megabytes), kind.name, saved, reference, saved / reference,
                        systemReference, saved / systemReference, kind.target, peak);
        }
        fs::remove(source);
    }
    fs::remove_all(folder);
    return 0;
}
