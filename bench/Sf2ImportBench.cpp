// SoundFont import: bounded work on banks built to be slow, how soon a cancel is honoured, and speed
// against outside tools timed in the same run on the same data. Every measure is a median of runs
// with the bank in the page cache; an import and its outside tool take turns, so that both meet the
// same load of a shared machine.
//  - banks whose one preset's zones never meet its instrument's (P x I pairs, none playable), up to
//    65,000 x 65,000 zones in 1 MB: each refused or imported within 1 s;
//  - a whole bank of 3,855 presets that each play one key and visit 65,536 pairs, the most a preset
//    may; whole banks of presets that all have one name;
//  - a cancel set while a bank is imported: the time from the flag to the import's return, while zone
//    pairs are visited, while audio is extracted, and while the bank is still being fingerprinted;
//  - the preset list of a large bank reads only its tables: at most 0.1 x one sha256sum of the bank;
//  - importing one stereo piano preset: at most 2 x sox converting the same sample frames (the PCM of
//    every extracted file, as raw 16-bit data, into one WAV file); the same preset as the library window
//    imports it, from a bank whose presets were listed and fingerprinted before.
// Usage: bench_Sf2ImportBench                      everything, with FluidR3_GM.sf2 and "Yamaha Grand Piano"
//        bench_Sf2ImportBench bank.sf2 [preset]     the preset list and the one preset only
#include "engine/io/AudioFileService.h"
#include "library/LibraryJobs.h"
#include "library/QuillLibrary.h"
#include "support/Timing.h"

#if __has_include("support/SoundFontBanks.h")
#include "support/SoundFontBanks.h"
#define QUILLMERE_BENCH_CRAFTED_BANKS 1
#endif

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** Median seconds of runs of work; before each run prepare (untimed) is called. */
double timed(const std::function<void()>& work, const std::function<void()>& prepare = {}, int runs = 5)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        if (prepare)
            prepare();
        times.push_back(bench::seconds(work));
    }
    return bench::median(times);
}

