/*
 * Builds the mapping review dialog and routes every user action through a MappingReview, which
 * holds the copied mapping and decides what each edit, undo, removal and export gate does. Editing
 * paths follow one order: pullFields copies the five field editors' text into the review, the
 * review changes its layers and returns the indices it touched, publish forwards those layers to
 * onMappingChanged, syncSelected rewrites the fields and child views from the review, and refresh
 * recomputes the gate. The syncing flag is set while fields are rewritten, so commit callbacks and
 * the selection guard do not treat the rewrite as user input.
 */
#include "dialogs/SoundFontVelocityPreview.h"

#include "dialogs/MappingReviewViews.h"
#include "dialogs/UserSettings.h"
#include "instrument/VelocityLayerModel.h"
#include "ui/KeyListening.h"
#include "ui/Menus.h"

#include <set>

namespace quillmere
{
namespace
{
// The layers are recognised in their own statement, while this function still holds the items, and
// only then are the items moved into the review.
MappingReview reviewOf(std::vector<ExportItem> items, bool yamaha)
{
    auto layers = VelocityLayerModel::recognize(items);
    return MappingReview(std::move(items), std::move(layers), yamaha);
}

// Counts layers by distinct (low, high) velocity pairs, so repeated ranges collapse: three layers
// at 1–127 and one at 1–63 give 2.
size_t distinctVelocityRanges(const std::vector<VelocityLayer>& layers)
{
    std::set<std::pair<int, int>> ranges;
    for (const auto& layer : layers)
        ranges.emplace(layer.mapping.vl, layer.mapping.vh);
    return ranges.size();
}

// The order in which the constructor, destructor and every field loop visit the editors; field()
// maps each value to its editor.
constexpr MappingField allFields[] = {MappingField::root, MappingField::lowKey, MappingField::highKey,
                                      MappingField::lowVelocity, MappingField::highVelocity};
} // namespace

SoundFontVelocityPreview::SoundFontVelocityPreview(std::vector<ExportItem> items, bool yamaha)
    : review(reviewOf(std::move(items), yamaha))
{
    setLookAndFeel(&look);

    groupBox.setName("Sample group");
    groupBox.setTooltip(
        "Show one Yamaha waveform and its velocity layers. Selecting a sample switches to its waveform.");
    const auto labels = review.groupLabels();
    // Combo ids start at 1 because JUCE reserves 0 for no selection, so group g gets id g + 1 and
    // onChange subtracts 1 to get back to g.
    for (size_t g = 0; g < labels.size(); ++g)
        groupBox.addItem(labels[g], int(g) + 1);
    addChildComponent(groupBox);
    // The group chooser appears only when there are at least two groups.
    groupBox.setVisible(labels.size() > 1);
    groupBox.setSelectedId(1, juce::dontSendNotification);
    groupBox.onChange = [this]
    {
        if (groupBox.getSelectedId() > 0)
            selectSampleGroup(size_t(groupBox.getSelectedId() - 1));
    };

    const int storedKeys = settings::mappingKeyboardKeys();
    // The review gets the stored size first; the combo below shows 88 for any stored value other
    // than 76 or 61, and its asynchronous notification later runs setKeyboardSize with the id it
    // shows.
    review.setKeyboardKeys(storedKeys);
    keyboardSizeBox.addItem("88 keys", 88);
    keyboardSizeBox.addItem("76 keys", 76);
    keyboardSizeBox.addItem("61 keys", 61);
    keyboardSizeBox.onChange = [this] { setKeyboardSize(keyboardSizeBox.getSelectedId()); };
    keyboardSizeBox.setSelectedId(storedKeys == 76 || storedKeys == 61 ? storedKeys : 88, juce::sendNotificationAsync);
    addAndMakeVisible(keyboardSizeBox);

    velocitySlider.setSliderStyle(juce::Slider::LinearHorizontal);
    velocitySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 45, 24);
    // Whole steps from 1 to 127, the MIDI velocity range; toggleNote passes the value through
    // review.auditionVelocity.
    velocitySlider.setRange(1.0, 127.0, 1.0);
    velocitySlider.setValue(100.0, juce::sendNotificationAsync);
    addAndMakeVisible(velocitySlider);

    midiInputBox.addItem("MIDI input: Off", 1);
    const auto devices = juce::MidiInput::getAvailableDevices();
    // Device d gets id d + 2 because id 1 is Off; midiInputChanged subtracts 2 and re-reads the
    // device list to find it.
    for (int d = 0; d < devices.size(); ++d)
        midiInputBox.addItem(devices[d].name, d + 2);
    midiInputBox.setSelectedId(1, juce::dontSendNotification);
    midiInputBox.onChange = [this] { midiInputChanged(); };
    addAndMakeVisible(midiInputBox);

