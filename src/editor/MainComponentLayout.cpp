/*
 * Places every child on the fixed editor design canvas and scales it to the window. Each child
 * gets its design rectangle, and the canvas-to-window scale is applied as a transform. Placement
 * depends on the loaded state and on the unit and mode combo boxes, so refresh calls resized again
 * after each new revision.
 */
#include "editor/MainComponent.h"

#include "editor/EditorReadouts.h"

#include <unordered_set>

namespace quillmere
{
void MainComponent::resized()
{
    // Each child shown gets its design rectangle and the canvas scale; the children a pass does not
    // place are hidden at its end, so widgets shown under a condition go as soon as it stops holding.
    const auto scale = juce::AffineTransform::scale(static_cast<float>(getWidth()) / editorCanvasWidth,
                                                    static_cast<float>(getHeight()) / editorCanvasHeight);
    // Records every child placed in this pass; any child not in the set is hidden at the end.
    std::unordered_set<const juce::Component*> placed;
    const auto place = [&](juce::Component& child, int x, int y, int width, int height)
    {
        placed.insert(&child);
        child.setVisible(true);
        child.setBounds(x, y, width, height);
        // Bounds stay in design units and the transform does the scaling. In a window half the
        // canvas width, the 120-wide settings button draws 60 pixels wide.
        child.setTransform(scale);
    };

    place(settingsButton, 1394, 12, 120, 36);
    place(helpButton, 1530, 12, 40, 36);
    place(normalizeButton, 460, 12, 156, 36);
    place(undoNormalizeButton, 626, 12, 72, 36);
    place(normalizeTargetSlider, 795, 15, 115, 30);
    place(filesButton, 18, 109, 77, 29);
    place(placesButton, 95, 109, 76, 29);
    place(favoritesButton, 171, 109, 79, 29);
    place(searchBox, 18, 147, 232, 30);
    place(folderTree, 18, 207, 232, 172);
    place(fileList, 14, 412, 240, 318);
    place(dropAreaButton, 18, 751, 232, 153);
    place(fileNameLabel, 289, 74, 242, 29);
    place(bpmEditor, 1032, 75, 73, 28);
    place(detectButton, 1119, 72, 76, 32);
    place(openButton, 1255, 72, 82, 32);
    place(saveAsButton, 1344, 72, 88, 32);
    place(exportButton, 1439, 72, 83, 32);
    place(moreButton, 1530, 72, 38, 32);
    place(waveform, 272, 156, 1306, 306);
    // The add-audio button is placed only while no file is loaded, so loading a file hides it
    // through the final loop.
    if (state.source == nullptr)
        place(addAudioButton, 835, 269, 180, 44);
    place(unitBox, 334, 471, 87, 29);
    place(zoomOutButton, 429, 475, 32, 22);
    place(zoomSlider, 469, 473, 111, 26);
    place(zoomInButton, 589, 475, 32, 22);
    place(loopOverlayToggle, 636, 471, 124, 30);
    place(fitLoopButton, 766, 471, 79, 30);
    place(fullWaveformButton, 852, 471, 112, 30);
    place(overview, 971, 471, 599, 30);
    place(playButton, 279, 517, 138, 44);
    place(stopButton, 430, 517, 99, 44);
    place(playLoopButton, 543, 517, 113, 44);
    place(playSeamButton, 669, 517, 175, 44);
    place(selectLoopButton, 855, 517, 101, 44);
    place(findLoopButton, 966, 517, 185, 44);
    place(removeSilenceButton, 1162, 517, 146, 44);
    place(undoEditButton, 1317, 517, 104, 44);
    place(applyLoopButton, 1430, 517, 140, 44);

    // Unit id 2 shows the sample-count fields; any other id shows the seconds fields. Only one set
    // is placed, so the other is hidden.
    auto& markerFields = unitBox.getSelectedId() == 2 ? sampleFields : secondsFields;
    // Four rows 35 units apart (y 629, 664, 699, 734) line up with the trim and loop captions
    // painted in the backdrop.
    for (int i = 0; i < 4; ++i)
        place(markerFields[static_cast<size_t>(i)], 377, 629 + 35 * i, 88, 28);

    place(loopFromTrimButton, 286, 825, 179, 23);
    place(loopEntireFileButton, 286, 851, 179, 23);
    place(markerBox, 286, 882, 90, 28);
    place(nudgeBack1Button, 381, 882, 39, 28);
    place(nudgeForward1Button, 426, 882, 39, 28);
    place(cancelButton, 667, 594, 90, 26);
    place(previousButton, 493, 879, 126, 25);
    place(nextButton, 631, 879, 126, 25);
    place(bypassToggle, 784, 630, 142, 24);
    place(fadeSlider, 784, 680, 142, 29);
    place(curveBox, 784, 737, 142, 27);
    place(loopSeamButton, 784, 854, 142, 28);
    place(autoCrossfadeButton, 784, 889, 142, 19);
    place(modeBox, 1011, 631, 115, 27);
    // Mode id 2 shows the rhythm controls (BPM, meter, bars); any other mode shows only the
    // target-length slider.
    if (modeBox.getSelectedId() == 2)
    {
        place(analysisBpmSlider, 952, 667, 177, 28);
        place(meterBox, 954, 704, 83, 27);
        place(barsBox, 1044, 704, 82, 27);
    }
    else
    {
        place(targetLengthSlider, 952, 672, 177, 29);
    }
    place(analyzeAgainButton, 954, 876, 172, 32);
    // Label i sits at y 633 + 32·i, the same formula the backdrop uses for the metadata captions.
    for (size_t i = 0; i < metadataLabels.size(); ++i)
        place(metadataLabels[i], 1350, 633 + 32 * static_cast<int>(i), 213, 26);
    place(metadataButton, 1204, 883, 359, 25);

    nudgeBack1Button.setTooltip("Nudge selected marker one sample earlier");
    nudgeForward1Button.setTooltip("Nudge selected marker one sample later");
    // Texts are set on every layout pass. Because refresh always calls resized, the cancel button
    // reads "Cancel" during analysis and "Dismiss" otherwise.
    cancelButton.setButtonText(state.analyzing ? "Cancel" : "Dismiss");
    autoCrossfadeButton.setButtonText("Auto X-Fade");
    autoCrossfadeButton.setTooltip("Calculate a sustain X-Fade using audio before Loop Start. Compare lengths and both "
                                   "curves against the dry seam; leave it off if there is no meaningful improvement. "
                                   "Loop duration stays unchanged.");

    // Hiding unplaced children is what removes conditional widgets, such as the rhythm controls or
    // the unused marker fields, once their condition stops holding.
    for (auto* child : getChildren())
        if (placed.count(child) == 0)
            child->setVisible(false);
}
} // namespace quillmere
