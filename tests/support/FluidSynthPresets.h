#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace quillmere::test
{
/** Presets of a SoundFont bank as (bank, program, name), sorted. */
using PresetList = std::vector<std::tuple<int, int, std::string>>;

/** Whether the fluidsynth program is installed. */
bool haveFluidSynth();

/** The presets FluidSynth lists for the bank ("inst 1" of its shell). */
PresetList fluidSynthPresets(const std::filesystem::path& bank);

/** The program's preset labels ("name — bank B, program P") read back; a label of another form fails
    the calling test and is left out. */
PresetList presetsOfLabels(const std::vector<std::string>& labels);
} // namespace quillmere::test
