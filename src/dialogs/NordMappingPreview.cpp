/*
 * Runs the mapping review dialog around a NordMappingReview, which holds the mappings, the
 * selection, any pending proposal and undo. Each button or key asks review for a change, then
 * passes the changed rows to report. report syncs those rows, refreshes the controls and repaints,
 * and publishes the mappings through onMappingChanged unless a proposal is pending. Removal and
 * undo change the row count, so rebuildRows recreates every Row. Waveform peaks come from the
 * loaded asset or from a worker job whose result is kept only for the newest selection.
 */
#include "dialogs/NordMappingPreview.h"

#include "dialogs/ModalDialog.h"

#include "ui/Design.h"
#include "ui/KeyListening.h"

namespace quillmere
{
namespace
{
// Walks from the component up through its parents. editorsOnly counts only text editors; otherwise
// combo boxes count too. Both answers go to keyCommand.
bool inside(juce::Component* component, bool editorsOnly)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*>(c) != nullptr || (! editorsOnly && dynamic_cast<juce::ComboBox*>(c)))
            return true;
    return false;
}

void warn(const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace

NordMappingPreview::NordMappingPreview(std::vector<ExportItem> items, const std::filesystem::path& existingProject)
    : review(std::move(items), existingProject)
{
    setLookAndFeel(&look);

    keyboard = std::make_unique<Keyboard>(*this);
    addAndMakeVisible(*keyboard);
    // false: the viewport only shows rowList, which stays a member of this dialog and is detached
    // in the destructor.
    viewport.setViewedComponent(&rowList, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
    for (size_t i = 0; i < review.size(); ++i)
    {
        rows.push_back(std::make_unique<Row>(*this, i));
        rowList.addAndMakeVisible(*rows.back());
    }

    modeBox.addItem("One-shot - one key each", 1);
    modeBox.addItem("Pitched - spread zones", 2);
    modeBox.setSelectedId(review.oneShot() ? 1 : 2, juce::dontSendNotification);
    modeBox.setTooltip("One-shot assigns one trigger key per sample. Pitched spreads zones between root keys.");
    modeBox.onChange = [this]
    {
        review.setMode(modeBox.getSelectedId() == 1 ? NordKeyMode::oneShot : NordKeyMode::pitched);
        syncAllRows();
    };

    // ComboBox ids start at 1, so key k has id k + 1, and every reader subtracts 1; id 37 selects
    // key 36.
    for (int k = 0; k < 128; ++k)
        startKeyBox.addItem("Start " + NordMappingReview::noteName(k), k + 1);
    startKeyBox.setSelectedId(37, juce::dontSendNotification);
    startKeyBox.setTooltip("First trigger key for one-shots; first missing root key for pitched samples.");
    // Here each id equals the spacing in semitones, so getSelectedId is used as the spacing
    // directly.
    for (const int spacing : {1, 2, 3, 6, 12})
        spacingBox.addItem("Every " + juce::String(spacing) + " key" + (spacing > 1 ? "s" : ""), spacing);
    spacingBox.setSelectedId(1, juce::dontSendNotification);
    spacingBox.setTooltip("Distance in semitones between assigned keys.");
    const auto distributionChanged = [this]
    {
        // Rows resync only when setDistribution returns true.
        if (review.setDistribution(startKeyBox.getSelectedId() - 1, spacingBox.getSelectedId()))
            syncAllRows();
    };
    startKeyBox.onChange = distributionChanged;
    spacingBox.onChange = distributionChanged;

    // applyLevelToAll turns id into 3 x (id - 1), so ids 1..4 give 0, 3, 6 and 9 dB, matching
    // these labels.
    levelBox.addItem("0 dB", 1);
    levelBox.addItem("+3 dB", 2);
    levelBox.addItem("+6 dB", 3);
    levelBox.addItem("+9 dB", 4);
    levelBox.setSelectedId(1, juce::dontSendNotification);

    distributeButton.setTooltip(
        "Keep root notes and the outer limits; divide ranges halfway between neighbouring roots.");
    removeButton.setTooltip(
        "Remove the selected sample from this export only. Undo restores it; Multisamples keeps the original.");
    applyButton.getProperties().set("primary", true);
    exportButton.getProperties().set("primary", true);

    previewButton.onClick = [this] { previewDistribution(); };
    applyButton.onClick = [this] { applyProposal(); };
    resetButton.onClick = [this] { confirmOverwrite([this] { resetMapping(); }); };
    checkButton.onClick = [this]
    {
        highlightGaps = true;
        keyboard->repaint();
        repaint();
    };
    distributeButton.onClick = [this] { distributeKeyRanges(); };
    removeButton.onClick = [this] { requestRemoveFromExport(review.selected()); };
    undoButton.onClick = [this] { undoExportEdit(); };
    applyLevelButton.onClick = [this] { applyLevelToAll(); };
    exportButton.onClick = [this] { exportMapping(); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &modeBox, &startKeyBox, &spacingBox, &previewButton, &applyButton, &resetButton, &checkButton,
             &distributeButton, &removeButton, &undoButton, &levelBox, &applyLevelButton, &exportButton})
        addAndMakeVisible(c);

    setWantsKeyboardFocus(true);
    quillui::listenToKeys(*this, *this);

    setSize(1480, 900);
    select(0);
    refreshControls();
    startTimerHz(30);
}

NordMappingPreview::~NordMappingPreview()
{
    // The timer and onStop run before teardown. The look-and-feel is cleared while look still
    // exists, and rowList is detached from the viewport.
    stopTimer();
    if (onStop)
        onStop();
    quillui::stopListeningToKeys(*this, *this);
    setLookAndFeel(nullptr);
    viewport.setViewedComponent(nullptr, false);
    // Interrupts pending peak jobs and waits up to 2000 ms for them. Any result that still arrives
    // finds a null SafePointer and is dropped.
    peakReader.removeAllJobs(true, 2000);
}

void NordMappingPreview::launch(std::unique_ptr<NordMappingPreview> dialog)
{
    // The dialog window takes ownership and deletes this component when it closes.
    showModalDialog(std::move(dialog), "Nord Export - Mapping Preview", quillui::design::background);
}

//======================================================================================================

void NordMappingPreview::publishMappings()
{
    if (! onMappingChanged)
        return;
    // Each row's mapping is sent under its source index, not its row index.
    for (size_t i = 0; i < review.size(); ++i)
        onMappingChanged(review.sourceIndices()[i], review.mappings()[i]);
}

void NordMappingPreview::changed(size_t row)
{
    // While a proposal is pending, the edited row is not published; rows are synced and shown but
    // nothing leaves the dialog.
    if (! review.hasProposal() && onMappingChanged && row < review.size())
        onMappingChanged(review.sourceIndices()[row], review.mappings()[row]);
    if (row < rows.size())
        rows[row]->sync();
    refreshControls();
    keyboard->repaint();
    repaint();
}

void NordMappingPreview::report(const std::vector<size_t>& changedRows)
{
    for (const auto row : changedRows)
        changed(row);
}

void NordMappingPreview::refreshControls()
{
    applyButton.setEnabled(review.hasProposal());
    undoButton.setEnabled(review.canUndo());
    removeButton.setEnabled(review.size() > 0);
    exportButton.setEnabled(review.canExport());
    modeBox.setSelectedId(review.oneShot() ? 1 : 2, juce::dontSendNotification);
}

void NordMappingPreview::syncAllRows()
{
    for (auto& row : rows)
        row->sync();
    refreshControls();
    keyboard->repaint();
    repaint();
}

void NordMappingPreview::select(size_t row)
{
    if (! review.select(row))
        return;
    removeButton.setEnabled(true);
    // The old peaks are replaced by peakColumns zeros at once, so a pending read never shows the
    // previous sample.
    peaks.assign(NordMappingReview::peakColumns, 0.0f);
    // Each selection takes a new generation; showPeaks drops any worker result whose generation is
    // no longer the newest.
    const auto generation = ++peakGeneration;

    const auto& source = review.items()[row].state.source;
    if (source != nullptr && source->asset != nullptr)
    {
        peaks = NordMappingReview::assetPeaks(*source->asset);
    }
    else
    {
        // The file is read on a worker; its peaks count only while this is still the newest selection.
        juce::Component::SafePointer<NordMappingPreview> self(this);
        const std::filesystem::path file(review.items()[row].sourcePath);
        // The job runs on peakReader, and the result is posted back to the message thread, where
        // self is null if the dialog has been deleted.
        peakReader.addJob(
            [self, file, generation]
            {
                auto columns = NordMappingReview::filePeaks(file);
                juce::MessageManager::callAsync(
                    [self, generation, columns = std::move(columns)]() mutable
                    {
                        if (self != nullptr)
                            self->showPeaks(std::move(columns), generation);
                    });
            });
    }
    for (auto& r : rows)
        r->repaint();
    keyboard->repaint();
    repaint();
}

void NordMappingPreview::showPeaks(std::vector<float> columns, uint64_t generation)
{
    if (generation != peakGeneration)
        return;
    peaks = std::move(columns);
    repaint();
}

//======================================================================================================

void NordMappingPreview::previewDistribution()
{
    if (! review.previewDistribution())
    {
        warn("Cannot distribute keys", "The chosen start key and spacing exceed the 88-key keyboard, or a root key "
                                       "is outside its range.");
        return;
    }
    syncAllRows();
}

void NordMappingPreview::applyProposal()
{
    if (! review.hasProposal())
        return;
    const auto apply = [this] { report(review.applyProposal()); };
    // Asks first only when review reports that applying would replace edits; otherwise the changed
    // rows are reported at once.
    if (review.applyNeedsConfirmation())
        confirmOverwrite(apply);
    else
        apply();
}

void NordMappingPreview::confirmOverwrite(std::function<void()> action)
{
    juce::Component::SafePointer<NordMappingPreview> self(this);
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::QuestionIcon)
                                     .withTitle("Replace edited mapping?")
                                     .withMessage("This action replaces mapping edits in the preview.")
                                     .withButton("Replace mapping")
                                     .withButton("Cancel"),
                                 [self, action = std::move(action)](int result)
                                 {
                                     // Only result 1, the first button, runs the action; Cancel or
                                     // closing the box does nothing, and so does a dialog already
                                     // deleted.
                                     if (self != nullptr && result == 1)
                                         action();
                                 });
}

