// Saving and opening a library project of about 200 MB of audio against the plain ZIP tools on the same
// files, each pair timed in turns in one run: opening (extraction, fingerprints, decode checks) against
// `unzip -q -o` into an empty folder, saving (which reads the result back) against `zip -0 -q`. Peak memory
// of a save and of an open is measured in a fresh process each, to compare with the largest single entry.
// Usage: bench_LibraryProject [megabytes] [runs] [files]
#include "engine/io/AudioFileService.h"
#include "library/QuillLibrary.h"
#include "support/NoiseWav.h"
#include "support/Timing.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using bench::median;
using bench::seconds;

std::string quoted(const fs::path& path)
{
    return std::string("'").append(path.string()).append("'");
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

/** One Performance per WAV file in the folder, each a single zone over the whole file. */
quillmere::QuillLibrary libraryOf(const fs::path& sources)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(sources))
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    quillmere::QuillLibrary library;
    library.name = "Bench";
    for (const auto& file : files)
    {
        quillmere::ExportItem item;
        item.sourcePath = file.string();
        item.sourceSha256 = quillmere::AudioFileService::fingerprint(file);
        const auto reader = quillmere::AudioFileService::reader(file);
        const auto frames = reader->lengthInSamples;
        item.state.model = {0, 0, frames, frames};
        item.state.mapping = quillmere::SampleMapping{};
        quillmere::YamahaPerformance performance;
        performance.name = file.stem().string();
        performance.importNotes = "Benchmark";
        performance.samples.push_back(item);
        library.storeImported(performance);
    }
    return library;
}

/** The peak resident memory (MiB) of this program run again with the arguments. */
double peakOfChild(const std::vector<std::string>& arguments)
{
    const auto pid = ::fork();
    if (pid == 0)
    {
        std::vector<char*> argv;
        static std::string self = fs::read_symlink("/proc/self/exe").string();
        argv.push_back(self.data());
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (! WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "measured child failed\n");
        std::exit(1);
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
} // namespace

int main(int argc, char** argv)
{
    // Child modes for the memory measurements.
    if (argc == 3 && std::string(argv[1]) == "--open")
        return quillmere::QuillLibrary::open(argv[2]).performances.empty() ? 1 : 0;
    if (argc == 4 && std::string(argv[1]) == "--save")
    {
        auto library = libraryOf(argv[2]);
        library.save(argv[3]);
        return 0;
    }

    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int fileCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

    const auto root = fs::temp_directory_path() / ("quillmere-bench-library-" + std::to_string(::getpid()));
    const auto sources = root / "sources";
    fs::create_directories(sources);
    const auto bytesPerFile = megabytes * 1000 * 1000 / static_cast<uint64_t>(fileCount);
    for (int i = 0; i < fileCount; ++i)
        bench::writeNoiseWav(sources / ("Noise " + std::to_string(i + 1)).append(".wav"), bytesPerFile,
                             20240301u + static_cast<uint32_t>(i), 20000);

    const auto startLoad = loadAverage();
    auto library = libraryOf(sources);
    std::string assetFiles;
    for (const auto& performance : library.performances)
        assetFiles.append(" ").append(
            quoted(fs::relative(performance.samples[0].sourcePath, library.assets->file({}))));

    const auto project = root / "Bench.qmlibrary";
    const auto reference = root / "reference.zip";
    const auto unpacked = root / "unpacked";
    const auto zipCommand =
        "cd " + quoted(library.assets->file({})) + " && zip -0 -q " + quoted(reference) + assetFiles;
    const auto unzipCommand = "unzip -q -o " + quoted(project) + " -d " + quoted(unpacked);

    // Everything is in the page cache before the first timed run.
    library.save(project);
    run(zipCommand);

    std::vector<double> saves, zips, opens, unzips;
    for (int i = 0; i < runs; ++i)
    {
        fs::remove(reference);
        zips.push_back(seconds([&] { run(zipCommand); }));
        saves.push_back(seconds([&] { library.save(project); }));
        fs::remove_all(unpacked);
        fs::create_directories(unpacked);
        unzips.push_back(seconds([&] { run(unzipCommand); }));
        opens.push_back(seconds([&] { quillmere::QuillLibrary::open(project); }));
    }

    const auto savePeak = peakOfChild({"--save", sources.string(), (root / "Peak.qmlibrary").string()});
    const auto openPeak = peakOfChild({"--open", project.string()});
    const auto endLoad = loadAverage();

    const auto save = median(saves), zip = median(zips), open = median(opens), unzip = median(unzips);
    std::printf("library: %d files, %.0f MB of audio (largest entry %.1f MB), project %.0f MB, median of %d runs\n",
                fileCount, double(megabytes), double(bytesPerFile) / 1e6, double(fs::file_size(project)) / 1e6, runs);
    std::printf("load average at start %s, at end %s\n", startLoad.c_str(), endLoad.c_str());
    std::printf("QuillLibrary::open   %7.3f s    unzip -q -o  %7.3f s    ratio %.2f (target <= 3)\n", open, unzip,
                open / unzip);
    std::printf("QuillLibrary::save   %7.3f s    zip -0 -q    %7.3f s    ratio %.2f (target <= 4)\n", save, zip,
                save / zip);
    std::printf("peak resident memory: save %.1f MiB, open %.1f MiB\n", savePeak, openPeak);

    library = quillmere::QuillLibrary();
    fs::remove_all(root);
    return 0;
}
