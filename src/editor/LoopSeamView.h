#pragma once

#include "editor/SeamTrace.h"
#include "engine/session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillmere
{
/** The loop seam window's content: the last milliseconds before Loop End followed by the first ones
    the loop plays after the jump, once with the crossfade (cyan) and once without (grey), one row per
    channel (two at most), with "Play Seam" and "Stop". The wheel widens or narrows the time span.

    It keeps nothing of the sample: every paint takes a fresh Session::view(), and a 12 Hz timer
    repaints, so every edit in the editor shows at once. Keys go back to the owner through onKey and
    onKeyState. Drawn with the framework's default look. Message thread only. */
class LoopSeamView final : public juce::Component, private juce::Timer
{
public:
    explicit LoopSeamView(Session& session);
    ~LoopSeamView() override;

    /** The owner's key handling (Space toggles playback); unset, keys are not handled. */
    std::function<bool(const juce::KeyPress&)> onKey;
    /** The owner's key-state handling, given whether a key is down. */
    std::function<void(bool)> onKeyState;

    /** Half the shown time span in milliseconds. */
    double zoomMilliseconds() const noexcept { return zoom; }

    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool isKeyDown) override;

    static constexpr int width = 780;
    static constexpr int height = 390;

private:
    void timerCallback() override;

    Session& session;
    juce::TextButton seamPlayButton{"Play Seam"};
    juce::TextButton seamStopButton{"Stop"};
    double zoom = defaultSeamZoom;
};

/** Shows owner's loop seam window, making it on first use: a non-modal window titled "Quillmere - Loop
    Seam" that its close button and Escape only hide, so the next call shows the same window with its
    zoom. Does nothing while the Session holds no file. The owner keeps window and deletes the window in
    its destructor; onKey and onKeyState are installed on the view as given. */
void openLoopSeamWindow(juce::Component::SafePointer<juce::DialogWindow>& window, Session& session,
                        juce::Component& owner, std::function<bool(const juce::KeyPress&)> onKey,
                        std::function<void(bool)> onKeyState);
} // namespace quillmere
