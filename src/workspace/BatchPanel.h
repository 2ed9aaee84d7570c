#pragma once

#include "workspace/BatchLine.h"
#include "workspace/BatchNormalize.h"

#include "ui/CardBackdrop.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>

namespace quillmere
{
/** The transport strip's texts for the selected sample. */
struct TransportStrip
{
    juce::String name = "Select a sample";
    juce::String phase = "Start from the attack, then repeat its loop";
    double position = 0.0; // seconds
    double length = 0.0;   // seconds

    friend bool operator==(const TransportStrip&, const TransportStrip&) = default;
};

/** The strip of row (null when no sample line is selected). playFrame is the Session's play position when
    that row is the one playing: the position follows it; otherwise the position is the row's Start. */
TransportStrip transportStrip(const BatchRow* row, std::optional<double> playFrame);

/** "Working: 3 / 10  /  " + status while a job runs, else the status alone. */
juce::String statusLine(bool busy, int done, int total, const juce::String& status);

/** Everything the batch view draws around its controls and list, taken under the row mutex. */
struct PanelView
{
    LineGeometry list; // of the list's lines: L and W place the column headings
    int rows = 0;
    int checked = 0; // rows checked and not skipped
    NormalizeForecast forecast;
    TransportStrip transport;
    juce::String status; // the status line
    juce::String audioStatus;

    friend bool operator==(const PanelView&, const PanelView&) = default;
};

/** The three cards of the batch view with what never changes on them, kept between paints: while
    something plays or changes the view repaints 30 times a second, and filling the cards' gradients anew
    would cost most of each paint. */
struct PanelCards
{
    quillui::CardBackdrop controls;
    quillui::CardBackdrop list;      // with the column headings
    quillui::CardBackdrop transport; // with the Space key cap
    // The list's L and W the headings were drawn for: they move when the list's scroll bar comes or goes,
    // while the card keeps its size.
    std::pair<int, float> headingsFor{-1, 0.0f};
};

/** The batch view's own drawing over width x height: logo, title, cards, headings, forecast, transport
    strip, hints and status lines. Message thread, inside a paint call. */
void paintBatchPanel(juce::Graphics& g, int width, int height, const PanelView& view, PanelCards& cards);

/** The tooltip at point of the batch view width x height: the whole status line or audio status when
    point is on it and it is drawn cut short, else nothing. */
juce::String panelTooltip(int width, int height, const juce::String& status, const juce::String& audioStatus,
                          juce::Point<int> point);

/** The review strip's title: "Review 2 / 12  /  name.wav". */
void paintReviewHeader(juce::Graphics& g, int reviewRow, int rows, const juce::String& fileName);
} // namespace quillmere
