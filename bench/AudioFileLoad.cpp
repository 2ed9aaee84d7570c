// Loading a 200 MB 16-bit stereo WAV against one `sha256sum` run over the same file. Loading reads
// the file three times (two fingerprints and the decode) and builds the overview; the target is a
// load no slower than sha256sum alone. Usage: bench_AudioFileLoad [megabytes] [runs]
#include "engine/io/AudioFileService.h"
#include "support/NoiseWav.h"
#include "support/Timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using bench::median;
using bench::seconds;

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const auto file =
        std::filesystem::temp_directory_path() / ("quillmere-bench-" + std::to_string(::getpid()) + ".wav");
    bench::writeNoiseWav(file, megabytes * 1000 * 1000, 20240229, 32767);
    const auto command = "sha256sum '" + file.string() + "' >/dev/null";

    // Both contenders read a file that is already in the page cache.
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "sha256sum failed\n");
        std::filesystem::remove(file);
        return 1;
    }

    // The contenders take turns, so that both meet the same load of a shared machine.
    int64_t frames = 0;
    std::vector<double> loads, sums, fingerprints;
    for (int run = 0; run < runs; ++run)
    {
        loads.push_back(seconds([&] { frames = quillmere::AudioFileService::load(file)->frameCount(); }));
        sums.push_back(seconds([&] { [[maybe_unused]] auto status = std::system(command.c_str()); }));
        fingerprints.push_back(seconds([&] { quillmere::AudioFileService::fingerprint(file); }));
    }
    const auto load = median(loads);
    const auto sha = median(sums);
    const auto fingerprint = median(fingerprints);
    std::filesystem::remove(file);

    const auto size = double(megabytes) * 1e6;
    std::printf("file: %.0f MB, %lld stereo frames, median of %d runs\n", size / 1e6, (long long)frames, runs);
    std::printf("AudioFileService::load        %7.3f s  %7.1f MB/s\n", load, size / load / 1e6);
    std::printf("AudioFileService::fingerprint %7.3f s  %7.1f MB/s\n", fingerprint, size / fingerprint / 1e6);
    std::printf("sha256sum                     %7.3f s  %7.1f MB/s\n", sha, size / sha / 1e6);
    std::printf("load / sha256sum ratio: %.2f (target <= 1.00)\n", load / sha);
    return 0;
}
