#pragma once

#include "engine/model/AudioFileModel.h"
#include "engine/model/EditorState.h"
#include "instrument/VelocityRecognition.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere
{
/** One sample of the Multisamples batch: its file, its editing state without decoded audio, the facts
    of the file when it was last loaded and a small waveform overview for painting. A plain value.

    Rows live in the workspace's list under its row mutex; jobs on the worker thread and commands on the
    message thread read and write them only while holding it. */
struct BatchRow
{
    /** Most (min, max) pairs an overview keeps; a file shorter than this keeps one pair per frame. */
    static constexpr int overviewPairs = 768;

    juce::File source;        // a file is in the batch at most once (juce::File equality)
    EditorState state;        // its source pointer stays null in a stored row
    std::string sourceSha256; // fingerprint when last loaded; empty: the file never loaded
    // The files exports wrote its sample to (an instrument's media files, per-file exports), oldest first;
    // a file written again for another row belongs to that row only.
    std::vector<juce::File> exportedAs;
    juce::String status = "Waiting";
    double sampleRate = 0.0;
    double seconds = 0.0;
    double peak = 0.0; // largest magnitude before any gain, the crossfaded loop tail included
    int64_t frames = 0;
    int32_t bitsPerSample = 0;
    int32_t channels = 0;
    std::vector<harrowgleam::LevelRange> overview; // at most overviewPairs, each with min <= 0 <= max
    juce::String container;                        // "WAV", "AIFF" or "AIFF-C"
    VelocityRecognition::Result recognition;
    bool embeddedLoop = false; // the file carries a loop in its metadata
    bool skipped = false;      // left out of analysis by "Skip"
    bool checked = true;       // its check box: "Selected" in the batch buttons
    bool proposal = false;     // holds an analysis result or an edit that an export would write
    bool inInstrument = true;  // takes part in instrument exports

    /** Work that quitting would lose: a proposal that was not exported since. */
    bool holdsUnsavedWork() const;

    /** Turns the check box on. A skipped row takes part again and shows its analysis status, or "Not
        analyzed" when it holds no proposal. */
    void check();
};

/** The file facts of a row from the file just loaded: fingerprint, rate, length, bits, channels, whether
    it carries a loop, its container name and its overview. Leaves the row's state, status and flags. */
void cacheAudio(BatchRow& row, const AudioFileModel& model);

/** Up to BatchRow::overviewPairs (min, max) pairs over all channels: pair i of n covers the frames from
    floor(frames x i / n) up to floor(frames x (i + 1) / n), exclusive. Every pair starts at (0, 0), so its
    min is never above 0 and its max never below 0. Empty without frames. */
std::vector<harrowgleam::LevelRange> overviewOf(const AudioAsset& audio);

/** The row status an analysed state earns: without proposals "Ready" when trimmed, else "Review
    suggested"; a manual selection "Manual loop"; no candidate "No Reliable Loop"; otherwise "Ready" when
    the selected candidate scores at least 85, else "Review suggested". */
juce::String proposalStatus(const EditorState& state);

/** How a row status is coloured: exported (begins with "Exported:"), failed (begins with "Error") or plain. */
enum class StatusTone
{
    plain,
    exported,
    failed
};

StatusTone statusTone(const juce::String& status);
} // namespace quillmere
