#pragma once

#include "library/LibraryMedia.h"
#include "library/QuillLibrary.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quillmere
{
/** "library.json", the manifest of a project file: a UTF-8 JSON object
      {"format": "Quillmere Library", "version": 2, "name": text, "performances": [Performance...]}
    Performance: "name", "nativeIndex", "nativeVersion", "importNotes", "samples": [Sample...], and, only
    for a retained Yamaha file, "native" ("Native/" + sha + ".X7L") and "nativeSha256".
    Sample, 25 keys in this order: "media" ("Audio/" + sha + "/" + file name), "sha256", "name",
    "sampleGroupId", "sampleGroupName", "start", "end", "loopStart", "loopEnd" (exclusive), "hasLoop",
    "trim", "fade", "curve", "method", "gain", "bpm", "rhythm", "root", "low", "high", "vl", "vh", "level",
    "loopOn", "recorded" (-1 when none).
    Versions 1 and 2 are read alike; what the file does not hold comes back with EditorState's defaults.

    The manifest comes from outside: before JUCE's parser sees it, the text must be well-formed UTF-8,
    nested at most maxDepth deep, with at most maxKeysPerObject keys per object and maxDistinctKeys
    different keys in all, no integer beyond 64 bits, no exponent of more than nine digits and no
    number beyond the range of a double (the parser recurses per level, searches an object's keys one
    by one, pools every key name, overflows on long integers and exponents, and reads a number too
    large for a double as infinite). Escaped UTF-16 surrogate pairs are turned into UTF-8, which the
    parser cannot do itself.

    Stateless; safe on any thread for a library the caller owns. */
struct ProjectManifest
{
    static constexpr int64_t maxBytes = 8388607; // "library.json" must be smaller than 8 MiB
    static constexpr int maxDepth = 32;
    static constexpr int maxKeysPerObject = 64;
    static constexpr size_t maxDistinctKeys = 256;

    /** What one read has verified: checked audio files and fingerprints of native files by path. */
    struct Caches
    {
        MediaCache media;
        std::map<std::filesystem::path, std::string> natives;
    };

    /** The manifest of the library, multi-line JSON. Media names are built from each sample's fingerprint
        and the file name of its sourcePath, wherever that file lies. */
    static std::string write(const QuillLibrary& library);

    /** Reads a manifest into library (its name and Performances, each with a new id), whose asset folder
        holds the project's extracted entries; every audio file is decoded and fingerprinted through
        caches, every native file fingerprinted. Throws the project reader's messages; on a throw the
        library may hold what was read so far and is to be discarded. */
    static void read(QuillLibrary& library, std::string_view text, Caches& caches);

    /** The text as JUCE's JSON parser may be given it, or "Unsupported Quillmere project". */
    static std::string parsable(std::string_view text);
};
} // namespace quillmere
