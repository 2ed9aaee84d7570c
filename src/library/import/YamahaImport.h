#pragma once

#include "instrument/ExportItem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

/** The application's side of the Yamaha import: the helper program extracts a library into a working
    folder (WAV files, "import.bin" and, for a full import, the copy "Source.X7L"); these functions read
    what it left there. Everything runs on the caller's thread and throws std::runtime_error with a
    message for the user. */
namespace quillmere
{
/** One WAV file of the working folder, decoded and fingerprinted. */
struct CheckedWav
{
    std::string fingerprint; // lower-case hex SHA-256 of the whole file
    int64_t length = 0;      // decoded frames
};

/** What the manifest reader needs of the working folder's files. */
struct YamahaImportFiles
{
    /** Decodes and fingerprints one WAV file (once per path within an import). */
    std::function<CheckedWav(const std::filesystem::path&)> checkWav;
    /** SHA-256 of a whole file. */
    std::function<std::string(const std::filesystem::path&)> fingerprint;
};

/** The working folder's "import.bin" read whole: 12 bytes to 16 MiB, else "Invalid Yamaha import manifest". */
std::string yamahaImportManifest(const std::filesystem::path& folder);

/** Reads the manifest's Performances in order and hands each to add as soon as its samples are read
    and checked against their WAV files in folder. Names are made unique within the import, ignoring
    case, by a " 2", " 3", ... suffix; add applies the library's own name rules. A Performance of the
    copied source library refers to "Source.X7L" as its native file; one of a waveforms-only import
    has none and must have samples, or it could never be saved. */
void readYamahaImport(std::string_view manifest, const std::filesystem::path& folder, const YamahaImportFiles& files,
                      const std::function<void(YamahaPerformance)>& add);

/** The waveform number of a WAV name the helper writes ("P", digits, "_W", the waveform's digits,
    "_S", digits, ".wav", in exactly these letters); nothing for any other text. */
std::optional<std::string_view> yamahaWaveformOf(std::string_view wavName) noexcept;
} // namespace quillmere
