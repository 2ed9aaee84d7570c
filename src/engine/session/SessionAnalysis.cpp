/*
 * Runs loop, sample-bounds and crossfade analyses on one background thread and folds each result
 * back into the editor state. startAnalysis and suggestCrossfade prepare the live state under the
 * mutex, copy it and take a new analysisGeneration; launchAnalysis runs the job on that copy with
 * the shared cancel flag. The job returns a function that is applied to the live state under the
 * mutex only if the generation is still current, so cancelling just bumps the generation and a
 * late result is dropped. Candidate selection, Apply Loop, Undo Trim and the crossfade suggestion
 * then edit what the jobs left behind.
 */
#include "engine/session/Session.h"

#include "engine/analysis/CrossfadeAnalysis.h"
#include "engine/analysis/LoopAnalysisEngine.h"
#include "engine/analysis/SampleBoundsFinder.h"
#include "engine/session/SessionWorker.h"
#include "engine/session/ThreadChecks.h"

#include <cstdio>
#include <string>

namespace quillmere
{
namespace
{
// Copies the candidate's fade length, curve and method into the settings type used by the live and
// candidate crossfades.
CrossfadeSettings crossfadeOf(const LoopCandidate& candidate) noexcept
{
    return {candidate.fade, candidate.curve, candidate.method};
}

const AudioAsset& audioOf(const EditorState& state)
{
    // Used when there is no source or no asset, so every job still gets an asset reference; as a
    // function-local static it is built once and shared by every call.
    static const AudioAsset none;
    return state.source && state.source->asset ? *state.source->asset : none;
}

std::string suggestionStatus(const CrossfadeSuggestion& suggestion, double sampleRate)
{
    const auto trials = std::to_string(suggestion.trials);
    // A fade of zero or less means the crossfade stays off; clean separates a loop with nothing to
    // fix from one where no variant helped.
    if (suggestion.fade <= 0)
        return suggestion.clean ? "Crossfade off: no discontinuity detected at these loop points"
                                : "Crossfade off: " + trials + " variants gave no meaningful improvement";
    char milliseconds[64];
    // The fade is counted in frames, so for example 4410 frames at 44100 Hz gives 4410 * 1000 /
    // 44100 = 100.00 ms.
    std::snprintf(milliseconds, sizeof milliseconds, "%.2f",
                  static_cast<double>(suggestion.fade) * 1000.0 / sampleRate);
    return std::string("Calculated ") + milliseconds + " ms " +
           (suggestion.curve == CrossfadeCurve::linear ? "Linear" : "Equal Power") + " (" + trials +
           " variants compared) - compare with Bypass (A/B)";
}
} // namespace

// --- the analysis job mechanism ---

void Session::cancelAnalysis()
{
    // The flag is set before the lock is taken, so a running job that polls it can stop without
    // waiting for the mutex.
    cancel.store(true);
    std::lock_guard lock(mutex);
    // A job that returns later finds its generation out of date, and its result is never applied.
    ++analysisGeneration;
    state.analyzing = false;
    const bool wasCandidate = state.candidateActive;
    state.candidateActive = false;
    state.status = "Analysis cancelled";
    changed();
    // Playback is stopped only when a candidate preview was active, since that preview's loop has
    // just been switched off.
    if (wasCandidate)
        queueStop();
}

void Session::cancelAndJoinAnalysis()
{
    // The analysis thread may only be joined from the owner thread.
    QUILLMERE_EXPECT_THREAD(onOwnerThread());
    cancelAnalysis();
    // The cancel flag makes a running job return soon; its result is dropped by generation.
    if (analysisThread.joinable())
        analysisThread.join();
}

void Session::startAnalysis(const std::function<void(EditorState&)>& begin, AnalysisJob job)
{
    // Only one job runs at a time: the previous one is cancelled and joined here, because
    // launchAnalysis requires analysisThread not to be joinable. This happens even if the checks
    // below then return early.
    cancelAndJoinAnalysis();

    EditorState copy;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex);
        if (! state.source || state.busy)
            return;
        state.analyzing = true;
        state.candidateActive = false;
        // Old proposals are dropped and begin edits the live state before the copy is taken, so
        // the job sees, for example, selected = 0 and the new status.
        dropProposals();
        begin(state);
        changed();
        queueStop();
        copy = state;
        // The generation is bumped and the flag cleared under the same lock, so a new job never
        // starts with a cancel meant for the old one.
        generation = ++analysisGeneration;
        cancel.store(false);
    }
    launchAnalysis(std::move(copy), generation, std::move(job));
}

