/*
 * Builds the tempo dialog's component, which forwards each gesture to a TempoModel and then
 * redraws every widget from the model in show(). A 20 Hz timer calls tick and show, so detection
 * results and the end of the click appear without any user input. Escape closes the panel, and
 * Space toggles the preview except inside text editors; close() notifies the hosting dialog once
 * through onClose. openTempoWindow creates the panel in a dialog, or returns early when there is
 * no sample or raiseWindow succeeds.
 */
#include "editor/TempoPanel.h"

#include "editor/EditorWindows.h"
#include "ui/Design.h"
#include "ui/Fonts.h"
#include "ui/KeyListening.h"

namespace quillmere
{
namespace
{
void styleLabel(juce::Label& label, float height)
{
    label.setFont(quillui::font(height));
    label.setColour(juce::Label::textColourId, quillui::design::muted);
    label.setJustificationType(juce::Justification::topLeft);
    // A minimum horizontal scale of 1 keeps text from being squeezed horizontally.
    label.setMinimumHorizontalScale(1.0f);
}

void setCaption(juce::TextButton& button, const juce::String& caption, const juce::String& icon)
{
    // The text is compared first because show runs 20 times a second.
    if (button.getButtonText() != caption)
        button.setButtonText(caption);
    if (button.getProperties()["icon"].toString() != icon)
    {
        button.getProperties().set("icon", icon);
        // Setting a property does not redraw the button, so the icon change needs an explicit
        // repaint.
        button.repaint();
    }
}

void setTextQuietly(juce::TextEditor& editor, const juce::String& text)
{
    // Rewriting only on a difference leaves the editor untouched while the user's own typing
    // already matches the model.
    if (editor.getText() != text)
        editor.setText(text, false);
}

} // namespace

// The model is built first and may already start a detection before any widget exists.
TempoPanel::TempoPanel(Session& session, TempoDetection::Detector detector) : tempo(session, std::move(detector))
{
    setName("Tempo");
    setLookAndFeel(&look);

    detectModeButton.setName("Detect tempo mode");
    lengthModeButton.setName("BPM from length mode");
    suggestionBox.setName("Tempo suggestions");
    rangeBox.setName("Tempo length range");
    bpmEditor.setName("Tempo proposal BPM");
    beatsEditor.setName("Tempo quarter-note beats");
    previewButton.setName("Tempo click preview");
    useButton.setName("Use tempo BPM");

    // The editor allows at most 7 characters, digits and a point only, which matches the plain
    // decimals that positiveNumber accepts.
    bpmEditor.setInputRestrictions(7, "0123456789.");
    bpmEditor.setTextToShowWhenEmpty("--", quillui::design::muted);
    bpmEditor.setJustification(juce::Justification::centred);
    bpmEditor.setFont(quillui::font(28.0f));
    bpmEditor.setTooltip("Detected and calculated tempos are rounded to whole BPM. You can also enter a tempo "
                         "manually. Use BPM is the only action that changes the sample's BPM.");
    beatsEditor.setInputRestrictions(12, "0123456789.");
    beatsEditor.setJustification(juce::Justification::centredLeft);
    beatsEditor.setFont(quillui::font(15.0f));
    // This matches the model's initial beat count of "4".
    beatsEditor.setText("4", false);
    beatsEditor.setTooltip("Number of quarter-note beats in the selected range. For one 4/4 bar, enter 4. For one "
                           "6/8 bar, enter 3.");
    halfButton.setTooltip("Try half the proposed tempo. In length mode this halves the supplied beat count.");
    doubleButton.setTooltip("Try double the proposed tempo. In length mode this doubles the supplied beat count.");
    previewButton.setTooltip("Listen to the sample with a click at the proposed tempo. The click is never saved or "
                             "exported. Space starts or stops preview.");
    stopButton.setTooltip("Stop the tempo audition and click.");
    previewButton.getProperties().set("icon", "play");
    stopButton.getProperties().set("icon", "stop");
    useButton.getProperties().set("primary", true);

    for (auto* label : {&fileLabel, &trimLabel, &infoLabel, &currentLabel})
        styleLabel(*label, 13.0f);
    styleLabel(hintLabel, 12.0f);
    hintLabel.setText("Space: start / stop", juce::dontSendNotification);
    fileLabel.setText(tempo.fileName(), juce::dontSendNotification);
    fileLabel.setTooltip(tempo.filePath());

    // The IDs are 1 for trim and 2 for loop; the onChange handler tests for 2, and the loop item
    // appears only while available.
    rangeBox.addItem("Trim range", 1);
    if (tempo.loopRangeAvailable())
        rangeBox.addItem("Loop range", 2);
    rangeBox.setSelectedId(tempo.loopRangeChosen() ? 2 : 1, juce::dontSendNotification);

    for (auto* button : {&detectModeButton, &lengthModeButton, &detectAgainButton, &halfButton, &doubleButton,
                         &previewButton, &stopButton, &cancelButton, &useButton})
    {
        // Buttons never take focus, so keys come to the panel instead of a focused button.
        button->setWantsKeyboardFocus(false);
        addAndMakeVisible(*button);
    }
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&suggestionBox, &rangeBox, &bpmEditor, &beatsEditor, &fileLabel,
                                                 &trimLabel, &infoLabel, &currentLabel, &hintLabel})
        addAndMakeVisible(child);

    wire();
    setWantsKeyboardFocus(true);
    setSize(width, height);
    for (auto* child : getChildren())
        quillui::listenToKeys(*child, *this);
    // Every widget takes its state from the model before the timer starts.
    show();
    startTimerHz(20);
}

