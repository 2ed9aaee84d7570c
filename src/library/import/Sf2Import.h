#pragma once

#include "library/QuillLibrary.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

/** SoundFont 2 import, behind QuillLibrary::sf2Presets and QuillLibrary::importSf2: the preset list of
    a bank and the import of one preset or of all of them into a new library. Both run on a worker
    thread of their caller and share nothing between calls; every refusal is a std::runtime_error with
    the text "SF2: " + message + ". No partial bank imported.". */
namespace quillmere::sf2
{
/** The bank's presets in file order as "name — bank B, program P" (numbers as stored, from zero);
    position i is preset index i for importInto. Reads the bank's tables only. */
std::vector<std::string> presetLabels(const std::filesystem::path& file);

/** Imports preset presetIndex (a position in presetLabels), or every preset for -1, into library, which
    is new and empty: its name becomes the bank's, one Performance per preset is appended in bank order,
    the extracted WAV files are written into its asset folder, and it is marked modified. When this
    throws, the caller discards the library with everything written. The bank is fingerprinted before it
    is opened and again at the end; a change is refused. afterOpening, when set, runs once the bank is
    open and before any preset is read; it exists so that a change of the file during an import can be
    reproduced. */
void importInto(QuillLibrary& library, const std::filesystem::path& file, int presetIndex,
                const std::function<void()>& afterOpening = {});
} // namespace quillmere::sf2
