/*
 * Adds rows to the batch and works on them, along with the batch's normalization. Message-thread
 * entry points refuse while isBusy(), stop audition, gather their inputs under rowsMutex and pass
 * copies to startJob. The worker-side bodies run several rows at once through RowLanes: they
 * decode without the lock and take rowsMutex only to read a row's inputs or to publish its result.
 * New rows wait in pendingRows for the timer to merge, while analysis and silence removal change
 * rows in place by index. Normalize All and its undo run on the message thread under the mutex,
 * then hand the held row's Normalize state to the Session.
 */
#include "workspace/Workspace.h"

#include "engine/analysis/Normalization.h"
#include "workspace/BatchAnalysis.h"
#include "workspace/BatchRows.h"
#include "workspace/BatchSettings.h"
#include "workspace/NormalizeAll.h"
#include "workspace/RowLanes.h"
#include "workspace/SampleFileScan.h"

#include <algorithm>
#include <tuple>

namespace quillmere
{
namespace
{
std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

/** The file facts of a row just made from a freshly loaded file, into the stored row. */
void takeFileFacts(BatchRow& row, BatchRow&& fresh)
{
    // Only the file facts move, so the stored row's state, peak, checked, proposal and status stay
    // as the caller sets them.
    row.sourceSha256 = std::move(fresh.sourceSha256);
    row.sampleRate = fresh.sampleRate;
    row.seconds = fresh.seconds;
    row.frames = fresh.frames;
    row.bitsPerSample = fresh.bitsPerSample;
    row.channels = fresh.channels;
    row.overview = std::move(fresh.overview);
    row.embeddedLoop = fresh.embeddedLoop;
    row.container = std::move(fresh.container);
}

/** Decoded bytes a row's file takes while it is worked on: from its facts, else guessed from its size. */
int64_t decodedBytes(const BatchRow& row)
{
    // Frames times channels times a float: 48,000 stereo frames with 4-byte floats weigh 384,000
    // bytes. A row without facts counts twice its file size, the same guess addFiles uses for
    // files.
    if (row.frames > 0 && row.channels > 0)
        return row.frames * row.channels * static_cast<int64_t>(sizeof(float));
    return row.source.getSize() * 2;
}
} // namespace

BatchOptions Workspace::options() const
{
    AnalysisControls analysis;
    analysis.modeId = modeBox.getSelectedId();
    analysis.bpm = bpmSlider.getValue();
    analysis.meterId = meterBox.getSelectedId();
    analysis.barsId = barsBox.getSelectedId();
    analysis.targetSeconds = lengthSlider.getValue();
    // Returned by value, so a job captures its own copy of what the controls asked for at start.
    return BatchSettings::options(removeSilenceToggle.getToggleState(), findLoopToggle.getToggleState(), analysis,
                                  silence);
}

void Workspace::choose(bool folder)
{
    // Kept in a member because the asynchronous dialog needs its FileChooser alive until the
    // callback runs.
    chooser = std::make_unique<juce::FileChooser>(folder ? "Add audio folder" : "Add audio files", juce::File(),
                                                  "*.wav;*.aif;*.aiff;*.aifc");
    const auto flags =
        juce::FileBrowserComponent::openMode |
        (folder ? juce::FileBrowserComponent::canSelectDirectories
                : juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems);
    chooser->launchAsync(flags,
                         [safe = juce::Component::SafePointer<Workspace>(this)](const juce::FileChooser& chosen)
                         {
                             // The dialog can close after the Workspace is gone; its choice is
                             // then dropped.
                             if (safe != nullptr)
                                 safe->addPaths(chosen.getResults());
                         });
}

void Workspace::addPaths(juce::Array<juce::File> paths)
{
    if (isBusy())
        return;
    // Adding changes the row set that the undo values were taken from, so Normalize All's undo is
    // dropped.
    normalizeUndo.clear();
    session.command(Audition::stop);
    // A count of 0 resets the progress; addFiles sets the total once the scan knows how many files
    // there are.
    startJob("Loading sample waveforms...", 0, [this, paths = std::move(paths)] { addFiles(paths); });
}

void Workspace::addFiles(const juce::Array<juce::File>& paths)
{
    try
    {
        const auto files = SampleFileScan::collect(paths, worker.cancel);
        // Set only after the scan so the progress has its real total; duplicates count as done
        // too.
        worker.total = static_cast<int32_t>(files.size());

        // Several files load at once, but their rows are published in sorted order: a row waits in its slot
        // until every row before it has been published or passed over. Guarded by rowsMutex.
        struct Slot
        {
            bool decided = false;
            std::optional<Row> row; // empty for a file already in the batch
        };
        std::vector<Slot> slots(files.size());
        size_t published = 0;
        const auto decide = [&](size_t i, std::optional<Row> row)
        {
            // Example with three files: if file 2 finishes first, published stays at 0. When file
            // 0 finishes, published moves to 1. When file 1 follows, rows 1 and 2 are both pushed,
            // in order. Every caller holds rowsMutex.
            slots[i] = {true, std::move(row)};
            for (; published < slots.size() && slots[published].decided; ++published)
                if (auto& ready = slots[published].row)
                    pendingRows.push_back(std::move(*ready));
            worker.done.fetch_add(1);
        };

        // Each file weighs twice its size against the decoded-bytes budget, the same guess
        // decodedBytes makes for a row without facts.
        RowLanes::run(
            files.size(), RowLanes::lanes(), RowLanes::decodedBudgetBytes,
            [&files](size_t i) { return files[i].getSize() * 2; }, worker.cancel,
            [&](size_t i)
            {
                const auto& file = files[i];
                {
                    const std::lock_guard lock(rowsMutex);
                    // Only rows already merged are checked. The lock is released before loadRow so
                    // decoding never blocks the message thread's readers.
                    if (std::any_of(rows.begin(), rows.end(), [&file](const Row& row) { return row.source == file; }))
                    {
                        decide(i, std::nullopt);
                        return;
                    }
                }
                auto row = loadRow(file);
                const std::lock_guard lock(rowsMutex);
                decide(i, std::move(row));
            });
    }
    catch (const std::exception& e)
    {
        // Rows already pushed to pendingRows stay and are merged; the message becomes the job's
        // closing status.
        const std::lock_guard lock(rowsMutex);
        jobMessage = "Folder scan stopped: " + juce::String(e.what());
    }
}

Workspace::Row Workspace::loadRow(const juce::File& file) const
{
    Row row;
    row.source = file;
    // Read from the path before loading, so an error row carries it too.
    row.recognition = VelocityRecognition::inspect(pathOf(file));
    try
    {
        auto loaded = BatchAnalysis::analyse(file, BatchSettings::loadOnly(), &worker.cancel);
        cacheAudio(row, *loaded.state.source);
        row.peak = loaded.peak;
        // The waveform is cached first, then the state is stored without its decoded source.
        loaded.state.source.reset();
        row.state = std::move(loaded.state);
        row.status = "Not analyzed";
    }
    catch (const std::exception& e)
    {
        // Nothing of the file was kept: the row stays without state or fingerprint.
        row.status = "Error: " + juce::String(e.what());
    }
    return row;
}

void Workspace::addCurrentToMultisample()
{
    if (isBusy())
        return;
    auto view = session.view();
    // Only a settled editor is captured; a sample still loading, analysing, offering a candidate
    // or previewing normalization is left alone.
    if (view.source == nullptr || view.busy || view.analyzing || view.candidateActive || view.normalize.previewing)
        return;
    session.command(Audition::stop);
    normalizeUndo.clear();

    Row row;
    row.source = juce::File(juce::String(view.source->path.string()));
    row.recognition = VelocityRecognition::inspect(view.source->path);
    cacheAudio(row, *view.source);
    row.peak = Normalization::peak(view);
    // Marks the row as an unexported proposal, which hasUnsavedWork counts.
    row.proposal = true;
    row.status = "Added from Single";
    view.source.reset();
    row.state = std::move(view);

    size_t index = 0;
    bool updated = false;
    {
        const std::lock_guard lock(rowsMutex);
        // Gives the row's index and whether an existing row was replaced; that flag picks the
        // status text.
        std::tie(index, updated) = BatchRows::put(rows, std::move(row));
    }
    status = updated ? "Updated current sample in Multisamples." : "Added current sample to Multisamples.";
    // The pool is refreshed before the selection so that the new row's line exists when it is
    // selected.
    refreshPool();
    selectSourceRow(static_cast<int>(index));
    showBatch();
}

void Workspace::showSilenceMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    menu.addSectionHeader(silenceMenuTitle);
    for (const auto& preset : silencePresets)
        menu.addItem(preset.menuId, preset.label);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&removeSilenceButton),
                       [safe = juce::Component::SafePointer<Workspace>(this)](int id)
                       {
                           if (safe != nullptr)
                               safe->silencePresetChosen(id);
                       });
}

