#pragma once

#include "editor/EditorTerms.h"
#include "engine/model/AnalysisSettings.h"
#include "engine/model/EditorState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

/** The rules the editor's command handlers apply to what the user typed or chose before they call the
    Session: pure functions of values, so the handlers only read widgets and forward. */
namespace quillmere
{
/** The analysis widgets as the user left them: combo box ids and slider values. */
struct AnalysisControls
{
    int modeId = 1; // 1 "Sustain", 2 "Rhythm"
    double bpm = 120.0;
    int meterId = 3; // "2/4", "3/4", "4/4", "6/8", "7/8"
    int barsId = 1;  // "1 bar", "2 bars", "4 bars", "8 bars"
    double targetSeconds = 0.0;
};

/** All six settings at once, whichever mode is shown. Ids out of range count as the nearest item. */
AnalysisSettings analysisSettingsFrom(const AnalysisControls& controls) noexcept;

/** The value of a text made only of digits and at most one ".", holding at least one digit; nothing for
    any other text (signs, exponents, spaces inside, a lone "."). Spaces around it are ignored. */
std::optional<double> plainDecimal(const juce::String& text);

/** What the file tempo field asks for when the user leaves it. */
struct FileBpmEntry
{
    enum class Kind
    {
        clear,  // the field is empty: the tempo is removed
        set,    // a tempo from 1 to 999 BPM
        reject, // anything else: the field shows the tempo in force again
    };
    Kind kind = Kind::reject;
    double bpm = 0.0;
};

FileBpmEntry fileBpmEntry(const juce::String& text);

enum class MarkerUnit
{
    seconds,
    samples,
};

/** The text a marker field shows for a position: the sample number, or the seconds with 6 decimals. */
juce::String markerFieldText(int64_t position, MarkerUnit unit, double sampleRate);

/** One marker field: its unit, the file it measures, and the position it shows. */
struct MarkerField
{
    MarkerUnit unit = MarkerUnit::seconds;
    double sampleRate = 0.0;
    int64_t frames = 0;
    int64_t shown = 0;
};

/** The marker position a field's text asks for, held within 0..frames, or nothing when the field
    should only show its position again: the text is no number of its unit (empty, a lone ".") or names
    the position already shown. So leaving an unchanged Loop Start field keeps the loop as it is. */
std::optional<int64_t> markerFieldValue(const juce::String& text, const MarkerField& field);

/** A crossfade length in samples from milliseconds, rounded to the nearest sample (halves away from
    zero); 0 for a value that is not finite or a rate that is not positive. */
int64_t fadeSamples(double milliseconds, double sampleRate) noexcept;

/** A crossfade length in milliseconds; 0 for a rate that is not positive. */
double fadeMilliseconds(int64_t samples, double sampleRate) noexcept;

struct Viewport
{
    double zoom = 1.0;
    double position = 0.0;
};

/** The view that frames the loop within the whole recording of frames samples: 1.16 loop lengths
    starting 0.08 loop lengths before Loop Start, held inside the recording. */
Viewport wholeRecordingFit(LoopSpan loop, int64_t frames) noexcept;

/** The text of the File Metadata box: the path, the tempo saved with the file, whether the file carries
    an embedded loop and the program's own record, and the four markers. Needs a loaded file. */
juce::String metadataText(const EditorState& state);

/** The section header of the Remove Silence menu. */
inline constexpr const char* silenceMenuTitle = "Remove Silence - threshold / minimum silence";

/** One choice of the Remove Silence menu. */
struct SilencePreset
{
    int menuId = 0;
    const char* label = "";
    SilenceSettings settings;
};

inline constexpr std::array<SilencePreset, 3> silencePresets{{
    {1, "Balanced  -45 dBFS / 80 ms", {-45.0, 80.0}},
    {2, "Gentle  -50 dBFS / 120 ms", {-50.0, 120.0}},
    {3, "Strong  -35 dBFS / 60 ms", {-35.0, 60.0}},
}};

inline constexpr SilenceSettings defaultSilencePreset{-45.0, 80.0};

/** The settings of a menu answer; nothing for a dismissed menu or an unknown id. */
std::optional<SilenceSettings> silencePresetFor(int menuResult) noexcept;
} // namespace quillmere
