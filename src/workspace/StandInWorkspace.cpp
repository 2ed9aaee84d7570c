/*
 * Hosts the single-sample editor above a thin status strip and forwards drags and keys to it. A 30
 * Hz timer refreshes the editor, and it repaints only the strip when the session's audio status
 * text changes. The key listener follows whichever top-level component currently contains this
 * one.
 */
#include "workspace/StandInWorkspace.h"

#include "editor/EditorDrawing.h"
#include "ui/Design.h"
#include "ui/Fonts.h"

namespace quillmere
{
namespace
{
constexpr int audioStripHeight = 22;
}

StandInWorkspace::StandInWorkspace(Session& s) : session(s), editor(s)
{
    addAndMakeVisible(editor);
    setSize(1586, 960);
    // One tick is run by hand before the timer starts, so the editor and the status strip are
    // filled at once rather than a frame later.
    timerCallback();
    startTimerHz(30);
}

StandInWorkspace::~StandInWorkspace()
{
    stopTimer();
    // window is a SafePointer, so it reads null once the top-level component has been deleted, and
    // then there is nothing to detach from.
    if (window != nullptr)
        window->removeKeyListener(this);
}

void StandInWorkspace::parentHierarchyChanged()
{
    auto* top = getTopLevelComponent();
    // Still under the same top-level component: the listener is already in place, so adding it
    // again is avoided.
    if (top == window.getComponent())
        return;
    if (window != nullptr)
        window->removeKeyListener(this);
    // While this component is itself the top level, before it sits in a window, it listens to no
    // window at all.
    window = top != this ? top : nullptr;
    if (window != nullptr)
        window->addKeyListener(this);
}

bool StandInWorkspace::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    return editor.keyPressed(key, origin);
}

bool StandInWorkspace::keyStateChanged(bool isKeyDown, juce::Component* origin)
{
    return editor.keyStateChanged(isKeyDown, origin);
}

bool StandInWorkspace::isInterestedInFileDrag(const juce::StringArray& files)
{
    return editor.isInterestedInFileDrag(files);
}

void StandInWorkspace::filesDropped(const juce::StringArray& files, int x, int y)
{
    editor.filesDropped(files, x, y);
}

void StandInWorkspace::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    editor.fileDragEnter(files, x, y);
}

void StandInWorkspace::fileDragExit(const juce::StringArray& files)
{
    editor.fileDragExit(files);
}

void StandInWorkspace::timerCallback()
{
    editor.refresh();
    if (const auto audio = session.audioStatus(); audio != audioStatus)
    {
        audioStatus = audio;
        repaint(getLocalBounds().removeFromBottom(audioStripHeight));
    }
}

void StandInWorkspace::paint(juce::Graphics& g)
{
    auto strip = getLocalBounds().removeFromBottom(audioStripHeight);
    g.setColour(editorBackground);
    g.fillRect(strip);
    g.setColour(quillui::design::border);
    g.fillRect(strip.removeFromTop(1));
    g.setColour(editorMuted);
    g.setFont(quillui::font(11.0f));
    g.drawText(audioStatus, strip.reduced(20, 0), juce::Justification::centredRight, true);
}

void StandInWorkspace::resized()
{
    editor.setBounds(getLocalBounds().withTrimmedBottom(audioStripHeight));
}
} // namespace quillmere
