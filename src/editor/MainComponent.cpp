/*
 * Builds the editor's main window. It gives every child widget a component ID, styling and
 * tooltips, installs the handlers, starts the library thread and the folder listing, then sizes
 * itself, refreshes from the Session and starts a 30 Hz timer. The order matters: the handlers are
 * installed before wireChildren, which wraps each button's existing onClick so that a click first
 * returns keyboard focus here. The destructor reverses the setup, stopping the timer, deleting the
 * owned windows and detaching listeners, the list model and the look before the members go.
 */
#include "editor/MainComponent.h"

#include "editor/EditorDrawing.h"
#include "editor/FileRules.h"
#include "ui/Design.h"
#include "ui/Fonts.h"
#include "ui/KeyListening.h"

#include <initializer_list>
#include <utility>

namespace quillmere
{
namespace
{
const juce::Colour auditionButton{0xff173b49};
const juce::Colour loopActionButton{0xff087f9f};
// Used as the pressed colour of every TextButton, set through look below.
const juce::Colour pressedButton{0xff0d7895};

void style(juce::Button& button, const juce::String& icon, bool primary = false)
{
    // Only stores properties on the button; nothing is drawn here.
    if (icon.isNotEmpty())
        button.getProperties().set("icon", icon);
    if (primary)
        button.getProperties().set("primary", true);
}

// IDs start at 1 because a ComboBox treats 0 as no selection; e.g. meterBox's "4/4" gets ID 3.
void addItems(juce::ComboBox& box, std::initializer_list<const char*> items, int selectedId)
{
    int id = 1;
    for (const auto* item : items)
        box.addItem(item, id++);
    // Set without a notification, so presetting a box runs no handler.
    box.setSelectedId(selectedId, juce::dontSendNotification);
}

void horizontalSlider(juce::Slider& slider, juce::Slider::TextEntryBoxPosition box, int boxWidth,
                      juce::NormalisableRange<double> range)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    // The text box is read-only only when it is hidden; every shown box stays editable.
    slider.setTextBoxStyle(box, box == juce::Slider::NoTextBox, boxWidth, 28);
    slider.setNormalisableRange(range);
}
} // namespace