void Session::launchAnalysis(EditorState copy, uint64_t generation, AnalysisJob job)
{
    QUILLMERE_EXPECT_THREAD(onOwnerThread() && ! analysisThread.joinable());
    {
        std::lock_guard lock(mutex);
        // Counted before the thread exists so a running job is never missed. It is taken back
        // either when the job returns or when the thread cannot be created.
        ++analysesRunning;
    }
    const auto run = [this, copy = std::move(copy), generation, job = std::move(job)]
    {
        std::function<void(EditorState&)> apply;
        // Any exception from the job becomes an apply function that only sets the status, so
        // nothing escapes the thread function, where an escaping exception would end the program.
        try
        {
            apply = job(copy, &cancel);
        }
        catch (const std::exception& e)
        {
            const std::string message = e.what();
            apply = [message](EditorState& s) { s.status = message; };
        }
        std::lock_guard lock(mutex);
        --analysesRunning;
        // The count and the worker notice are updated even for a stale result; only the state
        // edits below depend on the generation.
        worker->analysisReturned();
        // When the result is stale, whoever bumped the generation has already set analyzing, so it
        // is left untouched.
        if (generation != analysisGeneration)
            return;
        state.analyzing = false;
        if (apply)
            apply(state);
        changed();
    };
    try
    {
        // If the thread cannot be started, the count is taken back and the error rethrown to the
        // caller.
        analysisThread = std::thread(run);
    }
    catch (...)
    {
        std::lock_guard lock(mutex);
        --analysesRunning;
        throw;
    }
}

void Session::analysisSettings(AnalysisSettings settings)
{
    // cancelAnalysis takes the mutex itself, so it runs before the lock here.
    cancelAnalysis();
    std::lock_guard lock(mutex);
    state.analysis = settings;
    dropProposals();
    state.candidateActive = false;
    // Rhythm analysis turns the live crossfade off by setting its fade to 0.
    if (settings.rhythm())
        state.crossfade.fade = 0;
    changed();
}

void Session::analyze()
{
    startAnalysis(
        [](EditorState& s)
        {
            // The selection restarts at the first entry because the old proposals were dropped.
            s.selected = 0;
            s.status = s.analysis.rhythm() ? "Analyzing rhythm at supplied BPM..." : "Analyzing sustain material...";
        },
        [this](const EditorState& copy, const std::atomic<bool>* cancelFlag)
        {
            LoopAnalysisResult result;
            try
            {
                // Engine failures are caught here so the result carries a message; the result is
                // then shared as const, so state copies can point at it without copying it.
                result = LoopAnalysisEngine::analyze(audioOf(copy), copy.model, cancelFlag, copy.analysis);
            }
            catch (const std::exception& e)
            {
                result = {};
                result.message = std::string("Analysis failed: ") + e.what();
            }
            auto proposals = std::make_shared<const LoopAnalysisResult>(std::move(result));
            return [this, proposals](EditorState& s)
            {
                s.proposals = proposals;
                s.status = proposals->cancelled ? "Analysis cancelled" : proposals->message;
                // Cancelled or empty results are still stored, so their message shows, but no
                // candidate is activated.
                if (proposals->cancelled || proposals->candidates.empty())
                    return;
                s.candidateActive = true;
                // The first candidate is previewed with its own crossfade in candidateCrossfade;
                // the live crossfade stays unchanged until Apply Loop.
                s.candidateCrossfade = crossfadeOf(proposals->candidates.front());
                bypass.store(false);
                s.status = "Preview ready - Play or click a candidate to listen, Apply Loop to keep";
            };
        });
}

