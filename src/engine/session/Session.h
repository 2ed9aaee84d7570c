#pragma once

#include "engine/model/EditorState.h"
#include "engine/playback/Audition.h"
#include "export/DecentTemplate.h"
#include "instrument/ExportRecords.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace quillmere
{
/** The document model of one open sample and its player: a facade over the state behind its mutex,
    the worker (Session::Worker, SessionWorker.h) and the audio side (Session::Audio, SessionAudio.h).
    The operations live in files by role: SessionLoad (open, restore, the load job), SessionSave and
    SessionExport (the requests with their jobs), SessionEditing, SessionAnalysis (with the analysis
    job mechanism), SessionAudition (commands, notes, tempo preview), SessionNormalization and
    SessionDevice (the output device and the callback).

    Threads:
    - Every public operation runs on the caller's thread (the message thread, or the library window's)
      and takes `mutex` while it reads or changes the state. None blocks on files or audio, except
      waitIdle().
    - The thread that constructs the Session owns the analysis thread object: it alone starts, cancels
      and joins analysis jobs (analyze, findSampleBounds, suggestCrossfade, restore, the destructor).
    - The worker thread loads files, runs save and export jobs, publishes playback snapshots and frees
      retired ones; it holds the mutex only to copy the state and to apply a result, and sleeps until
      an operation changes the state or queues work.
    - One analysis thread at a time runs a loop search, bounds search or crossfade choice without the
      mutex; its result is applied only when its generation is still the newest.
    - The audio thread (the device callback) never locks, allocates or frees: it receives commands and
      snapshots through lock-free rings and hands replaced snapshots back through the retire ring.
    Debug builds check these contracts (ThreadChecks.h). User interfaces poll view() and the four
    public atomics; nothing calls them back. */
class Session final : public juce::AudioIODeviceCallback
{
public:
    /** A message from a user interface to the audio thread, copied whole. */
    struct TransportCommand
    {
        Audition kind = Audition::stop;
        int32_t padding = 0;
        uint64_t revision = 0;
        double attack = 0.0;
        double decay = 0.0;
        double sustain = 1.0;
        double release = 0.0;
        double pitch = 1.0;
        double gain = 1.0;
    };
    static_assert(sizeof(TransportCommand) == 64, "a transport command is one 64-byte message");

    /** What the audio thread plays: made by the worker, immutable once queued, freed by the worker
        after the audio thread hands it back. */
    struct PlaybackSnapshot
    {
        std::shared_ptr<const AudioFileModel> source;
        LoopModel model{};
        CrossfadeSettings crossfade;
        LoopModel candidateModel{};
        uint64_t revision = 0;
        bool candidateActive = false;
        bool hasLoop = false;
        double gain = 1.0;
        bool noteLoops = true;
        bool tempoActive = false;
        LoopModel tempoRange{};
        double tempoBpm = 0.0;
        double tempoOffset = 0.0;
    };

    /** A running click-track preview: the state it was started for and its beat grid. */
    struct TempoPreview
    {
        EditorState context;
        double bpm = 0.0;
        double offsetSeconds = 0.0;
        bool loopOnly = false;
    };

    /** The one level of undo of loop edits. */
    struct EditUndo
    {
        std::shared_ptr<const AudioFileModel> source;
        LoopModel model{};
        CrossfadeSettings crossfade;
        bool hasLoop = false;
        bool trim = false;
    };

    /** A save or export waiting for the worker: the state as it was when queued. */
    struct SaveJob
    {
        std::filesystem::path target;
        EditorState state;
        bool overwrite = false;
        ExportDestination destination = ExportDestination::none; // none: a save
        std::filesystem::path existingProject;
        std::optional<DecentTemplate> decentTemplate;
    };

    Session();
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Document
    void open(const std::filesystem::path& file);
    EditorState view() const;
    void restore(EditorState state);

    /** Blocks until the worker has nothing left to do (no load, save or export waiting or running, and
        the newest state published to the audio thread, or its ring full) and no analysis job runs.
        For tests and headless callers: it may wait as long as a load or save takes, so a message
        thread that must stay responsive never calls it, nor does the audio thread or the worker. */
    void waitIdle();

    // Output device and audio thread
    bool startDevice();
    bool ensureAudioOutput();
    juce::String audioStatus();
    void prepare(double sampleRate);
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Editing
    void edit(const std::function<void(LoopModel&)>& change);
    void rememberEdit();
    void beginEditGesture();
    void endEditGesture();
    bool canUndoEdit() const;
    void undoEdit();
    void moveMarker(int marker, int64_t sample);
    void nudge(int marker, int64_t delta);
    void snap(int marker);
    void previewManualLoop(int64_t a, int64_t b);
    void viewport(double zoom, double position);
    void fitLoop();
    void resetEmbedded();
    void resetMarkers();
    void loopFromBounds(bool entireFile);
    void crossfade(CrossfadeSettings settings);
    void clear();
    void setExportName(const std::string& name);
    void setNordMapping(SampleMapping mapping);
    void setInstrumentEnvelope(InstrumentEnvelope envelope);
    void setFileBpm(double bpm);
    void setBackup(bool backup);

    // Analysis: jobs run one at a time on the analysis thread; their results are applied only while
    // no newer job, cancellation, load or restore has come in between.
    void analysisSettings(AnalysisSettings settings);
    void cancelAnalysis();
    void analyze();
    void findSampleBounds(std::optional<SilenceSettings> silence = std::nullopt);
    void undoTrim();
    /** Moves through the proposals by step (wrapping both ways) and plays the one selected. */
    void selectCandidate(int step);
    void applyCandidate();
    /** Chooses a crossfade for the loop in force; unlike the other jobs it leaves the proposals and
        playback alone, and its result is discarded when the crossfade was changed meanwhile. */
    void suggestCrossfade();
    void applySuggestedCrossfade();

    /** The work of an analysis job: runs on the analysis thread without the mutex, on a copy of the
        state, and returns what to apply to the live state if the job is still the newest. */
    using AnalysisJob = std::function<std::function<void(EditorState&)>(const EditorState&, const std::atomic<bool>*)>;

    /** Cancels and joins a running job, then starts a new one unless there is no file or the Session
        is busy; begin makes the job's own changes to the state (its status among them). */
    void startAnalysis(const std::function<void(EditorState&)>& begin, AnalysisJob job);

    // Playback, tempo, normalisation and saving
    void command(Audition kind);
    /** Plays the sample as an instrument note: pitch from note against rootNote, level from velocity.
        Ignored for values out of range. Release it with command(Audition::noteOff). */
    void auditionInstrument(int note, int rootNote, int velocity, InstrumentEnvelope envelope);
    /** Whether context still describes the open sample: the same loaded file, the same Start, End and
        effective loop, and no load, save or analysis running. */
    bool tempoContextValid(const EditorState& context) const;
    /** Loops Start..End (or the effective loop) of context with a click at bpm, beats at
        offsetSeconds + k x 60 / bpm; false when refused. The preview ends by itself once the state
        no longer matches context. */
    bool previewTempo(const EditorState& context, double bpm, double offsetSeconds, bool loopOnly);
    void stopTempoPreview();
    /** Takes bpm (rounded to 0.001) as the sample's tempo and the rhythm analysis tempo. */
    bool applyTempoProposal(const EditorState& context, double bpm);
    void setNormalizeTarget(double dBFS);
    /** Applies in memory the gain that brings the peak to dBFS; the audio changes only when saved. */
    void normalize(double dBFS);
    void previewNormalize(bool on, double dBFS);
    void applyNormalize();
    void undoNormalize();
    void setNormalization(NormalizeState normalization);
    void save(const std::filesystem::path& target, bool overwrite);

    /** Queues an export of the open sample as a one-zone instrument; the worker reports
        "Exported: <target>" or "Save failed: <reason>". Cannot be cancelled. */
    void exportTo(ExportDestination destination, const std::filesystem::path& target,
                  const std::filesystem::path& existingProject, const std::optional<DecentTemplate>& design);

    juce::AudioDeviceManager deviceManager;
    std::atomic<double> playPosition{0.0};
    std::atomic<bool> playing{false};
    std::atomic<bool> loopPlaying{false};
    std::atomic<bool> bypass{false};

    /** Replaces the step between a published save and re-reading it; tests use it to make that
        re-read fail. Set before any save is queued. */
    std::function<void(const std::filesystem::path&)> afterSaveCommit;

    /** Runs on the worker before each load, save or export, with the file it opens or writes; tests
        use it to hold one in progress. Set while the Session is idle. */
    std::function<void(const std::filesystem::path&)> beforeJob;

private:
    class Audio;
    class Worker;

    void cancelAndJoinAnalysis();
    /** Runs the job on the analysis thread; the caller has joined the previous one. */
    void launchAnalysis(EditorState copy, uint64_t generation, AnalysisJob job);

    // Worker thread: the jobs, each applying its result under the mutex.
    void load(const std::filesystem::path& file);
    void runSave(SaveJob job);
    void runExport(SaveJob job);

    // Called with the mutex held.
    void pushCommand(Audition kind, uint64_t revision);
    void queueStop();
    /** Counts an accepted change (one revision) and wakes the worker to publish it. */
    void changed();
    /** Takes next as the state, one revision on, and wakes the worker. */
    void replaceState(EditorState next);
    void abandonAnalysis();
    /** Drops the tempo preview, the edit undo and the gesture state: they belong to the state being replaced. */
    void forgetEditContext();
    void applyUndoRule();
    void dropProposals();
    bool guardFails() const;
    static std::pair<int64_t, int64_t> effectiveLoop(const EditorState& state);
    /** Whether context describes current: the same loaded file, Start, End and effective loop, and
        current neither busy nor analysing. */
    static bool sameTempoContext(const EditorState& current, const EditorState& context);
    bool tempoContextMatches(const EditorState& context) const;
    /** The gain that brings the peak in force to dBFS (1 for silence); nothing when the state names
        a proposal that does not exist. */
    std::optional<double> normalizeGain(double dBFS) const;

    /** Whether the caller is the thread that constructed the Session (see Threads above). */
    bool onOwnerThread() const noexcept;

    bool callbackAdded = false;
    juce::String deviceError;

    mutable std::mutex mutex;
    EditorState state;
    std::optional<TempoPreview> tempoPreview;
    std::optional<EditUndo> editUndo;
    bool gestureActive = false;
    bool gestureRecorded = false;
    std::filesystem::path pendingLoad;
    uint64_t loadRequest = 0;
    std::optional<SaveJob> saveJob;
    int analysesRunning = 0; // started and not yet returned

    const std::thread::id ownerThread = std::this_thread::get_id();
    std::atomic<bool> cancel{false};
    std::thread analysisThread;
    uint64_t analysisGeneration = 0;

    // Made in the constructor, in this order, and destroyed by the destructor in the reverse one.
    std::unique_ptr<Audio> audio;
    std::unique_ptr<Worker> worker;
};
} // namespace quillmere
