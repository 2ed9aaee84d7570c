#pragma once

#include "editor/MainComponent.h"
#include "engine/session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere
{
/** Stand-in for the Multisamples workspace, the main window's content until the workspace itself
    exists. It offers the window what the workspace will (construction on the one Session, a size of
    1586 x 960, a 30 Hz poll, the busy and unsaved-work checks of the quit decision) and shows the
    single-sample editor, with a strip under it that tells the state of the audio output. It keeps no
    work of its own, so it is never busy and never holds unsaved work.

    Message thread only; it polls the Session and never writes the document. */
class StandInWorkspace final : public juce::Component, private juce::Timer
{
public:
    explicit StandInWorkspace(Session& session);
    ~StandInWorkspace() override;

    bool hasUnsavedWork() const noexcept { return false; }
    bool isBusy() const noexcept { return false; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    Session& session;
    MainComponent editor;
    juce::String audioStatus;
};
} // namespace quillmere
