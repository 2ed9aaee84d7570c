#pragma once

#include "engine/model/EditorState.h"

#include <string>
#include <vector>

namespace quillmere
{
/** Items of the batch Normalize mode combo. */
enum class NormalizeAllMode : int
{
    preserveRelativeLevels = 1, // "Preserve Relative Levels": one shared gain, the loudest sample sets it
    perFile = 2,                // "Per File (same as Single)": every sample to the target on its own
};

/** Peak normalisation of a whole batch, decided before anything changes: a plan gives every row its
    new gain or refuses as a whole. Pure functions of their arguments; any thread. */
class NormalizeAll
{
public:
    /** One row as the plan sees it. */
    struct Take
    {
        double peak = 0.0; // peak of the audio before any gain
        double gain = 1.0; // the row's applied gain
    };

    enum class Verdict
    {
        apply,        // gains holds the new gain of every row
        clips,        // some row would clip or get a gain that is not a finite number
        alreadyThere, // every row already has its new gain
        nothing,      // there are no rows
    };

    struct Plan
    {
        Verdict verdict = Verdict::nothing;
        std::vector<double> gains; // one per take, in order, when the verdict is apply
    };

    /** The largest single-precision value below 1: no normalised peak reaches full scale. */
    static constexpr double largestFloatBelowOne = 0.99999994;
    /** Gains closer than this count as equal. */
    static constexpr double gainTolerance = 1e-12;
    /** How far above full scale a normalised peak may land through rounding. */
    static constexpr double clipTolerance = 1.00000001;

    /** The linear peak level a target in dBFS asks for: targets above 0 count as 0, targets below -60
        give 0.001, and the level never reaches 1. */
    static double targetLevel(double dBFS) noexcept;

    /** The gain of each take that brings the batch to the target. Shared: the loudest peak (after the
        current gains) reaches the level and every gain is scaled by one factor, or 1 when no take has
        a positive finite peak. Per file: each take's own peak reaches the level (gain 1 for a take
        without a positive finite peak). */
    static Plan plan(NormalizeAllMode mode, double targetDb, const std::vector<Take>& takes);

    /** Applies a planned gain to a row's state: gain and preview gain, the target (held to -60..0),
        the previous gain as undo when it changes, no preview, and the state marked edited. */
    static void apply(EditorState& state, double newGain, double targetDb) noexcept;

    /** Puts back the gain a row had before the last Normalize All; the target stays. */
    static void revert(EditorState& state, double gain) noexcept;

    /** The status line after a Normalize All with this verdict and mode. */
    static std::string message(Verdict verdict, NormalizeAllMode mode);
};
} // namespace quillmere
