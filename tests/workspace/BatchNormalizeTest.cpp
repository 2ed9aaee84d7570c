/*
 * Tests the batch normalize planner and its forecast texts. Each input row holds a peak and a
 * current gain. planNormalize returns one gain per row, along with flags for a gain that is not
 * finite and for a plan that changes nothing. In preserveRelative mode one factor, set by the
 * loudest peak as heard, multiplies every current gain. In perFile mode each peak is brought to
 * the target regardless of its current gain. normalizeForecast turns the same inputs into the
 * next-run line and the rule line for the mode.
 */
#include "workspace/BatchNormalize.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere
{
namespace
{
constexpr auto relative = NormalizeMode::preserveRelative;
constexpr auto perFile = NormalizeMode::perFile;

TEST(BatchNormalize, GainsOfBothModes)
{
    const auto minus1 = std::pow(10.0, -1.0 / 20.0); // 0.891251
    const struct
    {
        const char* name;
        std::vector<NormalizeInput> rows;
        NormalizeMode mode;
        double targetDb;
        std::vector<double> gains;
    } cases[] = {
        {"shared factor from the loudest", {{0.5, 1.0}, {0.25, 1.0}}, relative, -1.0, {2 * minus1, 2 * minus1}},
        {"each to the target", {{0.5, 1.0}, {0.25, 1.0}}, perFile, -1.0, {2 * minus1, 4 * minus1}},
        {"current gains count for the loudest", {{0.5, 0.5}, {0.25, 2.0}}, relative, -1.0, {minus1, 4 * minus1}},
        {"per file ignores current gains", {{0.5, 0.5}, {0.25, 2.0}}, perFile, -1.0, {2 * minus1, 4 * minus1}},
        {"silence keeps factor 1", {{0.0, 1.5}, {0.0, 1.0}}, relative, -1.0, {1.5, 1.0}},
        {"silent row gets gain 1", {{0.0, 1.5}, {0.5, 1.0}}, perFile, -6.0, {1.0, std::pow(10.0, -0.3) / 0.5}},
        {"below -60 dBFS means 0.001", {{0.5, 1.0}}, perFile, -75.0, {0.002}},
        {"above 0 dBFS is held below full scale",
         {{0.5, 1.0}},
         perFile,
         3.0,
         {static_cast<double>(std::nextafter(1.0f, 0.0f)) / 0.5}},
        {"the loudest as heard sets the factor", {{0.5, 1.0}, {0.8, 0.1}}, relative, -1.0, {2 * minus1, 0.2 * minus1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // In the third case the heard peaks are 0.5 × 0.5 = 0.25 and 0.25 × 2 = 0.5. The loudest,
        // 0.5, sets the factor minus1 / 0.5 = 2 × minus1, which scales the gains 0.5 and 2.0 to
        // minus1 and 4 × minus1. The -75 dB case shows the target held at 0.001, giving 0.001 /
        // 0.5 = 0.002.
        const auto plan = planNormalize(c.rows, c.mode, c.targetDb);
        ASSERT_EQ(plan.gains.size(), c.gains.size());
        for (size_t i = 0; i < c.gains.size(); ++i)
            EXPECT_NEAR(plan.gains[i], c.gains[i], 1e-9 * std::abs(c.gains[i])) << "row " << i;
        // Every case, including the +3 dB target, must leave the linear target below 1.0 and
        // report no clipping.
        EXPECT_FALSE(plan.clips);
        EXPECT_LT(plan.target, 1.0);
    }
}

TEST(BatchNormalize, AGainThatIsNotFiniteRefusesThePlan)
{
    // A peak so small that target / peak overflows: Normalize All must change nothing.
    EXPECT_TRUE(planNormalize({{0.5, 1.0}, {1e-320, 1.0}}, perFile, 0.0).clips);
    // 1.0 / 1e-320 overflows a double, while 1e-300 still gives a finite gain of about 1e300.
    EXPECT_FALSE(planNormalize({{0.5, 1.0}, {1e-300, 1.0}}, perFile, 0.0).clips);
    // In relative mode only the loudest peak, 0.5, divides the target, so the tiny row just takes
    // the finite shared factor.
    EXPECT_FALSE(planNormalize({{0.5, 1.0}, {1e-320, 1.0}}, relative, 0.0).clips);
}

TEST(BatchNormalize, ASecondRunChangesNothing)
{
    std::vector<NormalizeInput> rows{{0.5, 1.0}, {0.25, 1.0}, {0.0, 1.0}};
    for (const auto mode : {relative, perFile})
    {
        SCOPED_TRACE(static_cast<int>(mode));
        auto plan = planNormalize(rows, mode, -3.0);
        EXPECT_FALSE(plan.unchanged);
        auto applied = rows;
        for (size_t i = 0; i < rows.size(); ++i)
            applied[i].gain = plan.gains[i];
        // Reapplying the plan at the same target reports unchanged in both modes, even with a
        // silent row, while moving the target by 0.1 dB makes it a change again.
        EXPECT_TRUE(planNormalize(applied, mode, -3.0).unchanged);
        EXPECT_FALSE(planNormalize(applied, mode, -2.9).unchanged);
    }
}

TEST(BatchNormalize, ForecastTexts)
{
    const struct
    {
        const char* name;
        std::vector<NormalizeInput> rows;
        NormalizeMode mode;
        double targetDb;
        const char* next;
        const char* rule;
    } cases[] = {
        {"empty batch",
         {},
         relative,
         -1.0,
         "Add samples to calculate gain",
         "Loudest sets gain; level differences stay."},
        {"shared gain",
         {{0.5, 1.0}, {0.25, 1.0}},
         relative,
         -1.0,
         "Next: +5.02 dB for every sample",
         "Loudest sets gain; level differences stay."},
        {"per file range",
         {{0.5, 1.0}, {0.25, 1.0}},
         perFile,
         -1.0,
         "Next: +5.02 dB to +11.04 dB per sample",
         "Each peak to -1.0 dBFS, like Single."},
        {"per file, one level",
         {{0.5, 1.0}, {0.25, 2.0}},
         perFile,
         -6.0,
         "Next: +0.02 dB per sample",
         "Each peak to -6.0 dBFS, like Single."},
        {"after a normalisation",
         {{0.5, 1.78250}, {0.25, 3.56500}},
         perFile,
         -1.0,
         "Next: +0.00 dB per sample",
         "Each peak to -1.0 dBFS, like Single."},
        {"silent rows are left out",
         {{0.0, 1.0}, {0.5, 1.0}},
         perFile,
         -1.0,
         "Next: +5.02 dB per sample",
         "Each peak to -1.0 dBFS, like Single."},
        {"all silent",
         {{0.0, 1.0}, {0.0, 2.0}},
         relative,
         -1.0,
         "No audible peak to normalize",
         "Loudest sets gain; level differences stay."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The next line gives each row's change from its current gain. In the one-level case the
        // -6 dB target needs 1.0024 on the first row and 2.0047 on the second, which is already at
        // 2.0, so both read +0.02 dB and no range is shown. The range case reads 2 × minus1 and 4
        // × minus1 as +5.02 and +11.04 dB.
        const auto forecast = normalizeForecast(c.rows, c.mode, c.targetDb);
        EXPECT_EQ(forecast.next, c.next);
        EXPECT_EQ(forecast.rule, c.rule);
    }
}
} // namespace
} // namespace quillmere
