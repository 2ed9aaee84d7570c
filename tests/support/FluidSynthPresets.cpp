/*
 * Brings preset lists from the fluidsynth command and from the program's labels into one sorted
 * (bank, program, name) form, so tests can compare the two directly.
 */
#include "support/FluidSynthPresets.h"

#include "support/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace quillmere::test
{
bool haveFluidSynth()
{
    return runCommand("command -v fluidsynth").status == 0;
}

PresetList fluidSynthPresets(const std::filesystem::path& bank)
{
    // The shell command "inst 1" lists the presets of the first loaded font; audio goes to
    // /dev/null, so nothing is played or kept.
    const auto listing =
        runCommand("echo 'inst 1' | fluidsynth -n -q -a file -o audio.file.name=/dev/null " + shellQuoted(bank));
    // Only lines of the form "000-000 Name" count; other output, such as warnings, is skipped.
    const std::regex line("([0-9]{3})-([0-9]{3}) (.*)");
    PresetList presets;
    std::istringstream lines(listing.output);
    for (std::string text; std::getline(lines, text);)
    {
        std::smatch match;
        if (std::regex_match(text, match, line))
            presets.emplace_back(std::stoi(match[1]), std::stoi(match[2]), match[3]);
    }
    std::sort(presets.begin(), presets.end());
    return presets;
}

PresetList presetsOfLabels(const std::vector<std::string>& labels)
{
    const std::regex label("(.*) \xE2\x80\x94 bank ([0-9]+), program ([0-9]+)");
    PresetList presets;
    for (const auto& text : labels)
    {
        std::smatch match;
        if (std::regex_match(text, match, label))
            presets.emplace_back(std::stoi(match[2]), std::stoi(match[3]), match[1]);
        else
            ADD_FAILURE() << "not a preset label: " << text;
    }
    std::sort(presets.begin(), presets.end());
    return presets;
}
} // namespace quillmere::test