void Session::findSampleBounds(std::optional<SilenceSettings> silence)
{
    startAnalysis([](EditorState& s) { s.status = "Finding sample Start/End..."; },
                  [this, silence](const EditorState& copy, const std::atomic<bool>* cancelFlag)
                  {
                      const auto bounds = SampleBoundsFinder::find(audioOf(copy), cancelFlag, silence);
                      return [this, bounds](EditorState& s)
                      {
                          if (bounds.cancelled || ! bounds.found)
                          {
                              s.status = bounds.cancelled ? "Detection cancelled"
                                                          : "No audible sample found - markers unchanged";
                              return;
                          }
                          // The markers are about to change, so the pending edit undo and any drag
                          // in progress are dropped.
                          editUndo.reset();
                          gestureActive = false;
                          const auto before = s.model;
                          const auto crossfadeBefore = s.crossfade;
                          const auto trimBefore = s.trim;
                          s.model.start = bounds.start;
                          s.model.end = bounds.end;
                          s.model.validate(s.frameCount());
                          // Limited after validate, since validate may have moved the loop points
                          // the crossfade must fit.
                          s.crossfade = limitCrossfade(s.crossfade, s.model.loopStart, s.model.loopEnd);
                          // Detecting the same range again keeps the first record, so Undo Trim still returns
                          // to the range from before the first detection.
                          const bool again = bounds.start == before.start && bounds.end == before.end && trimBefore;
                          // Any other detection records the state before it, including whether a
                          // trim was already in place.
                          if (! again)
                              s.trimUndo = EditorState::TrimUndo{before, s.model,    crossfadeBefore, s.crossfade,
                                                                 s.zoom, s.position, trimBefore};
                          s.edited = true;
                          s.trim = true;
                          // The view resets to zoom 1 at position 0 over the new range.
                          s.zoom = 1.0;
                          s.position = 0.0;
                          s.status = "Audio trimmed - Undo Trim restores the previous range; original file unchanged";
                      };
                  });
}

void Session::undoTrim()
{
    std::lock_guard lock(mutex);
    // Nothing happens while an analysis runs or when there is no trim record.
    if (guardFails() || state.analyzing || ! state.trimUndo)
        return;
    const auto record = *state.trimUndo;
    auto& model = state.model;
    // The loop points go back only if they still match the detection's result; a loop the user set
    // afterwards is kept, then validated against the restored range.
    if (model.loopStart == record.after.loopStart && model.loopEnd == record.after.loopEnd)
    {
        model.loopStart = record.before.loopStart;
        model.loopEnd = record.before.loopEnd;
    }
    model.start = record.before.start;
    model.end = record.before.end;
    model.validate(state.frameCount());
    // A crossfade the user changed after the detection is kept.
    if (! audibleChange(record.crossfadeAfter, state.crossfade))
        state.crossfade = record.crossfadeBefore;
    // Whichever crossfade is kept, it is fitted to the loop as it now stands.
    state.crossfade = limitCrossfade(state.crossfade, model.loopStart, model.loopEnd);
    state.trim = record.trim;
    state.zoom = record.zoom;
    state.position = record.position;
    state.trimUndo.reset();
    dropProposals();
    state.candidateActive = false;
    state.edited = true;
    state.status = "Trim undone - previous sample range restored";
    changed();
    queueStop();
}

void Session::selectCandidate(int step)
{
    {
        std::lock_guard lock(mutex);
        if (state.busy || ! state.proposals || state.proposals->candidates.empty())
            return;
        abandonAnalysis();
        const auto count = static_cast<int64_t>(state.proposals->candidates.size());
        // Wraps both ways in 64-bit arithmetic. For example, with 3 candidates, selected 0 and
        // step -1: (-1 % 3 + 3) % 3 = 2.
        const auto index =
            static_cast<int32_t>(((static_cast<int64_t>(state.selected) + step) % count + count) % count);
        // Re-selecting the active candidate keeps a crossfade the user changed for it.
        if (! state.candidateActive || index != state.selected)
            state.candidateCrossfade = crossfadeOf(state.proposals->candidates[static_cast<size_t>(index)]);
        state.selected = index;
        state.candidateActive = true;
        bypass.store(false);
        state.status = "Playing candidate " + std::to_string(index + 1) + " - Apply Loop to keep";
        changed();
    }
    // Sent after the lock is released, because command() takes the mutex itself.
    command(Audition::loop);
}

