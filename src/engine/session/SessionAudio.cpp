/*
 * Moves playback state from the worker to the audio thread and renders each block. The worker
 * publishes ready-made snapshots through one ring, the audio thread swaps them in and hands the
 * old ones back through a second ring, and the worker deletes them; published and freed count the
 * traffic. Commands from send() wait in a fixed array until the held snapshot's revision reaches
 * theirs. bind() then resolves the requested mode against that snapshot before the engine renders,
 * and render() applies the envelope and gain and publishes its state to the Session's atomics.
 */
#include "engine/session/SessionAudio.h"

#include "engine/session/SessionWorker.h"
#include "engine/session/ThreadChecks.h"

#include <algorithm>

namespace quillmere
{
Session::Audio::Audio(Session& owner) : session(owner) {}

Session::Audio::~Audio()
{
    // Drains both rings and the held snapshot; this is only valid once no audio or worker thread
    // touches the object.
    PlaybackSnapshot* snapshot = nullptr;
    while (snapshots.pop(snapshot))
        delete snapshot;
    while (retired.pop(snapshot))
        delete snapshot;
    delete current;
}

void Session::Audio::send(const TransportCommand& command) noexcept
{
    commands.push(command);
}

bool Session::Audio::publish(PlaybackSnapshot* snapshot) noexcept
{
    QUILLMERE_EXPECT_THREAD(session.worker->onWorkerThread());
    // When the ring is full, ownership stays with the caller and published is not counted.
    if (! snapshots.push(snapshot))
        return false;
    ++published;
    return true;
}

void Session::Audio::freeRetired() noexcept
{
    QUILLMERE_EXPECT_THREAD(session.worker->onWorkerThread());
    PlaybackSnapshot* snapshot = nullptr;
    while (retired.pop(snapshot))
    {
        delete snapshot;
        ++freed;
    }
}

void Session::Audio::prepare(double sampleRate) noexcept
{
    engine.prepare(sampleRate);
    // The envelope uses the rate the engine settled on rather than the one passed in.
    envelope.prepare(engine.deviceRate);
    // A device start counts as activity, just like a rendered block.
    blocks.fetch_add(1, std::memory_order_relaxed);
    bind();
}

void Session::Audio::stopped() noexcept
{
    engine.stop();
    session.playing.store(false);
    session.loopPlaying.store(false);
}

void Session::Audio::takeSnapshots() noexcept
{
    PlaybackSnapshot* next = nullptr;
    // A snapshot is taken only while the retire ring has room, so the push below cannot fail; the
    // rest wait for a later block.
    while (retired.hasRoom() && snapshots.pop(next))
    {
        auto* previous = current;
        current = next;
        // The first snapshot has no predecessor to retire.
        if (previous == nullptr)
        {
            bind();
            continue;
        }
        // A tempo preview that ended stops what it played.
        if (previous->tempoActive && ! current->tempoActive)
        {
            engine.stop();
            requestedMode = Audition::stop;
        }
        // Bound before the old snapshot is handed back, so the engine is already on the new one by
        // the time the worker may delete the old.
        bind();
        retired.push(previous);
    }
}

bool Session::Audio::takeCommand(TransportCommand& next) noexcept
{
    // Fill the waiting list from the queue first, so that a stop behind a waiting command is seen.
    while (waitingCount < commandsPerBlock && commands.pop(waiting[waitingCount]))
        ++waitingCount;
    if (waitingCount == 0)
        return false;

    const auto ready = [this](const TransportCommand& command)
    { return command.kind == Audition::stop || (current != nullptr && current->revision >= command.revision); };

    if (! ready(waiting[0]))
    {
        // The head waits for its snapshot. A later stop supersedes it and everything before it, so a
        // Stop is never held up by a Play that waits for the worker (busy with a long save, say).
        int lastStop = -1;
        for (int i = 1; i < waitingCount; ++i)
            if (waiting[i].kind == Audition::stop)
                lastStop = i;
        if (lastStop < 0)
            return false;
        // For example, with waiting = [play r5, loop r6, stop, play r7, stop] and a snapshot at
        // r4, lastStop is 4 and only the final stop remains.
        for (int i = lastStop; i < waitingCount; ++i)
            waiting[i - lastStop] = waiting[i];
        waitingCount -= lastStop;
    }

    // Pops the head and shifts the rest down, keeping the order.
    next = waiting[0];
    for (int i = 1; i < waitingCount; ++i)
        waiting[i - 1] = waiting[i];
    --waitingCount;
    return true;
}

void Session::Audio::applyCommand(const TransportCommand& command) noexcept
{
    if (command.kind == Audition::noteOff)
    {
        // A note-off only releases a note that is playing.
        if (noteActive)
            envelope.noteOff();
        return;
    }

    noteActive = command.kind == Audition::note;
    engine.setPitch(noteActive ? command.pitch : 1.0);

    if (noteActive)
    {
        envelope.noteOn(command.attack, command.decay, command.sustain, command.release);
        noteGain = command.gain;
        // bind may turn this playFile into playIntoLoop when the snapshot's loop allows it.
        requestedMode = Audition::playFile;
    }
    else
    {
        envelope.silence();
        if (command.kind == Audition::toggleLoop)
            requestedMode = requestedMode == Audition::loop && engine.playing ? Audition::stop : Audition::loop;
        else if (command.kind == Audition::togglePlay)
            requestedMode = engine.playing ? Audition::stop : Audition::playFile;
        else
            requestedMode = command.kind;
    }

    // The tempo click is muted while a note plays.
    armClick(! noteActive);
    bind();
    if (requestedMode != Audition::stop)
        engine.start();
    else
        engine.stop();
}

void Session::Audio::armClick(bool enabled) noexcept
{
    if (current != nullptr)
        engine.setTempoPreview(current->tempoBpm, current->tempoOffset, current->tempoActive && enabled, current->gain);
    else
        engine.setTempoPreview(0.0, 0.0, false, 1.0);
}

void Session::Audio::bind() noexcept
{
    if (current == nullptr || ! current->source || ! current->source->asset)
    {
        engine.bind(nullptr, LoopModel{}, Audition::stop, CrossfadeSettings{});
        return;
    }

    const auto* asset = current->source->asset.get();
    const auto model = current->candidateActive ? current->candidateModel : current->model;
    if (current->tempoActive)
    {
        // A tempo preview loops its own range with no crossfade, whatever was requested, unless a
        // stop was asked for.
        engine.bind(asset, current->tempoRange, requestedMode == Audition::stop ? Audition::stop : Audition::loop,
                    CrossfadeSettings{});
        return;
    }

    auto mode = requestedMode;
    auto fade = current->crossfade;
    if (mode == Audition::playFile)
    {
        // A plain play runs into the loop when a loop or candidate exists, fits the asset and, for
        // a note, noteLoops allows it; otherwise it plays the file with no crossfade.
        const bool loops = (current->hasLoop || current->candidateActive) && model.writable(asset->frameCount()) &&
                           (! noteActive || current->noteLoops);
        if (loops)
            mode = Audition::playIntoLoop;
        else
            fade = CrossfadeSettings{};
    }
    engine.bind(asset, model, mode, fade);
}

void Session::Audio::applyNoteEnvelope(float* const* channels, int numChannels, int numFrames) noexcept
{
    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto gain = envelope.next() * static_cast<float>(noteGain);
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][frame] *= gain;
        if (envelope.finished())
            engine.stop();
    }
}

