#pragma once

#include "editor/MainComponent.h"
#include "engine/session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere
{
/** Stand-in for the Multisamples workspace, the main window's content until the workspace itself
    exists. It offers the window what the workspace will (construction on the one Session, a size of
    1586 x 960, a 30 Hz poll, the busy and unsaved-work checks of the quit decision, file drops and keys
    forwarded to the editor) and shows the single-sample editor, with a strip under it that tells the
    state of the audio output. It keeps no work of its own, so it is never busy and never holds unsaved
    work.

    Message thread only; it polls the Session and never writes the document. */
class StandInWorkspace final : public juce::Component,
                               public juce::FileDragAndDropTarget,
                               private juce::KeyListener,
                               private juce::Timer
{
public:
    explicit StandInWorkspace(Session& session);
    ~StandInWorkspace() override;

    bool hasUnsavedWork() const noexcept { return false; }
    bool isBusy() const noexcept { return false; }

    void paint(juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;

private:
    // Keys that reach the main window while nothing in the editor has the keyboard focus.
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;
    void timerCallback() override;

    Session& session;
    MainComponent editor;
    juce::Component::SafePointer<juce::Component> window; // the top-level component whose keys come here
    juce::String audioStatus;
};
} // namespace quillmere
