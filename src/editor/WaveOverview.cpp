/*
 * Draws the overview strip from a fresh Session::view() on each paint, and turns presses and drags
 * into a new Session viewport position. Peak bins are recomputed only when the file or the shown
 * range differs from the last paint. The window frame comes from wave::overviewWindow.
 */
#include "editor/WaveOverview.h"

#include "editor/EditorTerms.h"
#include "editor/WaveGeometry.h"
#include "ui/Design.h"

namespace quillmere
{
WaveOverview::WaveOverview(Session& s) : session(s) {}

WaveOverview::~WaveOverview() = default;

void WaveOverview::paint(juce::Graphics& g)
{
    quillui::design::card(g, getLocalBounds().toFloat());
    const auto state = session.view();
    if (state.source == nullptr || state.frameCount() < 1)
        return;

    const auto [lo, hi] =
        showFullRecording ? std::pair<int64_t, int64_t>{0, state.frameCount()} : state.displayBounds();
    // binSource.lock() is null once the previous file is freed, so a newly loaded file with the
    // same range still rebuilds the bins.
    if (binSource.lock() != state.source || binLow != lo || binHigh != hi)
    {
        binSource = state.source;
        binLow = lo;
        binHigh = hi;
        bins = overviewBins(*state.source->asset, lo, hi);
    }

    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    // Bar heights scale with the displayed gain; the 6-pixel reserve keeps a full-scale bin inside
    // the card.
    const auto scale = static_cast<float>(shownGain(state)) * (height - 6.0f);
    g.setColour(quillui::design::cyan.withAlpha(0.55f));
    for (int b = 0; b < overviewBinCount; ++b)
    {
        const auto a = scale * bins[static_cast<size_t>(b)];
        // Each bin takes its proportional slice of the width and is drawn as a 1-pixel bar centred
        // on the slice's left edge.
        const auto x = static_cast<float>(b) * width / static_cast<float>(overviewBinCount);
        g.fillRect(juce::Rectangle<float>(x - 0.5f, height / 2.0f - a / 2.0f, 1.0f, a));
    }

    const auto window = wave::overviewWindow(getLocalBounds().toFloat(), {state.zoom, state.position});
    g.setColour(quillui::design::cyan.withAlpha(0.1f));
    g.fillRect(window);
    g.setColour(quillui::design::text);
    g.drawRect(window, 1.0f);
}

void WaveOverview::mouseDown(const juce::MouseEvent& e)
{
    // A press moves the window just as a drag does.
    mouseDrag(e);
}

void WaveOverview::mouseDrag(const juce::MouseEvent& e)
{
    const auto state = session.view();
    // At zoom 1 the window fills the strip, so there is nothing to move.
    if (state.source == nullptr || ! (state.zoom > 1.0))
        return;
    session.viewport(state.zoom, wave::overviewPosition(getLocalBounds().toFloat(), e.position, state.zoom));
    repaint();
}
} // namespace quillmere
