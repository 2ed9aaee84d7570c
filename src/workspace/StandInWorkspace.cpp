#include "workspace/StandInWorkspace.h"

#include "editor/EditorDrawing.h"
#include "ui/BrandLogo.h"
#include "ui/Design.h"
#include "ui/Fonts.h"

namespace quillmere
{
StandInWorkspace::StandInWorkspace(Session& s) : session(s), waveform(s), overview(s)
{
    addAndMakeVisible(waveform);
    addAndMakeVisible(overview);
    setSize(1586, 960);
    timerCallback();
    startTimerHz(30);
}

StandInWorkspace::~StandInWorkspace()
{
    stopTimer();
}

void StandInWorkspace::timerCallback()
{
    const auto state = session.view();
    if (! shownOnce || state.revision != shownRevision)
    {
        shownOnce = true;
        shownRevision = state.revision;
        fileName = state.source != nullptr ? juce::String(state.name) : juce::String("Open your first audio file");
        status = state.status;
        repaint();
    }
    if (const auto audio = session.audioStatus(); audio != audioStatus)
    {
        audioStatus = audio;
        repaint();
    }
    // The play position moves between revisions, and the bypass switch is no part of the document.
    const auto playing = session.playing.load(std::memory_order_acquire);
    const auto bypass = session.bypass.load(std::memory_order_acquire);
    if (playing || playing != wasPlaying || bypass != shownBypass)
    {
        waveform.repaint();
        overview.repaint();
    }
    wasPlaying = playing;
    shownBypass = bypass;
}

void StandInWorkspace::paint(juce::Graphics& g)
{
    g.fillAll(editorBackground);
    quillui::drawBrandLogo(g, {16, 1, 260, 56});
    g.setColour(editorText);
    g.setFont(quillui::boldFont(17.0f));
    g.drawText(fileName, juce::Rectangle<int>(290, 14, getWidth() - 306, 30), juce::Justification::centredLeft, true);

    const auto barTop = getHeight() - 30;
    g.setColour(quillui::design::border);
    g.fillRect(0, barTop, getWidth(), 1);
    text(g, status, {20, barTop + 6, getWidth() / 2 - 20, 19}, 11.0f, editorMuted);
    const auto audioWidth = getWidth() / 2 - 36;
    g.setColour(editorMuted);
    g.setFont(quillui::font(11.0f));
    g.drawText(audioStatus, juce::Rectangle<int>(getWidth() - 16 - audioWidth, barTop + 6, audioWidth, 19),
               juce::Justification::centredRight, true);
}

void StandInWorkspace::resized()
{
    auto area = getLocalBounds().reduced(16, 0).withTrimmedTop(60).withTrimmedBottom(38);
    overview.setBounds(area.removeFromBottom(30));
    area.removeFromBottom(10);
    waveform.setBounds(area);
}
} // namespace quillmere
