#pragma once

#include "engine/model/AudioFileModel.h"
#include "engine/model/EditorState.h"
#include "instrument/ExportItem.h"
#include "instrument/SampleMapping.h"
#include "library/QuillLibrary.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

/** What the Decent Sampler and Logic EXS importers share: reading the instrument file, naming the
    library after it, and turning one decoded zone into a library sample. Stateless; every function
    runs on the caller's thread (the library window's job thread) and throws std::runtime_error with a
    message for the user. */
namespace quillmere
{
/** Largest instrument file an importer reads. */
inline constexpr std::uintmax_t instrumentFileLimit = std::uintmax_t{16} * 1024 * 1024;

/** Zones one imported Performance may hold. */
inline constexpr size_t importedZoneLimit = 1024;

/** Loads the audio file of one zone: AudioFileService::load in an import. */
using ZoneLoader = std::function<std::shared_ptr<const AudioFileModel>(const std::filesystem::path&)>;

/** The audio file of one zone, loaded with load. A refusal of the loader keeps its text and names the
    file after it, "<text> (<file>)", so that an instrument of hundreds of samples says which one: the
    file as a path relative to the instrument's folder when it lies in that folder or below, else as the
    whole path. Shared by the SFZ, Decent Sampler and Logic EXS imports. */
std::shared_ptr<const AudioFileModel> loadZoneAudio(const ZoneLoader& load, const std::filesystem::path& file,
                                                    const std::filesystem::path& instrumentFolder);

/** The whole file: a regular file (symbolic links followed) of 1 byte to 16 MiB. */
std::string readInstrument(const std::filesystem::path& file);

/** The file's stem with only A-Z, a-z, 0-9, space, '_', '-' and '.' kept, cut to 20 characters and
    trimmed; fallback when nothing is left. */
std::string instrumentName(const std::filesystem::path& file, const std::string& fallback);

/** A new library holding the one Performance an instrument import made, named like it; the
    Performance's audio files are copied into the library's asset folder. cancel (may be null) is read
    before each file (LibraryCancelled). */
QuillLibrary libraryOf(YamahaPerformance performance, const std::atomic<bool>* cancel = nullptr);

/** How an importer reads an instrument file into its one Performance, its zones loaded by load. */
using PerformanceReader = YamahaPerformance (*)(const std::filesystem::path& file, const ZoneLoader& load,
                                                const std::atomic<bool>* cancel);

/** The import of an instrument file: the Performance that read makes of it, its zones loaded with
    AudioFileService::load, in a new library (libraryOf). Stopped by cancel (may be null), it refuses with
    cancelledText and keeps nothing. */
QuillLibrary importInstrument(PerformanceReader read, const std::filesystem::path& file,
                              const std::atomic<bool>* cancel, const char* cancelledText);

/** A decoded zone checked and made a library sample: its bounds must be writable for the decoded
    length, its root, keys and velocities playable, its gain finite and above 0. The sample gets the
    mapping with every flag set, its recorded velocity from the file name, the name
    "<file stem>_Z<zoneIndex + 1>", and no decoded audio. state must hold its loaded file. */
ExportItem importedZone(EditorState state, SampleMapping mapping, size_t zoneIndex);
} // namespace quillmere
