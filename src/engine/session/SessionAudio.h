#pragma once

#include "engine/phrase/SpscQueue.h"
#include "engine/playback/EnvelopeVoice.h"
#include "engine/playback/PlaybackEngine.h"
#include "engine/session/Session.h"

#include <atomic>
#include <cstdint>

namespace quillmere
{
/** The Session's audio side: the command queue, the snapshot and retire rings, the player and the
    note envelope, and what happens in every audio block. Each block takes the newest snapshots,
    applies the waiting commands whose snapshot has arrived, renders, applies the note envelope and
    the playback gain, and publishes the play position and flags into the Session's atomics.

    Threads:
    - send() is called by Session operations with the Session's mutex held, so one producer at a time.
    - hasRoom(), publish(), freeRetired() and inFlight() belong to the worker thread; activity() may be
      read anywhere.
    - render() and stopped() run on the audio thread, one thread at a time (ThreadChecks.h checks it);
      prepare() runs there too, or on the thread that starts the device before the callback runs.
      Nothing here allocates, locks, blocks or frees on the audio thread: snapshots arrive ready-made
      and go back to the worker through the retire ring.
    - The constructor and the destructor run on the Session's owner thread while no other thread uses
      the object; the destructor frees every snapshot still in the rings and the one held. */
class Session::Audio
{
public:
    explicit Audio(Session& owner);
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Session operations (mutex held).
    /** Queues a command; a full queue drops it. */
    void send(const TransportCommand& command) noexcept;

    // Worker thread.
    /** Whether publish() would succeed now. */
    bool hasRoom() const noexcept { return snapshots.hasRoom(); }
    /** Hands a new snapshot to the audio thread; false (the caller keeps it) while the ring is full. */
    bool publish(PlaybackSnapshot* snapshot) noexcept;
    /** Frees the snapshots the audio thread handed back. */
    void freeRetired() noexcept;
    /** Snapshots published and not yet freed; the audio thread holds one of them once it has any. */
    uint64_t inFlight() const noexcept { return published - freed; }
    /** Counts blocks rendered and device starts; it stands still while no audio thread runs. */
    uint64_t activity() const noexcept { return blocks.load(std::memory_order_relaxed); }

    // Audio thread.
    /** Takes the device's rate (44,100 when it reports none) and binds again. */
    void prepare(double sampleRate) noexcept;
    /** The device stopped: the player stops, the requested mode stays for the next start. */
    void stopped() noexcept;
    /** One block into the given channels (at most two), which it overwrites. */
    void render(float* const* channels, int numChannels, int numFrames) noexcept;

private:
    using SnapshotRing = harrowgleam::SpscQueue<PlaybackSnapshot*, 8>;
    static constexpr int commandsPerBlock = 32;

    void takeSnapshots() noexcept;
    bool takeCommand(TransportCommand& command) noexcept;
    void applyCommand(const TransportCommand& command) noexcept;
    /** Binds the held snapshot's audio and loop in the requested mode, as the mode resolves for it. */
    void bind() noexcept;
    void armClick(bool enabled) noexcept;
    void applyNoteEnvelope(float* const* channels, int numChannels, int numFrames) noexcept;
    void applyGain(float* const* channels, int numChannels, int numFrames) const noexcept;

    Session& session;
    SnapshotRing snapshots;
    SnapshotRing retired;
    harrowgleam::SpscQueue<TransportCommand, 32> commands;
    std::atomic<uint64_t> blocks{0};

    // Worker thread only.
    uint64_t published = 0;
    uint64_t freed = 0;

    // Audio thread only. Commands taken from the queue wait here, in order, until the snapshot they
    // were sent for has arrived; a stop behind them overrides them at once.
    TransportCommand waiting[commandsPerBlock];
    int waitingCount = 0;
    PlaybackSnapshot* current = nullptr;
    PlaybackEngine engine;
    EnvelopeVoice envelope;
    bool noteActive = false;
    double noteGain = 1.0;
    Audition requestedMode = Audition::stop;
    std::atomic<bool> rendering{false}; // a block is being rendered; checked where thread checks are on
};
} // namespace quillmere
