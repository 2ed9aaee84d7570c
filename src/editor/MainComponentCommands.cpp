/*
 * Wires each widget of the editor to a Session operation and holds the small helpers those
 * handlers share. installHandlers gives every button, slider, combo box and field a lambda that
 * either calls the Session directly or goes through one of the helpers below. Value handlers check
 * refreshing, so refresh() writing widget values sends nothing back to the Session. Several
 * handlers call refresh() right after their Session call, so the widgets show the new revision at
 * once instead of on the next timer tick. Menus opened from here capture a SafePointer to the
 * editor, because their callbacks run after the menu closes.
 */
#include "editor/MainComponent.h"

#include "editor/CommandRules.h"
#include "editor/EditorReadouts.h"
#include "editor/EditorTerms.h"
#include "editor/FileRules.h"
#include "ui/Menus.h"

namespace quillmere
{
namespace
{
const char* const helpText =
    "Open or drop an audio file. Drag the white trim markers and cyan loop markers independently. Drag the "
    "waveform to propose a loop, audition it, then Apply to Loop. Trim Audio removes silent edges from the waveform "
    "immediately. Undo Trim restores the previous range; Save As writes the trimmed audio. Zoom with + / -; "
    "navigate using the overview. Double-click folders to browse. Use ... to manage favorites and reset markers. "
    "Space starts or stops playback outside text fields. Bypass compares the dry loop without changing saved audio. "
    "Loop Seam shows the rendered join. Drag the gold X-Fade handle to blend audio before Loop Start into the loop "
    "tail. Loop Overlay shows incoming audio and the result. Save As creates a new audio file in the source format "
    "with the applied processing.";

// Shows a non-modal information box with a single OK button; showAsync returns at once, and the
// null callback means nothing runs when the box is closed.
void inform(const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::InfoIcon)
                                     .withTitle(title)
                                     .withMessage(message)
                                     .withButton("OK"),
                                 nullptr);
}
} // namespace

