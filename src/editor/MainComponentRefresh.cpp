/*
 * Keeps the widgets in step with the session. A timer polls the session: refresh copies a new view
 * snapshot into state only when its revision differs from the one last shown. It then writes it
 * into the widgets without notifications while refreshing is set, and lays out and repaints. The
 * timer also reads the atomic playback and bypass flags the audio side sets between revisions. The
 * space bar toggles playback once per press, with spaceHeld held until the key is released.
 */
#include "editor/MainComponent.h"

#include "editor/EditorControls.h"
#include "editor/EditorReadouts.h"
#include "editor/EditorTerms.h"
#include "editor/EditorWindows.h"
#include "editor/FileRules.h"
#include "engine/io/AudioFileService.h"

namespace quillmere
{
namespace
{
// Maps beats per bar to a meter combo item id. For example 4 maps to 3, and any unlisted meter
// returns 0, which the caller treats as "leave the box alone".
int meterId(uint32_t beatsPerBar)
{
    switch (beatsPerBar)
    {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    case 6:
        return 4;
    case 7:
        return 5;
    default:
        return 0;
    }
}

// Maps a bar count to a bars combo item id, for example 8 maps to 4. Counts not listed return 0.
int barsId(uint32_t bars)
{
    switch (bars)
    {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

} // namespace

void MainComponent::refresh()
{
    auto next = session.view();
    // An unchanged revision means nothing to show, so the whole refresh is skipped.
    if (static_cast<int64_t>(next.revision) == shownRevision)
        return;

    // The old and new status texts are compared before state is replaced; after the move the old
    // status would be gone.
    if (raisesSaveFailure(state.status, next.status))
    {
        juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::WarningIcon)
                                         .withTitle("File was NOT saved")
                                         .withMessage(juce::String(next.status) +
                                                      "\n\nChoose a new filename in Save As. The original file "
                                                      "remains unchanged.")
                                         .withButton("OK"),
                                     nullptr);
    }

    // Both checks need the old state, so they must run before the move. sameFile compares model
    // pointers.
    const bool sameFile = next.source == state.source;
    const bool fadeChanged = crossfadeViewChanged(state, next);
    state = std::move(next);

    // A different model resets the full-recording view in this component and in both views, so a
    // new file starts with the display bounds.
    if (! sameFile)
    {
        showFullRecording = false;
        waveform.showFullRecording = false;
        overview.showFullRecording = false;
        waveform.repaint();
        overview.repaint();
    }