    searchBox.setTextToShowWhenEmpty("Search samples...", quillui::design::muted);
    searchBox.setJustification(juce::Justification::centredLeft);
    // This lambda runs only on later text changes, by which point sampleList below has been
    // created.
    searchBox.onTextChange = [this] { sampleList->filter(); };
    addAndMakeVisible(searchBox);
    sampleList = std::make_unique<SampleList>(*this);
    sampleWaveform = std::make_unique<SampleWaveform>(*this);
    addAndMakeVisible(*sampleList);
    addAndMakeVisible(*sampleWaveform);

    sampleTab.getProperties().set("tab", true);
    loopTab.getProperties().set("tab", true);
    // showLoop is set, then both the waveform and this dialog repaint to draw with the new value.
    const auto showTab = [this](bool loop)
    {
        showLoop = loop;
        sampleWaveform->repaint();
        repaint();
    };
    sampleTab.onClick = [showTab] { showTab(false); };
    loopTab.onClick = [showTab] { showTab(true); };
    zoomInButton.onClick = [this]
    {
        review.zoomIn();
        velocityMap->repaint();
    };
    zoomOutButton.onClick = [this]
    {
        review.zoomOut();
        velocityMap->repaint();
    };
    // The map's fit button reuses fitButton's handler, so both share one toggle and fitButton's
    // caption stays in step; fitButton.onClick is assigned below, before any click can run this.
    mapFitButton.onClick = [this] { fitButton.onClick(); };
    for (auto* button : {&sampleTab, &loopTab, &zoomInButton, &zoomOutButton, &mapFitButton})
        addAndMakeVisible(button);

    velocityMap = std::make_unique<VelocityMap>(*this);
    velocityMap->setName("Keyboard and velocity map");
    addAndMakeVisible(*velocityMap);
    for (auto which : allFields)
    {
        auto& editor = field(which);
        editor.setJustification(juce::Justification::centredLeft);
        editor.onTextChange = [this] { refresh(); };
        editor.onCommit = [this, which](bool leaving) { commitSelected(which, leaving); };
        addAndMakeVisible(editor);
    }

    exportButton.getProperties().set("primary", true);
    playButton.getProperties().set("transport", "play");
    stopButton.getProperties().set("transport", "stop");
    playButton.onClick = [this] { toggleNote(); };
    undoButton.onClick = [this] { undoMapping(); };
    expandButton.onClick = [this] { expandFullRange(); };
    fitButton.onClick = [this]
    {
        review.toggleFitted();
        // The caption names what the next press will do.
        fitButton.setButtonText(review.fitted() ? "Full Keyboard" : "Fit Zones");
        velocityMap->repaint();
    };
    cancelButton.onClick = [this] { cancel(); };
    exportButton.onClick = [this] { exportPressed(); };
    // Stop clears the note state and calls only onStop, never onNoteOff, unlike releaseNote.
    stopButton.onClick = [this]
    {
        notePlaying = false;
        soundingNote = -1;
        if (onStop)
            onStop();
        velocityMap->repaint();
    };
    removeButton.onClick = [this] { requestRemoveFromExport(review.selected()); };
    distributeButton.onClick = [this]
    {
        // A false return means the review refused, and its refusal text replaces the status line.
        if (! distributeKeyRanges())
            statusLabel.setText(MappingReview::distributeRefusal(), juce::dontSendNotification);
    };
    for (auto* button : {&playButton, &undoButton, &expandButton, &fitButton, &cancelButton, &exportButton})
        addAndMakeVisible(button);
    addAndMakeVisible(statusLabel);
    for (auto* button : {&stopButton, &removeButton, &distributeButton})
        addAndMakeVisible(button);
    // refresh enables undo once the review can undo outside read-only mode.
    undoButton.setEnabled(false);

    setWantsKeyboardFocus(true);
    // Each direct child forwards its key events here as a KeyListener, so space, delete and undo
    // work wherever focus sits; the destructor removes the same listeners.
    for (auto* child : getChildren())
        quillui::listenToKeys(*child, *this);

    // The dialog is 40 pixels shorter when every layer shares a single velocity range.
    setSize(1460, distinctVelocityRanges(review.layers()) == 1 ? 860 : 900);
    // The fields are filled from the review before refresh runs, because refresh begins by pulling
    // the fields back into the review.
    syncSelected();
    refresh();
    // At 30 Hz the timer drains queued MIDI notes and clears the held-space flag.
    startTimerHz(30);
}