void MainComponent::installHandlers()
{
    // Transport and audition.
    playButton.onClick = [this] { session.command(Audition::playFile); };
    stopButton.onClick = [this] { session.command(Audition::stop); };
    playLoopButton.onClick = [this] { session.command(Audition::toggleLoop); };
    playSeamButton.onClick = [this] { session.command(Audition::transition); };
    // The bypass flag is shared with the audio thread, so it is stored atomically with release
    // ordering instead of going through a Session command; no new revision follows, so the editor
    // repaints itself.
    bypassToggle.onClick = [this]
    {
        session.bypass.store(bypassToggle.getToggleState(), std::memory_order_release);
        waveform.repaint();
        repaint();
    };
    loopOverlayToggle.onClick = [this]
    {
        waveform.showOverlay = loopOverlayToggle.getToggleState();
        waveform.repaint();
    };

    // Loop search and proposals.
    findLoopButton.onClick = [this] { session.analyze(); };
    analyzeAgainButton.onClick = [this] { session.analyze(); };
    cancelButton.onClick = [this] { session.cancelAnalysis(); };
    previousButton.onClick = [this] { session.selectCandidate(-1); };
    nextButton.onClick = [this] { session.selectCandidate(1); };
    // endRegionSelection leaves region selection mode, so a later drag on the waveform is not
    // taken as a region; refresh() shows the applied loop without waiting for the timer.
    applyLoopButton.onClick = [this]
    {
        session.applyCandidate();
        endRegionSelection();
        refresh();
    };
    // The toggle state of the button decides whether a drag on the waveform selects a region;
    // endRegionSelection clears both together.
    selectLoopButton.onClick = [this] { waveform.selectionMode = selectLoopButton.getToggleState(); };
    // Set Loop from Trim passes false to loopFromBounds, and Loop Entire File below passes true.
    loopFromTrimButton.onClick = [this]
    {
        session.loopFromBounds(false);
        endRegionSelection();
    };
    loopEntireFileButton.onClick = [this]
    {
        session.loopFromBounds(true);
        endRegionSelection();
    };
    // A change to any analysis control sends the whole set of settings, read from all five
    // widgets.
    for (auto* box : {&modeBox, &meterBox, &barsBox})
        box->onChange = [this] { sendAnalysisSettings(); };
    for (auto* slider : {&analysisBpmSlider, &targetLengthSlider})
        slider->onValueChange = [this] { sendAnalysisSettings(); };
    // In assignment mode the waveform's open request is ignored, so the sample being assigned
    // cannot be replaced from there.
    waveform.onOpenRequest = [this]
    {
        if (! assignmentMode)
            openFile();
    };

    // Markers and trim.
    for (int i = 0; i < 4; ++i)
    {
        auto& samples = sampleFields[static_cast<size_t>(i)];
        auto& seconds = secondsFields[static_cast<size_t>(i)];
        // Return and loss of focus both commit a field; i is the marker in the order Start, Loop
        // Start, Loop End, End, which markerEntered also uses.
        samples.onReturnKey = samples.onFocusLost = [this, i] { markerEntered(i, MarkerUnit::samples); };
        seconds.onReturnKey = seconds.onFocusLost = [this, i] { markerEntered(i, MarkerUnit::seconds); };
    }
    // Each nudge moves the marker chosen in markerBox by its delta; the box's ids start at 1, so
    // id 3 nudges marker 2.
    const std::pair<juce::TextButton*, int64_t> nudges[] = {
        {&nudgeBack10Button, -10}, {&nudgeBack1Button, -1}, {&nudgeForward1Button, 1}, {&nudgeForward10Button, 10}};
    for (const auto& [button, delta] : nudges)
        button->onClick = [this, delta = delta] { session.nudge(markerBox.getSelectedId() - 1, delta); };
    markerBox.onChange = [this]
    {
        const auto id = markerBox.getSelectedId();
        // Snap is allowed only for ids 2 and 3, which are markers 1 and 2 in the field order, and
        // only while a sample is loaded and nothing runs.
        snapZeroButton.setEnabled(state.source != nullptr && ! state.busy && (id == 2 || id == 3));
    };
    snapZeroButton.onClick = [this]
    {
        if (const auto id = markerBox.getSelectedId(); id == 2 || id == 3)
            session.snap(id - 1);
    };
    resetMarkersButton.onClick = [this] { session.resetMarkers(); };
    resetEmbeddedButton.onClick = [this] { session.resetEmbedded(); };
    removeSilenceButton.onClick = [this] { showRemoveSilenceMenu(); };
    // Undoes the last edit when there is one, and otherwise undoes the trim.
    undoEditButton.onClick = [this]
    {
        if (session.canUndoEdit())
            session.undoEdit();
        else
            session.undoTrim();
        refresh();
    };

    // Crossfade.
    fadeSlider.onValueChange = [this] { sendCrossfade(); };
    // A drag of the slider is one edit: Undo Edit goes back to where it began, not one step of it.
    fadeSlider.onDragStart = [this] { session.beginEditGesture(); };
    fadeSlider.onDragEnd = [this] { session.endEditGesture(); };
    curveBox.onChange = [this] { sendCrossfade(); };
    autoCrossfadeButton.onClick = [this] { session.suggestCrossfade(); };

    // View.
    zoomInButton.onClick = [this] { session.viewport(state.zoom * 2.0, state.position); };
    zoomOutButton.onClick = [this] { session.viewport(state.zoom * 0.5, state.position); };
    // Both sliders send the zoom and position as a pair, so moving one keeps the other's current
    // value.
    for (auto* slider : {&zoomSlider, &positionSlider})
        slider->onValueChange = [this]
        {
            if (! refreshing)
                session.viewport(zoomSlider.getValue(), positionSlider.getValue());
        };
    fitLoopButton.onClick = [this] { fitLoop(); };
    fitFileButton.onClick = [this] { showWholeRecording(); };
    fullWaveformButton.onClick = [this] { showWholeRecording(); };

    // Normalisation and tempo.
    normalizeTargetSlider.onValueChange = [this]
    {
        if (! refreshing)
            session.setNormalizeTarget(normalizeTargetSlider.getValue());
    };
    normalizeButton.onClick = [this]
    {
        session.normalize(normalizeTargetSlider.getValue());
        refresh();
    };
    undoNormalizeButton.onClick = [this]
    {
        session.undoNormalize();
        refresh();
    };
    bpmEditor.onReturnKey = bpmEditor.onFocusLost = [this] { fileBpmEntered(); };
    detectButton.onClick = [this] { showTempo(); };

    // File, list and name.
    for (auto* button : {&openButton, &addAudioButton, &dropAreaButton})
        button->onClick = [this] { openFile(); };
    // The path is captured at click time, so the reopen that runs after the discard question
    // targets the file loaded when Revert was clicked.
    revertButton.onClick = [this]
    {
        if (state.source == nullptr)
            return;
        discardAction([this, path = state.source->path] { session.open(path); });
    };
    removeFileButton.onClick = [this] { removeFile(); };
    // Clears only the recent list held by the editor.
    clearRecentButton.onClick = [this]
    {
        recentFiles.clear();
        updateLibrary();
        repaint();
    };
    searchBox.onTextChange = [this] { updateLibrary(); };
    filesButton.onClick = [this]
    {
        showingFavorites = false;
        updateLibrary();
    };
    favoritesButton.onClick = [this]
    {
        showingFavorites = true;
        updateLibrary();
    };
    placesButton.onClick = [this] { chooseFolder(); };
    libraryScanner.onDuration = [this](const juce::String& path, const juce::String& duration)
    { durationRead(path, duration); };
    libraryScanner.onFolderListed = [this](const juce::File&, const juce::Array<juce::File>& files)
    { folderListed(files); };
    // The typed text is trimmed and made a legal file name before it becomes the export name;
    // refresh() then writes the name back into the label.
    fileNameLabel.onTextChange = [this]
    {
        if (refreshing)
            return;
        session.setExportName(juce::File::createLegalFileName(fileNameLabel.getText().trim()).toStdString());
        refresh();
    };
    unitBox.onChange = [this] { resized(); };
    metadataButton.onClick = [this]
    {
        if (state.source != nullptr)
            inform("File Metadata", metadataText(state));
    };

    // Other windows and menus.
    saveAsButton.onClick = [this] { saveNew({}); };
    loopSeamButton.onClick = [this] { showSeam(); };
    helpButton.onClick = [] { inform("Quillmere", helpText); };
    exportButton.onClick = [this] { showExportMenu(); };
    moreButton.onClick = [this] { showUtilities(); };
    settingsButton.onClick = [this] { settings(); };
}

