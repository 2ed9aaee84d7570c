#pragma once

#include "WindowTesting.h"
#include "editor/EditorControls.h"
#include "editor/EditorReadouts.h"
#include "editor/MainComponent.h"
#include "editor/MouseEvents.h"
#include "engine/SessionDriver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::test
{
/** A real Session (no audio device) and the editor on it, as the workspace holds them. */
struct Screen
{
    Session session;
    MainComponent editor{session};

    Screen() { editor.setVisible(true); }

    template <typename Widget = juce::Component> Widget& widget(const char* id)
    {
        auto* found = dynamic_cast<Widget*>(editor.findChildWithID(id));
        if (found == nullptr)
            throw std::runtime_error(std::string("no widget ") + id);
        return *found;
    }

    /** Waits until the Session has no load, save or analysis running, then lets the editor follow. */
    EditorState settle()
    {
        const auto state = waitFor(session, [](const EditorState& s) { return ! s.busy && ! s.analyzing; });
        editor.refresh();
        return state;
    }

    /** A click at a point of the design canvas, wherever the editor's size puts it. */
    void clickAt(float x, float y)
    {
        const juce::Point<float> at(x * static_cast<float>(editor.getWidth()) / editorCanvasWidth,
                                    y * static_cast<float>(editor.getHeight()) / editorCanvasHeight);
        editor.mouseDown(mouseEvent(editor, at, at));
    }

    /** The widgets that each rule governs, so the screen can be compared with the rules it applies. */
    std::vector<std::pair<std::vector<const char*>, bool EditorControls::*>> rules() const
    {
        return {
            {{"normalizeButton", "normalizeTargetSlider"}, &EditorControls::normalize},
            {{"undoNormalizeButton"}, &EditorControls::undoNormalize},
            {{"bpmEditor"}, &EditorControls::fileBpm},
            {{"detectButton"}, &EditorControls::detect},
            {{"sampleField0", "sampleField3", "secondsField1", "secondsField2"}, &EditorControls::markerFields},
            {{"playButton", "playLoopButton", "playSeamButton"}, &EditorControls::transport},
            {{"resetMarkersButton", "revertButton", "nudgeBack10Button", "nudgeForward1Button"},
             &EditorControls::markerCommands},
            {{"removeFileButton"}, &EditorControls::removeFile},
            {{"dropAreaButton"}, &EditorControls::dropArea},
            {{"openButton"}, &EditorControls::open},
            {{"resetEmbeddedButton"}, &EditorControls::resetEmbedded},
            {{"removeSilenceButton"}, &EditorControls::removeSilence},
            {{"undoEditButton"}, &EditorControls::undoEdit},
            {{"selectLoopButton", "loopFromTrimButton", "loopEntireFileButton"}, &EditorControls::loopFromMarkers},
            {{"snapZeroButton"}, &EditorControls::snapZero},
            {{"metadataButton"}, &EditorControls::metadata},
            {{"fileNameLabel"}, &EditorControls::fileName},
            {{"findLoopButton", "analyzeAgainButton"}, &EditorControls::findLoop},
            {{"fullWaveformButton"}, &EditorControls::fullWaveform},
            {{"cancelButton"}, &EditorControls::cancel},
            {{"previousButton", "nextButton"}, &EditorControls::stepProposals},
            {{"applyLoopButton"}, &EditorControls::applyLoop},
            {{"autoCrossfadeButton"}, &EditorControls::autoCrossfade},
            {{"fadeSlider", "curveBox"}, &EditorControls::crossfadeWidgets},
            {{"markerBox"}, &EditorControls::markerBox},
            {{"fileList"}, &EditorControls::fileList},
            {{"saveAsButton", "exportButton"}, &EditorControls::saveAs},
            {{"loopSeamButton", "loopOverlayToggle"}, &EditorControls::fileViews},
            {{"addAudioButton"}, &EditorControls::addAudio},
            {{"bypassToggle"}, &EditorControls::bypass},
            {{"folderTree", "placesButton"}, &EditorControls::folderBrowser},
        };
    }

    /** Every widget's enabled state and the two loop buttons' style agree with the rules for what the
        Session holds now, and the editor shows the Session's latest revision. */
    void expectShowsSession()
    {
        const auto now = session.view();
        EXPECT_EQ(editor.shownRevision, static_cast<int64_t>(now.revision));
        const auto controls = EditorControls::decide(
            now, {false, session.canUndoEdit(), widget<juce::ComboBox>("markerBox").getSelectedId()});
        for (const auto& [ids, rule] : rules())
            for (const auto* id : ids)
                EXPECT_EQ(widget(id).isEnabled(), controls.*rule) << id;
        EXPECT_EQ(static_cast<bool>(widget("findLoopButton").getProperties()["primary"]), controls.findLoopPrimary);
        EXPECT_EQ(static_cast<bool>(widget("applyLoopButton").getProperties()["primary"]), controls.applyLoopPrimary);
        EXPECT_EQ(widget("addAudioButton").isVisible(), controls.addAudioShown);
    }

    /** Writes the editor as it looks now when QUILLMERE_SHOT_DIR names a folder. */
    void shoot(const char* name)
    {
        if (std::getenv("QUILLMERE_SHOT_DIR") == nullptr)
            return;
        // Let the folder browser and the waveform's level builder deliver what they prepared.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        editor.refresh();
        saveShot(editor, name);
    }
};
} // namespace quillmere::test