SoundFontVelocityPreview::~SoundFontVelocityPreview()
{
    // The timer and MIDI input are stopped first, so neither delivers notes while the dialog is
    // being torn down.
    stopTimer();
    midiInput.reset();
    // Clearing the commit callbacks keeps commitSelected from running while editors lose focus
    // during teardown.
    for (auto which : allFields)
        field(which).onCommit = nullptr;
    if (onStop)
        onStop();
    if (onClosed)
        onClosed();
    for (auto* child : getChildren())
        quillui::stopListeningToKeys(*child, *this);
    setLookAndFeel(nullptr);
}

// highVelocity breaks out to the final return, which also serves any value outside the listed
// cases.
MappingFieldEditor& SoundFontVelocityPreview::field(MappingField which)
{
    switch (which)
    {
    case MappingField::root:
        return rootEditor;
    case MappingField::lowKey:
        return lowKeyEditor;
    case MappingField::highKey:
        return highKeyEditor;
    case MappingField::lowVelocity:
        return lowVelocityEditor;
    case MappingField::highVelocity:
        break;
    }
    return highVelocityEditor;
}

//======================================================================================================
// Owner-facing operations

void SoundFontVelocityPreview::setExportActionText(const juce::String& text)
{
    review.setExportCaption(text);
    refresh();
}

void SoundFontVelocityPreview::setDecentSamplerDestination()
{
    review.setDecentSampler();
    refresh();
    repaint();
}

// refresh leaves the status line alone in read-only mode, so the note written after it stays on
// show.
void SoundFontVelocityPreview::setMappingReadOnly()
{
    review.setReadOnly();
    for (auto* button : {&removeButton, &distributeButton, &undoButton, &expandButton})
        button->setEnabled(false);
    for (auto which : allFields)
        field(which).setReadOnly(true);
    refresh();
    statusLabel.setText(MappingReview::readOnlyNote(), juce::dontSendNotification);
}

void SoundFontVelocityPreview::publishMappings()
{
    // Each layer is published on its own so the owner receives the whole starting mapping.
    for (size_t i = 0; i < review.layers().size(); ++i)
        publish({i});
}

void SoundFontVelocityPreview::showSampleList()
{
    sampleList->filter();
    resized();
}

void SoundFontVelocityPreview::setStatusText(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
}

// Indices at or past the layer count are skipped; nothing is sent while onMappingChanged is empty.
void SoundFontVelocityPreview::publish(const std::vector<size_t>& layers)
{
    if (! onMappingChanged)
        return;
    for (auto i : layers)
        if (i < review.layers().size())
            onMappingChanged(review.layers()[i].item, review.layers()[i].mapping);
}

//======================================================================================================
// Gate and selection

void SoundFontVelocityPreview::pullFields()
{
    // Raw text is copied whether or not it parses; the review decides what it means.
    for (auto which : allFields)
        review.setFieldText(which, field(which).getText().toStdString());
}

void SoundFontVelocityPreview::refresh()
{
    pullFields();
    const auto& gate = review.refresh();
    // Export stays enabled while the gate is closed: pressing it then opens the review alert in
    // exportPressed instead of exporting.
    exportButton.setEnabled(true);
    exportButton.setButtonText(gate.ready ? review.exportCaption() : juce::String("Review Mapping..."));
    exportButton.getProperties().set("primary", gate.ready);
    exportButton.setTooltip(gate.ready ? "Continue with export"
                                       : "Export is blocked. Review the affected samples and repair their mapping.");
    undoButton.setEnabled(! review.readOnly() && review.canUndo());
    if (! review.readOnly())
        statusLabel.setText(review.statusLine(), juce::dontSendNotification);
    velocityMap->repaint();
    repaint();
}

// Without a selection nothing is rewritten, and the list and waveform are not resynced.
void SoundFontVelocityPreview::syncSelected(bool keepFocusedField)
{
    if (! review.hasSelection())
        return;
    std::optional<MappingField> keep;
    // With keepFocusedField, the editor holding focus (itself or a child) keeps what was typed,
    // and the review is told to keep that field.
    if (keepFocusedField)
        for (auto which : allFields)
            if (field(which).hasKeyboardFocus(true))
                keep = which;

    syncing = true;
    review.syncFields(keep);
    // No notification, so the group combo's onChange does not re-run a selection.
    groupBox.setSelectedId(int(review.selectedGroup()) + 1, juce::dontSendNotification);
    for (auto which : allFields)
        if (which != keep)
            field(which).show(juce::String::fromUTF8(review.fieldText(which).c_str()));
    syncing = false;

    sampleList->filter();
    sampleWaveform->sync();
}