TempoPanel::~TempoPanel()
{
    // The timer stops first so no tick runs during teardown, and JUCE requires a component to drop
    // its LookAndFeel before that object is destroyed.
    stopTimer();
    for (auto* child : getChildren())
        quillui::stopListeningToKeys(*child, *this);
    setLookAndFeel(nullptr);
}

void TempoPanel::wire()
{
    // act skips gestures while updatingText is set, so the text and selection changes that show()
    // makes cannot feed back into the model; after each gesture it redraws.
    const auto act = [this](auto gesture)
    {
        return [this, gesture]
        {
            if (updatingText)
                return;
            gesture();
            show();
        };
    };
    detectModeButton.onClick = act([this] { tempo.setLengthMode(false); });
    lengthModeButton.onClick = act([this] { tempo.setLengthMode(true); });
    detectAgainButton.onClick = act([this] { tempo.detectAgain(); });
    // Combo box IDs are 1-based, so ID 0 (nothing selected) becomes -1, which chooseSuggestion
    // ignores.
    suggestionBox.onChange = act([this] { tempo.chooseSuggestion(suggestionBox.getSelectedId() - 1); });
    rangeBox.onChange = act([this] { tempo.chooseLoopRange(rangeBox.getSelectedId() == 2); });
    beatsEditor.onTextChange = act([this] { tempo.beatsEdited(beatsEditor.getText()); });
    bpmEditor.onTextChange = act([this] { tempo.bpmEdited(bpmEditor.getText()); });
    halfButton.onClick = act([this] { tempo.changeOctave(0.5); });
    doubleButton.onClick = act([this] { tempo.changeOctave(2.0); });
    previewButton.onClick = act([this] { tempo.togglePreview(); });
    stopButton.onClick = act([this] { tempo.stopPreview(); });
    // Cancel and Use are not wrapped by act, because close() redraws itself and a successful Use
    // closes the panel.
    cancelButton.onClick = [this] { close(); };
    useButton.onClick = [this]
    {
        if (tempo.useBpm())
            close();
        else
            show();
    };
}

void TempoPanel::close()
{
    tempo.close();
    show();
    // onClose is copied into a local, so the call still works after the member is cleared.
    if (auto closing = onClose)
    {
        onClose = nullptr; // once only, and the window may delete this panel inside the call
        closing();
    }
}

