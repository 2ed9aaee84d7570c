/*
 * Finds, for each pixel column over the crossfade region that ends at Loop End, the min and max of
 * either the source audio the fade brings in or the crossfaded mix. valueAt maps each frame to its
 * source frame by a fixed offset and mixes with the chosen curve. Pixel columns map back to frame
 * ranges through the plot's view, which starts 32 pixels in, and only columns 32 to width - 20 are
 * drawn.
 */
#include "editor/CrossfadeOverlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere
{
std::vector<OverlayColumn> overlayColumns(const std::vector<float>& samples, const wave::Plot& plot,
                                          const FadeSpan& span, OverlayKind kind)
{
    std::vector<OverlayColumn> columns;
    const auto& view = plot.view;
    const auto width = static_cast<int>(plot.width);
    const auto f = span.fade;
    const auto le = span.loopEnd;
    const auto ls = span.loopStart;
    const auto plotWidth = static_cast<double>(wave::plotWidth(plot.width));
    // A fade shorter than one frame or a plot with no width gives no columns.
    if (f < 1 || ! (plotWidth > 0.0))
        return columns;

    const auto frames = static_cast<int64_t>(samples.size());
    const auto fadeStart = le - f;
    // Incoming: the source audio at i + offset. Result: the mix of frame i with the source frame.
    const auto sourceEnd = ls + (span.method == 0 ? f : 0);
    // At fadeStart the source frame is sourceEnd - f; e.g. ls 1000, le 5000, f 200: method 0 maps
    // 4800..5000 onto 1000..1200, method 1 onto 800..1000.
    const auto offset = sourceEnd - le;
    // For method 0 the mix source starts at Loop Start, for method 1 at Loop Start - fade.
    const auto mixSource = ls - (span.method == 1 ? f : 0) - fadeStart;
    // -offset is the frame whose source is frame 0, so incoming never starts before its source
    // exists.
    const auto first = kind == OverlayKind::incoming ? std::max(fadeStart, le - sourceEnd) : fadeStart;

    const auto valueAt = [&](int64_t i, float& value)
    {
        if (kind == OverlayKind::incoming)
        {
            const auto source = i + offset;
            if (i < 0 || i >= frames || source < 0 || source >= frames)
                return false;
            value = samples[static_cast<size_t>(source)];
            return true;
        }
        const auto source = i + mixSource;
        if (i < 0 || i >= frames || source < 0 || source >= frames)
            return false;
        // t runs from 0 at fadeStart towards 1 at Loop End; equal power uses cos/sin gains whose
        // squares sum to 1.
        const auto t = std::clamp(static_cast<double>(i - fadeStart) / static_cast<double>(f), 0.0, 1.0);
        const auto a = static_cast<double>(samples[static_cast<size_t>(i)]);
        const auto b = static_cast<double>(samples[static_cast<size_t>(source)]);
        const auto mixed = span.curve == CrossfadeCurve::equalPower
                               ? std::cos(t * std::numbers::pi / 2.0) * a + std::sin(t * std::numbers::pi / 2.0) * b
                               : (1.0 - t) * a + t * b;
        value = static_cast<float>(mixed);
        return true;
    };

    // Held to the view before rounding: far off-screen positions do not fit an int.
    const auto columnOf = [&](int64_t sample)
    { return std::clamp(plot.xAt(static_cast<double>(sample)), -1.0f, plot.width + 1.0f); };
    // Pixels left of 32 and the last 20 are outside the plot and never get a column.
    const auto firstColumn = std::max(32, static_cast<int>(std::floor(columnOf(first))));
    const auto lastColumn = std::min(width - 20, static_cast<int>(std::ceil(columnOf(le))));
    for (int px = firstColumn; px <= lastColumn; ++px)
    {
        // Floor and ceil widen the range so every frame touching pixel px is included.
        const auto i0 =
            std::max(first, static_cast<int64_t>(std::floor(view.start + view.span * (px - 32) / plotWidth)));
        const auto i1 = std::min(le, static_cast<int64_t>(std::ceil(view.start + view.span * (px - 31) / plotWidth)));
        if (i0 >= i1)
            continue;

        // The extreme sentinels are replaced by the first value read, and any keeps out columns
        // where no frame could be read.
        OverlayColumn column{px, 1e9f, -1e9f};
        bool any = false;
        const auto take = [&](int64_t i)
        {
            float value = 0.0f;
            if (! valueAt(i, value))
                return;
            column.min = std::min(column.min, value);
            column.max = std::max(column.max, value);
            any = true;
        };
        // e.g. 1000 frames give stride 15, reading 67 frames plus the last.
        const auto stride = std::max<int64_t>((i1 - i0) / 64, 1);
        for (auto i = i0; i < i1; i += stride)
            take(i);
        take(i1 - 1);
        if (any)
            columns.push_back(column);
    }
    return columns;
}
} // namespace quillmere