void NordMappingPreview::resetMapping()
{
    report(review.resetMapping());
}

void NordMappingPreview::distributeKeyRanges()
{
    if (const auto changedRows = review.distributeKeyRanges())
        report(*changedRows);
    else
        warn("Cannot distribute key ranges", "Choose a root for every sample and remove duplicate roots from this "
                                             "export first. Original samples remain in Multisamples.");
}

void NordMappingPreview::applyLevelToAll()
{
    report(review.applyLevelToAll(3 * (levelBox.getSelectedId() - 1)));
}

void NordMappingPreview::requestRemoveFromExport(size_t row)
{
    // Only one confirmation box is open at a time; a second Delete while it is showing is ignored.
    if (removeConfirmPending || row >= review.size())
        return;
    removeConfirmPending = true;
    const auto source = review.sourceIndices()[row];
    juce::Component::SafePointer<NordMappingPreview> self(this);
    juce::AlertWindow::showAsync(
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::QuestionIcon)
            .withTitle("Remove sample from export?")
            .withMessage("Remove \"" + review.removalName(row) +
                         "\" from this export?\n\nThe sample stays in Multisamples. You can undo this removal.")
            .withButton("Remove from Export")
            .withButton("Cancel"),
        [self, row, source](int result)
        {
            if (self == nullptr)
                return;
            self->removeConfirmPending = false;
            // The row index may point elsewhere by the time of the answer, for example after an
            // undo, so removal goes ahead only if that row still holds the same source index.
            if (result == 1 && row < self->review.size() && self->review.sourceIndices()[row] == source)
                self->removeFromExport(row);
        });
}

