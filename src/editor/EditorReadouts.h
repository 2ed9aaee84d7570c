#pragma once

#include "engine/model/EditorState.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <string>

/** The editor screen's read-outs: the texts and numbers it shows of a state, and the small decisions
    its refresh and its proposal list take. Pure functions of their arguments; the editor calls them on
    the message thread. Times are seconds or milliseconds of the file's sample rate. */
namespace quillmere
{
/** The design canvas the editor lays out and draws on, scaled to its size on each axis. */
constexpr float editorCanvasWidth = 1586.0f;
constexpr float editorCanvasHeight = 960.0f;

/** A tempo for display: three decimals, then trailing zeros and a trailing point removed (120, 98.5). */
juce::String bpmText(double bpm);

/** The file facts of the header and the status bar: "WAV", "AIFF" or "AIFF-C". */
juce::String containerText(Container container);
/** "Mono" for exactly one channel, else "Stereo". */
juce::String channelsText(const EditorState& state);

/** The rows the proposal list shows: five at most, the selected one last once it is past the fifth. */
constexpr int proposalRowsShown = 5;
int firstShownProposal(int selected) noexcept;
/** The proposal under a point of the design canvas, when the point lies on a row of the list as the
    state shows it. */
std::optional<int> proposalAt(juce::Point<float> design, const EditorState& state) noexcept;

/** Range and value of the X-Fade slider in milliseconds; without a file the value is 0 and the range
    is left as it is. */
struct FadeSliderRange
{
    double maximum = 0.001;
    double value = 0.0;
};
/** The longest fade the crossfade method in force allows on the active loop, so an overlap crossfade
    may reach half the loop (also from Loop Start 0), a sustain X-Fade no further than Loop Start. */
FadeSliderRange fadeSliderRange(const EditorState& state);

/** Whether a new status is a save failure that has not been reported yet. */
bool raisesSaveFailure(const std::string& shownStatus, const std::string& newStatus);

/** Whether the crossfade the views show, or the loop it lies on, differs between the two states. */
bool crossfadeViewChanged(const EditorState& before, const EditorState& after);

/** The largest magnitude of the crossfaded loop tail over all channels, before the shown gain; 0 when
    there is no fade. Reads every sample of a fade below 16384 frames and every (F / 8192)-th of a
    longer one, and only frames that exist in the audio. */
float crossfadeTailPeak(const EditorState& state);

/** The seven read-only source metadata fields (Root Key, Velocity Layer, Round Robin, Articulation,
    Instrument, Author, Tags) from a reader's metadata values; "--" where the file says nothing. */
std::array<juce::String, 7> sourceMetadataTexts(const juce::StringPairArray& metadata);

/** Puts a newly loaded file at the front of the recent list, cut to 30 files; a file already listed
    keeps its place. Returns whether the list changed. */
bool rememberRecent(juce::Array<juce::File>& recent, const juce::File& file);

/** The line under the header: original length, trim, loop and crossfade in seconds and milliseconds. */
juce::String overviewLine(const EditorState& state);

/** A line of the crossfade column and whether it stands out from the muted captions. */
struct ColumnText
{
    juce::String text;
    bool emphasis = false;
};
/** The crossfade's share of the loop ("12.5% of loop"), or, emphasised, why there is none. */
ColumnText crossfadeShareText(const EditorState& state);
/** A warning (emphasised) when the crossfaded tail goes over full scale at the shown gain, else how long
    one repeat of the loop lasts; empty without a loop. */
ColumnText crossfadeNote(const EditorState& state, float tailPeak);

/** The two lines under a manual selection in the proposal list. While it is previewed, that it is not
    applied yet; once applied, that it is the loop in force. After "Dismiss" it is neither: the loop in
    force is still the Loop Points', and the lines say so. */
struct ManualSelectionNote
{
    juce::String headline;
    juce::String detail;
};
/** Nothing when the proposal list is not a manual selection. */
std::optional<ManualSelectionNote> manualSelectionNote(const EditorState& state);

/** "1.50" bars of the active loop at the file tempo, or "--" without a tempo. */
juce::String barsText(const EditorState& state);
} // namespace quillmere
