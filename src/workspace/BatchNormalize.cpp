/*
 * Computes the gains that Normalize All sets and the forecast text shown before it runs.
 * normalizeForecast calls planNormalize, so the preview and the applied gains come from one
 * calculation. Preserve-relative mode scales every gain by one factor set by the loudest peak ×
 * gain. Per-file mode sets each gain to target / peak.
 */
#include "workspace/BatchNormalize.h"

#include "ui/ValueText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere
{
namespace
{
bool positiveFinite(double value)
{
    return value > 0.0 && std::isfinite(value);
}
} // namespace

double normalizeTarget(double targetDb)
{
    // -6 dBFS gives 10^(-0.3) ≈ 0.501. Any target above 0 counts as 0 and any target below -60
    // gives 0.001. The cap keeps a 0 dBFS target just under 1.
    const auto level = targetDb < -60.0 ? 0.001 : std::pow(10.0, std::min(targetDb, 0.0) / 20.0);
    return std::min(level, static_cast<double>(std::nextafter(1.0f, 0.0f)));
}

NormalizePlan planNormalize(const std::vector<NormalizeInput>& rows, NormalizeMode mode, double targetDb)
{
    NormalizePlan plan;
    plan.target = normalizeTarget(targetDb);
    for (const auto& row : rows)
        plan.loudest = std::max(plan.loudest, row.peak * row.gain);

    // Take peaks 0.5 and 0.25 at gain 1 with a target of 0.501. Then loudest is 0.5 and shared ≈
    // 1.002. Preserve mode gives both rows ≈ 1.002; per-file mode gives ≈ 1.002 and ≈ 2.004. With
    // nothing audible, shared stays 1.
    const auto shared = positiveFinite(plan.loudest) ? plan.target / plan.loudest : 1.0;
    plan.gains.reserve(rows.size());
    for (const auto& row : rows)
    {
        const auto gain = mode == NormalizeMode::preserveRelative ? shared * row.gain
                          : positiveFinite(row.peak)              ? plan.target / row.peak
                                                                  : 1.0;
        plan.gains.push_back(gain);
        // The small tolerance above 1 keeps rounding at the target from counting as clipping.
        if (! std::isfinite(gain) || gain * row.peak > 1.00000001)
            plan.clips = true;
        if (std::abs(row.gain - gain) > 1e-12)
            plan.unchanged = false;
    }
    return plan;
}

NormalizeForecast normalizeForecast(const std::vector<NormalizeInput>& rows, NormalizeMode mode, double targetDb)
{
    NormalizeForecast forecast;
    forecast.rule = mode == NormalizeMode::preserveRelative
                        ? juce::String("Loudest sets gain; level differences stay.")
                        : "Each peak to " + juce::String(targetDb, 1) + " dBFS, like Single.";
    forecast.next = "Add samples to calculate gain";
    if (rows.empty())
        return forecast;

    const auto plan = planNormalize(rows, mode, targetDb);
    if (! (plan.loudest > 0.0))
    {
        forecast.next = "No audible peak to normalize";
        return forecast;
    }
    auto smallest = std::numeric_limits<double>::infinity();
    auto largest = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Rows with no audible peak × gain are skipped, which also avoids dividing by a zero gain.
        if (! (rows[i].peak * rows[i].gain > 0.0))
            continue;
        const auto change = plan.gains[i] / rows[i].gain;
        smallest = std::min(smallest, change);
        largest = std::max(largest, change);
    }
    // In preserve mode every change equals the shared factor, since row.gain cancels out, so one
    // value is shown.
    if (mode == NormalizeMode::preserveRelative)
        forecast.next = "Next: " + quillui::gainText(largest) + " for every sample";
    else
        forecast.next = "Next: " + quillui::gainText(smallest) +
                        (largest - smallest > 1e-9 ? " to " + quillui::gainText(largest) : juce::String()) +
                        " per sample";
    return forecast;
}
} // namespace quillmere