void NordMappingPreview::removeFromExport(size_t row)
{
    if (row >= review.size())
        return;
    // onStop is called before the row set changes. A removal is not published, while undo
    // republishes every mapping.
    if (onStop)
        onStop();
    review.removeFromExport(row);
    rebuildRows();
}

void NordMappingPreview::undoExportEdit()
{
    if (! review.canUndo())
        return;
    if (onStop)
        onStop();
    review.undo();
    rebuildRows();
    publishMappings();
}

void NordMappingPreview::rebuildRows()
{
    // Key listening is removed from the old rows before they are destroyed; new rows listen again.
    for (auto& row : rows)
        quillui::stopListeningToKeys(*row, *this);
    rows.clear();
    for (size_t i = 0; i < review.size(); ++i)
    {
        rows.push_back(std::make_unique<Row>(*this, i));
        rowList.addAndMakeVisible(*rows.back());
        quillui::listenToKeys(*rows.back(), *this);
    }
    // resized resizes rowList for the new row count. The selection is clamped to the last row;
    // with no rows left, nothing is selected.
    resized();
    peaks.clear();
    if (review.size() > 0)
        select(std::min(review.selected(), review.size() - 1));
    refreshControls();
    keyboard->repaint();
    repaint();
}

void NordMappingPreview::exportMapping()
{
    if (! review.canExport())
        return;
    // The callbacks and indices are copied out first, because leaving the modal state closes the
    // window, which deletes this dialog before the posted call runs.
    auto exported = onExport;
    auto retained = onExportRetained;
    auto indices = review.sourceIndices();
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(0);
    juce::MessageManager::callAsync(
        [exported = std::move(exported), retained = std::move(retained), indices = std::move(indices)]
        {
            // A retained handler receives the export's source indices and takes precedence over
            // onExport.
            if (retained)
                retained(indices);
            else if (exported)
                exported();
        });
}

