/*
 * Implements loop editing on the session's EditorState: marker moves, nudges, zero-crossing
 * snapping, manual loop previews, crossfade changes, viewport control and small metadata setters.
 * Most mutators take mutex, return early when guardFails() says so, change state, set the status
 * text and call changed(), often followed by queueStop(). Model edits go through edit(), which
 * validates the changed LoopModel, records one undo snapshot per gesture through applyUndoRule,
 * and discards analysis and proposals. Helpers that read first, such as moveMarker, snap and
 * fitLoop, work on a view() copy and then call the locking methods.
 */
#include "engine/session/Session.h"

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
// Rounds to three decimals, e.g. 120.12345 becomes 120.123.
double roundToThousandth(double value)
{
    return std::round(value * 1000.0) / 1000.0;
}
} // namespace

// Stores one undo snapshot of source, model, crossfade, loop flag and trim, without taking mutex
// itself. Outside a gesture, each call overwrites the snapshot. Inside a gesture only the first
// call records, so undo returns to the state before the whole drag.
void Session::applyUndoRule()
{
    if (gestureActive && gestureRecorded)
        return;
    editUndo = EditUndo{state.source, state.model, state.crossfade, state.hasLoop, state.trim};
    if (gestureActive)
        gestureRecorded = true;
}

void Session::edit(const std::function<void(LoopModel&)>& change)
{
    std::lock_guard lock(mutex);
    if (guardFails())
        return;
    // change works on a copy, and validate against the frame count may adjust it. An edit that
    // ends equal to the old model changes nothing, not even the undo snapshot.
    const auto frames = state.frameCount();
    const auto before = state.model;
    auto model = state.model;
    change(model);
    model.validate(frames);
    if (model == before)
        return;

    applyUndoRule();
    state.model = model;
    abandonAnalysis();
    dropProposals();
    state.candidateActive = false;
    // hasLoop is recomputed only when the loop points moved, so an edit that touches only start or
    // end keeps it.
    if (model.loopStart != before.loopStart || model.loopEnd != before.loopEnd)
        state.hasLoop = model.writable(frames);
    state.status = "Unsaved loop edits / original audio unchanged";
    // Moving the loop can shorten it, so the crossfade is limited again to fit the new loop.
    state.crossfade = limitCrossfade(state.crossfade, model.loopStart, model.loopEnd);
    state.edited = true;
    changed();
}

// Records an undo point without locking, as applyUndoRule does.
void Session::rememberEdit()
{
    applyUndoRule();
}

// A gesture groups many edits into one undo step. Resetting the recorded flag makes the first edit
// of the new gesture take the snapshot.
void Session::beginEditGesture()
{
    std::lock_guard lock(mutex);
    gestureActive = true;
    gestureRecorded = false;
}

void Session::endEditGesture()
{
    std::lock_guard lock(mutex);
    gestureActive = false;
    gestureRecorded = false;
}

bool Session::canUndoEdit() const
{
    std::lock_guard lock(mutex);
    // Undo is offered only for the same source pointer the snapshot was taken from, so once a load
    // or save replaces state.source the snapshot no longer applies.
    return editUndo && state.source && editUndo->source == state.source;
}

void Session::undoEdit()
{
    std::lock_guard lock(mutex);
    if (guardFails() || state.analyzing || ! editUndo || editUndo->source != state.source)
        return;
    state.model = editUndo->model;
    state.crossfade = editUndo->crossfade;
    state.hasLoop = editUndo->hasLoop;
    state.trim = editUndo->trim;
    // Only one level: the snapshot is consumed, so a second undo does nothing.
    editUndo.reset();
    gestureActive = gestureRecorded = false;
    // Setting cancel and bumping analysisGeneration invalidates any analysis still running against
    // the pre-undo state.
    cancel.store(true);
    ++analysisGeneration;
    dropProposals();
    state.candidateActive = false;
    state.edited = true;
    state.status = "Edit undone";
    changed();
    queueStop();
}

