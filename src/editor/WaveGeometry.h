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

/** The part of lo..hi that zoom (1 or more) and position (0..1) show: span = max((hi - lo) / zoom, 1),
    start = lo + position x max(hi - lo - span, 0). */
ViewRange viewRange(int64_t lo, int64_t hi, double zoom, double position) noexcept;

/** x of a sample position; not clamped to the plot. */
float xAt(const ViewRange& view, float width, double sample) noexcept;

/** The sample under x, with x held inside the plot; halves round away from zero. */
int64_t sampleAt(const ViewRange& view, float width, float x) noexcept;

/** One label of the time ruler. */
struct RulerTick
{
    double seconds = 0.0;
    juce::String label; // "m:ss" for steps of a second or more, else seconds with 3 decimals and "s"
};

/** Ticks at a 1-2-5 step that gives at most 10 steps across the visible seconds, from the first
    multiple of the step at or after the view's start to its end. Empty without a valid rate. */
std::vector<RulerTick> rulerTicks(const ViewRange& view, double sampleRate);

struct FrameRange
{
    int64_t first = 0;
    int64_t end = 0; // exclusive
};

/** Frames of peak column `column` of `columns` across the view, inside lo..hi: never empty while
    lo < hi, and neighbouring columns share their edge frame so that no frame falls between them. */
FrameRange columnFrames(const ViewRange& view, int columns, int column, int64_t lo, int64_t hi) noexcept;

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

MarkerXs markerXs(const ViewRange& view, float width, const std::array<int64_t, 4>& samples) noexcept;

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
Grab grabAt(const GrabTargets& targets, float px, float py) noexcept;

/** Zoom and position of a view, as the Session stores them. */
struct Viewport
{
    double zoom = 1.0;
    double position = 0.0;
};

/** The deepest zoom for a range of frames: a sixteenth of them, at least 1 and at most 65536. */
double zoomLimit(int64_t frames) noexcept;

/** Zooms lo..hi to wantedZoom (held to 1 .. zoomLimit) keeping the sample under px in place, unless the
    position has to clamp; at the full range the position is 0. */
Viewport zoomAbout(int64_t lo, int64_t hi, Viewport current, double wantedZoom, float px, float width) noexcept;

/** The overview strip's frame of the visible window. */
juce::Rectangle<float> overviewWindow(float width, float height, Viewport viewport) noexcept;

/** The position that centres the overview's window on px, held to 0..1. */
double overviewPosition(float px, float width, double zoom) noexcept;
} // namespace quillmere::wave