// Clears the toggle without a notification, so its click handler does not run again, and clears
// the waveform's flag directly.
void MainComponent::endRegionSelection()
{
    selectLoopButton.setToggleState(false, juce::dontSendNotification);
    waveform.selectionMode = false;
}

void MainComponent::sendAnalysisSettings()
{
    if (refreshing)
        return;
    // The combo ids and slider values go through analysisSettingsFrom; resized() follows, so the
    // layout matches the new settings.
    session.analysisSettings(
        analysisSettingsFrom({modeBox.getSelectedId(), analysisBpmSlider.getValue(), meterBox.getSelectedId(),
                              barsBox.getSelectedId(), targetLengthSlider.getValue()}));
    resized();
}

void MainComponent::sendCrossfade()
{
    // Without a loaded asset there is no sample rate, and fadeSamples needs one to turn the
    // slider's value into a length in samples.
    if (refreshing || state.source == nullptr || state.source->asset == nullptr)
        return;
    session.crossfade({fadeSamples(fadeSlider.getValue(), state.source->asset->sampleRate),
                       static_cast<CrossfadeCurve>(curveBox.getSelectedId() == 2 ? 1 : 0), 1});
}

// markerFieldValue parses the text against the marker's shown position and returns nothing when
// the text names no new position; in that case no move is made and the field is only rewritten.
void MainComponent::markerEntered(int marker, MarkerUnit unit)
{
    if (state.source == nullptr || state.source->asset == nullptr)
        return;
    auto& field = (unit == MarkerUnit::samples ? sampleFields : secondsFields)[static_cast<size_t>(marker)];
    const auto rate = state.source->asset->sampleRate;
    const auto loop = activeLoop(state);
    const std::array<int64_t, 4> shown{state.model.start, loop.start, loop.end, state.model.end};
    if (const auto position =
            markerFieldValue(field.getText(), {unit, rate, state.frameCount(), shown[static_cast<size_t>(marker)]}))
    {
        session.moveMarker(marker, *position);
        refresh();
    }
    // The field shows the marker where it now is: unchanged, held within the file, or pushed by its neighbours.
    const auto now = activeLoop(state);
    // state has been refreshed after a move, so this second read shows where the Session actually
    // placed the marker.
    const std::array<int64_t, 4> positions{state.model.start, now.start, now.end, state.model.end};
    // false sends no text-change message, so writing the field does not trigger another edit.
    field.setText(markerFieldText(positions[static_cast<size_t>(marker)], unit, rate), false);
}

