#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** Geometry of the waveform view and its overview strip as plain functions of values: mapping between
    x and sample positions, the visible range, the time ruler, the frames of each peak column, marker
    labels, hit-testing and zooming. Nothing here reads audio or touches a component.

    Positions are frames of the file (signed 64-bit); every range is first inclusive, end exclusive.
    Coordinates are the view's own, with its width and height. */
namespace quillmere::wave
{
// The plot spans x from plotLeft to width - plotRight and y from plotTop to height - plotBottom.
inline constexpr float plotLeft = 32.0f;
inline constexpr float plotRight = 20.0f;
inline constexpr float plotTop = 62.0f;
inline constexpr float plotBottom = 34.0f;

inline float plotWidth(float width) noexcept
{
    return width - plotLeft - plotRight;
}

/** The samples across the plot: the first one (fractional) and how many. */
struct ViewRange
{
    double start = 0.0;
    double span = 1.0;
};

struct FrameRange
{
    int64_t first = 0;
    int64_t end = 0; // exclusive
};

/** Zoom (1 or more) and position (0..1) of a view, as the Session stores them. */
struct Viewport
{
    double zoom = 1.0;
    double position = 0.0;
};

/** The part of the shown frames that the viewport selects: span = max(frames / zoom, 1),
    start = first + position x max(frames - span, 0). */
ViewRange viewRange(FrameRange shown, Viewport viewport) noexcept;

/** A view's plot: the samples of view across a view `width` wide. */
struct Plot
{
    ViewRange view;
    float width = 0.0f;

    /** x of a sample position; not clamped to the plot. */
    float xAt(double sample) const noexcept;
    /** The sample under x, with x held inside the plot; halves round away from zero. */
    int64_t sampleAt(float x) const noexcept;
    /** Where x falls across the plot: 0 at its left edge, 1 at its right, held to 0..1 (0 when the
        view is too narrow to have a plot). */
    double fraction(float x) const noexcept;
};

/** One label of the time ruler. */
struct RulerTick
{
    double seconds = 0.0;
    juce::String label; // "m:ss" for steps of a second or more, else seconds with 3 decimals and "s"
};

/** Ticks at a 1-2-5 step that gives at most 10 steps across the visible seconds, from the first
    multiple of the step at or after the view's start to its end. Empty without a valid rate. */
std::vector<RulerTick> rulerTicks(const ViewRange& view, double sampleRate);

/** The peak columns across a view of the shown frames, two per pixel in the waveform. */
struct ColumnGrid
{
    ViewRange view;
    FrameRange shown;
    int columns = 0;

    /** Frames of one column, inside the shown frames: never empty while there are any, and
        neighbouring columns share their edge frame so that no frame falls between them. */
    FrameRange frames(int column) const noexcept;
};

/** Start, Loop Start, Loop End and End, in this order. */
enum class Marker
{
    start = 0,
    loopStart = 1,
    loopEnd = 2,
    end = 3
};

/** x of each marker that is drawn; empty for a marker outside 31 .. width - 19. */
using MarkerXs = std::array<std::optional<float>, 4>;

MarkerXs markerXs(const Plot& plot, const std::array<int64_t, 4>& samples) noexcept;

/** The label boxes (90 x 20) of the drawn markers, empty for the others. A box sits centred over its
    marker, held inside the view, in the top row unless it would overlap an earlier marker's box; then
    it takes the second row (there is no third, so a box there may still overlap). */
std::array<juce::Rectangle<float>, 4> markerLabelBoxes(const MarkerXs& xs, float width) noexcept;

/** What a press takes hold of. Markers and the handle keep the numbers the waveform stores as its drag
    target; region starts a loop selection. */
enum class Grab
{
    none = -1,
    start = 0,
    loopStart = 1,
    loopEnd = 2,
    end = 3,
    fadeHandle = 4,
    region = 5
};

/** Everything a press is tested against, as the last paint drew it. */
struct GrabTargets
{
    float width = 0.0f;
    float height = 0.0f;
    MarkerXs markers;
    std::array<juce::Rectangle<float>, 4> labels;
    juce::Rectangle<float> fadeBox;    // empty when not drawn
    juce::Rectangle<float> fadeHandle; // empty when not drawn
    bool selectionMode = false;
};

/** In this order: the crossfade callout or handle dot (grown by 3); in selection mode a region on the
    plot; a marker label; a marker handle in the band 37..55; near the bottom (from height - 38) the
    nearer of Start and End, elsewhere the nearer of the loop markers, within 14 (ties to the earlier
    marker); else a region on the plot. */
Grab grabAt(const GrabTargets& targets, juce::Point<float> pointer) noexcept;

/** The deepest zoom for a range of frames: a sixteenth of them, at least 1 and at most 65536. */
double zoomLimit(int64_t frames) noexcept;

/** A zoom step about the pointer: the zoom wanted and where the pointer is across the plot (0..1). */
struct ZoomStep
{
    double zoom = 1.0;
    double anchor = 0.0;
};

/** Zooms the shown frames to the step's zoom (held to 1 .. zoomLimit), keeping the sample under the
    anchor in place unless the position has to clamp; at the full range the position is 0. */
Viewport zoomAbout(FrameRange shown, Viewport current, ZoomStep step) noexcept;

/** The overview strip's frame of the visible window, in the strip's local bounds. */
juce::Rectangle<float> overviewWindow(juce::Rectangle<float> bounds, Viewport viewport) noexcept;

/** The position that centres the overview's window on the pointer, held to 0..1. */
double overviewPosition(juce::Rectangle<float> bounds, juce::Point<float> pointer, double zoom) noexcept;
} // namespace quillmere::wave
