/*
 * Paints sample lines and root-group headers from LineGeometry and SampleLineText, and builds
 * tooltips from the same layout. It also builds LineFace values that hold everything a paint
 * reads, so two equal faces mean a line needs no repaint. paintSampleLine paints the background,
 * checkbox and left texts first. It then paints the waveform, the markers over it, and the status
 * column. lineTooltip reuses nameArea, detailArea and statusBlock, so it lists exactly the texts
 * that the paint cut short.
 */
#include "workspace/BatchListPainter.h"

#include "editor/EditorTerms.h"
#include "instrument/ExportNaming.h"
#include "ui/FittedText.h"
#include "ui/Label.h"
#include "ui/Palette.h"

#include <algorithm>

namespace quillmere
{
namespace design = quillui::design;
using quillui::label;

namespace
{
/** A vertical line of the given thickness centred on x, as drawLine strokes it, drawn as a rectangle:
    filling rectangles is many times faster than stroking, and a list repaints 30 times a second. */
void verticalLine(juce::Graphics& g, float x, float top, float bottom, float thickness)
{
    g.fillRect(juce::Rectangle<float>::leftTopRightBottom(x - thickness * 0.5f, std::min(top, bottom),
                                                          x + thickness * 0.5f, std::max(top, bottom)));
}

// Only exported and failed get colours of their own; plain, like any other value, falls through to
// the normal text colour.
juce::Colour toneColour(StatusTone tone)
{
    switch (tone)
    {
    case StatusTone::exported:
        return batchColours::exported;
    case StatusTone::failed:
        return batchColours::failed;
    case StatusTone::plain:
        break;
    }
    return design::text;
}

/** The waveform box: grid, loop span, trimmed parts, crossfade and the overview, clipped to the box. */
void paintWaveform(juce::Graphics& g, const BatchRow& row, const SampleLineText& text, const LineGeometry& geometry)
{
    const auto& state = row.state;
    const auto box = geometry.waveform();
    const auto h = geometry.height;
    const auto x = [&](int64_t p) { return geometry.xAt(p, row.frames); };
    const auto loop = activeLoop(state);
    const auto top = 20.0f;
    const auto boxHeight = static_cast<float>(h - 39);

    // The saved state restores the clip when the function returns, so markers drawn afterwards can
    // cross the box's edges.
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(box.toNearestInt());

    g.setColour(design::border.withAlpha(0.4f));
    // The grid is the left edge plus a line at each eighth of the box, the last one at its right
    // edge, each running from y 20 to height - 19.
    g.drawVerticalLine(geometry.left, top, static_cast<float>(h - 19));
    for (int k = 1; k <= 8; ++k)
        g.drawVerticalLine(
            static_cast<int>(static_cast<float>(geometry.left) + geometry.waveWidth * static_cast<float>(k) / 8.0f),
            top, static_cast<float>(h - 19));

    // The loop span is tinted only when a loop is shown.
    if (text.loopShown)
    {
        g.setColour(design::cyan.withAlpha(0.12f));
        g.fillRect(juce::Rectangle<float>(x(loop.start), top, x(loop.end) - x(loop.start), boxHeight));
    }

    // The parts before state.model's start and after its end are dimmed with half-transparent
    // background. At the box edges these rectangles have zero width.
    g.setColour(design::background.withAlpha(0.5f));
    const auto right = static_cast<float>(geometry.left) + geometry.waveWidth;
    g.fillRect(juce::Rectangle<float>(box.getX(), top, x(state.model.start) - box.getX(), boxHeight));
    g.fillRect(juce::Rectangle<float>(x(state.model.end), top, right - x(state.model.end), boxHeight));

    if (text.fade > 0)
    {
        // The crossfade runs back text.fade frames from the loop end. It is at least 1 pixel wide,
        // so a fade shorter than a pixel still shows.
        const auto from = x(loop.end - text.fade);
        g.setColour(batchColours::amber.withAlpha(0.25f));
        g.fillRect(juce::Rectangle<float>(from, top, std::max(x(loop.end) - from, 1.0f), boxHeight));
    }

    const auto gain = static_cast<float>(shownGain(state));
    // Each unit of level takes 43% of the box height times the shown gain, so a full-scale peak at
    // gain 1 spans 86% of the box. Anything taller is cut off by the clip.
    const auto scale = boxHeight * 0.43f * gain;
    const auto centre = boxHeight * 0.5f + top;
    const auto count = row.overview.size();
    if (count > 0)
    {
        // Each overview entry becomes one bar, with max above the centre and min below it. With
        // waveWidth 640 and 1280 entries, step is 0.5 and bars are 0.6 wide, so dense overviews
        // still show. The added 0.4 keeps a silent entry a sliver tall.
        const auto step = geometry.waveWidth / static_cast<float>(count);
        const auto thickness = std::max(step, 0.6f);
        g.setColour(design::cyan.withAlpha(0.7f));
        for (size_t k = 0; k < count; ++k)
        {
            const auto bx = box.getX() + step * static_cast<float>(k);
            const auto& pair = row.overview[k];
            verticalLine(g, bx, centre - pair.max * scale, centre - pair.min * scale + 0.4f, thickness);
        }
    }
}

/** Loop markers with their labels, the crossfade start and the play position, over the box's edges. */
void paintMarkers(juce::Graphics& g, const BatchRow& row, const SampleLineText& text, const LineGeometry& geometry,
                  std::optional<int64_t> playFrame)
{
    const auto h = static_cast<float>(geometry.height);
    const auto x = [&](int64_t p) { return geometry.xAt(p, row.frames); };
    if (text.loopShown)
    {
        const auto loop = activeLoop(row.state);
        const auto in = x(loop.start);
        const auto out = x(loop.end);
        g.setColour(design::cyan);
        // Markers run from y 17 to height - 19, above the box's top. They are drawn after
        // paintWaveform has released its clip.
        verticalLine(g, in, 17.0f, h - 19.0f, 1.4f);
        verticalLine(g, out, 17.0f, h - 19.0f, 1.4f);
        const auto at = [](float centre, int half, int width)
        { return juce::Rectangle<int>(static_cast<int>(centre) - half, 2, width, 17); };
        // IN is 28 px and OUT 32 px wide, each centred on its marker, so the two labels would
        // touch at 30 px apart. Above 38 px both show with a gap; otherwise one LOOP label sits
        // midway between the markers.
        if (out - in > 38.0f)
        {
            label(g, "IN", at(in, 14, 28), 10.0f, design::cyan, juce::Justification::centred);
            label(g, "OUT", at(out, 16, 32), 10.0f, design::cyan, juce::Justification::centred);
        }
        else
        {
            label(g, "LOOP", at((in + out) * 0.5f, 20, 40), 10.0f, design::cyan, juce::Justification::centred);
        }
        if (text.fade > 0)
        {
            const auto fadeX = x(loop.end - text.fade);
            g.setColour(batchColours::amber);
            verticalLine(g, fadeX, 20.0f, h - 19.0f, 1.0f);
        }
    }
    if (playFrame)
    {
        // The play head is drawn last so it lies over the loop markers; its dot at y 14 sits above
        // the box.
        const auto px = x(*playFrame);
        g.setColour(design::text);
        verticalLine(g, px, 17.0f, h - 19.0f, 1.5f);
        g.fillEllipse(px - 2.0f, 14.0f, 4.0f, 4.0f);
    }
}

constexpr float nameHeight = 14.0f;
constexpr float detailHeight = 11.0f;

// nameArea and detailArea are shared with lineTooltip, so the tooltip tests the same widths the
// paint uses.
juce::Rectangle<int> nameArea(const LineGeometry& geometry)
{
    return {42, 12, geometry.left - 58, 25};
}

juce::Rectangle<int> detailArea(const LineGeometry& geometry)
{
    return {42, 37, geometry.left - 58, 21};
}

/** A line's status as its column lays it out. */
struct StatusBlock
{
    quillui::FittedText fitted;
    juce::Rectangle<int> area;
    juce::Justification justification;
};

StatusBlock statusBlock(const SampleLineText& text, const BatchRow& row, const LineGeometry& geometry, int width)
{
    const auto x0 = geometry.statusX();
    const auto cw = width - x0;
    // A row that shows nothing under its status, such as one whose file could not be read, gives the
    // whole column to a status that two lines of the usual size cannot hold.
    const auto fitted = quillui::fitText(text.status, static_cast<float>(cw - 8), 28.0f, 12.0f, 2);
    // The usual layout is a block 28 high at y 7, with the quality and gain texts below it. It is
    // kept when the status fits whole at 12 px or more, when the row is readable, or when there is
    // quality text. Otherwise the status gets the column from y 7 to height - 7, aligned top-left.
    const auto asUsual = fitted.whole && fitted.fontHeight >= 12.0f;
    if (asUsual || row.sampleRate > 0.0 || text.quality.isNotEmpty())
        return {fitted, {x0, 7, cw - 8, 28}, juce::Justification::centredLeft};
    const juce::Rectangle<int> column(x0, 7, cw - 8, geometry.height - 14);
    return {quillui::fitText(text.status, static_cast<float>(column.getWidth()), static_cast<float>(column.getHeight()),
                             12.0f, 6),
            column, juce::Justification::topLeft};
}

void paintStatusColumn(juce::Graphics& g, const SampleLineText& text, const BatchRow& row, const LineGeometry& geometry,
                       int width)
{
    const auto h = geometry.height;
    const auto x0 = geometry.statusX();
    const auto cw = width - x0;
    const auto block = statusBlock(text, row, geometry, width);
    g.setColour(toneColour(text.tone));
    quillui::drawFitted(g, block.fitted, block.area, block.justification);
    // The quality text sits under the status block even for unreadable rows; everything below it
    // needs a readable row.
    label(g, text.quality, {x0, 35, cw - 8, 15}, 11.0f, design::muted);
    if (row.sampleRate <= 0.0)
        return;
    if (text.takeButton.isEmpty())
    {
        label(g, text.gain, {x0, 52, cw - 8, 15}, 11.0f, design::cyan);
        label(g, text.peak, {x0, 69, cw - 8, 15}, 11.0f, design::muted);
        return;
    }
    // The button's top at height - 32 and its left at statusX match lineClick's chooseTake area.
    // The button is at most 155 px wide.
    const auto button = juce::Rectangle<int>(x0, h - 32, std::min(cw, 167) - 12, 25).toFloat();
    g.setColour(design::cyan.withAlpha(0.15f));
    g.fillRoundedRectangle(button, 4.0f);
    g.setColour(design::cyan);
    g.drawRoundedRectangle(button.reduced(0.5f), 4.0f, 1.0f);
    label(g, text.takeButton, button.toNearestInt(), 12.0f, design::text, juce::Justification::centred);
}
} // namespace

void paintSampleLine(juce::Graphics& g, const BatchRow& row, const SampleLineText& text, int width, int height,
                     bool selected, std::optional<int64_t> playFrame)
{
    const auto geometry = LineGeometry::of(width, height);
    const auto left = geometry.left;
    // A row outside the instrument is drawn into a 48%-opaque layer, and the same test at the end
    // closes it. Both tests read the same row, so each begin is paired with one end.
    if (! row.inInstrument)
        g.beginTransparencyLayer(0.48f);

    g.setColour(selected ? batchColours::selection : design::panel);
    g.fillRect(0, 0, width, height);
    if (selected)
    {
        g.setColour(design::cyan);
        g.fillRect(0, 0, 3, height);
    }
    g.setColour(design::border.withAlpha(0.65f));
    g.drawHorizontalLine(height - 1, 0.0f, static_cast<float>(width));

    // The checkbox is a 16 px square at x 12, centred vertically, inside lineClick's toggle strip
    // (x <= 34). When checked it gets an 8 px fill.
    g.setColour(row.checked ? design::cyan : design::muted);
    g.drawRect(12, (height - 16) / 2, 16, 16, 1);
    if (row.checked)
    {
        g.setColour(design::cyan);
        g.fillRect(16, (height - 8) / 2, 8, 8);
    }

    label(g, text.name, nameArea(geometry), nameHeight, design::text);
    label(g, text.detail, detailArea(geometry), detailHeight, design::muted);

    // Unreadable rows skip the loop label, the waveform, the markers and the time labels.
    if (row.sampleRate <= 0.0)
    {
        label(g, "Waveform unavailable", geometry.waveform().toNearestInt(), 12.0f, design::muted);
    }
    else
    {
        label(g, text.loop, {42, 59, left - 58, 20}, 11.0f, text.loopShown ? design::cyan : design::muted);
        // The waveform comes first and the markers second, so the markers lie over it and outside
        // its clip.
        paintWaveform(g, row, text, geometry);
        paintMarkers(g, row, text, geometry, playFrame);

        const auto boxRight = static_cast<int>(static_cast<float>(left) + geometry.waveWidth);
        // Along the bottom, "0:00" sits at the box's left and the length is right-aligned to the
        // box's right edge. The loop times are centred between them, 55 px in from the left and
        // 140 px narrower than the box.
        const auto y = height - 18;
        label(g, "0:00", {left, y, 50, 16}, 10.0f, design::muted);
        label(g, text.length, {boxRight - 76, y, 76, 16}, 10.0f, design::muted, juce::Justification::centredRight);
        if (text.loopShown)
            label(g, text.loopTimes, {left + 55, y, static_cast<int>(geometry.waveWidth) - 140, 16}, 10.0f,
                  design::muted, juce::Justification::centred);
    }

    paintStatusColumn(g, text, row, geometry, width);

    if (! row.inInstrument)
        g.endTransparencyLayer();
}

juce::String lineTooltip(const BatchRow& row, const SampleLineText& text, int width, int height)
{
    const auto geometry = LineGeometry::of(width, height);
    // Each text that fails its fit test goes on its own line; an empty result means no tooltip.
    juce::StringArray cut;
    if (! quillui::labelFits(text.name, nameArea(geometry).getWidth(), nameHeight))
        cut.add(text.name);
    if (! quillui::labelFits(text.detail, detailArea(geometry).getWidth(), detailHeight))
        cut.add(text.detail);
    if (! statusBlock(text, row, geometry, width).fitted.whole)
        cut.add(text.status);
    return cut.joinIntoString("\n");
}

void paintHeaderLine(juce::Graphics& g, int root, const GroupFacts& facts, bool expanded, int width, int height,
                     bool selected)
{
    g.setColour(selected ? batchColours::selection : design::raised);
    g.fillRect(0, 0, width, height);
    g.setColour(design::border);
    g.drawHorizontalLine(height - 1, 0.0f, static_cast<float>(width));

    label(g, expanded ? "v" : ">", {16, 0, 20, height}, 17.0f, design::cyan);
    label(g,
          juce::String(ExportNaming::noteName(root, AudioNameTarget::mainStage)) + "  /  " + juce::String(facts.count) +
              " samples",
          {42, 16, 270, 27}, 18.0f, design::text);
    label(g, juce::String(facts.active) + " active  /  click to " + (expanded ? "collapse" : "expand"),
          {42, 47, 310, 23}, 12.0f, design::muted);
    // The note sits in a 350 px area that starts 370 px from the right edge, or at x 360 when the
    // line is 730 px wide or less. A width of 1000 puts it at x 630.
    label(g, facts.ambiguous ? "Choice needed - same note and velocity" : "Grouped by root key",
          {width > 730 ? width - 370 : 360, 0, 350, height}, 13.0f,
          facts.ambiguous ? batchColours::amber : design::cyan);
}
} // namespace quillmere

