#pragma once

#include "engine/model/EditorState.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace quillmere
{
/** One sample zone of an export, a mapping review or a library Performance. */
struct ExportItem
{
    EditorState state;
    std::string sourcePath;   // the zone's audio file; inside a library, the library's own copy
    std::string sourceSha256; // fingerprint of that file when the state was taken
    // The files exports wrote this zone's sample to, oldest first; an updated Nord project finds it by them.
    std::vector<std::string> exportedAs = {};

    /** The state as a zone; path and fingerprint come from its loaded file, empty without one.
        Reads no file. */
    static ExportItem from(const EditorState& state);
};

/** One Performance: the unit of the Performance library and of the Yamaha library export.
    The id identifies it across the copies a library makes for background work; it is never
    written to a file. A copy or a move keeps the source's id; a new Performance gets a fresh one. */
struct YamahaPerformance
{
    std::string name;
    std::vector<ExportItem> samples;
    std::string native; // retained native library in the library's asset folder, or empty
    std::string nativeSha256;
    int nativeIndex = 0;       // 0..127
    std::string nativeVersion; // a version beginning with "5" exports as ".X8L"
    std::string importNotes;
    juce::Uuid id;

    YamahaPerformance() = default;
    YamahaPerformance(const YamahaPerformance&) = default;
    YamahaPerformance(YamahaPerformance&& other) noexcept;
    YamahaPerformance& operator=(const YamahaPerformance&) = default;
    YamahaPerformance& operator=(YamahaPerformance&& other) noexcept;
    ~YamahaPerformance() = default;
};
} // namespace quillmere
