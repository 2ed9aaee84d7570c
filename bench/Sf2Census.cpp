// How a SoundFont bank fares in the import: every preset is imported on its own (into a new
// library, whose working folder goes with it), and the presets are counted as imported or refused, the refusals
// grouped by their message; then the whole bank is imported at once, as opening it does. Too slow for
// every test run on the large banks, so it is a tool of its own.
// Usage: bench_Sf2Census bank.sf2...   (default: the banks of Debian's SoundFont packages present)
#include "library/QuillLibrary.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const std::vector<std::string> debianBanks{"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                           "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                           "/usr/share/sounds/sf2/sf_GMbank.sf2",
                                           "/usr/share/sounds/sf2/OPL-3_FM_128M.sf2",
                                           "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3",
                                           "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"};

/** The message with the sample or preset name it names left out, so that refusals group by kind. */
std::string kind(const std::string& message)
{
    static const std::regex named("( for | in |Preset )(.*?)( cannot be preserved| has no playable|\\. No partial)");
    return std::regex_replace(message, named, "$1...$3", std::regex_constants::format_first_only);
}

void census(const std::filesystem::path& bank)
{
    std::printf("%s\n", bank.string().c_str());
    std::vector<std::string> labels;
    try
    {
        labels = quillmere::QuillLibrary::sf2Presets(bank);
    }
    catch (const std::exception& error)
    {
        std::printf("  bank refused: %s\n\n", error.what());
        return;
    }

    int imported = 0;
    std::map<std::string, std::vector<std::string>> refused;
    const auto start = std::chrono::steady_clock::now();
    for (size_t p = 0; p < labels.size(); ++p)
    {
        try
        {
            quillmere::QuillLibrary::importSf2(bank, static_cast<int>(p));
            ++imported;
        }
        catch (const std::exception& error)
        {
            refused[error.what()].push_back(labels[p]);
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("  presets %zu: imported %d, refused %zu (%.1f s)\n", labels.size(), imported,
                labels.size() - static_cast<size_t>(imported), seconds.count());
    std::map<std::string, size_t> kinds;
    for (const auto& [message, presets] : refused)
        kinds[kind(message)] += presets.size();
    for (const auto& [message, count] : kinds)
        std::printf("  %4zu  %s\n", count, message.c_str());
    std::printf("  in detail:\n");
    for (const auto& [message, presets] : refused)
    {
        std::printf("  %4zu  %s\n", presets.size(), message.c_str());
        for (size_t i = 0; i < presets.size() && i < 3; ++i)
            std::printf("          e.g. %s\n", presets[i].c_str());
    }

    try
    {
        const auto whole = quillmere::QuillLibrary::importSf2(bank, -1);
        std::printf("  whole bank: %zu Performances\n\n", whole.performances.size());
    }
    catch (const std::exception& error)
    {
        std::printf("  whole bank: %s\n\n", error.what());
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> banks(argv + 1, argv + argc);
    if (banks.empty())
        for (const auto& bank : debianBanks)
            if (std::filesystem::exists(bank))
                banks.push_back(bank);
    for (const auto& bank : banks)
        census(bank);
    return 0;
}
