#pragma once

#include "editor/TempoDetection.h"
#include "engine/session/Session.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace quillmere
{
/** What the tempo window decides, without its widgets: the snapshot of the sample it works on, the
    detection and its suggestions, the tempo computed from a length, the click preview and the
    confirmation. The window forwards every gesture here and then shows controls() and the texts.

    The snapshot is the Session's state when the window opened; every Session call passes it, and once
    the Session's file, Start, End or loop stop matching it (or a load, save or analysis runs), the
    model stops all work for good and asks to be reopened.

    Message thread only, apart from the detection, which runs on its own thread (TempoDetection) and
    is collected by tick(). Nothing here waits for it. */
class TempoModel
{
public:
    /** Which detector runs is for tests to choose; TempoDetector::detect by default. */
    explicit TempoModel(Session& session, TempoDetection::Detector detector = {});
    ~TempoModel();

    TempoModel(const TempoModel&) = delete;
    TempoModel& operator=(const TempoModel&) = delete;

    /** The widgets' states as the last update left them. */
    struct Controls
    {
        bool bpmEditable = false;
        bool suggestions = false;
        bool detectAgain = false;
        bool range = false;
        bool beats = false;
        bool half = false;
        bool twice = false;
        bool preview = false;
        bool use = false;
        bool stop = false;
        bool detecting = false;  // "Cancel detection" in place of "Detect again"
        bool previewing = false; // "Stop preview" in place of "Preview with click"
        juce::String info;
        juce::String trim;
        juce::String current;
    };

    // Gestures
    void setLengthMode(bool on);
    /** "Detect again": cancels a running detection, else starts one. */
    void detectAgain();
    void chooseSuggestion(int index);
    void chooseLoopRange(bool loop);
    void beatsEdited(const juce::String& text);
    void bpmEdited(const juce::String& text);
    void changeOctave(double factor);
    void togglePreview();
    /** The "Stop" button: ends the click preview this window started. */
    void stopPreview();
    /** "Use BPM": stores the proposal as the sample's tempo; true when the window is to close. */
    bool useBpm();
    /** Ends all work of the window; false when it had ended before. */
    bool close();
    /** The 20 Hz poll: the snapshot check, the detection's result and the end of the preview. */
    void tick();

    // What the window shows
    const Controls& controls() const noexcept { return shown; }
    const juce::String& bpmText() const noexcept { return bpm; }
    const juce::String& beatsText() const noexcept { return beats; }
    bool lengthMode() const noexcept { return inLengthMode; }
    bool closed() const noexcept { return isClosed; }
    bool contextInvalid() const noexcept { return invalid; }
    bool detecting() const noexcept { return detectionRunning; }
    bool previewing() const noexcept { return clickRunning; }
    /** "Loop range" can be chosen: the snapshot's loop lies inside its Start..End. */
    bool loopRangeAvailable() const noexcept { return loopAvailable; }
    bool usingLoopRange() const noexcept { return inLengthMode && loopChosen; }
    bool loopRangeChosen() const noexcept { return loopChosen; }
    /** The suggestion texts ("120 BPM"), best first, and the one selected (-1 for none). */
    const std::vector<juce::String>& suggestions() const noexcept { return suggestionTexts; }
    int selectedSuggestion() const noexcept { return selected; }
    /** Grows whenever the suggestion list is refilled. */
    int suggestionsVersion() const noexcept { return listVersion; }
    juce::String fileName() const;
    juce::String filePath() const;
    /** The proposal in force: the BPM text's value when it lies in 1..999, else 0. */
    double proposal() const;
    double quarterBeats() const;

    /** The value of a text of digits with at most one ".", when it is positive and finite; else 0. */
    static double positiveNumber(const juce::String& text);
    /** 3 decimals without trailing zeros or point; empty outside 1..999. */
    static juce::String formatBpm(double bpm);

private:
    void startDetection();
    void invalidateContext();
    void stopOwnedPreview();
    void clearPreview() noexcept;
    bool restartPreview();
    void setProposal(double value);
    void updateLength();
    void proposalEdited();
    void updateControls();
    std::pair<int64_t, int64_t> lengthRange() const;
    double sampleRate() const;
    juce::String currentText() const;

    Session& session;
    const EditorState context;
    TempoDetection detection;
    TempoDetectionResult result;
    juce::String bpm;
    juce::String beats{"4"};
    juce::String message;
    std::vector<juce::String> suggestionTexts;
    int selected = -1;
    int listVersion = 0;
    Controls shown;
    bool inLengthMode = false;
    bool detectionRunning = false;
    bool invalid = false;
    bool isClosed = false;
    bool clickRunning = false;
    bool clickHeard = false;
    int previewTicks = 0;
    double proposalBpm = 0.0;
    double proposalOffset = 0.0;
    double previewOffset = 0.0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    bool loopAvailable = false;
    bool loopChosen = false;
};
} // namespace quillmere