void SoundFontVelocityPreview::select(size_t index)
{
    // The fields are pulled first so canLeaveSelection judges the text now typed; during a sync
    // that guard is skipped.
    pullFields();
    if (index >= review.layers().size() || (! syncing && ! review.canLeaveSelection()))
        return;
    // A sounding note is released before switching, so it does not outlive the zone it belongs to.
    if (notePlaying)
        releaseNote();
    review.select(index);
    syncSelected();
    velocityMap->repaint();
    repaint();
}

void SoundFontVelocityPreview::selectSampleGroup(size_t group)
{
    if (group >= review.groupIds().size())
        return;
    if (const auto first = review.firstLayerOfGroup(group))
        select(*first);
    // The combo is reset to the review's group even when select refused, so a refused choice snaps
    // back.
    groupBox.setSelectedId(int(review.selectedGroup()) + 1, juce::dontSendNotification);
}

juce::Rectangle<float> SoundFontVelocityPreview::mappedZoneBounds(size_t index) const
{
    if (index >= review.layers().size() || (! review.readOnly() && review.issues()[index].invalid))
        return {};
    return velocityMap->zone(index);
}

//======================================================================================================
// Export, cancel and the design step

void SoundFontVelocityPreview::exportPressed()
{
    // refresh pulls the fields first, so the gate judges what is currently typed.
    refresh();
    if (! review.ready())
    {
        auto* alert = new juce::AlertWindow("Review Mapping", "Resolve the mapping issues before exporting.",
                                            juce::MessageBoxIconType::WarningIcon, this);
        alert->addTextBlock(review.reviewMessage());
        alert->addButton("Back to Mapping", 1, juce::KeyPress(juce::KeyPress::escapeKey));
        // The third argument deletes the alert when it is dismissed, so nothing here keeps or
        // frees it.
        alert->enterModalState(true, nullptr, true);
        return;
    }

    if (review.decent())
    {
        // The owner hears of the export, its envelope and its explicit ranges only when a design was
        // chosen: cancelling the design step leaves the owner's mapping as it was.
        if (! showDecentTemplate)
            return;
        showDecentTemplate(review.designTitle(),
                           [safe = juce::Component::SafePointer<SoundFontVelocityPreview>(this)](DecentTemplate design)
                           {
                               auto* dialog = safe.getComponent();
                               if (dialog == nullptr)
                                   return;
                               dialog->confirmMappings();
                               if (dialog->onDecentTemplate)
                                   dialog->onDecentTemplate(std::move(design));
                               dialog->finish();
                           });
        return;
    }
    confirmMappings();
    finish();
}

void SoundFontVelocityPreview::confirmMappings()
{
    if (onEnvelope)
        onEnvelope(envelope());
    publish(review.markExplicitForExport());
}

void SoundFontVelocityPreview::finish()
{
    // Callbacks and indices are copied into locals so the posted lambdas carry their own copies
    // and read no member of this dialog when they run.
    auto exported = onExport;
    auto retained = onExportRetained;
    auto indices = review.retainedIndices();
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(0);
    // Only one confirmation is posted: onExportRetained when set, otherwise onExport.
    if (retained)
        juce::MessageManager::callAsync([retained, indices] { retained(indices); });
    else if (exported)
        juce::MessageManager::callAsync([exported] { exported(); });
}

void SoundFontVelocityPreview::cancel()
{
    // Cancelling calls none of the export or mapping callbacks; closing is left to the window.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
}

//======================================================================================================
// Editing

void SoundFontVelocityPreview::mappingChangedEverywhere()
{
    // Used after a removal: the waveform and list reload before the fields resync and the gate is
    // recomputed.
    sampleWaveform->reload();
    sampleList->filter();
    syncSelected();
    refresh();
}

void SoundFontVelocityPreview::commitSelected(MappingField which, bool leaving)
{
    // Commits arriving while fields are being rewritten are ignored.
    if (syncing)
        return;
    auto& editor = field(which);
    pullFields();
    // Leaving a field one only clicked into confirms nothing; Return, or leaving after typing, does.
    const auto confirmed = ! leaving || editor.holdsTypedText();
    const auto published = confirmed ? review.commitField(which) : std::vector<size_t>{};
    // The editor is marked committed only when the commit was confirmed and the review reports
    // every input valid.
    if (confirmed && review.inputsValid())
        editor.markCommitted();
    publish(published);
    if (! published.empty())
        syncSelected(true);
    else if (leaving && review.fieldValue(which) >= 0)
    {
        // A confirmed value the layer could not take (a refused root, a clamped edge) is not left
        // on show once the field is left; text that does not parse stays for the user to correct.
        syncing = true;
        review.setFieldText(which, review.displayText(which));
        editor.show(juce::String::fromUTF8(review.fieldText(which).c_str()));
        syncing = false;
    }
    refresh();
}

