/*
 * Draws the loop seam window from a fresh Session view on every paint. For at most two channels it
 * strokes a dry and a crossfaded trace from seamTrace around a vertical seam line in the middle of
 * the frame. The wheel changes the zoom, which the view keeps, and a 12 Hz timer repaints, so
 * edits show without any notification. openLoopSeamWindow makes the window once and later only
 * brings it back.
 */
#include "editor/LoopSeamView.h"

#include "editor/EditorDrawing.h"
#include "editor/EditorWindows.h"
#include "ui/Design.h"

namespace quillmere
{
namespace
{
constexpr int traceLeft = 24;
constexpr int traceWidth = 732;
// 24 + 732 / 2 = 390, the middle of the frame, where Loop End meets the audio played after the
// jump.
constexpr int seamX = traceLeft + traceWidth / 2;
constexpr int rowTop = 108;
// The 88 px pitch leaves 10 px between 78 px rows: the rows start at 108 and 196, and the second
// ends at 274, above the footer at 296.
constexpr int rowPitch = 88;
constexpr int rowHeight = 78;
constexpr int rowCentre = 39;
constexpr float traceScale = rowHeight * 0.35f; // a full-scale sample reaches 27.3 px from the centre

juce::Path tracePath(const std::vector<float>& values, float centre)
{
    juce::Path path;
    for (size_t c = 0; c < values.size(); ++c)
    {
        // Each value takes one pixel column from traceLeft; it is subtracted because screen y
        // grows downwards, so positive samples rise.
        const juce::Point<float> point(static_cast<float>(traceLeft + static_cast<int>(c)),
                                       centre - values[c] * traceScale);
        if (c == 0)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
    }
    return path;
}
} // namespace

LoopSeamView::LoopSeamView(Session& s) : session(s)
{
    setSize(width, height);
    setWantsKeyboardFocus(true);
    seamPlayButton.setBounds(24, 350, 145, 32);
    seamStopButton.setBounds(181, 350, 110, 32);
    // The buttons only send commands to the Session; the view keeps no playback state.
    seamPlayButton.onClick = [this] { session.command(Audition::transition); };
    seamStopButton.onClick = [this] { session.command(Audition::stop); };
    addAndMakeVisible(seamPlayButton);
    addAndMakeVisible(seamStopButton);
    startTimerHz(12);
}

LoopSeamView::~LoopSeamView()
{
    // Stops the timer before the members it repaints from are destroyed.
    stopTimer();
}

void LoopSeamView::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The zoom lives in this view, and the window is only hidden on close, so the span survives
    // reopening.
    zoom = seamZoomAfterWheel(zoom, wheel.deltaY);
    repaint();
}

bool LoopSeamView::keyPressed(const juce::KeyPress& key)
{
    return onKey ? onKey(key) : false;
}

bool LoopSeamView::keyStateChanged(bool isKeyDown)
{
    if (onKeyState)
        onKeyState(isKeyDown);
    // Returning false lets the key-state event go on to other handlers after the owner has seen
    // it.
    return false;
}

void LoopSeamView::timerCallback()
{
    repaint();
}

void LoopSeamView::paint(juce::Graphics& g)
{
    g.fillAll(quillui::design::background);
    const auto state = session.view();
    // Without a loaded asset only the background is drawn.
    if (state.source == nullptr || state.source->asset == nullptr)
        return;
    const auto& asset = *state.source->asset;
    const auto scene = seamScene(state);
    // An empty or reversed loop has no seam to show.
    if (scene.loop.end <= scene.loop.start)
        return;

    const auto f = scene.fade;
    text(g, "LOOP SEAM", {22, 12, 250, 25}, 15.0f, editorText);
    text(g,
         f > 0 ? "Cyan: crossfaded loop   |   Grey: without crossfade"
               : "Crossfade is off: both versions are identical. Set a fade in the editor to compare.",
         {22, 43, 730, 23}, 12.0f, editorMuted);
    text(g, "Loop End", {24, 78, 300, 20}, 12.0f, editorText);
    // Fade 0 reads as an exact loop; otherwise the label follows scene.method, with 1 giving plain
    // "Loop Start".
    text(g,
         f == 0              ? "Crossfade off / exact loop length / no audio added"
         : scene.method == 1 ? "Loop Start"
                             : "Loop Start + overlap",
         {402, 78, 300, 20}, 12.0f, editorAccent);

    // Mono gives one row; a file with more than two channels shows only its first two.
    const auto rows = std::min<size_t>(asset.channels.size(), 2);
    for (size_t r = 0; r < rows; ++r)
    {
        const auto top = rowTop + rowPitch * static_cast<int>(r);
        const auto centre = static_cast<float>(top + rowCentre);
        g.setColour(quillui::design::border);
        g.drawRect(traceLeft, top, traceWidth, rowHeight, 1);
        g.drawLine(static_cast<float>(traceLeft), centre, static_cast<float>(traceLeft + traceWidth), centre, 1.0f);

        const auto& channel = asset.channels[r];
        g.setColour(editorMuted.withAlpha(0.4f));
        // The dry trace is drawn first and the crossfaded one over it, so where they match only
        // cyan shows.
        g.strokePath(tracePath(seamTrace(channel, scene.dry(), zoom), centre), juce::PathStrokeType(1.0f));
        g.setColour(editorAccent);
        g.strokePath(tracePath(seamTrace(channel, scene, zoom), centre), juce::PathStrokeType(1.3f));

        g.setColour(editorText.withAlpha(0.7f));
        g.drawLine(static_cast<float>(seamX), static_cast<float>(top), static_cast<float>(seamX),
                   static_cast<float>(top + rowHeight), 1.0f);
    }

    text(g, seamFooter(zoom, f, asset.sampleRate, scene.gain), {24, 296, 730, 23}, 12.0f, editorMuted);
    text(g, "Inspect the join; use Play Loop and Bypass (A/B) in the editor to compare by ear.", {24, 323, 730, 20},
         11.0f, editorMuted);
}

void openLoopSeamWindow(juce::Component::SafePointer<juce::DialogWindow>& window, Session& session,
                        juce::Component& owner, std::function<bool(const juce::KeyPress&)> onKey,
                        std::function<void(bool)> onKeyState)
{
    // With no file there is nothing to show; when raiseWindow returns true the existing window is
    // used and no new view is made.
    if (session.view().source == nullptr || raiseWindow(window))
        return;
    auto* view = new LoopSeamView(session);
    view->onKey = std::move(onKey);
    view->onKeyState = std::move(onKeyState);
    juce::DialogWindow::LaunchOptions options;
    setEditorWindowOptions(options, "Quillmere - Loop Seam", view, owner);
    // window is a SafePointer, so it reads null once the window has been deleted.
    window = options.create(); // not modal: closing only hides it
    presentWindow(*window, LoopSeamView::width, LoopSeamView::height);
}
} // namespace quillmere