MainComponent::MainComponent(Session& s) : session(s), waveform(s), overview(s)
{
    // Colours go into the member look, which setLookAndFeel then applies to this component and to
    // children that have no look of their own.
    look.setColour(juce::TextButton::buttonColourId, editorButton);
    look.setColour(juce::TextButton::buttonOnColourId, pressedButton);
    look.setColour(juce::TextButton::textColourOnId, editorText);
    look.setColour(juce::TextButton::textColourOffId, editorText);
    look.setColour(juce::Slider::thumbColourId, editorAccent);
    look.setColour(juce::Slider::trackColourId, editorAccent);
    look.setColour(juce::TextEditor::backgroundColourId, editorField);
    look.setColour(juce::TextEditor::textColourId, editorText);
    // look must outlive this use; the destructor resets it to nullptr before look is destroyed.
    setLookAndFeel(&look);

    // Every widget is a visible child; its component ID is its member name, so tests and the workspace
    // can find it.
    const std::initializer_list<std::pair<juce::Component*, const char*>> children{
        {&waveform, "waveform"},
        {&overview, "overview"},
        {&folderTree, "folderTree"},
        {&searchBox, "searchBox"},
        {&filesButton, "filesButton"},
        {&placesButton, "placesButton"},
        {&favoritesButton, "favoritesButton"},
        {&detectButton, "detectButton"},
        {&helpButton, "helpButton"},
        {&moreButton, "moreButton"},
        {&saveAsButton, "saveAsButton"},
        {&exportButton, "exportButton"},
        {&loopSeamButton, "loopSeamButton"},
        {&addAudioButton, "addAudioButton"},
        {&bypassToggle, "bypassToggle"},
        {&loopOverlayToggle, "loopOverlayToggle"},
        {&fileList, "fileList"},
        {&fileNameLabel, "fileNameLabel"},
        {&dropAreaButton, "dropAreaButton"},
        {&playButton, "playButton"},
        {&stopButton, "stopButton"},
        {&playLoopButton, "playLoopButton"},
        {&fitFileButton, "fitFileButton"},
        {&resetEmbeddedButton, "resetEmbeddedButton"},
        {&settingsButton, "settingsButton"},
        {&findLoopButton, "findLoopButton"},
        {&cancelButton, "cancelButton"},
        {&previousButton, "previousButton"},
        {&nextButton, "nextButton"},
        {&applyLoopButton, "applyLoopButton"},
        {&autoCrossfadeButton, "autoCrossfadeButton"},
        {&selectLoopButton, "selectLoopButton"},
        {&loopFromTrimButton, "loopFromTrimButton"},
        {&loopEntireFileButton, "loopEntireFileButton"},
        {&removeSilenceButton, "removeSilenceButton"},
        {&undoEditButton, "undoEditButton"},
        {&playSeamButton, "playSeamButton"},
        {&snapZeroButton, "snapZeroButton"},
        {&clearRecentButton, "clearRecentButton"},
        {&analyzeAgainButton, "analyzeAgainButton"},
        {&metadataButton, "metadataButton"},
        {&openButton, "openButton"},
        {&removeFileButton, "removeFileButton"},
        {&resetMarkersButton, "resetMarkersButton"},
        {&revertButton, "revertButton"},
        {&fitLoopButton, "fitLoopButton"},
        {&fullWaveformButton, "fullWaveformButton"},
        {&zoomInButton, "zoomInButton"},
        {&zoomOutButton, "zoomOutButton"},
        {&nudgeBack10Button, "nudgeBack10Button"},
        {&nudgeBack1Button, "nudgeBack1Button"},
        {&nudgeForward1Button, "nudgeForward1Button"},
        {&nudgeForward10Button, "nudgeForward10Button"},
        {&modeBox, "modeBox"},
        {&meterBox, "meterBox"},
        {&barsBox, "barsBox"},
        {&normalizeTargetSlider, "normalizeTargetSlider"},
        {&normalizeButton, "normalizeButton"},
        {&undoNormalizeButton, "undoNormalizeButton"},
        {&bpmEditor, "bpmEditor"},
        {&analysisBpmSlider, "analysisBpmSlider"},
        {&targetLengthSlider, "targetLengthSlider"},
        {&markerBox, "markerBox"},
        {&unitBox, "unitBox"},
        {&zoomSlider, "zoomSlider"},
        {&positionSlider, "positionSlider"},
        {&fadeSlider, "fadeSlider"},
        {&curveBox, "curveBox"},
    };
    // Each ID is set before the child is added, so every child carries its ID as soon as it is
    // visible.
    for (const auto& [child, id] : children)
    {
        child->setComponentID(id);
        addAndMakeVisible(*child);
    }
    for (size_t i = 0; i < metadataLabels.size(); ++i)
    {
        // IDs run "metadataLabel0", "metadataLabel1" and so on, in array order.
        metadataLabels[i].setComponentID("metadataLabel" + juce::String(static_cast<int>(i)));
        addAndMakeVisible(metadataLabels[i]);
    }
    for (size_t i = 0; i < sampleFields.size(); ++i)
    {
        // secondsFields is indexed by sampleFields' count, so it must hold at least as many
        // entries.
        sampleFields[i].setComponentID("sampleField" + juce::String(static_cast<int>(i)));
        secondsFields[i].setComponentID("secondsField" + juce::String(static_cast<int>(i)));
        addAndMakeVisible(sampleFields[i]);
        addAndMakeVisible(secondsFields[i]);
    }

    dropAreaButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    dropAreaButton.setTooltip("Click to open an audio file, or drag a WAV, AIFF or AIFF-C file here.");
    dropAreaButton.getProperties().set("dropArea", true);
    style(playButton, "play", true);
    style(stopButton, "stop");
    style(playLoopButton, "loop");
    // A colour set on the button overrides the buttonColourId that look gives it.
    playLoopButton.setColour(juce::TextButton::buttonColourId, auditionButton);
    style(playSeamButton, "loop");
    playSeamButton.setColour(juce::TextButton::buttonColourId, auditionButton);
    // Find Loop and Apply Loop share a colour, both when off and when on.
    for (auto* button : {&findLoopButton, &applyLoopButton})
    {
        button->setColour(juce::TextButton::buttonColourId, loopActionButton);
        button->setColour(juce::TextButton::buttonOnColourId, editorAccent.darker(0.25f));
    }
    style(findLoopButton, "wave", true);
    style(applyLoopButton, "check");
    applyLoopButton.getProperties().set("primary", false);
    applyLoopButton.setTooltip("Keep the selected loop for playback and Save As. Audio is written only when you save.");
    style(cancelButton, "close");
    style(openButton, "folder");
    style(revertButton, "reset");
    style(resetEmbeddedButton, "reset");
    style(snapZeroButton, "wave");
    style(settingsButton, "settings");
    style(removeSilenceButton, "cut");
    removeSilenceButton.setTooltip("Choose a silence threshold and minimum duration. Markers and waveform update; "
                                   "Undo Edit restores them. Save As writes a new trimmed file.");
    style(addAudioButton, "folder", true);

    normalizeButton.setName("Normalize");
    style(normalizeButton, "wave", true);
    normalizeButton.setTooltip(
        "Peak Normalize the entire sample using the selected target. Undo reverts it; Save As writes the audio.");
    undoNormalizeButton.setName("Undo Normalize");
    undoNormalizeButton.setTooltip("Undo the last normalization. Loop and trim edits stay unchanged.");
    normalizeTargetSlider.setName("Normalize target dBFS");
    normalizeTargetSlider.setSliderStyle(juce::Slider::IncDecButtons);
    normalizeTargetSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 85, 28);
    normalizeTargetSlider.setRange(-60.0, 0.0, 0.1);
    normalizeTargetSlider.setValue(-1.0, juce::dontSendNotification);
    normalizeTargetSlider.setTextValueSuffix(" dBFS");
    normalizeTargetSlider.setNumDecimalPlacesToDisplay(1);
    normalizeTargetSlider.setTooltip(
        "Peak target in dBFS. Changing this setting takes effect when you click Normalize.");

    undoEditButton.setName("Undo Edit");
    undoEditButton.setTooltip("Undo the last applied loop, trim-marker or crossfade edit.");
    selectLoopButton.setClickingTogglesState(true);
    selectLoopButton.setTooltip("Drag a region on the waveform; audition, then Apply Loop. Turn off to drag markers.");
    loopFromTrimButton.setTooltip("Use Start through End as the loop, with zero crossfade to preserve exact duration.");
    loopEntireFileButton.setTooltip("Loop from the first to the last sample. Reset trim to the entire file and turn "
                                    "crossfade off; no audio is appended.");
    fullWaveformButton.setTooltip("Show the entire original recording without changing trim or loop points.");
    fullWaveformButton.setColour(juce::TextButton::buttonColourId, auditionButton);
    fitLoopButton.setColour(juce::TextButton::buttonColourId, auditionButton);
    autoCrossfadeButton.setColour(juce::TextButton::buttonColourId, auditionButton);
    detectButton.setTooltip("Suggest a tempo, preview it with a click, or calculate BPM from loop length. Use BPM "
                            "confirms your choice.");
    exportButton.setTooltip("Export this sample as audio, a Nord project or SoundFont, or add it to Multisamples.");
    loopOverlayToggle.setToggleState(true, juce::dontSendNotification);
    loopOverlayToggle.setTooltip("Compare the incoming waveform at Loop End. White is the incoming audio; mint is the "
                                 "processed result. This changes the display only.");
    bypassToggle.setTooltip(
        "Audition without crossfade. Keeps the chosen length and curve; saved settings do not change.");
    filesButton.setToggleState(true, juce::dontSendNotification);

    waveform.setWantsKeyboardFocus(true);
    waveform.setTooltip("Drag the gold X-Fade callout or dot to set the crossfade length. Audio before Loop Start is "
                        "mixed into the loop tail; the loop duration is preserved.");

    // Not editable on a single click, editable on a double click, and an edit is kept when focus
    // is lost.
    fileNameLabel.setEditable(false, true, false);
    fileNameLabel.setFont(quillui::boldFont(17.0f));
    fileNameLabel.setColour(juce::Label::textColourId, editorText);
    fileNameLabel.setTooltip("Double-click to rename the new saved file. The original file is unchanged.");

    bpmEditor.setName("File BPM");
    // At most 7 characters of digits and dots; the 1-999 range in the tooltip is not checked here.
    bpmEditor.setInputRestrictions(7, "0123456789.");
    bpmEditor.setTextToShowWhenEmpty("Unset", editorMuted);
    bpmEditor.setTooltip("Source tempo (1-999 BPM). Embedded on save; editable in Harrowgleam. Blank clears tempo. "
                         "Also sets the rhythm analysis tempo.");

    // Initial selections: Sustain, 4/4, 1 bar, Loop Start, Seconds and Linear.
    addItems(modeBox, {"Sustain", "Rhythm"}, 1);
    addItems(meterBox, {"2/4", "3/4", "4/4", "6/8", "7/8"}, 3);
    addItems(barsBox, {"1 bar", "2 bars", "4 bars", "8 bars"}, 1);
    addItems(markerBox, {"Start", "Loop Start", "Loop End", "End"}, 2);
    addItems(unitBox, {"Seconds", "Samples"}, 1);
    addItems(curveBox, {"Linear", "Equal Power"}, 1);
    curveBox.setTooltip("Linear: no added gain for matching signals. Equal Power: can help less-correlated material, "
                        "but may raise peaks. Compare by ear.");

    horizontalSlider(analysisBpmSlider, juce::Slider::TextBoxLeft, 100, {20.0, 400.0, 0.1});
    analysisBpmSlider.setValue(120.0, juce::dontSendNotification);
    analysisBpmSlider.setTextValueSuffix(" BPM");
    horizontalSlider(targetLengthSlider, juce::Slider::TextBoxLeft, 100, {0.0, 120.0, 0.1});
    targetLengthSlider.setValue(0.0, juce::dontSendNotification);
    targetLengthSlider.textFromValueFunction = [](double seconds)
    { return seconds == 0.0 ? juce::String("Auto min") : juce::String(seconds, 1) + " s"; };
    // Needed because the text was formatted before the function was set.
    targetLengthSlider.updateText();
    targetLengthSlider.setTooltip("Auto min: at least 25% of the usable audio, between 0.25 and 4 seconds. A chosen "
                                  "target length must also meet this minimum; search tolerance is 15%. Manual loops "
                                  "are unrestricted.");
    horizontalSlider(zoomSlider, juce::Slider::NoTextBox, 0, {1.0, 65536.0, 0.01});
    // Puts 32x at the slider's midpoint, so the low zooms get half the travel of the 1 to 65536
    // range.
    zoomSlider.setSkewFactorFromMidPoint(32.0);
    zoomSlider.setTextValueSuffix(" x");
    // An interval of 0 makes the position continuous.
    horizontalSlider(positionSlider, juce::Slider::NoTextBox, 0, {0.0, 1.0, 0.0});
    horizontalSlider(fadeSlider, juce::Slider::TextBoxRight, 90, {0.0, 2000.0, 0.01});
    fadeSlider.setTextBoxIsEditable(true);
    fadeSlider.setTextValueSuffix(" ms");
    fadeSlider.setNumDecimalPlacesToDisplay(2);
    fadeSlider.setTooltip("X-Fade in milliseconds. Mixes audio before Loop Start into the loop tail without "
                          "shortening the loop. 0 = off.");

    for (size_t i = 0; i < sampleFields.size(); ++i)
    {
        for (auto* field : {&sampleFields[i], &secondsFields[i]})
        {
            // Sample fields take digits only, seconds fields also take a dot; both are limited to
            // 15 characters.
            field->setInputRestrictions(15, field == &sampleFields[i] ? "0123456789" : "0123456789.");
            field->setFont(quillui::font(14.0f));
            field->setColour(juce::TextEditor::outlineColourId, quillui::design::border.withAlpha(0.55f));
            field->setColour(juce::TextEditor::backgroundColourId, quillui::design::background);
        }
    }
    for (auto& label : metadataLabels)
    {
        label.setText("--", juce::dontSendNotification);
        label.setFont(quillui::font(12.0f));
        label.setTooltip("Read-only source metadata.");
        label.setColour(juce::Label::backgroundColourId, quillui::design::background);
        label.setColour(juce::Label::outlineColourId, quillui::design::border);
    }
    searchBox.setTextToShowWhenEmpty("Search files...", editorMuted);
    folderTree.setColour(juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
    folderTree.setColour(juce::TreeView::linesColourId, quillui::design::border);
    fileList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    // Must come before wireChildren, which wraps only the onClick handlers already set.
    installHandlers();
    installExportHandlers();

    // This component is the list's model; the destructor clears it before this component goes.
    fileList.setModel(this);
    fileList.setRowHeight(34);
    fileList.setRowHeight(38);
    fileList.setRowHeight(30);

    libraryThread.startThread();
    // Both flags true list folders and files, starting from the Music folder or the home folder.
    folderContents.setDirectory(libraryStartFolder(), true, true);
    // With the root hidden, the tree's top level is the start folder's contents.
    folderTree.setRootItemVisible(false);
    folderTree.addListener(this);

    setWantsKeyboardFocus(true);
    wireChildren();

    playButton.setTooltip("Play from Start (Trim). Space starts / stops playback.");
    stopButton.setTooltip("Stop all audition modes. Shortcut: Space.");

    setSize(1586, 960);
    // Pulls the Session's state into the widgets once; the 30 Hz timer started next keeps them
    // current.
    refresh();
    startTimerHz(30);
}

