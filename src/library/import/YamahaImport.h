#pragma once

#include "instrument/ExportItem.h"
#include "library/LibraryMedia.h"
#include "library/QuillLibrary.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

/** The application's side of the Yamaha import: the helper program extracts a library into a working
    folder (WAV files, "import.bin" and, for a full import, the copy "Source.X7L"); these functions read
    what it left there. Everything runs on the caller's thread and throws std::runtime_error with a
    message for the user. */
namespace quillmere
{
/** What the manifest reader needs of the working folder's files. */
struct YamahaImportFiles
{
    /** Decodes and fingerprints one WAV file: checkedMedia with a cache that lives for the import. */
    std::function<CheckedMedia(const std::filesystem::path&)> checkMedia;
    /** SHA-256 of a whole file. */
    std::function<std::string(const std::filesystem::path&)> fingerprint;
};

/** The working folder's "import.bin" read whole: 12 bytes to 16 MiB, else "Invalid Yamaha import manifest". */
std::string yamahaImportManifest(const std::filesystem::path& folder);

/** Reads the manifest's Performances in order and hands each to add as soon as its samples are read
    and checked against their WAV files in folder; names are passed on as read. A Performance of the
    copied source library refers to "Source.X7L" as its native file; one of a waveforms-only import
    has none and must have samples, or it could never be saved. */
void readYamahaImport(std::string_view manifest, const std::filesystem::path& folder, const YamahaImportFiles& files,
                      const std::function<void(YamahaPerformance)>& add);

/** QuillLibrary::importYamaha with the given helper program: runs it with "--import" (or "--waveforms")
    on file into a new working folder, which becomes the new library's asset folder, and reads what it
    left there. On any failure the folder is deleted with everything the helper wrote. The helper is
    stopped when cancel (may be null) is set ("Yamaha operation cancelled or timed out"); set once the
    helper has ended, it stops the reading of its files before each file and between the blocks of a
    file's decoding ("Yamaha import cancelled"). */
QuillLibrary importYamahaLibrary(const juce::File& helper, const std::filesystem::path& file, bool waveformsOnly,
                                 const std::atomic<bool>* cancel = nullptr);
} // namespace quillmere