// Markers are numbered 0 sample start, 1 loop start, 2 loop end and 3 sample end. Start and end go
// through edit and keep the loop inside them. The loop points instead become a manual preview
// candidate, which leaves the model untouched.
void Session::moveMarker(int marker, int64_t sample)
{
    const auto copy = view();
    if (! copy.source || copy.busy)
        return;
    const auto [ls, le] = effectiveLoop(copy);
    const auto frames = copy.frameCount();

    switch (marker)
    {
    case 0:
        edit(
            [sample](LoopModel& m)
            {
                // Example: end 100 and sample 250 give start 99. A loop start below the new start
                // is pulled up to it, and the loop end is kept at least one past the loop start.
                m.start = std::clamp<int64_t>(sample, 0, std::max<int64_t>(m.end - 1, 0));
                m.loopStart = std::max(m.loopStart, m.start);
                m.loopEnd = std::max(m.loopEnd, m.loopStart + 1);
            });
        break;
    case 1:
        // Loop start is kept at or above model start and at most one below loop end. For example,
        // ls 10, le 50 and sample 80 preview 49..50.
        if (sample != ls)
            previewManualLoop(sample < copy.model.start ? copy.model.start : std::min(sample, le - 1), le);
        break;
    case 2:
        // A loop end at or before loop start becomes ls + 1; otherwise it is capped at model end.
        if (sample != le)
            previewManualLoop(ls, sample > ls ? std::min(sample, copy.model.end) : ls + 1);
        break;
    case 3:
        edit(
            [sample, frames](LoopModel& m)
            {
                // A sample end at or before start becomes start + 1; otherwise it is capped at the
                // frame count. The loop is then pulled inside the new end.
                m.end = sample <= m.start ? m.start + 1 : std::min(sample, frames);
                m.loopEnd = std::min(m.loopEnd, m.end);
                m.loopStart = std::min(m.loopStart, m.loopEnd - 1);
            });
        break;
    default:
        break;
    }
}

// Moves the marker by delta from its current effective position; moveMarker does all bounds
// checks.
void Session::nudge(int marker, int64_t delta)
{
    const auto copy = view();
    if (! copy.source)
        return;
    const auto [ls, le] = effectiveLoop(copy);
    const int64_t positions[] = {copy.model.start, ls, le, copy.model.end};
    if (marker >= 0 && marker <= 3)
        moveMarker(marker, positions[marker] + delta);
}

// Only loop markers snap. The search runs over about ±10 ms around the marker for a frame where
// any channel crosses or touches zero between i - 1 and i. With no crossing found, the marker is
// set again to its current position.
void Session::snap(int marker)
{
    if (marker != 1 && marker != 2)
        return;
    const auto copy = view();
    if (! copy.source || copy.busy || ! copy.source->asset)
        return;
    const auto& asset = *copy.source->asset;
    const auto frames = asset.frameCount();
    const auto [ls, le] = effectiveLoop(copy);
    const auto target = marker == 1 ? ls : le;
    // At 48 kHz the window is 480 frames; a rate below 100 Hz still gets a window of 1.
    const auto window = std::max<int64_t>(static_cast<int64_t>(asset.sampleRate * 0.01), 1);

    // Loop start stays between model start and le - 1, and loop end between ls + 1 and model end.
    // low is at least 1, so i - 1 is never negative.
    auto low = marker == 1 ? std::max(target - window, copy.model.start) : std::max(target - window, ls + 1);
    const auto high = marker == 1 ? std::min(target + window, le - 1) : std::min(target + window, copy.model.end);
    low = std::max<int64_t>(low, 1);

    // Indices are clamped to 0..frames - 1, and an empty channel reads as silence.
    const auto at = [&](const std::vector<float>& channel, int64_t i)
    { return channel.empty() ? 0.0f : channel[static_cast<size_t>(std::clamp<int64_t>(i, 0, frames - 1))]; };

    auto best = target;
    double bestCost = 0.0;
    bool found = false;
    for (auto i = low; i <= high && frames > 0; ++i)
    {
        bool crossing = false;
        double magnitude = 0.0;
        for (const auto& channel : asset.channels)
        {
            const auto a = at(channel, i - 1);
            const auto b = at(channel, i);
            crossing = crossing || (a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f);
            magnitude = std::max(magnitude, static_cast<double>(std::abs(a)) + std::abs(b));
        }
        if (! crossing)
            continue;
        // Cost is the largest |a|+|b| over channels plus a distance penalty of at most 0.05 at the
        // window edge. With window 480, a crossing 240 frames away with magnitude 0.02 costs 0.025
        // + 0.02 = 0.045, which beats a crossing at the target with magnitude 0.05.
        const auto cost = static_cast<double>(std::llabs(i - target)) * 0.05 / static_cast<double>(window) + magnitude;
        if (! found || cost < bestCost)
        {
            best = i;
            bestCost = cost;
            found = true;
        }
    }
    moveMarker(marker, best);
}