void SoundFontVelocityPreview::commitTypedFields()
{
    for (auto which : allFields)
        if (field(which).holdsTypedText())
            commitSelected(which, true);
}

void SoundFontVelocityPreview::resizeKeyEdge(size_t index, bool upper, int key)
{
    pullFields();
    // An empty result means no layer changed, so nothing is published, resynced or refreshed.
    const auto changed = review.resizeKeyEdge(index, upper, key);
    if (changed.empty())
        return;
    publish(changed);
    syncSelected();
    refresh();
}

void SoundFontVelocityPreview::resizeVelocityEdge(size_t index, bool upper, int velocity)
{
    pullFields();
    // Unlike key edges, this resyncs and refreshes even when no layer changed.
    publish(review.resizeVelocityEdge(index, upper, velocity));
    syncSelected();
    refresh();
}

void SoundFontVelocityPreview::beginMappingEdit()
{
    review.beginMappingEdit();
}

void SoundFontVelocityPreview::endMappingEdit()
{
    // Refreshing at the end updates the gate and the undo button once the edit is closed.
    review.endMappingEdit();
    refresh();
}

void SoundFontVelocityPreview::expandFullRange()
{
    const auto published = review.expandFullRange();
    if (published.empty())
        return;
    publish(published);
    syncSelected();
    refresh();
}

bool SoundFontVelocityPreview::distributeKeyRanges()
{
    const auto published = review.distributeKeyRanges();
    // An empty optional is the review's refusal, reported to the caller as false.
    if (! published)
        return false;
    publish(*published);
    syncSelected();
    refresh();
    return true;
}

void SoundFontVelocityPreview::undoMapping()
{
    // The same guard serves the button and Cmd+Z, which both end here.
    if (review.readOnly() || ! review.canUndo())
        return;
    const auto published = review.undo();
    // The views reload before the fields resync, since an undo can bring back a removed sample.
    sampleWaveform->reload();
    sampleList->filter();
    publish(published);
    syncSelected();
    refresh();
}

void SoundFontVelocityPreview::removeMenu(size_t index, juce::Point<int> screenPoint)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Remove from export");
    quillui::showMenu(menu, *this, screenPoint,
                      [safe = juce::Component::SafePointer<SoundFontVelocityPreview>(this), index](int result)
                      {
                          // Only item 1, the sole entry, acts; dismissing the menu returns another
                          // result.
                          if (auto* dialog = safe.getComponent(); dialog != nullptr && result == 1)
                              dialog->requestRemoveFromExport(index);
                      });
}

void SoundFontVelocityPreview::requestRemoveFromExport(size_t index)
{
    // A confirmation already open blocks a second one; the alert's callback clears the flag.
    if (review.readOnly() || removeConfirmPending || index >= review.layers().size())
        return;
    removeConfirmPending = true;
    // The item is captured so the callback can check that the index still names the same sample
    // once the alert closes.
    const auto item = review.layers()[index].item;
    const auto message = "Remove \"" + review.removalName(index) +
                         "\" from this export?\n\nThe sample stays in Multisamples. You can undo this removal.";
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::QuestionIcon)
                             .withTitle("Remove sample from export?")
                             .withMessage(message)
                             .withButton("Remove from Export")
                             .withButton("Cancel")
                             .withAssociatedComponent(this);
    juce::AlertWindow::showAsync(
        options,
        [safe = juce::Component::SafePointer<SoundFontVelocityPreview>(this), index, item](int result)
        {
            auto* dialog = safe.getComponent();
            if (dialog == nullptr)
                return;
            dialog->removeConfirmPending = false;
            const auto& layers = dialog->review.layers();
            // Result 1 is the first button, "Remove from Export".
            if (result == 1 && index < layers.size() && layers[index].item == item)
                dialog->removeFromExport(index);
        });
}

void SoundFontVelocityPreview::removeFromExport(size_t index)
{
    if (review.readOnly() || index >= review.layers().size())
        return;
    // Any sounding note is released before its layer can disappear.
    releaseNote();
    review.remove(index);
    mappingChangedEverywhere();
}
} // namespace quillmere
