#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quillmere
{
/** The two ways Normalize All sets the gains; the values are the mode combo's item ids. */
enum class NormalizeMode
{
    preserveRelative = 1, // "Preserve Relative Levels": one shared factor, set by the loudest sample
    perFile = 2           // "Per File (same as Single)": every sample to the target on its own
};

/** One row as Normalize All sees it. */
struct NormalizeInput
{
    double peak = 0.0; // the row's peak before any gain
    double gain = 1.0; // its current gain
};

/** The gains Normalize All would set. The forecast in the batch view and Normalize All itself both come
    from planNormalize, so what the forecast says is what is applied. */
struct NormalizePlan
{
    double target = 0.0;       // the linear peak target, never 1 or more
    double loudest = 0.0;      // the largest peak x gain
    std::vector<double> gains; // the new gain of every row, in row order
    bool clips = false;        // a new gain is not finite or would lift a peak above full scale
    bool unchanged = true;     // no new gain differs from the current one by more than 1e-12
};

/** The linear peak target of targetDb: 10^(min(targetDb, 0) / 20), 0.001 below -60 dBFS, held below the
    largest float under 1 so that a normalised peak stays below full scale in 32-bit float. */
double normalizeTarget(double targetDb);

/** Preserve relative levels: every gain times target / loudest (times 1 when nothing is audible). Per file:
    every gain target / peak (1 for a silent row). */
NormalizePlan planNormalize(const std::vector<NormalizeInput>& rows, NormalizeMode mode, double targetDb);

/** The two forecast lines under the Normalize controls. */
struct NormalizeForecast
{
    juce::String next; // "Next: +5.02 dB for every sample", "Add samples to calculate gain", ...
    juce::String rule; // what the mode does

    friend bool operator==(const NormalizeForecast&, const NormalizeForecast&) = default;
};

/** The change each audible row's gain would undergo under the plan, shown as one gain for a shared
    factor, or as the smallest and largest per sample. */
NormalizeForecast normalizeForecast(const std::vector<NormalizeInput>& rows, NormalizeMode mode, double targetDb);
} // namespace quillmere