void TempoPanel::timerCallback()
{
    // Every 50 ms the model polls and then the widgets follow.
    tempo.tick();
    show();
}

void TempoPanel::show()
{
    // The guard is restored when show returns, even on an early exit.
    const juce::ScopedValueSetter<bool> quiet(updatingText, true);
    const auto& controls = tempo.controls();
    const bool lengthMode = tempo.lengthMode();

    detectModeButton.setToggleState(! lengthMode, juce::dontSendNotification);
    lengthModeButton.setToggleState(lengthMode, juce::dontSendNotification);
    suggestionBox.setVisible(! lengthMode);
    detectAgainButton.setVisible(! lengthMode);
    trimLabel.setVisible(! lengthMode);
    rangeBox.setVisible(lengthMode);
    beatsEditor.setVisible(lengthMode);
    bpmEditor.setReadOnly(lengthMode);

    // The list is rebuilt only when the model refilled it, so the user's selection is not reset 20
    // times a second.
    if (shownSuggestions != tempo.suggestionsVersion())
    {
        shownSuggestions = tempo.suggestionsVersion();
        suggestionBox.clear(juce::dontSendNotification);
        const auto& texts = tempo.suggestions();
        // IDs start at 1 because a JUCE combo box uses 0 for "no item".
        for (size_t i = 0; i < texts.size(); ++i)
            suggestionBox.addItem(texts[i], static_cast<int>(i) + 1);
        if (tempo.selectedSuggestion() >= 0)
            suggestionBox.setSelectedId(tempo.selectedSuggestion() + 1, juce::dontSendNotification);
    }
    setTextQuietly(bpmEditor, tempo.bpmText());
    setTextQuietly(beatsEditor, tempo.beatsText());

    bpmEditor.setEnabled(controls.bpmEditable);
    suggestionBox.setEnabled(controls.suggestions);
    detectAgainButton.setEnabled(controls.detectAgain);
    rangeBox.setEnabled(controls.range);
    beatsEditor.setEnabled(controls.beats);
    halfButton.setEnabled(controls.half);
    doubleButton.setEnabled(controls.twice);
    previewButton.setEnabled(controls.preview);
    useButton.setEnabled(controls.use);
    stopButton.setEnabled(controls.stop);
    detectAgainButton.setButtonText(controls.detecting ? "Cancel detection" : "Detect again");
    setCaption(previewButton, controls.previewing ? "Stop preview" : "Preview with click",
               controls.previewing ? "stop" : "play");

    infoLabel.setText(controls.info, juce::dontSendNotification);
    trimLabel.setText(controls.trim, juce::dontSendNotification);
    currentLabel.setText(controls.current, juce::dontSendNotification);
    repaint();
}

bool TempoPanel::keyPressed(const juce::KeyPress& key)
{
    // The focused component serves as the key's origin, so a Space typed into an editor is not
    // taken.
    return keyPressed(key, juce::Component::getCurrentlyFocusedComponent());
}

bool TempoPanel::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    // Escape closes the panel even from inside a text editor.
    if (key == juce::KeyPress(juce::KeyPress::escapeKey))
    {
        close();
        return true;
    }
    if (key.getKeyCode() != juce::KeyPress::spaceKey || isInTextEditor(origin))
        return false;
    // Auto-repeat while Space is held is swallowed; spaceHeld clears in keyStateChanged once Space
    // is released.
    if (spaceHeld)
        return true;
    spaceHeld = true;
    tempo.togglePreview();
    show();
    return true;
}

bool TempoPanel::keyStateChanged(bool isKeyDown)
{
    return keyStateChanged(isKeyDown, nullptr);
}

