/*
 * Works out the tempo window's decisions against a snapshot of the session taken at construction.
 * The constructor records the usable loop range and the trim start as the preview offset, enters
 * detect mode, and then either starts a detection or marks the snapshot invalid. Gestures update
 * the BPM and beats texts, the stored proposal and the click preview, and most of them end in
 * updateControls, which refills every field of shown. tick is polled from the window's timer: it
 * rechecks the snapshot, turns a collected detection result into suggestions and a proposal, and
 * ends the preview once the session has played and stopped. Once the model is invalid or closed,
 * the detection is cancelled, the click is stopped, and the gating flags keep the controls
 * disabled.
 */
#include "editor/TempoModel.h"

#include "editor/CommandRules.h"
#include "editor/EditorReadouts.h"
#include "engine/analysis/TempoDetector.h"

#include <cmath>

namespace quillmere
{
namespace
{
// This is a count of 20 Hz ticks. Because the count is compared before it grows, the end check
// first passes on the seventh tick after a start, and even then only once playback was heard and
// has stopped.
constexpr int ticksBeforePreviewEnds = 5;

// Both ends are inclusive: 1 and 999 pass, 0.5 and 999.5 fail, and NaN fails both comparisons.
bool validTempo(double bpm) noexcept
{
    return bpm >= 1.0 && bpm <= 999.0;
}

/** The loop the snapshot plays: the active proposal's while one is active, else the model's when the
    state has a loop. */
std::optional<std::pair<int64_t, int64_t>> snapshotLoop(const EditorState& state)
{
    if (const auto* candidate = state.selectedProposal(); candidate != nullptr && state.candidateActive)
        return std::pair{candidate->loopStart, candidate->loopEnd};
    if (state.hasLoop)
        return std::pair{state.model.loopStart, state.model.loopEnd};
    return std::nullopt;
}
} // namespace

TempoModel::TempoModel(Session& s, TempoDetection::Detector detector)
    : session(s), context(s.view()), detection(std::move(detector))
{
    // The loop only counts when it lies inside the snapshot's Start..End and a source exists. For
    // example, with Start 0 and End 48000, a loop of 12000..24000 is available, but 24000..24000
    // is not, because loopStart must be below loopEnd.
    if (const auto loop = snapshotLoop(context))
    {
        loopStart = loop->first;
        loopEnd = loop->second;
        loopAvailable = context.source != nullptr && context.model.start <= loopStart && loopStart < loopEnd &&
                        loopEnd <= context.model.end;
        // A usable loop is preselected as the length range.
        loopChosen = loopAvailable;
    }
    // Both offsets begin at the trim start in seconds: a Start of 44100 at 44100 Hz gives 1.0.
    proposalOffset = previewOffset =
        context.source != nullptr ? static_cast<double>(context.model.start) / sampleRate() : 0.0;
    // This fills the BPM text, the offsets and shown before any detection starts, with proposalBpm
    // still 0, so the text is empty.
    setLengthMode(false);
    // A snapshot that is already stale is marked invalid at once, so no control acts on it.
    if (context.source != nullptr && session.tempoContextValid(context))
        startDetection();
    else
        invalidateContext();
}

TempoModel::~TempoModel()
{
    // A click is only stopped if this model started it.
    stopOwnedPreview();
}

double TempoModel::positiveNumber(const juce::String& text)
{
    // Zero, negatives, infinities and text that does not parse all give 0, so callers read 0 as
    // "no number": "120.5" gives 120.5, and "" gives 0.
    const auto value = plainDecimal(text);
    return value && *value > 0.0 && std::isfinite(*value) ? *value : 0.0;
}

juce::String TempoModel::formatBpm(double value)
{
    return std::isfinite(value) && validTempo(value) ? quillmere::bpmText(value) : juce::String();
}

double TempoModel::proposal() const
{
    // "1000" parses to 1000 but lies outside the range, so the proposal is 0, which disables
    // Preview and Use.
    const auto value = positiveNumber(bpm);
    return validTempo(value) ? value : 0.0;
}

double TempoModel::quarterBeats() const
{
    return positiveNumber(beats);
}

double TempoModel::sampleRate() const
{
    return context.source != nullptr && context.source->asset != nullptr ? context.source->asset->sampleRate : 0.0;
}

juce::String TempoModel::fileName() const
{
    return context.source != nullptr ? juce::File(juce::String(context.source->path.string())).getFileName()
                                     : juce::String("Open a sample first.");
}

juce::String TempoModel::filePath() const
{
    return context.source != nullptr ? juce::String(context.source->path.string()) : juce::String();
}

std::pair<int64_t, int64_t> TempoModel::lengthRange() const
{
    // The loop range applies only in length mode with the loop chosen; otherwise the trim range
    // applies.
    if (usingLoopRange())
        return {loopStart, loopEnd};
    return {context.model.start, context.model.end};
}

void TempoModel::setLengthMode(bool on)
{
    if (isClosed)
        return;
    // The click is stopped because switching mode changes both the tempo and the offset it plays.
    stopOwnedPreview();
    inLengthMode = on;
    if (on && detectionRunning)
        detection.cancel(); // abandoned: its result comes back as cancelled
    if (on)
    {
        updateLength();
        return;
    }
    // Back in detect mode, the stored proposal and its beat offset return, replacing whatever
    // length mode wrote into the BPM text.
    previewOffset = proposalOffset;
    setProposal(proposalBpm);
    updateControls();
}

void TempoModel::startDetection()
{
    if (isClosed || invalid || detectionRunning || context.source == nullptr || context.source->asset == nullptr)
        return;
    // This is checked again because detectAgain can call this long after construction.
    if (! session.tempoContextValid(context))
    {
        invalidateContext();
        return;
    }
    stopOwnedPreview();
    // Start refuses while an earlier detection is still uncollected, for example right after a
    // cancel and before tick has collected it; in that case nothing changes.
    if (! detection.start(context.source->asset, context.model.start, context.model.end))
        return;
    detectionRunning = true;
    message = "Listening for a steady pulse in the trim range...";
    updateControls();
}

void TempoModel::detectAgain()
{
    if (! detectionRunning)
    {
        startDetection();
        return;
    }
    // detectionRunning stays true until tick collects the cancelled result, so the button keeps
    // reading "Cancel detection" until then.
    detection.cancel();
    message = "Cancelling tempo detection...";
    updateControls();
}

void TempoModel::chooseSuggestion(int index)
{
    // The index comes from a combo box ID minus 1, so "no selection" arrives as -1 and is rejected
    // here.
    if (index < 0 || static_cast<size_t>(index) >= result.candidates.size())
        return;
    const auto& candidate = result.candidates[static_cast<size_t>(index)];
    selected = index;
    // proposalBpm keeps the candidate's unrounded value; only the text is rounded.
    proposalBpm = candidate.bpm;
    proposalOffset = previewOffset = candidate.offsetSeconds;
    setProposal(proposalBpm);
    if (clickRunning)
        restartPreview();
    updateControls();
}

void TempoModel::chooseLoopRange(bool loop)
{
    // The loop can only be chosen while it is available.
    loopChosen = loop && loopAvailable;
    updateLength();
}

void TempoModel::beatsEdited(const juce::String& text)
{
    beats = text;
    // Outside length mode, the beat count is stored but does not affect the BPM.
    if (inLengthMode)
        updateLength();
}

void TempoModel::bpmEdited(const juce::String& text)
{
    bpm = text;
    proposalEdited();
}

void TempoModel::proposalEdited()
{
    // In length mode the BPM text is computed from the length, so edits to it never become the
    // proposal.
    if (inLengthMode)
        return;
    // The typed value is taken as it is: "120.5" gives 120.5, while the text keeps what was typed.
    proposalBpm = proposal();
    if (clickRunning)
    {
        // A value outside 1..999 stops the running click rather than restarting it.
        if (proposalBpm > 0.0)
            restartPreview();
        else
        {
            session.stopTempoPreview();
            clearPreview();
        }
    }
    updateControls();
}

void TempoModel::changeOctave(double factor)
{
    if (invalid || proposal() <= 0.0)
        return;
    if (inLengthMode)
    {
        // In length mode the beat count is scaled instead, which scales the computed tempo: 4
        // beats over 2 s gives 120 BPM, and halving to 2 beats gives 60.
        beats = juce::String(factor * quarterBeats(), 6);
        updateLength();
        return;
    }
    proposalBpm *= factor; // the unrounded proposal, so halving and doubling again gives it back
    setProposal(proposalBpm);
    if (clickRunning)
        restartPreview();
    updateControls();
}

void TempoModel::setProposal(double value)
{
    // Only the shown text is rounded: 119.6 shows as 120, while 999.6 rounds to 1000 and gives
    // empty text.
    bpm = formatBpm(std::round(value));
}

void TempoModel::updateLength()
{
    if (context.source == nullptr || ! inLengthMode)
    {
        updateControls();
        return;
    }
    const auto [first, last] = lengthRange();
    const auto rate = sampleRate();
    // The click starts at the range's first frame: frame 88200 at 44100 Hz gives 2.0 s.
    previewOffset = static_cast<double>(first) / rate;
    const auto value = TempoDetector::bpmFromLength(last - first, quarterBeats(), rate);
    // When no tempo can be derived from the length, the BPM text is cleared.
    bpm = value ? formatBpm(std::round(*value)) : juce::String();
    if (clickRunning)
    {
        // The rounded tempo is what plays; one that rounds past 999 has none to play.
        if (proposal() > 0.0)
            restartPreview();
        else
        {
            session.stopTempoPreview();
            clearPreview();
        }
    }
    updateControls();
}

bool TempoModel::restartPreview()
{
    // The click plays the value in the BPM text, not proposalBpm.
    const auto p = proposal();
    if (p <= 0.0 || invalid)
        return false;
    if (session.previewTempo(context, p, previewOffset, usingLoopRange()))
    {
        clickRunning = true;
        clickHeard = false;
        // The counters are reset so that tick waits afresh for this new click to be heard.
        previewTicks = 0;
        updateControls();
        return true;
    }
    // If the start failed while the snapshot is still valid, the fault lies with audio output; if
    // the session has changed, the window becomes invalid instead.
    if (session.tempoContextValid(context))
    {
        // An earlier click of this window would otherwise play on with its Stop disabled.
        stopOwnedPreview();
        updateControls();
        // This is set after updateControls, so the message stays until the next update.
        shown.info = "Audio preview could not start. Check Audio Settings.";
        return false;
    }
    invalidateContext();
    return false;
}

void TempoModel::togglePreview()
{
    if (isClosed)
        return;
    if (! clickRunning)
    {
        restartPreview();
        return;
    }
    session.stopTempoPreview();
    clearPreview();
    updateControls();
}

void TempoModel::stopPreview()
{
    stopOwnedPreview();
    updateControls();
}

bool TempoModel::useBpm()
{
    const auto p = proposal();
    if (isClosed || invalid || ! validTempo(p))
        return false;
    // The snapshot is passed along, and success closes the model; a failure is treated as a
    // session that no longer matches.
    if (session.applyTempoProposal(context, p))
        return close();
    invalidateContext();
    return false;
}

bool TempoModel::close()
{
    // A second close returns false, so callers act only once.
    if (isClosed)
        return false;
    isClosed = true;
    detection.cancel();
    stopOwnedPreview();
    updateControls();
    return true;
}

void TempoModel::tick()
{
    if (isClosed)
        return;
    // This is checked on every tick, so a session change disables the window within one poll.
    if (! invalid && ! session.tempoContextValid(context))
        invalidateContext();

    if (detectionRunning)
        if (auto taken = detection.collect())
        {
            detectionRunning = false;
            // A result that arrives after invalidation is dropped; only detectionRunning is
            // cleared.
            if (! invalid)
            {
                // Whether the cancel came from this model or from the detector, the candidates are
                // dropped so no partial list is offered.
                const bool cancelled = detection.cancelRequested() || taken->cancelled;
                if (cancelled)
                {
                    taken->candidates.clear();
                    taken->cancelled = true;
                }
                result = std::move(*taken);
                message = cancelled ? juce::String("Detection cancelled. Use Detect again to retry.")
                                    : juce::String(result.message);
                suggestionTexts.clear();
                for (const auto& candidate : result.candidates)
                    suggestionTexts.push_back(formatBpm(std::round(candidate.bpm)) + " BPM");
                selected = result.candidates.empty() ? -1 : 0;
                // The version bump tells the panel to rebuild its suggestion list.
                ++listVersion;
                if (result.candidates.empty())
                {
                    proposalBpm = 0.0;
                    // In length mode the BPM text belongs to the length calculation, so only the
                    // stored proposal changes; setLengthMode(false) shows it later.
                    if (! inLengthMode)
                        bpm.clear();
                }
                else
                {
                    proposalBpm = result.candidates.front().bpm;
                    proposalOffset = result.candidates.front().offsetSeconds;
                    if (! inLengthMode)
                    {
                        previewOffset = proposalOffset;
                        setProposal(proposalBpm);
                    }
                }
            }
            updateControls();
        }

    if (clickRunning)
    {
        const bool playing = session.playing.load(std::memory_order_acquire);
        clickHeard = clickHeard || playing;
        // clickHeard keeps the preview from ending before playback has begun, for example during a
        // slow start.
        if (previewTicks++ > ticksBeforePreviewEnds && clickHeard && ! playing)
        {
            stopOwnedPreview();
            updateControls();
        }
    }
    // This is refreshed every tick, so the current BPM line follows the session's tempo.
    shown.current = currentText();
}

void TempoModel::invalidateContext()
{
    // invalid is never cleared; the window has to be reopened.
    invalid = true;
    detection.cancel();
    stopOwnedPreview();
    updateControls();
}

void TempoModel::stopOwnedPreview()
{
    if (clickRunning)
        session.stopTempoPreview();
    clearPreview();
}

void TempoModel::clearPreview() noexcept
{
    clickRunning = false;
    clickHeard = false;
    previewTicks = 0;
}

juce::String TempoModel::currentText() const
{
    const auto tempo = formatBpm(session.view().bpm);
    return "Current BPM: " + (tempo.isEmpty() ? juce::String("unset") : tempo) +
           ". Changes only when you choose Use BPM.";
}

void TempoModel::updateControls()
{
    const bool active = ! isClosed && ! invalid && context.source != nullptr;
    // The BPM stays editable in length mode even while a detection runs.
    const bool editable = active && (inLengthMode || ! detectionRunning);
    const auto p = proposal();

    shown.bpmEditable = editable;
    shown.suggestions = active && ! detectionRunning && ! result.candidates.empty();
    shown.detectAgain = shown.range = shown.beats = active;
    // For example, p = 1.5 halves to 0.75 and disables Half, and p = 500 doubles to 1000 and
    // disables Double.
    shown.half = editable && p * 0.5 >= 1.0;
    shown.twice = editable && p > 0.0 && p * 2.0 <= 999.0;
    shown.preview = shown.use = editable && p > 0.0;
    shown.stop = clickRunning;
    shown.detecting = detectionRunning;
    shown.previewing = clickRunning;

    // The info text follows a fixed precedence: the invalid notice first, then the length-mode
    // explanation, then the detection message or a default.
    if (invalid)
        shown.info = "The sample or range changed. Close this window and reopen Tempo to continue.";
    else if (inLengthMode && context.source != nullptr)
    {
        const auto [first, last] = lengthRange();
        // For example: "4 quarter-note beats / 2 s x 60, rounded to 120 BPM."
        shown.info = p > 0.0 ? juce::String(quarterBeats(), 3) + " quarter-note beats / " +
                                   juce::String(static_cast<double>(last - first) / sampleRate(), 3) +
                                   " s x 60, rounded to " + formatBpm(p) + " BPM."
                             : juce::String("Enter a positive beat count that gives a tempo from 1 to 999 BPM.");
        shown.info += "\nExample: one bar of 4/4 = 4 quarter-note beats.";
    }
    else
        shown.info = message.isNotEmpty()
                         ? message
                         : juce::String("Choose a suggestion or enter BPM, then listen with the click.");

    // 132300 frames at 44100 Hz shows as 3 s.
    shown.trim =
        context.source != nullptr
            ? "Trim range: " +
                  juce::String(static_cast<double>(context.model.end - context.model.start) / sampleRate(), 3) + " s"
            : juce::String();
    shown.current = currentText();
}
} // namespace quillmere