namespace quillmere
{
bool operator==(const LineFace& a, const LineFace& b)
{
    // Overview entries are compared by min and max. The four-iterator std::equal also requires
    // both overviews to have the same length.
    const auto sameLevels = [](const harrowgleam::LevelRange& p, const harrowgleam::LevelRange& q)
    { return p.min == q.min && p.max == q.max; };
    return a.width == b.width && a.height == b.height && a.selected == b.selected && a.header == b.header &&
           a.root == b.root && a.facts == b.facts && a.expanded == b.expanded && a.text == b.text &&
           a.model == b.model && a.loopStart == b.loopStart && a.loopEnd == b.loopEnd && a.gain == b.gain &&
           a.sampleRate == b.sampleRate && a.frames == b.frames && a.checked == b.checked &&
           a.inInstrument == b.inInstrument && a.playFrame == b.playFrame &&
           std::equal(a.overview.begin(), a.overview.end(), b.overview.begin(), b.overview.end(), sameLevels);
}

LineFace sampleLineFace(const BatchRow& row, const SampleLineText& text, int width, int height, bool selected,
                        std::optional<int64_t> playFrame)
{
    // The face keeps the model, loop and gain that the painters derive from row.state, rather than
    // the whole state.
    const auto loop = activeLoop(row.state);
    return {.width = width,
            .height = height,
            .selected = selected,
            .text = text,
            .model = row.state.model,
            .loopStart = loop.start,
            .loopEnd = loop.end,
            .gain = shownGain(row.state),
            .sampleRate = row.sampleRate,
            .frames = row.frames,
            .checked = row.checked,
            .inInstrument = row.inInstrument,
            .overview = row.overview,
            .playFrame = playFrame};
}

LineFace headerLineFace(int root, const GroupFacts& facts, bool expanded, int width, int height, bool selected)
{
    // The sample fields keep their defaults and header is true, so a header face never equals a
    // sample face.
    return {.width = width,
            .height = height,
            .selected = selected,
            .header = true,
            .root = root,
            .facts = facts,
            .expanded = expanded};
}
} // namespace quillmere