void Workspace::silencePresetChosen(int id)
{
    // An unknown id, including 0 from a dismissed menu, finds no preset and does nothing.
    if (const auto preset = silencePresetFor(id))
    {
        // Stored, so options() hands the same settings to later analyses.
        silence = *preset;
        startAnalysis(true);
    }
}

void Workspace::startAnalysis(bool removeSilenceOnly)
{
    if (isBusy())
        return;
    auto opts = options();
    // Silence removal uses the chosen preset whether or not the Remove Silence toggle is on.
    if (removeSilenceOnly)
        opts.silence = silence;
    else if (! opts.findBounds && ! opts.findLoop)
    {
        status = "Choose Auto Trim, Find Loop, or both.";
        repaint();
        return;
    }

    session.command(Audition::stop);
    loadedRow = -1;
    // The Session and loadedRow let go of any row before the job rewrites rows in place.
    session.restore(EditorState{});

    int32_t count = 0;
    std::vector<int64_t> weights;
    {
        const std::lock_guard lock(rowsMutex);
        for (const auto& row : rows)
        {
            // One weight per row keeps weights[i] aligned with rows[i]; only checked, unskipped
            // rows count, so 3 checked of 5 rows gives a total of 3.
            count += row.checked && ! row.skipped ? 1 : 0;
            weights.push_back(decodedBytes(row));
        }
    }
    startJob(removeSilenceOnly ? "Removing silence from selected samples..." : "Analyzing selected files...", count,
             [this, opts, removeSilenceOnly, weights = std::move(weights)]
             { processRows(opts, removeSilenceOnly, weights); });
}