MainComponent::~MainComponent()
{
    stopTimer();
    // Deleting through the SafePointers is harmless when a window is already gone, since they read
    // null.
    delete tempoWindow.getComponent();
    delete seamWindow.getComponent();
    // Every child registered this component as a key listener in wireChildren, so each must drop
    // it before this component is destroyed.
    for (auto* child : getChildren())
        quillui::stopListeningToKeys(*child, *this);
    folderTree.removeListener(this);
    // Waits up to 2000 ms for the library thread to stop.
    libraryThread.stopThread(2000);
    fileList.setModel(nullptr);
    // Detaches look before it is destroyed with the members.
    setLookAndFeel(nullptr);
}

void MainComponent::wireChildren()
{
    const auto wire = [this](juce::Component& component)
    {
        // Every component in the tree reports keys here, so shortcuts work wherever focus is.
        component.addKeyListener(this);
        if (auto* button = dynamic_cast<juce::Button*>(&component))
        {
            // Buttons never take focus, and a click returns focus to this component before the
            // handler runs, so keys such as Space keep working after any click.
            button->setWantsKeyboardFocus(false);
            // Buttons without a handler at this point are left as they are; a handler set later is
            // not wrapped.
            if (button->onClick)
            {
                button->onClick = [this, handler = std::move(button->onClick)]
                {
                    grabKeyboardFocus();
                    handler();
                };
            }
        }
    };
    for (auto* child : getChildren())
        quillui::forEachComponent(*child, wire);
}
} // namespace quillmere
