/*
 * Turns view settings and pointer positions into coordinates for the waveform plot and the
 * overview strip. viewRange derives the visible start and span from zoom and position. Plot maps
 * between x and samples across that span, and ColumnGrid, markerXs, markerLabelBoxes and grabAt
 * all build on it, so each needs a ViewRange first. grabAt tests a press against the marker xs and
 * label boxes that markerXs and markerLabelBoxes produced for the last paint. zoomAbout and
 * overviewPosition return a new Viewport or position to store back, and the next viewRange is
 * computed from it.
 */
#include "editor/WaveGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillmere::wave
{
namespace
{
// Allows one pixel beyond each plot edge, so a marker on the first or last visible sample still
// counts as drawn despite rounding. With width 800, x must lie in 31..781.
bool drawnAt(float x, float width) noexcept
{
    return x >= plotLeft - 1.0f && x <= width - plotRight + 1.0f;
}
} // namespace

ViewRange viewRange(FrameRange shown, Viewport viewport) noexcept
{
    const auto total = static_cast<double>(shown.end - shown.first);
    // A NaN, infinite or sub-1 zoom falls back to 1 (the whole range), and a non-finite position
    // falls back to 0, so a stored value that is not a number still yields a usable view.
    const auto z = std::isfinite(viewport.zoom) && viewport.zoom >= 1.0 ? viewport.zoom : 1.0;
    const auto p = std::isfinite(viewport.position) ? std::clamp(viewport.position, 0.0, 1.0) : 0.0;
    ViewRange view;
    // The span never drops below one sample, which keeps Plot's divisions by span finite even for
    // an empty range. Example: 48,000 frames at zoom 4 give a span of 12,000; position 0.5 then
    // starts at first + 0.5 × 36,000 = first + 18,000.
    view.span = std::max(total / z, 1.0);
    view.start = static_cast<double>(shown.first) + p * std::max(total - view.span, 0.0);
    return view;
}

float Plot::xAt(double sample) const noexcept
{
    // Linear map: view.start lands on plotLeft and view.start + span on the plot's right edge, so
    // samples outside the view map outside the plot.
    return plotLeft + static_cast<float>((sample - view.start) / view.span * static_cast<double>(plotWidth(width)));
}

int64_t Plot::sampleAt(float x) const noexcept
{
    // Because fraction clamps, an x left of the plot gives view.start and an x right of it gives
    // start + span, which can equal the exclusive end of the shown range.
    return std::llround(fraction(x) * view.span + view.start);
}

double Plot::fraction(float x) const noexcept
{
    const auto w = plotWidth(width);
    // Written as a negated comparison so that a NaN width also takes the early return.
    if (! (w > 0.0f))
        return 0.0;
    return std::clamp(static_cast<double>(x - plotLeft) / static_cast<double>(w), 0.0, 1.0);
}

std::vector<RulerTick> rulerTicks(const ViewRange& view, double sampleRate)
{
    std::vector<RulerTick> ticks;
    if (! (sampleRate > 0.0) || ! std::isfinite(sampleRate))
        return ticks;
    const auto visible = view.span / sampleRate;
    if (! (visible > 0.0) || ! std::isfinite(visible))
        return ticks;

    // base is the power of ten at or below an eighth of the visible seconds. The loop picks the
    // smallest of 1, 2 or 5 × base that gives at most 10 steps, and falls back to 10 × base.
    // Example: 3.5 s visible gives 0.4375, so base is 0.1; 35 and 17.5 steps are too many, 7 steps
    // of 0.5 s fit.
    const auto base = std::pow(10.0, std::floor(std::log10(visible / 8.0)));
    auto step = 10.0 * base;
    for (const auto multiple : {1.0, 2.0, 5.0})
    {
        if (visible / (multiple * base) <= 10.0)
        {
            step = multiple * base;
            break;
        }
    }
    const auto label = [step](double seconds)
    {
        // Whole-second steps show minutes and seconds: 75.2 s rounds to 75 and reads 1:15.
        if (step >= 1.0)
        {
            const auto s = std::llround(seconds);
            return juce::String(s / 60) + ":" + juce::String(s % 60).paddedLeft('0', 2);
        }
        return juce::String(seconds, 3) + "s";
    };

    // The first tick is the smallest multiple of step at or after the view's start, so labels stay
    // on round times while the view scrolls.
    const auto first = step * std::ceil(view.start / sampleRate / step);
    const auto last = (view.start + view.span) / sampleRate;
    // At most 11 ticks fit; the bound only guards against rounding.
    for (int n = 0; n < 16; ++n)
    {
        const auto t = first + n * step;
        if (t > last)
            break;
        ticks.push_back({t, label(t)});
    }
    return ticks;
}

FrameRange ColumnGrid::frames(int column) const noexcept
{
    const auto lo = shown.first;
    const auto hi = shown.end;
    // An empty shown range or a grid without columns yields an empty range at first, so callers
    // must handle zero frames.
    if (hi <= lo || columns < 1)
        return {lo, lo};
    const auto c = static_cast<double>(columns);
    // a is held to the last shown frame, so the rightmost column keeps at least one frame. b + 1
    // makes each column include the frame where the next one starts. Example: start 0, span 100, 4
    // columns: column 1 covers 25..51 (end exclusive) and column 2 starts at 50.
    const auto a = std::clamp(static_cast<int64_t>(view.start + view.span * column / c), lo, hi - 1);
    const auto b = static_cast<int64_t>(view.start + view.span * (column + 1) / c);
    // When a was clamped above b, the column still covers the single frame a.
    return {a, a <= b ? std::min(hi, b + 1) : a + 1};
}

MarkerXs markerXs(const Plot& plot, const std::array<int64_t, 4>& samples) noexcept
{
    MarkerXs xs;
    for (size_t m = 0; m < samples.size(); ++m)
    {
        const auto x = plot.xAt(static_cast<double>(samples[m]));
        if (drawnAt(x, plot.width))
            xs[m] = x;
    }
    return xs;
}

std::array<juce::Rectangle<float>, 4> markerLabelBoxes(const MarkerXs& xs, float width) noexcept
{
    std::array<juce::Rectangle<float>, 4> boxes;
    for (size_t m = 0; m < xs.size(); ++m)
    {
        if (! xs[m])
            continue;
        // Centres the 90-wide box on the marker, then holds its left edge between 2 and width -
        // 92, so the box stays inside the view with a 2-pixel margin.
        const auto left = std::max(2.0f, std::min(*xs[m] - 45.0f, width - 92.0f));
        juce::Rectangle<float> box(left, 5.0f, 90.0f, 20.0f);
        // Markers are placed in index order, so Start keeps the top row and any later marker that
        // collides moves down to y 24.
        for (size_t earlier = 0; earlier < m; ++earlier)
        {
            if (box.intersects(boxes[earlier]))
            {
                box.setY(24.0f);
                break;
            }
        }
        boxes[m] = box;
    }
    return boxes;
}

Grab grabAt(const GrabTargets& targets, juce::Point<float> p) noexcept
{
    const auto px = p.x;
    const auto py = p.y;
    // The region band starts at y 60, just above plotTop, and ends 30 above the bottom, so the
    // foot handles are not part of it.
    const auto onPlot = py >= 60.0f && py < targets.height - 30.0f;

    // The crossfade targets are tested first, so they win over any marker or region beneath them.
    // An empty handle is skipped because expanding an empty rectangle would still test a 6 × 6
    // area around its origin.
    if (targets.fadeBox.contains(p) ||
        (! targets.fadeHandle.isEmpty() && targets.fadeHandle.expanded(3.0f).contains(p)))
        return Grab::fadeHandle;
    if (targets.selectionMode && onPlot)
        return Grab::region;

    for (size_t m = 0; m < targets.labels.size(); ++m)
        if (targets.labels[m].contains(p))
            return static_cast<Grab>(m);

    const auto distance = [&](Marker marker) -> std::optional<float>
    {
        if (const auto& x = targets.markers[static_cast<size_t>(marker)])
            return std::abs(px - *x);
        return std::nullopt;
    };

    // In the top handle band any marker within 8 pixels is taken, checked in marker order, so
    // overlapping handles give the earlier marker.
    if (py >= 37.0f && py < 55.0f)
    {
        for (const auto marker : {Marker::start, Marker::loopStart, Marker::loopEnd, Marker::end})
            if (const auto d = distance(marker); d && *d < 8.0f)
                return static_cast<Grab>(marker);
    }

    // Near the feet only Start and End can be taken; above them only the loop markers.
    const auto nearBottom = py >= targets.height - 38.0f;
    const auto first = nearBottom ? Marker::start : Marker::loopStart;
    const auto second = nearBottom ? Marker::end : Marker::loopEnd;
    const auto d1 = distance(first);
    const auto d2 = distance(second);
    const auto reach1 = d1 && *d1 <= 14.0f;
    const auto reach2 = d2 && *d2 <= 14.0f;
    // Ties go to the first marker: with Loop Start and Loop End both 5 pixels away, Loop Start is
    // returned.
    if (reach1 && (! reach2 || *d1 <= *d2))
        return static_cast<Grab>(first);
    if (reach2)
        return static_cast<Grab>(second);

    return onPlot ? Grab::region : Grab::none;
}

double zoomLimit(int64_t frames) noexcept
{
    // Keeps at least 16 frames across the view at the deepest zoom. 48,000 frames allow zoom
    // 3,000, while a file under 16 frames cannot zoom at all.
    return std::clamp(static_cast<double>(frames) / 16.0, 1.0, 65536.0);
}

Viewport zoomAbout(FrameRange shown, Viewport current, ZoomStep step) noexcept
{
    const auto frames = std::max<int64_t>(shown.end - shown.first, 0);
    const auto total = static_cast<double>(frames);
    // A non-finite requested zoom keeps the current zoom instead.
    const auto zoom = std::clamp(std::isfinite(step.zoom) ? step.zoom : current.zoom, 1.0, zoomLimit(frames));
    const auto newSpan = total / zoom;
    // At zoom 1 the new span is the whole range, and with no frames it is 0. Both cases return
    // position 0 before the division by total - newSpan.
    if (! (newSpan < total))
        return {zoom, 0.0};

    const auto t = std::clamp(step.anchor, 0.0, 1.0);
    // Rebuilds the current view the way viewRange does, but without its one-sample floor, to find
    // the sample under the anchor.
    const auto span = total / std::max(current.zoom, 1.0);
    const auto start = static_cast<double>(shown.first) + current.position * std::max(total - span, 0.0);
    const auto anchor = start + t * span;
    // Solves new start + t × newSpan = anchor for the position. Example: 1,000 frames, zoom 1 → 2,
    // anchor 0.5: the anchored sample is 500 and the new span is 500, so position = (500 - 250) /
    // 500 = 0.5.
    const auto position = (anchor - t * newSpan - static_cast<double>(shown.first)) / (total - newSpan);
    return {zoom, std::clamp(position, 0.0, 1.0)};
}

juce::Rectangle<float> overviewWindow(juce::Rectangle<float> bounds, Viewport viewport) noexcept
{
    const auto width = bounds.getWidth();
    // The window is the strip width divided by zoom, and position slides it across the remaining
    // room. It is inset 1 pixel at top and bottom.
    const auto w = width / static_cast<float>(std::max(viewport.zoom, 1.0));
    return {(width - w) * static_cast<float>(viewport.position), 1.0f, w, bounds.getHeight() - 2.0f};
}

double overviewPosition(juce::Rectangle<float> bounds, juce::Point<float> pointer, double zoom) noexcept
{
    const auto width = static_cast<double>(bounds.getWidth());
    const auto w = width / std::max(zoom, 1.0);
    const auto room = width - w;
    if (! (room > 0.0))
        return 0.0;
    // Inverse of overviewWindow: subtracts half the window so the pointer lands at its centre.
    // Example: width 200 at zoom 4 gives a 50-wide window and 150 of room, so a pointer at x 100
    // gives (100 - 25) / 150 = 0.5.
    return std::clamp((static_cast<double>(pointer.x) - w / 2.0) / room, 0.0, 1.0);
}
} // namespace quillmere::wave
