#pragma once

#include "engine/model/AudioFileModel.h"
#include "engine/model/DeclaredZone.h"
#include "export/DecentTemplate.h"
#include "export/YamahaHelperOptions.h"
#include "instrument/ExportItem.h"
#include "instrument/ExportRecords.h"
#include "instrument/SampleMapping.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillmere
{
/** "Cannot read source mapping.": no reader opens the sample file. The message leaves the file out, as
    a caller with the one sample open shows it; a caller of many samples says which from file(). */
class UnreadableSource : public std::runtime_error
{
public:
    explicit UnreadableSource(std::filesystem::path source);
    const std::filesystem::path& file() const noexcept { return path; }

private:
    std::filesystem::path path;
};

/** Writes an instrument for one destination from a list of zones: the entry point of every
    instrument export. The destinations and their writers are one table in DestinationExport.cpp;
    writeYamahaLibrary lives with the Yamaha export (YamahaExport.cpp). */
class DestinationExport
{
public:
    /** Exports one instrument to a new file: checks the request, lets the destination's writer fill a
        hidden staging folder beside the target (".Quillmere-export-<uuid>"), then publishes the main
        file by a hard link and, for Nord and Decent Sampler, the media folder "<stem>_Media" by creating
        it anew and moving the media files in. An existing file is never replaced. On any failure or
        cancellation nothing is published and the staging folder is removed; the failure reaches the
        caller unchanged. Returns the published media file of each item, in item order; empty for the
        destinations that keep their samples inside the main file. Runs on the caller's (worker) thread;
        cancel may be null. */
    static std::vector<std::filesystem::path> write(ExportDestination destination, const std::vector<ExportItem>& items,
                                                    const std::filesystem::path& target,
                                                    const std::filesystem::path& existingNordProject,
                                                    const std::atomic<bool>* cancel,
                                                    const std::optional<DecentTemplate>& decentTemplate);

    /** Exports whole Performances as a new Yamaha library (".X7L", or ".X8L" for version 5 libraries),
        staged in ".Quillmere-library-<uuid>" beside the target and published by a hard link. */
    static void writeYamahaLibrary(const std::vector<YamahaPerformance>& performances,
                                   const std::filesystem::path& target, const std::atomic<bool>* cancel,
                                   const YamahaHelperOptions& options = {});

    /** The extension of a destination's main file: ".nsmpproj", ".sf2", ".X7L" or ".dspreset"; empty
        for none. */
    static const char* extensionOf(ExportDestination destination) noexcept;

    /** The key and velocity zone a file declares: its metadata ("MidiUnityNote", "LowNote",
        "HighNote", "LowVelocity", "HighVelocity"), else the note in its file name, else root 60.
        Without a declared range the zone is the root alone. Only the model's path is used; the
        values are not validated (the mapping rules report impossible ones).
        Throws UnreadableSource when the file cannot be opened. */
    static SampleMapping detectedMapping(const AudioFileModel& model);

    /** detectedMapping() from what was already read of the file at path (AudioFileService::declaredZone);
        nothing read is a file that cannot be opened. */
    static SampleMapping detectedMapping(const std::filesystem::path& file,
                                         const std::optional<DeclaredZone>& declared);
};
} // namespace quillmere
