#pragma once

#include "library/QuillLibrary.h"

#include <atomic>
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

/** Refuses a SoundFont 3 bank without reading it, as the import refuses one it reads: "SF2: Not an
    uncompressed SoundFont 2 bank (SF3 is not supported). No partial bank imported.". */
[[noreturn]] void refuseCompressedBank();

/** Points at which a test may change the bank while it is imported. afterOpening runs once the bank
    is open and before any preset is read; beforeSecondFingerprint once every preset is imported and the
    first fingerprint taken, just before the second. */
struct ImportHooks
{
    std::function<void()> afterOpening;
    std::function<void()> beforeSecondFingerprint;
};

/** Imports preset presetIndex (a position in presetLabels), or every preset for -1, into library, which
    is new and empty: its name becomes the bank's, one Performance per preset is appended in bank order,
    the extracted WAV files are written into its asset folder, and it is marked modified. When this
    throws, the caller discards the library with everything written.

    The bank is fingerprinted while it is imported and again once that fingerprint and the import have
    finished; the two must agree ("Source changed while importing"). With every preset selected in a
    bank of more than one, a refusal caused by one preset names it, as presetLabels does, after the
    message: "SF2: " + message + " (preset " + label + "). No partial bank imported.".

    checkFirstFingerprint (may be empty) is given the first fingerprint as soon as it is taken, on the
    thread that takes it. What it throws is thrown once the import has finished, in place of whatever the
    import gave, as if it had been checked before the import began: a caller that knows the fingerprint
    the bank had before saves itself a whole pass over the bank.

    cancel (may be null) is looked at before every preset, for every zone pair and every block of audio
    written; once it is set the import stops with "SF2: Import cancelled. No partial bank imported.". The
    fingerprint that runs alongside is not interrupted: a cancelled import returns once it has read the
    bank. */
void importInto(QuillLibrary& library, const std::filesystem::path& file, int presetIndex,
                const std::atomic<bool>* cancel = nullptr, const ImportHooks& hooks = {},
                const std::function<void(const std::string&)>& checkFirstFingerprint = {});
} // namespace quillmere::sf2