void Workspace::processRows(const BatchOptions& opts, bool removeSilenceOnly, const std::vector<int64_t>& weights)
{
    // Rows keep their positions while a job runs, so each one is addressed by its index. Several rows are
    // worked on at once; each touches only its own row, so the outcome is what one at a time would give.
    RowLanes::run(
        weights.size(), RowLanes::lanes(), RowLanes::decodedBudgetBytes, [&weights](size_t i) { return weights[i]; },
        worker.cancel,
        [&](size_t i)
        {
            juce::File file;
            std::string sha;
            {
                const std::lock_guard lock(rowsMutex);
                auto& row = rows[i];
                // Rows left out return before done is counted, which matches the count
                // startAnalysis gave.
                if (! row.checked || row.skipped)
                    return;
                file = row.source;
                sha = row.sourceSha256;
                // File and fingerprint are copied under the lock, so the slow work below runs
                // without it.
                row.status = "Analyzing";
            }
            try
            {
                if (removeSilenceOnly)
                    removeSilence(i, file, sha, *opts.silence);
                else
                    analyseRow(i, file, opts);
            }
            catch (const std::exception& e)
            {
                const std::lock_guard lock(rowsMutex);
                auto& row = rows[i];
                // After a cancel the exception's text is replaced by "Cancelled"; either way the
                // row no longer offers a proposal.
                row.status = worker.cancel ? juce::String("Cancelled") : "Error: " + juce::String(e.what());
                row.proposal = false;
            }
            // Counted for failed rows too, so done reaches the total.
            worker.done.fetch_add(1);
        });
}

