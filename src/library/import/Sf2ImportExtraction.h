#pragma once

#include "instrument/ExportItem.h"
#include "library/import/Sf2ImportResolve.h"

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

/** Turns the resolved pairs of one preset into sample zones: linked left and right samples become
    stereo zones, each distinct piece of audio is written once as a plain PCM WAV file into the new
    library's asset folder, and statically panned mono zones are rendered into stereo copies. Runs on
    the import's thread; the asset folder belongs to a library nobody else sees yet. */
namespace quillmere::sf2
{
/** What makes two zones share one extracted file: the pool range of the first channel, the partner's
    (-1 for a mono zone), the playback rate, and the pan of a mono zone (0 for a stereo one). */
struct ExtractionKey
{
    int64_t start = 0;
    int64_t end = 0;
    int64_t partnerStart = -1;
    int64_t partnerEnd = -1;
    uint32_t rate = 0;
    int32_t pan = 0;

    friend auto operator<=>(const ExtractionKey&, const ExtractionKey&) = default;
};

/** A WAV file of the asset folder: its full path ("Audio/" + sha256 + "/Sample_N.wav") and SHA-256. */
struct ExtractedFile
{
    std::string path;
    std::string sha256;
};

/** The files one import wrote, shared by all its presets, and the bytes of audio they hold. */
struct Extraction
{
    std::map<ExtractionKey, ExtractedFile> files;
    uint64_t totalBytes = 0;
};

/** Facts of one preset's zones that its import notes mention. */
struct NoteFlags
{
    bool fineTuned = false;
    double largestTuningError = 0.0; // absolute, cents
    bool pannedMono = false;
    bool continuousLoop = false; // some zone uses loop mode 1
};

/** Extracts the preset's resolved pairs, in order, into zones appended to samples. Refuses through
    sfRequire: a linked sample without its compatible partner, more than 1024 zones, more than 2 GiB of
    audio in one import or 512 MiB in one file, and files that cannot be written or moved. Stops
    (stopIfCancelled) once cancel, which may be null, is set: it is looked at before every zone and
    every 64 KiB block written. */
NoteFlags extract(const Bank& bank, const std::vector<Resolved>& records, const std::filesystem::path& assetFolder,
                  Extraction& extraction, std::vector<ExportItem>& samples, const std::atomic<bool>* cancel);
} // namespace quillmere::sf2