void Session::Audio::applyGain(float* const* channels, int numChannels, int numFrames) const noexcept
{
    // A gain of exactly 1.0 skips the multiply.
    if (current == nullptr || current->gain == 1.0)
        return;
    const auto gain = static_cast<float>(current->gain);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int frame = 0; frame < numFrames; ++frame)
            channels[channel][frame] *= gain;
}

void Session::Audio::render(float* const* channels, int numChannels, int numFrames) noexcept
{
#if QUILLMERE_THREAD_CHECKS
    // One audio thread at a time, and never the worker: the rings have one consumer each.
    QUILLMERE_EXPECT_THREAD(! rendering.exchange(true) && ! session.worker->onWorkerThread());
#endif
    blocks.fetch_add(1, std::memory_order_relaxed);

    for (int channel = 0; channel < numChannels; ++channel)
        std::fill(channels[channel], channels[channel] + numFrames, 0.0f);

    // Snapshots come first, so commands waiting for the revision that just arrived can run in this
    // same block.
    takeSnapshots();

    TransportCommand command;
    // At most commandsPerBlock commands are applied per block; the rest wait in the queue.
    for (int applied = 0; applied < commandsPerBlock && takeCommand(command); ++applied)
        applyCommand(command);

    engine.setBypass(session.bypass.load());
    armClick(! noteActive);
    engine.render(channels, numChannels, numFrames);
    if (noteActive)
        applyNoteEnvelope(channels, numChannels, numFrames);
    applyGain(channels, numChannels, numFrames);

    session.playPosition.store(engine.voice.position);
    session.playing.store(engine.playing);
    // Loop playing is reported only when a plain loop was requested, not for a tempo preview or
    // play into loop.
    session.loopPlaying.store(engine.playing && requestedMode == Audition::loop);
#if QUILLMERE_THREAD_CHECKS
    rendering.store(false);
#endif
}
} // namespace quillmere