void MainComponent::fileBpmEntered()
{
    if (refreshing)
        return;
    // fileBpmEntry sorts the text into clear, set or reject: clear sends 0 to setFileBpm, and
    // reject restores the shown tempo, or an empty field when state.bpm is not above 0.
    const auto entry = fileBpmEntry(bpmEditor.getText());
    switch (entry.kind)
    {
    case FileBpmEntry::Kind::clear:
        session.setFileBpm(0.0);
        break;
    case FileBpmEntry::Kind::set:
        session.setFileBpm(entry.bpm);
        break;
    case FileBpmEntry::Kind::reject:
        bpmEditor.setText(state.bpm > 0.0 ? bpmText(state.bpm) : juce::String(), false);
        break;
    }
}

void MainComponent::showRemoveSilenceMenu()
{
    // Taking the focus first lets a field that is being edited commit its value before the menu
    // opens.
    takeFocusFromChildren();
    juce::PopupMenu menu;
    menu.addSectionHeader(silenceMenuTitle);
    for (const auto& preset : silencePresets)
        menu.addItem(preset.menuId, preset.label);
    quillui::showMenu(menu, removeSilenceButton,
                      [safe = juce::Component::SafePointer<MainComponent>(this)](int result)
                      {
                          // silencePresetFor yields nothing for a result it does not map to a
                          // preset, and then nothing happens; a chosen preset is remembered in
                          // silencePreset before the Session searches for the sample's bounds.
                          const auto preset = silencePresetFor(result);
                          if (safe == nullptr || ! preset)
                              return;
                          safe->silencePreset = *preset;
                          safe->session.findSampleBounds(*preset);
                      });
}

void MainComponent::fitLoop()
{
    // Outside the whole-recording view, the Session fits the view to the loop by itself.
    if (! showFullRecording)
    {
        session.fitLoop();
        return;
    }
    // In the whole-recording view the fit is computed here from a fresh view, not from the last
    // shown state, and is sent as a viewport.
    const auto now = session.view();
    if (now.source == nullptr)
        return;
    const auto loop = activeLoop(now);
    const auto fit = wholeRecordingFit(loop, now.frameCount());
    session.viewport(fit.zoom, fit.position);
}

void MainComponent::showWholeRecording()
{
    // Sets the whole-recording flag on the editor, the waveform and the overview together, then
    // shows the full range at zoom 1 and position 0.
    showFullRecording = true;
    waveform.showFullRecording = true;
    waveform.repaint();
    overview.showFullRecording = true;
    overview.repaint();
    session.viewport(1.0, 0.0);
}

void MainComponent::removeFile()
{
    // The action can run later, once the user has agreed, so it checks a fresh view: it clears
    // only when the same file is still loaded and nothing runs.
    if (state.source == nullptr || state.busy)
        return;
    discardAction(
        [this, path = state.source->path]
        {
            const auto now = session.view();
            if (now.source == nullptr || now.source->path != path || now.busy)
                return;
            session.clear();
            // The removed file also leaves the recent list, and the library rows are rebuilt.
            recentFiles.removeAllInstancesOf(juce::File(juce::String(path.string())));
            updateLibrary();
            refresh();
        });
}

void MainComponent::takeFocusFromChildren()
{
    // Acts only when a child holds the focus; when the editor itself or nothing inside it holds
    // the focus, the focus stays where it is.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && focused != this && isParentOf(focused))
        grabKeyboardFocus(); // a field being edited loses the focus and runs its own handler first
}
} // namespace quillmere
