// Loading a 200 MB 16-bit stereo WAV against one `sha256sum` run over the same file. Loading
// fingerprints the file twice (the first may overlap the decode, the second follows it), decodes it
// and builds the overview; the target is a load in at most half the time sha256sum takes.
// Usage: bench_AudioFileLoad [megabytes] [runs]
#include "engine/io/AudioFileService.h"
#include "support/NoiseWav.h"
#include "support/Timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    const auto file =
        std::filesystem::temp_directory_path() / ("quillmere-bench-" + std::to_string(::getpid()) + ".wav");
    bench::writeNoiseWav(file, megabytes * 1000 * 1000, 20240229, 32767);
    const auto command = "sha256sum " + bench::quoted(file.string()) + " >/dev/null";

    // Both contenders read a file that is already in the page cache.
    bench::shell(command);

    int64_t frames = 0;
    std::vector<double> loads, sums, fingerprints;
    for (int run = 0; run < runs; ++run)
    {
        loads.push_back(bench::seconds([&] { frames = quillmere::AudioFileService::load(file)->frameCount(); }));
        sums.push_back(bench::seconds([&] { bench::shell(command); }));
        fingerprints.push_back(bench::seconds([&] { quillmere::AudioFileService::fingerprint(file); }));
    }
    const auto load = bench::median(loads);
    const auto sha = bench::median(sums);
    const auto fingerprint = bench::median(fingerprints);
    std::filesystem::remove(file);

    const auto size = double(megabytes) * 1e6;
    std::printf("file: %.0f MB, %lld stereo frames, median of %d runs\n", size / 1e6, (long long)frames, runs);
    std::printf("AudioFileService::load        %7.3f s  %7.1f MB/s\n", load, size / load / 1e6);
    std::printf("AudioFileService::fingerprint %7.3f s  %7.1f MB/s\n", fingerprint, size / fingerprint / 1e6);
    std::printf("sha256sum                     %7.3f s  %7.1f MB/s\n", sha, size / sha / 1e6);
    std::printf("load / sha256sum ratio: %.2f (target <= 0.50)\n", load / sha);
    return 0;
}