// Builds a one-candidate manual proposal and makes it active, leaving the model unchanged. The
// candidate takes the curve and method of the crossfade in force, and its fade is cut to what the
// new span allows.
void Session::previewManualLoop(int64_t a, int64_t b)
{
    std::lock_guard lock(mutex);
    if (guardFails())
        return;
    if (a > b)
        std::swap(a, b);
    // Both ends are kept inside sample start and end, and a range that collapses to nothing is
    // ignored.
    a = std::clamp(a, state.model.start, std::max(state.model.start, state.model.end));
    b = std::clamp(b, state.model.start, std::max(state.model.start, state.model.end));
    if (a >= b)
        return;

    abandonAnalysis();
    const auto& inForce = state.candidateActive ? state.candidateCrossfade : state.crossfade;
    LoopCandidate candidate;
    candidate.loopStart = a;
    candidate.loopEnd = b;
    candidate.fade = std::min(crossfadeLimit(a, b, inForce.method), inForce.fade);
    candidate.curve = inForce.curve;
    candidate.method = inForce.method;
    // Manual picks carry no measured quality.
    candidate.metrics.crossfadeQuality = 0.0;

    auto result = std::make_shared<LoopAnalysisResult>();
    result->candidates.push_back(candidate);
    result->message = "Manual selection - Audition Loop to listen, Apply Loop to keep";
    result->manual = true;
    state.proposals = result;
    state.selected = 0;
    state.candidateActive = true;
    state.candidateCrossfade = {candidate.fade, candidate.curve, candidate.method};
    state.status = result->message;
    changed();
    queueStop();
}

void Session::viewport(double zoom, double position)
{
    std::lock_guard lock(mutex);
    // Non-finite input falls back to 1x zoom or position 0. Zoom is limited to 1..65536 and
    // position to 0..1.
    state.zoom = std::clamp(std::isfinite(zoom) ? zoom : 1.0, 1.0, 65536.0);
    state.position = std::clamp(std::isfinite(position) ? position : 0.0, 0.0, 1.0);
    changed();
}

void Session::fitLoop()
{
    const auto copy = view();
    if (! copy.source)
        return;
    const auto [first, last] = copy.displayBounds();
    const auto visible = static_cast<double>(last - first);
    if (visible <= 0.0)
        return;
    const auto [ls, le] = effectiveLoop(copy);
    const auto length = static_cast<double>(std::max<int64_t>(le - ls, 1));
    // Shows the loop with 8% of its length as margin on each side, so span is 1.16 times the loop.
    // Example: visible 100000 and a 10000-frame loop at ls - first = 30000 give zoom ≈ 8.62, lead
    // 29200 and position 29200 / 88400 ≈ 0.33.
    const auto span = 1.16 * length;
    const auto lead = static_cast<double>(ls - first) - 0.08 * length;
    double zoom = 1.0, position = 0.0;
    // A loop that already fills the view keeps zoom 1 and position 0.
    if (span < visible)
    {
        zoom = visible / span;
        position = std::clamp(lead, 0.0, visible - span) / (visible - span);
    }
    viewport(zoom, position);
}

// Resets the markers to the embedded loop through edit. Then, under a second lock, hasLoop is set
// only when the embedded loop exists and is applicable.
void Session::resetEmbedded()
{
    const auto copy = view();
    const auto embedded = copy.source ? copy.source->embeddedLoop : std::nullopt;
    const auto frames = copy.frameCount();
    edit([&embedded, frames](LoopModel& m) { m.reset(embedded, frames); });

    std::lock_guard lock(mutex);
    if (state.busy || ! state.source || ! state.source->embeddedLoop || ! state.source->embeddedLoop->applicable)
        return;
    state.hasLoop = true;
    changed();
}

void Session::resetMarkers()
{
    const auto frames = view().frameCount();
    // Makes the whole file both start/end and loop. Because edit sets hasLoop from the loop
    // points, hasLoop, trim and the active candidate are then cleared again under a second lock.
    edit([frames](LoopModel& m) { m = {0, 0, frames, frames}; });

    std::lock_guard lock(mutex);
    if (guardFails())
        return;
    state.hasLoop = false;
    state.trim = false;
    state.trimUndo.reset();
    state.candidateActive = false;
    changed();
    queueStop();
}

