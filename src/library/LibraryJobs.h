#pragma once

#include "instrument/ExportItem.h"
#include "library/QuillLibrary.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere
{
/** The work of the library window's jobs that is not a single QuillLibrary call. Each runs on the
    caller's (worker) thread and throws std::runtime_error with a message for the user. */
struct LibraryJobs
{
    /** The preset labels of a SoundFont 2 bank (QuillLibrary::sf2Presets) and the bank's fingerprint,
        taken before and checked after the reading: "SoundFont changed while reading. Open it again.". */
    struct PresetListing
    {
        std::vector<std::string> labels;
        std::string fingerprint;
    };
    static PresetListing listPresets(const std::filesystem::path& soundFont);

    /** QuillLibrary::importSf2 of one preset (-1: all) of a bank that must still have the fingerprint it
        had when its presets were listed: "SoundFont changed after preset selection. Open it again.",
        whatever the import made of the changed bank. The import's own first fingerprint is the one
        compared, so the bank is read through twice, as by importSf2 alone. cancel (may be null) stops
        the import. */
    static QuillLibrary importPreset(const std::filesystem::path& soundFont, const std::string& fingerprint,
                                     int presetIndex, const std::atomic<bool>* cancel = nullptr);

    /** Writes a library sample as a new WAV (or AIFF) file at target with its loop metadata, from the
        stored state; a zone that does not loop is written without its loop. The file must still have its
        stored fingerprint ("Library sample changed. Reopen the library."). Never replaces a file. The new
        file gets the mode of every file the user asks for (LibraryFiles::newFileMode), not that of the
        library's private copy it is written from. */
    static void exportSample(const ExportItem& sample, const std::filesystem::path& target, bool aiff);
};
} // namespace quillmere