void Workspace::analyseRow(size_t index, const juce::File& file, const BatchOptions& opts)
{
    auto outcome = BatchAnalysis::analyse(file, opts, &worker.cancel);
    Row fresh;
    // A throwaway row takes the file facts of the freshly decoded source; takeFileFacts copies
    // only those into the stored row.
    cacheAudio(fresh, *outcome.state.source);
    outcome.state.source.reset();

    const std::lock_guard lock(rowsMutex);
    auto& row = rows[index];
    // Lets BatchAnalysis move parts of the old state into the new one before the new one replaces
    // it.
    BatchAnalysis::carryOver(row.state, outcome.state);
    row.state = std::move(outcome.state);
    row.peak = outcome.peak;
    takeFileFacts(row, std::move(fresh));
    row.proposal = true;
    row.status = proposalStatus(row.state);
}

void Workspace::removeSilence(size_t index, const juce::File& file, const std::string& sha, SilenceSettings settings)
{
    const auto bounds = BatchAnalysis::silenceBounds(file, sha, settings, &worker.cancel);
    const std::lock_guard lock(rowsMutex);
    auto& row = rows[index];
    // When no audible bounds are found, the state and proposal stay as they were and only the
    // status warns.
    if (BatchSettings::trimToBounds(row.state, bounds))
    {
        row.proposal = true;
        row.status = "Silence removed";
    }
    else
    {
        row.status = "Check: no audible sample bounds";
    }
}

void Workspace::applyBatchNormalize()
{
    if (isBusy())
        return;
    // Item 2 normalizes each file on its own; any other item keeps the files' levels relative to
    // one another.
    const auto mode = normalizeMode.getSelectedId() == 2 ? NormalizeMode::perFile : NormalizeMode::preserveRelative;
    const auto target = normalizeTarget.getValue();
    NormalizePlan plan;
    {
        const std::lock_guard lock(rowsMutex);
        if (rows.empty())
            return;
        plan = planNormalize(BatchRows::normalizeInputs(rows), mode, target);
        // Nothing changes when the plan would clip or changes nothing; the status still explains
        // the plan.
        if (! plan.clips && ! plan.unchanged)
            normalizeUndo = BatchRows::applyNormalize(rows, plan, target);
    }
    status = NormalizeAll::message(plan, mode);
    if (! plan.clips && ! plan.unchanged)
    {
        undoButton.setEnabled(true);
        // The row the Session holds may have changed, so its gain is sent again.
        syncAuditionNormalization();
    }
    list.repaint();
    repaint();
}

void Workspace::undoBatchNormalize()
{
    if (isBusy() || normalizeUndo.empty())
        return;
    {
        const std::lock_guard lock(rowsMutex);
        // A refused undo keeps the undo values and leaves the button as it was.
        if (! BatchRows::undoNormalize(rows, normalizeUndo))
            return;
        normalizeUndo.clear();
    }
    undoButton.setEnabled(false);
    status = "Batch normalization undone.";
    syncAuditionNormalization();
    list.repaint();
    repaint();
}

void Workspace::syncAuditionNormalization()
{
    // The batch view plays loadedRow, while the editor holds reviewRow; -1 or an index past the
    // end changes nothing.
    const auto held = batchView ? loadedRow : reviewRow;
    NormalizeState normalize;
    {
        const std::lock_guard lock(rowsMutex);
        if (held < 0 || static_cast<size_t>(held) >= rows.size())
            return;
        normalize = rows[static_cast<size_t>(held)].state.normalize;
    }
    session.setNormalization(normalize);
}
} // namespace quillmere
