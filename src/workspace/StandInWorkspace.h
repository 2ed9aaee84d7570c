#pragma once

#include "editor/WaveOverview.h"
#include "editor/Waveform.h"
#include "engine/session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere
{
/** Stand-in for the Multisamples workspace, the main window's content until the workspace itself
    exists. It offers the window what the workspace will (construction on the one Session, a size of
    1586 x 960, a 30 Hz poll, the busy and unsaved-work checks of the quit decision) and, in place of
    the editor screen, shows the open sample's waveform and overview with the Session's status line and
    the audio state. It keeps no work of its own, so it is never busy and never holds unsaved work. It
    repaints only when the Session's revision or play state changes, or while something plays.

    Message thread only; it polls Session::view() and never writes the document. */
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
    Waveform waveform;
    WaveOverview overview;
    uint64_t shownRevision = 0;
    bool shownOnce = false;
    bool wasPlaying = false;
    bool shownBypass = false;
    juce::String fileName;
    juce::String status;
    juce::String audioStatus;
};
} // namespace quillmere
