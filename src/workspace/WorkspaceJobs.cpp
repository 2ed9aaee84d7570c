/*
 * Runs background jobs on the worker and brings their results back to the UI on the timer. A job
 * writes its results only under rowsMutex: pendingRows, loadedState, jobMessage and the pending
 * library fields. timerCallback reads them on the message thread and applies them, mostly once the
 * worker is no longer busy, then recomputes every control's enabled state. The list shows poolRows
 * lines, and sourceRow maps a line back to an index into rows. Loading a sample goes from
 * loadSample through a job into loadedState and then completeRowLoad, while pendingAudition holds
 * a note that plays once that load finishes.
 */
#include "workspace/Workspace.h"

#include "engine/analysis/Normalization.h"
#include "workspace/BatchControls.h"
#include "workspace/BatchReview.h"
#include "workspace/BatchRows.h"

namespace quillmere
{
void Workspace::startJob(const juce::String& startText, std::optional<int32_t> count, std::function<void()> job)
{
    // Any new job clears loading. loadSample therefore sets loading only after this call returns.
    loading = false;
    worker.start(count,
                 [this, job = std::move(job)]
                 {
                     try
                     {
                         // An exception from the job is caught here and stored as jobMessage, so
                         // it reaches status on the first idle tick and does not leave the worker
                         // thread.
                         job();
                     }
                     catch (const std::exception& e)
                     {
                         const std::lock_guard lock(rowsMutex);
                         jobMessage = "Error: " + juce::String(e.what());
                     }
                 });
    // finishPending makes the first idle tick after the job write a Ready or Cancelled status.
    finishPending = true;
    status = startText;
}

bool Workspace::hasUnsavedWork() const
{
    const std::lock_guard lock(rowsMutex);
    // True when either library is modified, when the single editor state is edited, or when
    // BatchRows reports unsaved work in any row.
    return importLibrary->modified || yamahaLibrary->modified || singleState.edited || BatchRows::holdUnsavedWork(rows);
}

void Workspace::timerCallback()
{
    // The busy flag is read once, so the whole tick works from a single view of the worker.
    const bool jobRunning = worker.busy;
    bool rowsChanged = false;
    bool libraryApplied = false;
    int destinationAfterLoad = 0;
    int rowCount = 0;
    std::optional<EditorState> loaded;
    {
        const std::lock_guard lock(rowsMutex);
        if (libraryLoaded)
        {
            // A loaded Performance replaces every row at once, never mixed with rows still arriving.
            if (! jobRunning)
            {
                // The rows are swapped only after the load job has finished, so a library load is
                // never mixed with rows from a running job.
                rows = std::move(pendingRows);
                pendingRows.clear();
                normalizeUndo.clear();
                expandedRoots.clear();
                // The snapshot dropped may be the last holder of a folder whose library the window has
                // replaced since: its files, gigabytes after a large import, are deleted on another thread.
                if (instrumentLibrary != nullptr && instrumentLibrary.use_count() == 1)
                    QuillLibrary::releaseInBackground(std::move(instrumentLibrary->assets));
                instrumentLibrary = std::move(pendingInstrumentLibrary);
                pendingInstrumentLibrary.reset();
                instrumentName = pendingInstrumentName;
                pendingInstrumentName.clear();
                // The exchange also resets pendingDestination to 0. The export at the end of the
                // tick therefore fires once per load, and 0 means no export.
                destinationAfterLoad = std::exchange(pendingDestination, 0);
                libraryEdit = std::move(pendingLibraryEdit);
                pendingLibraryEdit.reset();
                libraryLoaded = false;
                rowsChanged = true;
                libraryApplied = true;
            }
        }
        else
        {
            // Without a library load, rows delivered by a running job merge in on every tick, and
            // mergePending reports whether anything changed.
            rowsChanged = BatchRows::mergePending(rows, pendingRows);
        }
        if (! jobRunning)
            loaded = std::exchange(loadedState, std::nullopt);
        rowCount = static_cast<int>(rows.size());
    }
    // While a job runs, the pool is rebuilt only on ticks where rows changed. This happens outside
    // the lock because refreshPool locks it itself.
    if (! jobRunning || rowsChanged)
        refreshPool();
    if (rowsChanged && list.getSelectedRow() < 0 && getNumRows() > 0)
        list.selectRow(0);
    if (libraryLoading && ! jobRunning)
        finishLibraryLoad(libraryApplied);

    if (! jobRunning)
    {
        // A Ready or Cancelled status is written on the first idle tick after a job. A job message
        // below then overwrites it, because that message is copied later in the tick.
        if (finishPending)
        {
            status = worker.cancel ? "Cancelled. Completed results remain available."
                                   : "Ready. Select a sample and press Space, or click a waveform to review.";
            finishPending = false;
        }
        // If the worker was cancelled, a loaded state is dropped. If completeRowLoad returns
        // false, it has started a load of another row for a pending note, and this tick ends
        // before the controls are updated.
        if (loaded && ! worker.cancel && ! completeRowLoad(std::move(*loaded)))
            return;
        // loading is still true here only when no loaded state was completed, that is, after a
        // failure or a cancel.
        if (loading)
        {
            // The load failed or was cancelled: back to where it started, and a note waiting for it is dropped.
            loading = false;
            pendingAudition.reset();
            editor.setEnabled(true);
            if (reviewRow >= 0)
                selectSourceRow(reviewRow);
            focusPlayback();
        }
        {
            const std::lock_guard lock(rowsMutex);
            if (jobMessage.isNotEmpty())
                status = std::exchange(jobMessage, juce::String());
        }
    }
    else
    {
        // Keeping finishPending set on busy ticks covers jobs that were not started through
        // startJob.
        finishPending = true;
    }

    ControlInputs in;
    in.busy = jobRunning;
    in.exporting = exportAll.exporting();
    in.librarySaving = librarySaving;
    in.loading = loading;
    in.sessionIdle = sessionIdle();
    in.batchView = batchView;
    in.libraryEdit = libraryEdit.has_value();
    in.normalizeUndo = ! normalizeUndo.empty();
    in.rows = rowCount;
    in.reviewRow = reviewRow;
    in.sampleSelected = selectedSourceRow() >= 0;
    // Every enabled flag below is derived from this one snapshot of ControlInputs.
    const auto states = controlStates(in);

    importLibraryButton.setEnabled(states.importLibrary);
    saveLibraryButton.setEnabled(states.saveAndReturn);
    saveLibraryButton.setVisible(states.saveAndReturnVisible);
    saveLibraryButton.getProperties().set("primary", states.saveAndReturn);
    for (auto* component : batchControls())
        component->setEnabled(states.general);
    for (auto* component :
         std::initializer_list<juce::Component*>{&singleButton, &batchButton, &destinationBox, &editor, &list})
        component->setEnabled(states.general);
    for (auto* component : std::initializer_list<juce::Component*>{&exportAllButton, &normalizeAllButton,
                                                                   &normalizeMode, &normalizeTarget})
        component->setEnabled(states.exportAll);
    undoButton.setEnabled(states.undo);
    previousButton.setEnabled(states.previous);
    nextButton.setEnabled(states.next);
    cancelButton.setEnabled(states.cancel);
    playButton.setEnabled(states.play);

    const auto face = playFace(loading, playWhenLoaded, selectedSourceRow(), loadedRow, session.playing);
    // The text and icon are compared before they are set, so a face that has not changed causes no
    // repaint.
    if (playButton.getButtonText() != face.text)
        playButton.setButtonText(face.text);
    if (playButton.getProperties()["icon"].toString() != face.icon)
    {
        playButton.getProperties().set("icon", face.icon);
        playButton.repaint();
    }

    repaintChanged();

    // After a library load that named a destination, the destination is selected without a change
    // notification, so destinationChanged does not run. The export button's handler is then run as
    // if it had been clicked. A cancelled load skips both.
    if (destinationAfterLoad != 0 && ! worker.cancel)
    {
        destinationBox.setSelectedId(destinationAfterLoad, juce::dontSendNotification);
        exportAllButton.onClick();
    }
}

int Workspace::sourceRow(int line) const
{
    // A line outside poolRows gives -1, and so does -1 for no selection, which is what ListBox
    // returns.
    if (line < 0 || static_cast<size_t>(line) >= poolRows.size())
        return -1;
    return poolRows[static_cast<size_t>(line)].row;
}

int Workspace::selectedSourceRow() const
{
    return sourceRow(list.getSelectedRow());
}

void Workspace::refreshPool()
{
    // The selection is noted as a source row before the lines are rebuilt, because the same row
    // may sit on a different line afterwards.
    const auto noted = selectedSourceRow();
    std::vector<PoolRow> lines;
    {
        const std::lock_guard lock(rowsMutex);
        pool = BatchRows::pool(rows);
        lines = MultisamplePool::view(pool, expandedRoots);
    }
    // Unchanged lines leave both the list and its selection as they are.
    if (lines == poolRows)
        return;
    poolRows = std::move(lines);
    list.updateContent();
    list.deselectAllRows();
    if (noted < 0)
        return;
    for (size_t line = 0; line < poolRows.size(); ++line)
        if (poolRows[line].row == noted)
        {
            // In JUCE this call scrolls the line into view and deselects the other lines first.
            list.selectRow(static_cast<int>(line), false, true);
            break;
        }
}

void Workspace::selectSourceRow(int row)
{
    if (row < 0)
        return;
    refreshPool();
    if (static_cast<size_t>(row) >= pool.size())
        return;
    // A row under a collapsed root has no line of its own. Its root is expanded, and the pool is
    // rebuilt so the row gets a line.
    if (const auto root = pool[static_cast<size_t>(row)].root)
    {
        expandedRoots.insert(*root);
        refreshPool();
    }
    for (size_t line = 0; line < poolRows.size(); ++line)
        if (poolRows[line].row == row)
        {
            list.selectRow(static_cast<int>(line), false, true);
            return;
        }
}

void Workspace::toggleChecked(int row)
{
    // Checks and removals are refused while busy, because a job may be working from the current
    // rows.
    if (isBusy())
        return;
    {
        const std::lock_guard lock(rowsMutex);
        if (row < 0 || static_cast<size_t>(row) >= rows.size())
            return;
        BatchRows::toggleChecked(rows[static_cast<size_t>(row)]);
    }
    list.repaint();
}

void Workspace::skipSelected()
{
    if (isBusy())
        return;
    // Playback stops before the row is skipped, so the skipped sample does not keep sounding.
    session.command(Audition::stop);
    const auto row = selectedSourceRow();
    const std::lock_guard lock(rowsMutex);
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    BatchRows::skip(rows[static_cast<size_t>(row)]);
}

void Workspace::checkAllForAnalysis()
{
    if (isBusy())
        return;
    const std::lock_guard lock(rowsMutex);
    BatchRows::checkForAnalysis(rows);
}

void Workspace::selectAll(bool checked)
{
    if (isBusy())
        return;
    {
        const std::lock_guard lock(rowsMutex);
        BatchRows::checkAll(rows, checked);
    }
    list.repaint();
}

void Workspace::removeSelected()
{
    if (isBusy())
        return;
    // The loaded row is cleared and the session emptied, because the row it pointed at may be
    // among those removed.
    session.command(Audition::stop);
    loadedRow = -1;
    session.restore(EditorState{});
    bool remaining = false;
    {
        const std::lock_guard lock(rowsMutex);
        // The normalize undo history is dropped along with the removed rows.
        normalizeUndo.clear();
        remaining = BatchRows::removeChecked(rows);
    }
    refreshPool();
    // When rows remain, the first one is selected.
    if (remaining)
        selectSourceRow(0);
}

void Workspace::loadSample(int row, bool review)
{
    // A negative row is refused, and so is any load while busy or while the session is not idle.
    if (isBusy() || row < 0 || ! sessionIdle())
        return;
    Row copy;
    {
        const std::lock_guard lock(rowsMutex);
        // A row without a source hash cannot be loaded and only sets a status message.
        if (static_cast<size_t>(row) >= rows.size() || rows[static_cast<size_t>(row)].sourceSha256.empty())
        {
            status = "This sample could not be loaded. Analyze it to retry.";
            return;
        }
        // The row is copied under the lock, so the job works from its own copy while rows may
        // change.
        copy = rows[static_cast<size_t>(row)];
    }
    session.command(Audition::stop);
    selectSourceRow(row);
    loadedRow = -1;

    startJob(review ? "Loading review..." : "Loading selected sample...", std::nullopt,
             [this, row, copy = std::move(copy)]
             {
                 try
                 {
                     auto state = BatchReview::loaded(copy.source, copy.sourceSha256, copy.state);
                     // A cancelled load stores nothing, and timerCallback then takes the path for
                     // a failed load.
                     if (! worker.cancel)
                     {
                         const std::lock_guard lock(rowsMutex);
                         loadedState = std::move(state);
                     }
                 }
                 catch (const std::exception& e)
                 {
                     const std::lock_guard lock(rowsMutex);
                     // The error goes on the row only if that index still exists, because rows may
                     // have shrunk while the job ran.
                     if (static_cast<size_t>(row) < rows.size())
                         rows[static_cast<size_t>(row)].status = "Error: " + juce::String(e.what());
                 }
             });
    // These flags are set after startJob, because startJob clears loading.
    loadForReview = review;
    playWhenLoaded = true;
    loadingRow = row;
    loading = true;
    focusPlayback();
}

bool Workspace::completeRowLoad(EditorState state)
{
    const auto row = loadingRow;
    if (pendingAudition)
    {
        // auditionRow is the row the pending note was played on, and loadingRow is the row this
        // load was for.
        if (auditionRow != static_cast<size_t>(row))
        {
            // The note belongs to another row: load that one now and play the note there.
            const auto aside = std::exchange(pendingAudition, std::nullopt);
            loading = false;
            loadSample(static_cast<int>(auditionRow), false);
            // The note is kept only if loadSample actually started a new load; a refused load
            // drops it.
            if (loading)
                pendingAudition = aside;
            return false;
        }
        if (! pendingAudition->loopOn)
            BatchReview::withoutLoop(state);
    }
    session.restore(std::move(state));
    loading = false;
    // A review switches to the review view and records reviewRow. A plain load records loadedRow
    // so that later plays reuse the held audio.
    if (loadForReview)
    {
        batchView = false;
        reviewRow = row;
        loadedRow = -1;
    }
    else
    {
        reviewRow = -1;
        loadedRow = row;
    }
    editor.setEnabled(true);
    resized();
    repaint(); // the review header, or the batch view again after a review
    if (playWhenLoaded)
    {
        // A pending note plays through the instrument path with its root and envelope; otherwise
        // the whole file plays.
        if (const auto note = std::exchange(pendingAudition, std::nullopt))
            session.auditionInstrument(note->note, note->root, note->velocity, note->envelope);
        else
            session.command(Audition::playFile);
    }
    focusPlayback();
    return true;
}

void Workspace::captureReview(bool finish)
{
    if (reviewRow < 0)
        return;
    auto view = session.view();
    {
        const std::lock_guard lock(rowsMutex);
        // The session view is written back only when it still holds this row's source file, so a
        // sample opened elsewhere never overwrites the row.
        if (static_cast<size_t>(reviewRow) < rows.size() && view.source != nullptr &&
            juce::File(view.source->path.string()) == rows[static_cast<size_t>(reviewRow)].source)
        {
            auto& row = rows[static_cast<size_t>(reviewRow)];
            const bool changed = BatchReview::changed(row.state, view);
            try
            {
                // The peak is recomputed from the edited view before the audio is detached.
                row.peak = Normalization::peak(view);
            }
            catch (const std::exception&)
            {
                // A selection outside the proposals has no peak of its own; the last one stays.
            }
            // The audio is released before the state goes into the row, so the row keeps the edits
            // but not the sample data.
            view.source.reset();
            row.state = std::move(view);
            if (changed)
            {
                // Only a real change marks the row as a proposal, clears its skip flag and sets
                // its status to Edited.
                row.proposal = true;
                row.skipped = false;
                row.status = "Edited";
            }
        }
    }
    if (finish)
        reviewRow = -1;
}

void Workspace::startReview(int row)
{
    loadSample(row, true);
}

void Workspace::stepReview(int delta)
{
    if (isBusy() || reviewRow < 0 || ! sessionIdle())
        return;
    // Example: reviewRow 3 with a delta of -1 targets row 2. A delta of +1 on the last row is out
    // of range and does nothing.
    const auto target = reviewRow + delta;
    int count = 0;
    {
        const std::lock_guard lock(rowsMutex);
        count = static_cast<int>(rows.size());
    }
    if (target < 0 || target >= count)
        return;
    // The current review's edits are stored before the next row replaces the session state.
    captureReview(false);
    loadSample(target, true);
}

void Workspace::toggleBatchPlayback()
{
    if (loading)
    {
        // During a load, play only toggles whether the load starts playback when it finishes.
        playWhenLoaded = ! playWhenLoaded;
        status = playWhenLoaded ? "Playback will start when loading completes" : "Playback stopped";
        return;
    }
    if (isBusy())
        return;
    const auto row = selectedSourceRow();
    if (row < 0)
    {
        status = "Select a sample to play.";
        return;
    }
    // The selected row plays from the held audio only if it is the loaded row and the session
    // still has its source; otherwise it is loaded and plays once the load finishes.
    if (row == loadedRow && session.view().source != nullptr)
        session.command(Audition::togglePlay);
    else
        loadSample(row, false);
}

void Workspace::auditionMappedNote(size_t row, int note, int velocity, InstrumentEnvelope envelope)
{
    EditorState state;
    {
        const std::lock_guard lock(rowsMutex);
        if (row >= rows.size())
            return;
        // The row's state is copied under the lock, and the busy check follows. A running load
        // does not block a note, because the note can wait for that load.
        state = rows[row].state;
    }
    if (! loading && isBusy())
        return;
    const auto zone = BatchReview::noteZone(state);
    const PendingAudition audition{note, zone.root, velocity, envelope, zone.loopOn};
    auditionRow = row;
    if (loading)
    {
        // The running load plays the note once it is done, loading this row first when it was for another.
        pendingAudition = audition;
        playWhenLoaded = true;
        return;
    }
    if (static_cast<int>(row) == loadedRow)
    {
        if (auto held = session.view(); held.source != nullptr)
        {
            // The row's mapping is played with the audio the session already holds, so no reload
            // is needed.
            state.source = held.source;
            if (! zone.loopOn)
                BatchReview::withoutLoop(state);
            session.restore(std::move(state));
            session.auditionInstrument(note, zone.root, velocity, envelope);
            return;
        }
    }
    loadSample(static_cast<int>(row), false);
    // Only a load that started plays the note; a refused one leaves nothing behind to sound later.
    if (loading)
        pendingAudition = audition;
}

void Workspace::releaseMappedNote(bool stop)
{
    // Both the waiting note and play-on-load are cancelled, so a note released during a load does
    // not sound afterwards.
    playWhenLoaded = false;
    pendingAudition.reset();
    session.command(stop ? Audition::stop : Audition::noteOff);
}
} // namespace quillmere
