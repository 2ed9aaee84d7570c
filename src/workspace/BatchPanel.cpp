/*
 * Builds what the batch view shows. transportStrip turns a row and an optional play frame into the
 * transport strip's name, length, position and phase text, and statusLine adds job progress to the
 * status. paintBatchPanel draws a PanelView snapshot, reusing the card backdrops that PanelCards
 * keeps between paints. statusArea and audioStatusArea are used both for drawing and in
 * panelTooltip, so the tooltip tests the same rectangles the status texts were drawn in. The list
 * card is replaced with a fresh one whenever the list's left edge or wave width changes, so its
 * headings are laid out for the new columns.
 */
#include "workspace/BatchPanel.h"

#include "editor/EditorTerms.h"
#include "ui/BrandLogo.h"
#include "ui/Design.h"
#include "ui/FittedText.h"
#include "ui/Label.h"
#include "ui/ValueText.h"
#include "workspace/BatchListPainter.h"

namespace quillmere
{
namespace design = quillui::design;
using quillui::label;

namespace
{
// Font height of both status lines. panelTooltip measures fit with the same height, so the tooltip
// stays in step with what is drawn.
constexpr float statusHeight = 11.0f;

// The left status line sits 37 px above the bottom and leaves 340 px on the right for the audio
// status. For example, w = 1200 and h = 800 give x 28, y 763 and width 860.
juce::Rectangle<int> statusArea(int w, int h)
{
    return {28, h - 37, w - 340, 24};
}

// The audio status may wrap onto two lines within its 24 px area. panelTooltip passes the same
// count to fitText.
constexpr int audioStatusLines = 2;

// The right corner area. For w = 1200 it spans x 895 to 1172, ending 28 px from the edge to match
// the left margin.
juce::Rectangle<int> audioStatusArea(int w, int h)
{
    return {w - 305, h - 37, 277, 24};
}
} // namespace

// A null row gets the defaults ("Select a sample"). A row with a rate that is not positive gets
// only its name and length, which avoids dividing by zero.
TransportStrip transportStrip(const BatchRow* row, std::optional<double> playFrame)
{
    TransportStrip strip;
    if (row == nullptr)
        return strip;
    strip.name = row->source.getFileNameWithoutExtension();
    strip.length = row->seconds;
    const auto rate = row->sampleRate;
    if (rate <= 0.0)
        return strip;

    const auto& state = row->state;
    // Position in seconds comes from the play frame when this row plays, and otherwise from its
    // Start marker. For example, Start 44100 at 44100 Hz reads 1 s.
    strip.position = (playFrame ? *playFrame : static_cast<double>(state.model.start)) / rate;
    // A phase is shown when the state has a loop or an active candidate; activeLoop gives the loop
    // bounds used below.
    if (state.hasLoop || state.candidateActive)
    {
        const auto loop = activeLoop(state);
        const auto start = static_cast<double>(loop.start) / rate;
        // Before the loop start the strip reads "Attack -> Loop". From the loop start on, it shows
        // the loop bounds with three decimals, such as "Loop 1.250 - 2.500 s".
        strip.phase = strip.position < start ? juce::String("Attack -> Loop")
                                             : "Loop " + juce::String(start, 3) + " - " +
                                                   juce::String(static_cast<double>(loop.end) / rate, 3) + " s";
    }
    else
    {
        strip.phase = "Full sample / plays once";
    }
    return strip;
}

juce::String statusLine(bool busy, int done, int total, const juce::String& status)
{
    if (! busy)
        return status;
    // For example, busy at 3 of 10 with "Analyzing" gives "Working: 3 / 10  /  Analyzing".
    return "Working: " + juce::String(done) + " / " + juce::String(total) + "  /  " + status;
}

void paintBatchPanel(juce::Graphics& g, int w, int h, const PanelView& view, PanelCards& cards)
{
    const auto left = view.list.left;
    const auto wave = static_cast<int>(view.list.waveWidth);
    // Right edge of the waveform column. The edit hint and the STATUS heading are placed from it.
    const auto waveRight = static_cast<int>(static_cast<float>(left) + view.list.waveWidth);
    const auto centred = juce::Justification::centred;
    const auto right = juce::Justification::centredRight;

    quillui::drawBrandLogo(g, {18, 10, 260, 56});
    label(g, "Multisamples", {28, 83, 400, 31}, 21.0f, design::text);
    label(g,
          juce::String(view.rows) + " samples / Expand a note to see its layers. Space plays; right-click a sample to "
                                    "assign note / velocity.",
          {28, 115, w - 480, 23}, 12.0f, design::muted);
    cards.controls.draw(g, {20, 145, w - 40, 151}, {});
    // The list card holds its column headings, so a change in L or W resets it to a fresh card.
    // Otherwise the headings would stay at the old columns.
    if (const std::pair geometry{left, view.list.waveWidth}; cards.headingsFor != geometry)
    {
        cards.list = {};
        cards.headingsFor = geometry;
    }
    // The heading lambda captures left, wave and waveRight by value.
    cards.list.draw(
        g, {20, 306, w - 40, h - 484},
        [=](juce::Graphics& on)
        {
            label(on, "ANALYZE / SAMPLE", {68, 310, left - 42, 25}, 11.0f, design::muted);
            label(on, "WAVEFORM & LOOP", {left + 28, 310, wave, 25}, 11.0f, design::muted);
            label(on, "Click waveform to edit", {waveRight - 147, 310, 175, 25}, 11.0f, design::muted, right);
            label(on, "STATUS / LEVEL", {waveRight + 50, 310, 160, 25}, 11.0f, design::muted);
        });
    // An empty batch shows the drop hint inside the list card.
    if (view.rows == 0)
        label(g, "Drop audio files or a folder here", {40, 340, w - 80, 60}, 20.0f, design::cyan, centred);

    label(g, "Peak target", {559, 253, 80, 32}, 12.0f, design::text);
    label(g, view.forecast.next, {778, 250, w - 816, 18}, 11.0f, design::cyan);
    label(g, view.forecast.rule, {778, 269, w - 816, 18}, 11.0f, design::muted);

    label(g, "Sample", {48, h - 205, 58, 21}, 11.0f, design::cyan);
    label(g, "| Loop |", {120, h - 205, 65, 21}, 11.0f, design::cyan);
    label(g, "X-Fade", {201, h - 205, 80, 21}, 11.0f, batchColours::amber);
    label(g, juce::String(view.checked) + " of " + juce::String(view.rows) + " checked for analysis",
          {w - 264, h - 205, 230, 21}, 11.0f, design::muted, right);

    // The Space key cap is drawn as part of the transport card's fixed content, with its border
    // and label in the same rectangle.
    cards.transport.draw(g, {20, h - 162, w - 40, 64},
                         [=](juce::Graphics& on)
                         {
                             on.setColour(design::border);
                             on.drawRoundedRectangle(juce::Rectangle<int>(185, h - 140, 48, 23).toFloat().reduced(0.5f),
                                                     3.0f, 1.0f);
                             label(on, "Space", {185, h - 140, 48, 23}, 11.0f, design::muted, centred);
                         });
    label(g, view.transport.name, {252, h - 155, w - 492, 25}, 13.0f, design::text);
    label(g, view.transport.phase, {252, h - 132, w - 492, 24}, 11.0f, design::cyan);
    // Position and length are right-aligned in the last 225 px; the length is prefixed with "/ ".
    label(g, quillui::timeText(view.transport.position), {w - 225, h - 155, 183, 26}, 18.0f, design::text, right);
    label(g, "/ " + quillui::timeText(view.transport.length), {w - 225, h - 130, 183, 20}, 11.0f, design::muted, right);

    label(g, "Checks are for analysis. Instrument export omits Not used; WAV / AIFF includes all.",
          {242, h - 77, w - 860, 35}, 11.0f, design::muted);
    // The status line is drawn on one line and can be cut short; panelTooltip then offers the
    // whole text.
    label(g, view.status, statusArea(w, h), statusHeight, design::muted);
    // "Audio unavailable - open Audio Settings: " and the reason never fit one line of the corner.
    quillui::fittedLabel(g, view.audioStatus, audioStatusArea(w, h), statusHeight, design::muted, right,
                         audioStatusLines);
}

juce::String panelTooltip(int w, int h, const juce::String& status, const juce::String& audioStatus,
                          juce::Point<int> point)
{
    // An empty string means no tooltip. A tooltip appears only when the hovered text does not fit.
    if (const auto area = statusArea(w, h); area.contains(point))
        return quillui::labelFits(status, area.getWidth(), statusHeight) ? juce::String() : status;
    if (const auto area = audioStatusArea(w, h); area.contains(point))
    {
        // fitText is called with the same area, height and line count as the drawing, so whole
        // matches what was painted.
        const auto fitted = quillui::fitText(audioStatus, static_cast<float>(area.getWidth()),
                                             static_cast<float>(area.getHeight()), statusHeight, audioStatusLines);
        return fitted.whole ? juce::String() : audioStatus;
    }
    return {};
}

void paintReviewHeader(juce::Graphics& g, int reviewRow, int rows, const juce::String& fileName)
{
    // reviewRow is zero-based and shown one-based, so index 1 of 12 reads "Review 2 / 12".
    label(g, "Review " + juce::String(reviewRow + 1) + " / " + juce::String(rows) + "  /  " + fileName,
          {20, 4, 325, 32}, 12.0f, design::text);
}
} // namespace quillmere
