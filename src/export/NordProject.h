#pragma once

#include "instrument/ExportRecords.h"
#include "instrument/SampleMapping.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Nord Sample Editor projects: reading the mappings of an existing project, and writing a new
// project from the built-in template or an updated copy of an existing one. All messages begin
// with "Nord: ". Everything runs on the caller's thread and keeps no state between calls.
namespace quillmere::NordProject
{
/** The candidates of one audio_file block among the exported samples (positions in their list). */
struct SourceMatch
{
    std::vector<size_t> samples;
    bool exact = false; // the candidates' sources are the block's media file itself
};

/** Which exported samples may take each project block's zone, one entry per block in block order.
    Media, sources and the files earlier exports wrote each sample to (exportedAs, parallel to sources;
    missing entries have none) are compared in weakly canonical form. A block's candidates are the
    samples whose source is its media file; else those once exported as that file, since a project
    written from the samples holds their renamed media. A block that no sample names exactly falls back
    to the samples of the same source file name that no block names exactly, so a namesake in another
    folder never takes the zone of a sample whose exact file the project holds. More than one candidate
    is ambiguous. */
std::vector<SourceMatch> matchSources(const std::vector<std::filesystem::path>& media,
                                      const std::vector<std::filesystem::path>& sources,
                                      const std::vector<std::vector<std::filesystem::path>>& exportedAs = {});

/** The media file and mapping of every audio_file block, in document order. */
std::vector<std::pair<std::filesystem::path, SampleMapping>> readMappings(const std::filesystem::path& project);

/** Writes the project file: an update of existing when it is not empty, else a new project.
    Media files of an existing project that are not exported again are copied into media. */
void write(const std::vector<ExportSampleInfo>& samples, const std::filesystem::path& project,
           const std::filesystem::path& media, const std::filesystem::path& existing);

/** The text of a new project built from the built-in template. */
std::string create(const std::vector<ExportSampleInfo>& samples, const std::filesystem::path& project);

/** The text of an updated copy of existing; may copy kept media files into media. A kept file
    outside the project's folder is copied only when it opens as WAV or AIFF audio. */
std::string update(const std::vector<ExportSampleInfo>& samples, const std::filesystem::path& project,
                   const std::filesystem::path& media, const std::filesystem::path& existing);

/** Sets every listed key in every block of the text that has it among its own scalars. */
std::string fields(const std::string& text, const std::map<std::string, std::string>& values);

/** The ten common-stroke fields one sample determines. */
std::map<std::string, std::string> positions(const ExportSampleInfo& sample);

/** The gain text of a Nord level: 10^(level / 20) with six decimals. */
std::string level(const SampleMapping& mapping);

/** The file's path relative to the project file's folder, both weakly canonical. */
std::string mediaReference(const std::filesystem::path& file, const std::filesystem::path& project);

/** The built-in template project text. */
std::string templateText();
} // namespace quillmere::NordProject