/** What an import gave: the number of Performances, or the refusal. */
std::string outcome(const std::filesystem::path& bank, int preset, const std::atomic<bool>* cancel = nullptr)
{
    try
    {
        return std::to_string(quillmere::QuillLibrary::importSf2(bank, preset, cancel).performances.size()) +
               " Performances";
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
}

/** Seconds from setting the cancel flag, delay after the import began, to the import's return (the
    median of five), and what the last import gave. */
double cancelLatency(const std::filesystem::path& bank, int preset, std::chrono::milliseconds delay,
                     std::string& result)
{
    std::vector<double> latencies;
    for (int i = 0; i < 5; ++i)
    {
        std::atomic<bool> cancel{false};
        std::chrono::steady_clock::time_point returned;
        std::thread import(
            [&]
            {
                result = outcome(bank, preset, &cancel);
                returned = std::chrono::steady_clock::now();
            });
        std::this_thread::sleep_for(delay);
        const auto set = std::chrono::steady_clock::now();
        cancel = true;
        import.join();
        latencies.push_back(std::max(0.0, std::chrono::duration<double>(returned - set).count()));
    }
    return bench::median(latencies);
}

void printCancel(const char* what, const std::filesystem::path& bank, int preset, std::chrono::milliseconds delay)
{
    std::string result;
    const auto latency = cancelLatency(bank, preset, delay, result);
    std::printf("  %s, flag after %3lld ms: returns %.4f s later (%s)\n", what, static_cast<long long>(delay.count()),
                latency, result.c_str());
}

#ifdef QUILLMERE_BENCH_CRAFTED_BANKS
namespace sf = quillmere::test::soundfont;

void craftedBanks(const std::filesystem::path& scratch)
{
    std::printf("banks whose preset zones never meet their instrument zones (target: each within 1 s)\n");
    for (const size_t zones : {400, 3000, 10000, 65000})
    {
        const auto file = scratch / ("crossed-" + std::to_string(zones) + ".sf2");
        quillmere::test::writeFile(file, sf::bank(sf::crossedRangesBank(zones, zones)));
        std::string result;
        const auto seconds = timed([&] { result = outcome(file, -1); });
        std::printf("  %6zu x %-6zu zones, %8ju bytes: %.4f s  %s\n", zones, zones,
                    static_cast<uintmax_t>(std::filesystem::file_size(file)), seconds, result.c_str());
    }

    // 3,855 presets of a global zone on key 0 and 16 zones over one instrument whose 4,095 zones play
    // key 1 and whose last plays every key: 65,536 pairs and 16 playable zones each (the preset tables
    // at their 16-bit index limit).
    auto recipe = sf::crossedRangesBank(16, 4095);
    recipe.instruments[0].zones.push_back({{{43, sf::rangeAmount(0, 127)}}, 0});
    const auto preset = recipe.presets[0];
    recipe.presets.assign(3855, preset);
    for (size_t p = 0; p < recipe.presets.size(); ++p)
    {
        recipe.presets[p].name = "Preset " + std::to_string(p);
        recipe.presets[p].program = static_cast<uint16_t>(p % 128);
        recipe.presets[p].bank = static_cast<uint16_t>(p / 128);
    }
    const auto wide = scratch / "wide.sf2";
    quillmere::test::writeFile(wide, sf::bank(recipe));
    std::string result;
    auto seconds = timed([&] { result = outcome(wide, -1); }, {}, 3);
    std::printf("  3855 presets x 65536 pairs, whole bank: %.4f s  %s\n", seconds, result.c_str());

    // Presets of one name, each of the piano's one zone: the library makes their names unique.
    for (const size_t presets : {256, 512, 1024, 4096})
    {
        auto named = sf::pianoBank();
        named.presets.assign(presets, named.presets[0]);
        const auto same = scratch / "same-names.sf2";
        quillmere::test::writeFile(same, sf::bank(named));
        seconds = timed([&] { result = outcome(same, -1); }, {}, 1);
        std::printf("  %4zu presets of one name, whole bank: %.4f s  %s\n", presets, seconds, result.c_str());
    }

    // 16 presets of a 4 Mi-point sample each: 128 MiB of audio to extract.
    auto large = sf::pianoBank();
    large.pool = sf::rampPool(size_t{64} << 20);
    large.samples.clear();
    large.instruments.clear();
    large.presets.clear();
    for (uint32_t s = 0; s < 16; ++s)
    {
        const auto name = "Tone " + std::to_string(s);
        large.samples.push_back({name, s << 22, (s + 1) << 22, s << 22, (s + 1) << 22});
        large.instruments.push_back({name, 0, 0, {{{}, static_cast<int>(s)}}});
        large.presets.push_back({name, static_cast<uint16_t>(s), 0, {{{}, static_cast<int>(s)}}});
    }
    const auto big = scratch / "large.sf2";
    quillmere::test::writeFile(big, sf::bank(large));
    seconds = timed([&] { result = outcome(big, -1); }, {}, 3);
    std::printf("  16 presets of 8 MiB of audio each, whole bank: %.4f s  %s\n", seconds, result.c_str());

    std::printf("cancelling (target: well under a second)\n");
    for (const int ms : {100, 500})
        printCancel("3855 presets x 65536 pairs", wide, -1, std::chrono::milliseconds(ms));
    for (const int ms : {50, 200})
        printCancel("16 presets of 8 MiB      ", big, -1, std::chrono::milliseconds(ms));
}
#endif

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
    const auto scratch = std::filesystem::temp_directory_path() / ("quillmere-sf2-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);

#ifdef QUILLMERE_BENCH_CRAFTED_BANKS
    if (argc == 1)
        craftedBanks(scratch);
#else
    std::printf("built without the tests' bank builder: no crafted banks measured\n");
#endif

    if (! std::filesystem::exists(bank))
    {
        std::printf("%s is not installed (Debian package fluid-soundfont-gm); nothing more measured.\n",
                    bank.string().c_str());
        std::filesystem::remove_all(scratch);
        return 0;
    }
    bench::shell("cat " + bench::quoted(bank.string()) + " > /dev/null"); // into the page cache

    // The preset list.
    std::vector<std::string> labels;
    const auto list = timed([&] { labels = quillmere::QuillLibrary::sf2Presets(bank); });
    const auto sha = timed([&] { bench::shell("sha256sum " + bench::quoted(bank.string()) + " > /dev/null"); });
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
    std::optional<quillmere::QuillLibrary> imported = quillmere::QuillLibrary::importSf2(bank, index);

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
    const auto zones = imported->performances.at(0).samples.size();
    const auto bytes = std::filesystem::file_size(raw);
    const auto soxCommand = "sox -t raw -r " + std::to_string(format.second) + " -e signed -b 16 -c " +
                            std::to_string(format.first) + " " + bench::quoted(raw.string()) + " " +
                            bench::quoted((scratch / "frames.wav").string());

    const auto listing = quillmere::LibraryJobs::listPresets(bank);
    std::vector<double> imports, jobs, soxes, fingerprints;
    for (int i = 0; i < 9; ++i)
    {
        imported.reset();
        imports.push_back(bench::seconds([&] { imported = quillmere::QuillLibrary::importSf2(bank, index); }));
        imported.reset();
        jobs.push_back(
            bench::seconds([&] { imported = quillmere::LibraryJobs::importPreset(bank, listing.fingerprint, index); }));
        std::filesystem::remove(scratch / "frames.wav");
        soxes.push_back(bench::seconds([&] { bench::shell(soxCommand); }));
        fingerprints.push_back(bench::seconds([&] { quillmere::AudioFileService::fingerprint(bank); }));
    }
    const auto import = bench::median(imports), job = bench::median(jobs), sox = bench::median(soxes),
               fingerprint = bench::median(fingerprints);
    std::printf("one preset:   %s, %zu zones, %zu files, %.1f MB of PCM in %.4f s; sox %.4f s; ratio %.2f "
                "(target <= 2)\n",
                presetName.c_str(), zones, seen.size(), bytes / 1e6, import, sox, import / sox);
    std::printf("              one fingerprint of the bank %.4f s (%.2f x sox); the import less two of them %.4f s\n",
                fingerprint, fingerprint / sox, import - 2 * fingerprint);
    std::printf("window job:   the same preset of the listed bank in %.4f s; ratio to sox %.2f; %.4f s beyond the "
                "import (%.2f fingerprints)\n",
                job, job / sox, job - import, (job - import) / fingerprint);
    printCancel("one preset", bank, index, std::chrono::milliseconds(5));

    imported.reset();
    std::filesystem::remove_all(scratch);
    return 0;
}
