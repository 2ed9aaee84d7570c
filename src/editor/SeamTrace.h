#pragma once

#include "editor/EditorTerms.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The join of a loop as the loop seam window draws it: what plays just before Loop End followed by
    what plays after the jump back, with or without the crossfade. Pure functions of their arguments. */
namespace quillmere
{
/** The loop and crossfade a state plays: the active loop and crossfade, the fade limited to what the
    loop allows, and the gain heard. */
struct SeamScene
{
    LoopSpan loop;
    int64_t fade = 0; // effective: held within the loop's limit for the method
    CrossfadeCurve curve = CrossfadeCurve::linear;
    int32_t method = 0; // 1 sustain X-Fade from the audio before Loop Start; else overlap inside the loop
    double gain = 1.0;
};

SeamScene seamScene(const EditorState& state) noexcept;

/** The window's time span, in milliseconds on each side of the seam. */
inline constexpr double defaultSeamZoom = 10.0;
inline constexpr double narrowestSeamZoom = 0.25;
inline constexpr double widestSeamZoom = 100.0;

/** The span after a wheel step: halved for every third of a notch up, doubled down, within the limits. */
double seamZoomAfterWheel(double zoom, float deltaY) noexcept;

/** The shown level of columns points across the seam, the middle one (columns / 2) at the jump, each
    column zoom / (columns / 2) milliseconds apart, for a crossfade of fade samples (0 for the dry
    trace; the scene's method and curve apply). Values interpolate between samples and include the
    scene's gain. Positions wrap around the played period, and every index is held within the
    channel, so a loop reaching past the audio (a file that became shorter) still draws. Empty when
    the loop is empty, the rate is not positive or the channel holds nothing. */
std::vector<float> seamTrace(const std::vector<float>& channel, const SeamScene& scene, int64_t fade, double zoom,
                             double sampleRate, int columns);

/** The footer line: the zoom, the overlap in milliseconds and the display gain. */
juce::String seamFooter(double zoom, int64_t fade, double sampleRate, double gain);
} // namespace quillmere
