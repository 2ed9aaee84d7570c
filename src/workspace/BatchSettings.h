#pragma once

#include "engine/model/AnalysisSettings.h"
#include "engine/model/EditorState.h"

#include <array>

namespace quillmere
{
/** What the batch view's analysis controls hold, read on the message thread when a job starts. */
struct AnalysisControls
{
    bool removeSilence = true; // the "Remove Silence" toggle
    bool findLoop = true;      // the "Find Loop" toggle
    int modeId = 1;            // 1 "Sustain", 2 "Rhythm"
    int meterId = 3;           // 1 "2/4", 2 "3/4", 3 "4/4", 4 "6/8", 5 "7/8"
    int barsId = 1;            // 1 "1 bar", 2 "2 bars", 3 "4 bars", 4 "8 bars"
    double bpm = 120.0;
    double lengthSeconds = 0.0; // 0 = automatic
    SilenceSettings silence{-45.0, 80.0};
};

/** One item of the "Remove Silence..." menu. */
struct SilencePreset
{
    int id;
    const char* text;
    SilenceSettings settings;
};

/** The batch job rules that depend only on values: the options a job runs with, the silence presets
    and how a silence search trims a row. Pure functions; any thread. */
class BatchSettings
{
public:
    static constexpr const char* silenceMenuTitle = "Remove Silence - threshold / minimum silence";

    /** The menu's items in order; the first is the setting before any choice. */
    static constexpr std::array<SilencePreset, 3> silencePresets{{
        {1, "Balanced  -45 dBFS / 80 ms", {-45.0, 80.0}},
        {2, "Gentle  -50 dBFS / 120 ms", {-50.0, 120.0}},
        {3, "Strong  -35 dBFS / 60 ms", {-35.0, 60.0}},
    }};

    /** The analysis options the controls ask for: the silence settings only when Remove Silence is on;
        meter and bar items outside their lists count as their nearest item. */
    static BatchOptions options(const AnalysisControls& controls) noexcept;

    /** The options of the add-files load pass: no bounds, no loop search, default analysis settings. */
    static BatchOptions loadOnly() noexcept { return {}; }

    /** Trims a row's state to the audible bounds of its file without cutting into its loop or its
        active proposal: Start and End widen to contain them. A state with neither gets the bounds as
        its loop. Returns false, changing nothing, when no bounds were found. */
    static bool trimToBounds(EditorState& state, const SampleBounds& bounds) noexcept;
};
} // namespace quillmere
