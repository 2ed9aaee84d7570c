#pragma once

#include "editor/WaveGeometry.h"
#include "engine/model/LoopModel.h"

#include <cstdint>
#include <vector>

/** The crossfade overlay of the waveform view: per pixel column over the fade span, the extremes of
    the audio that comes in at Loop End (incoming) or of the mix heard there (result). Pure functions
    of their arguments. */
namespace quillmere
{
/** The loop and crossfade the overlay shows; fade is already limited to what the loop allows. */
struct FadeSpan
{
    int64_t loopStart = 0;
    int64_t loopEnd = 0; // exclusive
    int64_t fade = 0;
    int32_t method = 0; // 1: sustain X-Fade from the audio before Loop Start; else overlap after it
    CrossfadeCurve curve = CrossfadeCurve::linear;
};

enum class OverlayKind
{
    incoming, // the source audio laid over the fade span
    result    // the crossfaded mix of the loop tail and the source
};

struct OverlayColumn
{
    int x = 0; // the pixel column
    float min = 0.0f;
    float max = 0.0f;
};

/** The overlay's columns (whole pixels) across the plot. Each column reads at most 127 samples (every
    sample of up to 127, else every (n / 64)-th and the last one). Only frames that exist in samples
    are read, so a loop that reaches past the audio (a file that became shorter) gives columns only
    where both the loop tail and its source exist. */
std::vector<OverlayColumn> overlayColumns(const std::vector<float>& samples, const wave::Plot& plot,
                                          const FadeSpan& span, OverlayKind kind);
} // namespace quillmere
