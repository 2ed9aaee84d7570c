#pragma once

#include "editor/TempoModel.h"
#include "ui/QuillLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillmere
{
/** The tempo window's content: detect a tempo or compute it from a length, halve or double it, listen
    to it with a click and confirm it with "Use BPM". Every decision is TempoModel's; the panel forwards
    gestures to it and shows its state after each one and on a 20 Hz timer. Space toggles the click
    (outside text fields) and Escape closes.

    Message thread only. Destroying the panel never waits for a detection that is still running. */
class TempoPanel final : public juce::Component, private juce::Timer, public juce::KeyListener
{
public:
    /** The detector is for tests to choose; TempoDetector::detect by default. */
    explicit TempoPanel(Session& session, TempoDetection::Detector detector = {});
    ~TempoPanel() override;

    /** Called by close(): the opener dismisses the window. */
    std::function<void()> onClose;

    /** Ends the window's work and asks the opener to close it; once only. */
    void close();

    const TempoModel& model() const noexcept { return tempo; }

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool isKeyDown) override;
    /** Keys of the panel's children arrive here with the child they were pressed in. */
    bool keyPressed(const juce::KeyPress&, juce::Component* origin) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;
    void resized() override;

    static constexpr int width = 744;
    static constexpr int height = 600;

private:
    void timerCallback() override;

    /** Writes the model's state into the widgets without their change handlers acting on it. */
    void show();
    void wire();

    TempoModel tempo;
    QuillLook look;
    juce::TextButton detectModeButton{"Detect tempo"};
    juce::TextButton lengthModeButton{"BPM from length"};
    juce::ComboBox suggestionBox;
    juce::ComboBox rangeBox;
    juce::TextButton detectAgainButton{"Detect again"};
    juce::TextButton halfButton{"Half tempo"};
    juce::TextButton doubleButton{"Double tempo"};
    juce::TextEditor bpmEditor;
    juce::TextEditor beatsEditor;
    juce::TextButton previewButton{"Preview with click"};
    juce::TextButton stopButton{"Stop"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton useButton{"Use BPM"};
    juce::Label fileLabel;
    juce::Label trimLabel;
    juce::Label infoLabel;
    juce::Label currentLabel;
    juce::Label hintLabel;
    juce::TooltipWindow tooltips{this, 600}; // the editor's own tooltips show only in the editor's window
    bool updatingText = false;
    bool spaceHeld = false;
    int shownSuggestions = -1;
};

/** Shows owner's tempo window: brings an open one to the front, or launches a new modal "Quillmere -
    Tempo" window that deletes itself when dismissed. Does nothing while the Session holds no file. The
    owner keeps window to find it again. */
void openTempoWindow(juce::Component::SafePointer<juce::DialogWindow>& window, Session& session,
                     juce::Component& owner);
} // namespace quillmere
