/*
 * Implements the shared library test fixtures: sine WAV files, samples loaded with an explicit
 * key-zone mapping, sorted folder listings and a scoped TMPDIR redirect. zoneItem builds on
 * loadedItem and mappingOf and then forces the mapping's range and velocity flags on.
 * PrivateTemporaryFolder saves the old TMPDIR before pointing it at a fresh folder; its destructor
 * restores or unsets it and removes the folder, so tests can list what library code left there.
 */
#include "LibraryFixtures.h"

#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>

namespace quillmere::test
{
std::filesystem::path toneWav(const std::filesystem::path& file, int64_t frames, double hz)
{
    // One channel at 44100 Hz.
    return synth::writeWav(file, {synth::sine(44100.0, hz, frames)});
}

ExportItem zoneItem(const std::filesystem::path& file, const KeyZone& zone, int64_t loopStart, int64_t loopEnd)
{
    auto item = loadedItem(file, loopStart, loopEnd);
    if (loopEnd <= loopStart)
        item.state.source->initialMarkers(item.state.model); // a file without a loop plays whole
    auto mapping = mappingOf(zone);
    mapping.hasRange = true;
    mapping.hasVelocity = true;
    item.state.mapping = mapping;
    return item;
}

std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened gives an empty list rather than
    // throwing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Sorted so tests can compare against fixed vectors whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

PrivateTemporaryFolder::PrivateTemporaryFolder()
{
    // Remembered so the destructor can restore it, or unset TMPDIR when there was none.
    if (const char* value = std::getenv("TMPDIR"))
    {
        previous = value;
        hadPrevious = true;
    }
    // The UUID suffix gives each instance its own folder; the base is read before TMPDIR is
    // changed.
    folder =
        std::filesystem::temp_directory_path() / ("quillmere-library-test-" + juce::Uuid().toString().toStdString());
    std::filesystem::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    if (hadPrevious)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    std::error_code error;
    // The error_code form keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(folder, error);
}
} // namespace quillmere::test