    // The revision is recorded before the widgets are written, so anything during writing that
    // calls refresh sees no new revision.
    shownRevision = static_cast<int64_t>(state.revision);
    {
        // refreshing stays true only inside this block and is restored to its previous value when
        // the block ends.
        const juce::ScopedValueSetter<bool> writing(refreshing, true);
        writeWidgets(sameFile);
        if (fadeChanged)
            updateFadeInfo();
    }
    // Layout runs after the widgets are written, because it reads the state and the unit and mode
    // selections.
    resized();
    repaint();
}

void MainComponent::writeWidgets(bool sameFile)
{
    // EditorControls::decide derives every enable flag from the state, assignment mode, undo
    // availability and the selected marker; the rest of the method only applies them.
    const auto c = EditorControls::decide(state, {assignmentMode, session.canUndoEdit(), markerBox.getSelectedId()});
    const bool file = state.source != nullptr;
    const auto rate = file && state.source->asset != nullptr ? state.source->asset->sampleRate : 0.0;
    const auto quiet = juce::dontSendNotification;

    normalizeTargetSlider.setValue(state.normalize.targetDb, quiet);
    normalizeButton.setEnabled(c.normalize);
    normalizeTargetSlider.setEnabled(c.normalize);
    undoNormalizeButton.setEnabled(c.undoNormalize);
    bpmEditor.setEnabled(c.fileBpm);
    detectButton.setEnabled(c.detect);
    // Text being typed in the same file is not overwritten; a new file always replaces it.
    if (! sameFile || ! bpmEditor.hasKeyboardFocus(true))
        bpmEditor.setText(state.bpm > 0.0 ? bpmText(state.bpm) : juce::String(), false);

    modeBox.setSelectedId(state.analysis.rhythm() ? 2 : 1, quiet);
    analysisBpmSlider.setValue(state.analysis.bpm, quiet);
    targetLengthSlider.setValue(state.analysis.targetSeconds, quiet);
    // An unrecognised meter or bar count keeps the box's previous selection.
    if (const auto id = meterId(state.analysis.beatsPerBar); id != 0)
        meterBox.setSelectedId(id, quiet);
    if (const auto id = barsId(state.analysis.bars); id != 0)
        barsBox.setSelectedId(id, quiet);
    zoomSlider.setValue(state.zoom, quiet);
    positionSlider.setValue(state.position, quiet);

    const auto fade = fadeSliderRange(state);
    // The fade range is reset only while a file is loaded; without one, only the value is written.
    if (file)
        fadeSlider.setRange(0.0, fade.maximum, 0.001);
    fadeSlider.setValue(fade.value, quiet);
    // Combo item ids start at 1, so curve enum value 0 becomes id 1.
    curveBox.setSelectedId(static_cast<int>(activeCrossfade(state).curve) + 1, quiet);

    const auto loop = activeLoop(state);
    // The order is trim start, loop start, loop end, trim end, matching the field rows from top to
    // bottom.
    const std::array<int64_t, 4> positions{state.model.start, loop.start, loop.end, state.model.end};
    for (size_t i = 0; i < positions.size(); ++i)
    {
        if (! sameFile || ! sampleFields[i].hasKeyboardFocus(true))
            sampleFields[i].setText(juce::String(positions[i]), false);
        if (! sameFile || ! secondsFields[i].hasKeyboardFocus(true))
            secondsFields[i].setText(juce::String(rate > 0.0 ? static_cast<double>(positions[i]) / rate : 0.0, 6),
                                     false);
        sampleFields[i].setEnabled(c.markerFields);
        secondsFields[i].setEnabled(c.markerFields);
    }

    // Runs only when a different file has just loaded.
    if (! sameFile && file)
        showNewFile();

    for (auto* button : {&playButton, &playLoopButton, &playSeamButton})
        button->setEnabled(c.transport);
    for (auto* button : {&resetMarkersButton, &revertButton, &nudgeBack10Button, &nudgeBack1Button,
                         &nudgeForward1Button, &nudgeForward10Button})
        button->setEnabled(c.markerCommands);
    removeFileButton.setEnabled(c.removeFile);
    dropAreaButton.setEnabled(c.dropArea);
    openButton.setEnabled(c.open);
    resetEmbeddedButton.setEnabled(c.resetEmbedded);
    removeSilenceButton.setEnabled(c.removeSilence);
    undoEditButton.setEnabled(c.undoEdit);
    for (auto* button : {&selectLoopButton, &loopFromTrimButton, &loopEntireFileButton})
        button->setEnabled(c.loopFromMarkers);
    snapZeroButton.setEnabled(c.snapZero);
    metadataButton.setEnabled(c.metadata);

    fileNameLabel.setEnabled(c.fileName);
    // A name the user is editing is not replaced.
    if (! fileNameLabel.isBeingEdited())
        fileNameLabel.setText(file ? juce::String(state.name) : juce::String("Open your first audio file"), quiet);

    analyzeAgainButton.setEnabled(c.findLoop);
    findLoopButton.setEnabled(c.findLoop);
    fullWaveformButton.setEnabled(c.fullWaveform);
    cancelButton.setEnabled(c.cancel);
    previousButton.setEnabled(c.stepProposals);
    nextButton.setEnabled(c.stepProposals);
    applyLoopButton.setEnabled(c.applyLoop);
    findLoopButton.getProperties().set("primary", c.findLoopPrimary);
    applyLoopButton.getProperties().set("primary", c.applyLoopPrimary);
    autoCrossfadeButton.setEnabled(c.autoCrossfade);
    fadeSlider.setEnabled(c.crossfadeWidgets);
    curveBox.setEnabled(c.crossfadeWidgets);
    markerBox.setEnabled(c.markerBox);
    fileList.setEnabled(c.fileList);

    // Unloading the file resets the metadata labels to "--".
    if (! sameFile && ! file)
        for (auto& label : metadataLabels)
            label.setText("--", quiet);

    saveAsButton.setEnabled(c.saveAs);
    exportButton.setEnabled(c.saveAs);
    loopSeamButton.setEnabled(c.fileViews);
    loopOverlayToggle.setEnabled(c.fileViews);
    addAudioButton.setEnabled(c.addAudio);
    bypassToggle.setEnabled(c.bypass);
    folderTree.setEnabled(c.folderBrowser);
    placesButton.setEnabled(c.folderBrowser);
}

// Points the folder browser at the new file's folder, reads its descriptive metadata and adds it
// to the recent files.
void MainComponent::showNewFile()
{
    const auto file = loadedFile(state);
    // The folder of the new file; when it is already shown, listed again, so a copy just saved appears.
    if (const auto folder = file.getParentDirectory(); folder == folderContents.getDirectory())
        folderContents.refresh();
    else
        folderContents.setDirectory(folder, true, true);

    // The descriptive metadata is read once per file; a file no reader takes keeps "--" everywhere.
    std::array<juce::String, 7> texts;
    texts.fill("--");
    if (const auto reader = AudioFileService::reader(file.getFullPathName().toStdString()))
        texts = sourceMetadataTexts(reader->metadataValues);
    for (size_t i = 0; i < texts.size(); ++i)
        metadataLabels[i].setText(texts[i], juce::dontSendNotification);

    // The library is rebuilt only when rememberRecent reports that the recent list changed.
    if (rememberRecent(recentFiles, file))
        updateLibrary();
}

// The tail peak is cached because paintCrossfade reads it on every paint; refresh recomputes it
// only when crossfadeViewChanged reports a change.
void MainComponent::updateFadeInfo()
{
    crossfadePeak = crossfadeTailPeak(state);
}

void MainComponent::timerCallback()
{
    // The button text follows the atomic flag on every tick, whether or not the revision changed.
    playLoopButton.setButtonText(session.loopPlaying.load(std::memory_order_acquire) ? "Stop Loop" : "Play Loop");
    refresh();

    const auto bypass = session.bypass.load(std::memory_order_acquire);
    bypassToggle.setToggleState(bypass, juce::dontSendNotification);
    bypassToggle.setButtonText(bypass ? "A/B: Off" : "A/B: On");

    // A tick with nothing new repaints nothing: the refresh repaints the screen for a new revision, and
    // only the waveform shows what the audio thread changes between revisions (the play position and
    // the bypassed crossfade).
    const auto playing = session.playing.load(std::memory_order_acquire);
    // The waveform repaints on every tick while playing, and once more on the tick when playback
    // or bypass changes, so the last frame matches the new state.
    if (playing || playing != shownPlaying || bypass != shownBypass)
        waveform.repaint();
    shownPlaying = playing;
    shownBypass = bypass;
}

void MainComponent::mouseDown(const juce::MouseEvent& event)
{
    // A zero-sized component would divide by zero in the conversion to design coordinates.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const juce::Point<float> design(event.position.x * editorCanvasWidth / static_cast<float>(getWidth()),
                                    event.position.y * editorCanvasHeight / static_cast<float>(getHeight()));
    if (const auto index = proposalAt(design, state))
        session.selectCandidate(*index - state.selected);
}

bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    // The focused component is passed as the key's origin, so space typed into a text editor is
    // left to that editor.
    return keyPressed(key, juce::Component::getCurrentlyFocusedComponent());
}

bool MainComponent::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    // Only an unmodified space bar is handled; returning false lets every other key reach other
    // handlers.
    if (key.getKeyCode() != juce::KeyPress::spaceKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (isInTextEditor(origin))
        return false;
    // Auto-repeat events are consumed while the key stays down, so holding space toggles playback
    // only once.
    if (spaceHeld)
        return true;
    spaceHeld = true;
    // While hidden, the press is still marked as held and consumed, but playback is not toggled.
    if (! isVisible())
        return true;
    const auto now = session.view();
    // Playback toggles only with a loaded source and an idle session; the key counts as handled
    // either way.
    if (now.source != nullptr && ! now.busy)
        session.command(Audition::togglePlay);
    return true;
}

bool MainComponent::keyStateChanged(bool isKeyDown)
{
    return keyStateChanged(isKeyDown, juce::Component::getCurrentlyFocusedComponent());
}

// spaceHeld is cleared once space is up, so the next press toggles again. It returns false so
// other components still receive the key-state change.
bool MainComponent::keyStateChanged(bool, juce::Component*)
{
    if (! juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
        spaceHeld = false;
    return false;
}
} // namespace quillmere
