/*
 * Lays out the library window: a header with a hint line and a toggle button above either the
 * import panel across the full width or both panels in two halves split by a drawn line. The
 * button flips the view through setYamahaView. That call does nothing while either panel is not
 * idle. Otherwise it resets both panels' views, lays out, repaints and reports through
 * viewChanged.
 */
#include "library/QuillLibraryBrowser.h"

#include "ui/Design.h"
#include "ui/Fonts.h"

namespace quillmere
{
QuillLibraryBrowser::QuillLibraryBrowser(std::shared_ptr<QuillLibrary> importLibrary,
                                         std::shared_ptr<QuillLibrary> yamahaLibrary)
    : importPanel(std::move(importLibrary)), yamahaPanel(std::move(yamahaLibrary))
{
    addAndMakeVisible(importPanel);
    // Added hidden; only setYamahaView shows it.
    addChildComponent(yamahaPanel);
    addAndMakeVisible(buildButton);
    buildButton.onClick = [this] { setYamahaView(! yamahaView); };
    setSize(1050, 680);
    // Runs after setSize so captions, panel views and bounds start in the import view; viewChanged
    // is still empty here, so nobody is told.
    setYamahaView(false);
}

QuillLibraryBrowser::~QuillLibraryBrowser() = default;

void QuillLibraryBrowser::setYamahaView(bool v)
{
    if (! importPanel.isIdle() || ! yamahaPanel.isIdle())
        return;
    yamahaView = v;
    importPanel.setView(! v, false);
    // The Yamaha panel never takes the instrument view and always has the Yamaha role; only its
    // visibility changes with the view.
    yamahaPanel.setView(false, true);
    yamahaPanel.setVisible(v);
    buildButton.setButtonText(v ? "Back to Import Library" : "Build Yamaha Library...");
    // Called directly because the split depends on yamahaView, not on a size change, so JUCE would
    // not call it by itself.
    resized();
    repaint();
    if (viewChanged)
        viewChanged(v);
}

void QuillLibraryBrowser::paint(juce::Graphics& g)
{
    const auto w = getWidth();
    g.fillAll(juce::Colour(0xff111b22));
    g.setColour(quillui::design::muted);
    g.setFont(quillui::font(13.0f));
    g.drawText(yamahaView ? "Drag a performance between libraries to copy it with all its samples."
                          : "Select an instrument, or expand it to export a sample.",
               24, 8, w - 265, 32, juce::Justification::centredLeft, true);
    if (yamahaView)
    {
        g.setColour(quillui::design::border);
        g.drawVerticalLine(w / 2, 49.0f, static_cast<float>(getHeight() - 12));
    }
}

void QuillLibraryBrowser::resized()
{
    const auto w = getWidth();
    buildButton.setBounds(w - 234, 8, 210, 32);
    auto area = getLocalBounds();
    area.removeFromTop(std::min(49, area.getHeight()));
    if (! yamahaView)
    {
        importPanel.setBounds(area.withX(4).withWidth(std::max(0, w - 8)));
        return;
    }
    const auto half = w / 2;
    importPanel.setBounds(area.withX(4).withWidth(std::max(0, half - 8)));
    yamahaPanel.setBounds(area.withX(half + 4).withWidth(std::max(0, w - half - 8)));
}
} // namespace quillmere
