/*
 * Turns user audition requests into commands for the audio side: transport actions, instrument
 * notes, tempo previews and tempo confirmation. Each request is checked against the editor state
 * under the mutex, and any of them ends a running tempo preview. Requests that produce sound first
 * make sure audio output works when a callback is added, outside the lock. Commands carry the
 * current state revision.
 */
#include "engine/session/Session.h"

#include "engine/session/SessionAudio.h"

#include <cmath>

namespace quillmere
{
namespace
{
bool validTempo(double bpm) noexcept
{
    // Accepts only finite tempos from 1 to 999 BPM.
    return std::isfinite(bpm) && bpm >= 1.0 && bpm <= 999.0;
}
} // namespace

void Session::command(Audition kind)
{
    // A stop never needs output; a failed output check shows the audio status instead.
    if (kind != Audition::stop && callbackAdded && ! ensureAudioOutput())
    {
        const auto status = audioStatus().toStdString();
        std::lock_guard lock(mutex);
        state.status = status;
        changed();
        return;
    }

    std::lock_guard lock(mutex);
    if (tempoPreview)
    {
        tempoPreview.reset();
        changed();
    }
    // Loop commands need a writable loop, unless a candidate is being previewed.
    if ((kind == Audition::loop || kind == Audition::transition || kind == Audition::toggleLoop) &&
        ! state.candidateActive && (! state.source || ! state.model.writable(state.frameCount())))
        return;
    if (kind == Audition::candidate && (! state.proposals || state.proposals->candidates.empty()))
        return;
    pushCommand(kind, state.revision);
}

void Session::auditionInstrument(int note, int rootNote, int velocity, InstrumentEnvelope shape)
{
    // Notes and root must lie in the MIDI range 0 to 127, and velocity in 1 to 127.
    if (! shape.valid() || velocity < 1 || velocity > 127 || note < 0 || note > 127 || rootNote < 0 || rootNote > 127)
        return;
    if (callbackAdded && ! ensureAudioOutput())
        return;

    std::lock_guard lock(mutex);
    if (tempoPreview)
    {
        tempoPreview.reset();
        changed();
    }
    TransportCommand message;
    message.kind = Audition::note;
    message.revision = state.revision;
    message.attack = shape.attack;
    message.decay = shape.decay;
    message.sustain = shape.sustain;
    message.release = shape.release;
    // Equal-tempered ratio: note 69 over root 57 gives 2^(12/12) = 2.0; velocity 127 gives gain
    // 1.0.
    message.pitch = std::pow(2.0, static_cast<double>(note - rootNote) / 12.0);
    message.gain = static_cast<double>(velocity) / 127.0;
    audio->send(message);
}

bool Session::tempoContextMatches(const EditorState& context) const
{
    return sameTempoContext(state, context);
}

bool Session::tempoContextValid(const EditorState& context) const
{
    std::lock_guard lock(mutex);
    return tempoContextMatches(context);
}

bool Session::previewTempo(const EditorState& context, double bpm, double offsetSeconds, bool loopOnly)
{
    if (! std::isfinite(offsetSeconds) || ! validTempo(bpm))
        return false;
    if (callbackAdded && ! ensureAudioOutput())
        return false;

    std::lock_guard lock(mutex);
    if (! tempoContextMatches(context))
        return false;
    // Either the loop in effect or the whole start-to-end range of the context.
    const auto [first, last] = loopOnly ? effectiveLoop(context) : std::pair{context.model.start, context.model.end};
    // Rejects an empty range or one outside the audio.
    if (first < 0 || first >= last || last > context.frameCount())
        return false;
    tempoPreview = TempoPreview{context, bpm, offsetSeconds, loopOnly};
    changed();
    pushCommand(Audition::loop, state.revision);
    return true;
}

void Session::stopTempoPreview()
{
    std::lock_guard lock(mutex);
    if (! tempoPreview)
        return;
    tempoPreview.reset();
    changed();
    queueStop();
}

bool Session::applyTempoProposal(const EditorState& context, double bpm)
{
    std::lock_guard lock(mutex);
    if (! tempoContextMatches(context) || ! validTempo(bpm))
        return false;
    // Rounded to three decimals, so 120.00049 becomes 120.0, and the file is marked edited only
    // when that value changes the BPM.
    const auto rounded = std::round(bpm * 1000.0) / 1000.0;
    if (rounded != state.bpm)
        state.edited = true;
    state.bpm = rounded;
    state.analysis.bpm = rounded;
    const bool previewing = tempoPreview.has_value();
    tempoPreview.reset();
    state.status = "Tempo confirmed - used for Rhythm analysis and saved/exported BPM";
    changed();
    // Playback is stopped only if a tempo preview was running.
    if (previewing)
        queueStop();
    return true;
}

} // namespace quillmere