void Session::applyCandidate()
{
    std::lock_guard lock(mutex);
    const auto* chosen = state.selectedProposal();
    if (state.busy || chosen == nullptr)
        return;
    applyUndoRule();
    abandonAnalysis();
    const auto& candidate = *chosen;
    // The crossfade tried during the preview is kept only if the candidate was still being
    // previewed; otherwise the current crossfade is fitted to the new loop.
    if (state.candidateActive)
        state.crossfade = state.candidateCrossfade;
    state.model.loopStart = candidate.loopStart;
    state.model.loopEnd = candidate.loopEnd;
    state.crossfade = limitCrossfade(state.crossfade, candidate.loopStart, candidate.loopEnd);
    state.edited = true;
    state.hasLoop = true;
    state.candidateActive = false;
    state.status = "Loop applied - unsaved loop edits";
    changed();
}

void Session::suggestCrossfade()
{
    // Checked once on a view without the lock, to avoid a needless join, and again under the lock
    // because the state may have changed in between.
    const auto unsuitable = [](const EditorState& s)
    { return ! s.source || s.busy || s.analyzing || s.analysis.rhythm(); };
    if (unsuitable(view()))
        return;
    // Nothing is analysing, so a previous job has returned or is returning after being abandoned.
    QUILLMERE_EXPECT_THREAD(onOwnerThread());
    if (analysisThread.joinable())
        analysisThread.join();

    EditorState copy;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex);
        if (unsuitable(state))
            return;
        // Unlike startAnalysis, proposals and the candidate preview are kept and playback is not
        // stopped.
        state.analyzing = true;
        state.status = "Choosing crossfade for current loop...";
        changed();
        copy = state;
        generation = ++analysisGeneration;
        cancel.store(false);
    }

    launchAnalysis(std::move(copy), generation,
                   [this](const EditorState& copy, const std::atomic<bool>* cancelFlag)
                   {
                       // The loop is taken from the copy at launch, and the result is fitted to
                       // that same range when it is applied.
                       const auto [loopStart, loopEnd] = effectiveLoop(copy);
                       CrossfadeSuggestion suggestion;
                       std::string failure;
                       try
                       {
                           suggestion = CrossfadeAnalysis::choose(audioOf(copy), loopStart, loopEnd, cancelFlag);
                       }
                       catch (const std::exception& e)
                       {
                           suggestion = {};
                           failure = e.what();
                           // An empty message is replaced, because a non-empty failure is what
                           // marks the job as failed.
                           if (failure.empty())
                               failure = "unknown error";
                       }
                       // The crossfade being heard: the candidate's while a preview is active,
                       // otherwise the live one.
                       const auto inForce = [](const EditorState& s)
                       { return s.candidateActive ? s.candidateCrossfade : s.crossfade; };
                       const auto asked = inForce(copy);
                       const auto sampleRate = audioOf(copy).sampleRate;
                       const auto range = std::pair{loopStart, loopEnd};

                       return [this, suggestion, failure, inForce, asked, sampleRate, range](EditorState& s)
                       {
                           if (! failure.empty())
                           {
                               s.status = "Crossfade suggestion failed: " + failure;
                               return;
                           }
                           // A cancel request, or an audible change since launch to the crossfade
                           // in force, discards the suggestion so the user's edit wins.
                           if (cancel.load() || audibleChange(asked, inForce(s)))
                           {
                               s.status = "Crossfade suggestion discarded; current edits kept";
                               return;
                           }
                           const auto chosen = limitCrossfade(suggestion.settings(), range.first, range.second);
                           if (s.candidateActive)
                           {
                               s.candidateCrossfade = chosen;
                           }
                           else
                           {
                               // The file is marked edited only when the new crossfade sounds
                               // different from the old one.
                               if (audibleChange(s.crossfade, chosen))
                                   s.edited = true;
                               s.crossfade = chosen;
                           }
                           bypass.store(false);
                           s.status = suggestionStatus(suggestion, sampleRate);
                       };
                   });
}

void Session::applySuggestedCrossfade()
{
    const auto copy = view();
    // Applies the selected candidate's own crossfade through crossfade(), working from a copy so
    // no lock is held here.
    if (const auto* candidate = copy.selectedProposal())
        crossfade(crossfadeOf(*candidate));
}
} // namespace quillmere