//======================================================================================================

bool NordMappingPreview::keyPressed(const juce::KeyPress& key)
{
    return keyPressed(key, this);
}

bool NordMappingPreview::keyStateChanged(bool isKeyDown)
{
    return keyStateChanged(isKeyDown, this);
}

bool NordMappingPreview::keyPressed(const juce::KeyPress& key, juce::Component* originator)
{
    switch (NordMappingReview::keyCommand(key, inside(originator, true), inside(originator, false)))
    {
    case NordReviewKey::remove:
    {
        juce::Component::SafePointer<NordMappingPreview> self(this);
        juce::MessageManager::callAsync(
            [self, row = review.selected()]
            {
                if (self != nullptr)
                    self->requestRemoveFromExport(row);
            });
        return true;
    }
    case NordReviewKey::undo:
        undoExportEdit();
        return true;
    case NordReviewKey::selectPrevious:
    case NordReviewKey::selectNext:
        // Only the up arrow steps back; any other key mapped to selection steps forward.
        if (review.step(key.isKeyCode(juce::KeyPress::upKey) ? -1 : 1))
            select(review.selected());
        grabKeyboardFocus();
        return true;
    case NordReviewKey::audition:
        // spaceDown blocks key repeat: a held space auditions once, until keyStateChanged or the
        // timer sees the key released.
        if (spaceDown)
            return true;
        spaceDown = true;
        if (onAudition && review.selected() < review.size())
            onAudition(review.sourceIndices()[review.selected()]);
        grabKeyboardFocus();
        return true;
    case NordReviewKey::none:
        break;
    }
    return false;
}

bool NordMappingPreview::keyStateChanged(bool isKeyDown, juce::Component*)
{
    // Cleared on any key release, and on a key press while space is not held. Returning false
    // leaves the event for other listeners.
    if (! (isKeyDown && juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey)))
        spaceDown = false;
    return false;
}

void NordMappingPreview::timerCallback()
{
    // At 30 Hz this clears spaceDown even when the release reached no key-state change on this
    // component.
    if (! juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
        spaceDown = false;
}

//======================================================================================================

void NordMappingPreview::resized()
{
    modeBox.setBounds(36, 111, 210, 32);
    startKeyBox.setBounds(255, 111, 110, 32);
    spacingBox.setBounds(375, 111, 120, 32);
    previewButton.setBounds(505, 110, 157, 34);
    applyButton.setBounds(672, 110, 145, 34);
    resetButton.setBounds(36, 152, 125, 32);
    checkButton.setBounds(171, 152, 155, 32);
    distributeButton.setBounds(336, 152, 180, 32);
    removeButton.setBounds(526, 152, 170, 32);
    undoButton.setBounds(706, 152, 75, 32);
    levelBox.setBounds(1018, 153, 138, 32);
    applyLevelButton.setBounds(1166, 152, 270, 34);
    viewport.setBounds(26, 233, 1428, 312);
    // Rows are 40 pixels tall, and rowList is at least the viewport's 312: 7 rows give 312, 10
    // rows give 400 and a vertical scroll bar.
    rowList.setSize(1405, std::max(312, 40 * int(rows.size())));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(0, 40 * int(i), 1405, 40);
    keyboard->setBounds(28, 595, 1424, 126);
    exportButton.setBounds(1096, 750, 350, 53);
}
} // namespace quillmere
