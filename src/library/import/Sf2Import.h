#pragma once

#include "instrument/ExportItem.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

/** SoundFont 2 import: the preset list of a bank and the import of one preset or of all of them into
    Performances whose audio is written into a library's asset folder. Both run on a worker thread of
    their caller and share nothing between calls; every refusal is a std::runtime_error with the text
    "SF2: " + message + ". No partial bank imported.". */
namespace quillmere::sf2
{
/** The bank's presets in file order as "name — bank B, program P" (numbers as stored, from zero);
    position i is preset index i for importBank. Reads the bank's tables only. */
std::vector<std::string> presetLabels(const std::filesystem::path& file);

/** What an import of a bank makes: the library's name and one Performance per imported preset. */
struct ImportedBank
{
    std::string name;
    std::vector<YamahaPerformance> performances;
};

/** Imports preset presetIndex (a position in presetLabels), or every preset for -1, writing the
    extracted WAV files into assetFolder, which the caller owns and removes when this throws.
    The bank is fingerprinted before it is opened and again at the end; a change is refused.
    afterOpening, when set, runs once the bank is open and before any preset is read; it exists so
    that a change of the file during an import can be reproduced. */
ImportedBank importBank(const std::filesystem::path& file, int presetIndex, const std::filesystem::path& assetFolder,
                        const std::function<void()>& afterOpening = {});
} // namespace quillmere::sf2
