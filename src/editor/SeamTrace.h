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
    loop allows, the gain heard and the sample rate. */
struct SeamScene
{
    LoopSpan loop;
    int64_t fade = 0; // effective: held within the loop's limit for the method
    CrossfadeCurve curve = CrossfadeCurve::linear;
    int32_t method = 0; // 1 sustain X-Fade from the audio before Loop Start; else overlap inside the loop
    double gain = 1.0;
    double sampleRate = 0.0;

    /** The same loop played without its crossfade. */
    SeamScene dry() const noexcept
    {
        auto scene = *this;
        scene.fade = 0;
        return scene;
    }
};

SeamScene seamScene(const EditorState& state) noexcept;

/** The points of a trace, one per pixel column of the window's 732 pixel wide rows. */
inline constexpr int seamColumns = 733;

/** The window's time span, in milliseconds on each side of the seam. */
inline constexpr double defaultSeamZoom = 10.0;
inline constexpr double narrowestSeamZoom = 0.25;
inline constexpr double widestSeamZoom = 100.0;

/** The span after a wheel step: halved for every third of a notch up, doubled down, within the limits. */
double seamZoomAfterWheel(double zoom, float deltaY) noexcept;

/** The shown level of seamColumns points across the seam, the middle one at the jump, the outer ones
    zoom milliseconds away, with the scene's crossfade (none for scene.dry()). Values interpolate
    between samples and include the scene's gain. Positions wrap around the played period, and every
    index is held within the channel, so a loop reaching past the audio (a file that became shorter)
    still draws. Empty when the loop is empty, the rate is not positive or the channel holds nothing. */
std::vector<float> seamTrace(const std::vector<float>& channel, const SeamScene& scene, double zoom);

/** The footer line: the zoom, the overlap in milliseconds and the display gain. */
juce::String seamFooter(double zoom, int64_t fade, double sampleRate, double gain);
} // namespace quillmere
