#pragma once

#include "instrument/ExportItem.h"
#include "support/KeyZones.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/** Sample files, zones and folder checks shared by the library tests. */
namespace quillmere::test
{
/** A 16-bit mono 44.1 kHz WAV of a sine (the frequency makes the content unique). */
std::filesystem::path toneWav(const std::filesystem::path& file, int64_t frames = 1000, double hz = 441.0);

/** The file loaded as the workspace holds a sample, with an explicit mapping for zone and, when
    loopEnd > loopStart, a loop in force; otherwise with the markers a loaded file starts with. */
ExportItem zoneItem(const std::filesystem::path& file, const KeyZone& zone, int64_t loopStart = 0, int64_t loopEnd = 0);

/** Relative paths of every file and folder below folder, sorted. */
std::vector<std::string> listing(const std::filesystem::path& folder);

/** While it lives, TMPDIR names a fresh private folder, so that tests see every library working folder
    that is made and whether it is gone again. */
class PrivateTemporaryFolder
{
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

private:
    std::filesystem::path folder;
    std::string previous;
    bool hadPrevious = false;
};
} // namespace quillmere::test
