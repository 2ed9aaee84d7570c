#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace quillmere
{
/** An audio file of a library, checked: its fingerprint (lower-case hexadecimal SHA-256 of the whole
    file) and its decoded length in frames. */
struct CheckedMedia
{
    std::string fingerprint;
    int64_t frames = 0;
};

/** Results of checkedMedia by absolute path, kept for one open or one import, so that a file used by
    several samples is decoded once; and the cancel flag of that open or import (see LibraryCancel.h). */
struct MediaCache
{
    std::map<std::filesystem::path, CheckedMedia> checked;
    const std::atomic<bool>* cancel = nullptr; // may be null
};

/** Checks an audio file that a library is to hold: fingerprints it, reads its container index and loop
    metadata, opens a decoder, decodes the whole file block by block (65,536 frames, so memory stays at
    one block per channel) and fingerprints it again. A cached result is returned at once. The cache's
    cancel flag is read before a file and between its blocks (LibraryCancelled).

    Refusals, besides those of AudioFileService::fingerprint and LoopMetadataReader::inspect: "Unsupported
    or damaged library audio" (no decoder, bad rate, empty, more than two channels), "File exceeds the
    512 MiB decoded-audio limit.", "Quillmere Start/End do not enclose the loop within this file", "Library
    audio decode failed", "Source changed while loading. Open it again.". Runs on the caller's thread. */
CheckedMedia checkedMedia(const std::filesystem::path& file, MediaCache& cache);

/** The length in frames of an audio file that a library is to hold, after every check of checkedMedia
    that needs no decoding (and with the same messages). Reads only the file's header and metadata. */
int64_t mediaFrames(const std::filesystem::path& file);
} // namespace quillmere