bool TempoPanel::keyStateChanged(bool, juce::Component*)
{
    if (! juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
        spaceHeld = false;
    // Returning false leaves key state changes to other handlers.
    return false;
}

void TempoPanel::resized()
{
    const auto w = getWidth();
    fileLabel.setBounds(24, 53, w - 48, 23);
    detectModeButton.setBounds(24, 88, 225, 36);
    lengthModeButton.setBounds(261, 88, 225, 36);
    trimLabel.setBounds(42, 154, w - 84, 23);
    // The suggestion box and the range box share row 184; show() makes only one of them visible in
    // each mode.
    suggestionBox.setBounds(42, 184, w - 274, 34);
    detectAgainButton.setBounds(w - 220, 184, 178, 34);
    rangeBox.setBounds(42, 184, 260, 34);
    beatsEditor.setBounds(326, 184, 140, 34);
    infoLabel.setBounds(42, 231, w - 84, 47);
    bpmEditor.setBounds(42, 350, 154, 52);
    halfButton.setBounds(214, 354, 100, 42);
    doubleButton.setBounds(326, 354, 110, 42);
    previewButton.setBounds(42, 420, 250, 38);
    stopButton.setBounds(304, 420, 92, 38);
    hintLabel.setBounds(414, 429, 220, 22);
    currentLabel.setBounds(24, 493, w - 48, 37);
    cancelButton.setBounds(w - 278, 546, 110, 36);
    useButton.setBounds(w - 156, 546, 132, 36);
}

void TempoPanel::paint(juce::Graphics& g)
{
    const auto w = getWidth();
    g.fillAll(quillui::design::background);
    g.setColour(quillui::design::text);
    g.setFont(quillui::font(26.0f));
    g.drawText("Tempo", juce::Rectangle<int>(24, 17, w - 48, 34), juce::Justification::centredLeft, true);
    quillui::design::card(g, juce::Rectangle<int>(24, 140, w - 48, 151).toFloat());
    quillui::design::card(g, juce::Rectangle<int>(24, 307, w - 48, 166).toFloat());

    g.setColour(quillui::design::muted);
    g.setFont(quillui::font(13.0f));
    if (tempo.lengthMode())
    {
        // These captions sit where trimLabel would be, which show() hides in length mode.
        g.drawText("Audio range", juce::Rectangle<int>(42, 155, 260, 22), juce::Justification::centredLeft, true);
        g.drawText("Quarter-note beats", juce::Rectangle<int>(326, 155, 240, 22), juce::Justification::centredLeft,
                   true);
    }
    g.drawText("Tempo proposal (BPM)", juce::Rectangle<int>(42, 322, 250, 22), juce::Justification::centredLeft, true);
    g.drawFittedText("Compare the click with the beat.\nHalf or double may fit better.",
                     juce::Rectangle<int>(454, 348, w - 496, 56), juce::Justification::centredLeft, 3, 1.0f);
    g.setColour(quillui::design::border.withAlpha(0.6f));
    // The separator at y 532 lies between the current-BPM line, which ends at 530, and the buttons
    // at 546.
    g.drawHorizontalLine(532, 24.0f, static_cast<float>(w - 24));
}

void openTempoWindow(juce::Component::SafePointer<juce::DialogWindow>& window, Session& session, juce::Component& owner)
{
    // With no sample loaded, no window opens.
    if (session.view().source == nullptr || raiseWindow(window))
        return;
    auto* panel = new TempoPanel(session);
    juce::DialogWindow::LaunchOptions options;
    setEditorWindowOptions(options, "Quillmere - Tempo", panel, owner);
    window = options.launchAsync(); // modal, deleted when dismissed
    // The dialog is held by a SafePointer, so if it is already gone onClose does nothing;
    // closeButtonPressed lets the dialog dismiss itself.
    panel->onClose = [dialog = juce::Component::SafePointer<juce::DialogWindow>(window.getComponent())]
    {
        if (dialog != nullptr)
            dialog->closeButtonPressed();
    };
    presentWindow(*window, TempoPanel::width, TempoPanel::height);
}
} // namespace quillmere