// Makes the loop cover either the whole file or the current Start/End, and sets a zero crossfade.
void Session::loopFromBounds(bool entireFile)
{
    std::lock_guard lock(mutex);
    if (guardFails() || state.model.start >= state.model.end)
        return;
    applyUndoRule();
    abandonAnalysis();
    dropProposals();
    state.candidateActive = false;
    state.selected = 0;
    if (entireFile)
    {
        const auto frames = state.frameCount();
        state.model = {0, 0, frames, frames};
        state.trim = false;
        state.trimUndo.reset();
        state.zoom = 1.0;
        state.position = 0.0;
        state.status = "Entire file loops - crossfade off, no audio added or removed";
    }
    else
    {
        state.model.loopStart = state.model.start;
        state.model.loopEnd = state.model.end;
        state.status = "Loop set to Start / End - crossfade off, exact length preserved";
    }
    state.crossfade = {0, CrossfadeCurve::linear, 0};
    state.hasLoop = true;
    state.edited = true;
    changed();
    queueStop();
}

// Changes whichever crossfade is in force: the active candidate's settings or the applied ones.
// Only a change to the applied crossfade records undo and marks the session edited.
void Session::crossfade(CrossfadeSettings settings)
{
    std::lock_guard lock(mutex);
    if (guardFails())
        return;
    const bool candidate = state.candidateActive;
    auto& target = candidate ? state.candidateCrossfade : state.crossfade;
    const auto [ls, le] = effectiveLoop(state);
    // A negative fade, or state.analysis.rhythm() being true, forces fade 0. Otherwise the fade is
    // limited to what the effective loop allows.
    if (settings.fade < 0 || state.analysis.rhythm())
        settings.fade = 0;
    else
        settings.fade = limitFade(settings.fade, ls, le, settings.method);

    // Settings that audibleChange does not report as different are dropped, so they spend no undo
    // snapshot or status.
    if (! audibleChange(target, settings))
        return;
    if (! candidate)
        applyUndoRule();
    target = settings;
    if (candidate)
    {
        state.status = "Candidate crossfade changed - Apply Loop to keep";
    }
    else
    {
        state.edited = true;
        state.status = "Unsaved crossfade edits / original audio unchanged";
    }
    changed();
}

void Session::clear()
{
    std::lock_guard lock(mutex);
    if (state.busy)
        return;
    // Cancels analysis and bumps its generation, then resets to a fresh EditorState that keeps
    // only the backup preference.
    forgetEditContext();
    cancel.store(true);
    ++analysisGeneration;
    EditorState fresh;
    fresh.backup = state.backup;
    replaceState(std::move(fresh));
    queueStop();
}

void Session::setExportName(const std::string& name)
{
    std::lock_guard lock(mutex);
    // Rejects empty names, "." and "..", and names containing /, : or \.
    if (guardFails() || name.empty() || name == "." || name == ".." || name.find_first_of("/:\\") != std::string::npos)
        return;
    state.name = name;
    state.status = "Export name changed - Save to New File keeps the original";
    changed();
}

void Session::setNordMapping(SampleMapping mapping)
{
    std::lock_guard lock(mutex);
    if (guardFails())
        return;
    state.mapping = mapping;
    state.edited = true;
    changed();
}

void Session::setInstrumentEnvelope(InstrumentEnvelope envelope)
{
    std::lock_guard lock(mutex);
    if (guardFails() || ! envelope.valid())
        return;
    state.envelope = envelope;
    state.edited = true;
    changed();
}

void Session::setFileBpm(double bpm)
{
    std::lock_guard lock(mutex);
    // Accepts 0 to 999 BPM. Zero sets the file tempo to 0 and leaves analysis.bpm as it was, while
    // a positive value also becomes analysis.bpm.
    if (guardFails() || ! std::isfinite(bpm) || bpm < 0.0 || bpm > 999.0)
        return;
    const auto rounded = roundToThousandth(bpm);
    // The comparison uses the rounded value, so 120.0004 on a state at 120.000 changes nothing.
    if (rounded == state.bpm)
        return;
    state.bpm = rounded;
    state.edited = true;
    if (rounded > 0.0)
        state.analysis.bpm = rounded;
    changed();
}

void Session::setBackup(bool backup)
{
    std::lock_guard lock(mutex);
    // No guard and no edited flag here, and clear() carries backup over into the fresh state.
    state.backup = backup;
    changed();
}

} // namespace quillmere
