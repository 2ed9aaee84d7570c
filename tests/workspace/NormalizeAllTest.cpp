#include "workspace/NormalizeAll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace quillmere
{
namespace
{
using Take = NormalizeAll::Take;
using Verdict = NormalizeAll::Verdict;
constexpr auto shared = NormalizeAllMode::preserveRelativeLevels;
constexpr auto perFile = NormalizeAllMode::perFile;

std::string describe(NormalizeAllMode mode, double target, const std::vector<Take>& takes)
{
    std::ostringstream out;
    out << (mode == shared ? "shared " : "per file ") << target << " dBFS:";
    for (const auto& take : takes)
        out << " " << take.peak << "x" << take.gain;
    return out.str();
}

TEST(NormalizeAllTest, TargetLevelClampsAboveZeroBelowMinus60AndBelowFullScale)
{
    EXPECT_NEAR(NormalizeAll::targetLevel(-1.0), std::pow(10.0, -0.05), 1e-15);
    EXPECT_NEAR(NormalizeAll::targetLevel(-60.0), 0.001, 1e-15);
    EXPECT_EQ(NormalizeAll::targetLevel(-60.01), 0.001);
    EXPECT_EQ(NormalizeAll::targetLevel(0.0), NormalizeAll::largestFloatBelowOne);
    EXPECT_EQ(NormalizeAll::targetLevel(6.0), NormalizeAll::largestFloatBelowOne);
    EXPECT_EQ(static_cast<float>(NormalizeAll::largestFloatBelowOne), std::nextafter(1.0f, 0.0f));
}

TEST(NormalizeAllTest, GainsByModePeaksAndTargets)
{
    const double minus1 = std::pow(10.0, -1.0 / 20.0); // 0.891251
    const double full = NormalizeAll::largestFloatBelowOne;
    struct Case
    {
        NormalizeAllMode mode;
        double target;
        std::vector<Take> takes;
        std::vector<double> gains;
    };
    const Case cases[] = {
        // The loudest of 0.5 and 0.25 sets one factor; per file each reaches the level on its own.
        {shared, -1.0, {{0.5, 1.0}, {0.25, 1.0}}, {minus1 / 0.5, minus1 / 0.5}},
        {perFile, -1.0, {{0.5, 1.0}, {0.25, 1.0}}, {minus1 / 0.5, minus1 / 0.25}},
        // Present gains count towards the loudest peak and are scaled; per file replaces them.
        {shared, -6.0, {{0.5, 2.0}, {0.25, 1.0}}, {2.0 * std::pow(10.0, -0.3), std::pow(10.0, -0.3)}},
        {perFile, -6.0, {{0.5, 2.0}, {0.25, 1.0}}, {2.0 * std::pow(10.0, -0.3), 4.0 * std::pow(10.0, -0.3)}},
        // Targets above 0 stop short of full scale; below -60 they mean 0.001.
        {shared, 3.0, {{0.5, 1.0}}, {full / 0.5}},
        {perFile, -75.0, {{0.5, 1.0}, {0.1, 1.0}}, {0.002, 0.01}},
        // Silence: the shared factor stays 1 and per file gives 1, so silent rows keep or regain gain 1.
        {shared, -1.0, {{0.0, 1.5}, {0.5, 1.0}}, {1.5 * minus1 / 0.5, minus1 / 0.5}},
        {perFile, -1.0, {{0.0, 1.5}, {0.5, 1.0}}, {1.0, minus1 / 0.5}},
        // Float audio beyond full scale is brought down.
        {perFile, -1.0, {{2.0, 1.0}}, {minus1 / 2.0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(describe(c.mode, c.target, c.takes));
        const auto plan = NormalizeAll::plan(c.mode, c.target, c.takes);
        ASSERT_EQ(plan.verdict, Verdict::apply);
        ASSERT_EQ(plan.gains.size(), c.gains.size());
        for (size_t i = 0; i < c.gains.size(); ++i)
            EXPECT_NEAR(plan.gains[i], c.gains[i], 1e-9) << "take " << i;
    }
    // The figures users see for peaks 0.5 and 0.25 at -1 dBFS.
    EXPECT_NEAR(NormalizeAll::plan(perFile, -1.0, {{0.5, 1.0}, {0.25, 1.0}}).gains[1], 3.56500, 5e-6);
}

TEST(NormalizeAllTest, RefusesAsAWholeWhenAnyTakeWouldClipOrGetNoFiniteGain)
{
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        NormalizeAllMode mode;
        std::vector<Take> takes;
        Verdict verdict;
    };
    const Case cases[] = {
        {"endless peak, shared", shared, {{0.5, 1.0}, {inf, 1.0}}, Verdict::clips},
        {"endless gain", shared, {{0.5, inf}}, Verdict::clips},
        {"endless peak keeps gain 1 but clips", perFile, {{0.5, 1.0}, {inf, 1.0}}, Verdict::clips},
        {"no rows", shared, {}, Verdict::nothing},
        {"all silent", shared, {{0.0, 1.0}, {0.0, 1.0}}, Verdict::alreadyThere},
        {"all silent, per file", perFile, {{0.0, 1.0}}, Verdict::alreadyThere},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto plan = NormalizeAll::plan(c.mode, -1.0, c.takes);
        EXPECT_EQ(plan.verdict, c.verdict);
        EXPECT_TRUE(plan.gains.empty());
    }
    EXPECT_EQ(NormalizeAll::message(Verdict::clips, shared), "Unable to normalize without clipping.");
}

TEST(NormalizeAllTest, ASecondRunWithTheSameSettingsIsAlreadyThere)
{
    for (const auto mode : {shared, perFile})
    {
        SCOPED_TRACE(mode == shared ? "shared" : "per file");
        std::vector<Take> takes{{0.5, 1.0}, {0.25, 1.0}, {0.8, 0.5}};
        const auto first = NormalizeAll::plan(mode, -3.0, takes);
        ASSERT_EQ(first.verdict, Verdict::apply);
        for (size_t i = 0; i < takes.size(); ++i)
            takes[i].gain = first.gains[i];
        EXPECT_EQ(NormalizeAll::plan(mode, -3.0, takes).verdict, Verdict::alreadyThere);
        EXPECT_EQ(NormalizeAll::message(Verdict::alreadyThere, mode), "Already at the selected Normalize target.");
        EXPECT_EQ(NormalizeAll::plan(mode, -2.0, takes).verdict, Verdict::apply);
    }
}

TEST(NormalizeAllTest, ApplyKeepsUndoOnlyForAChangedGainAndRevertRestoresIt)
{
    EditorState changed;
    changed.normalize.previewing = true;
    changed.normalize.previewGain = 3.0;
    NormalizeAll::apply(changed, 1.5, -72.0);
    EXPECT_EQ(changed.normalize.gain, 1.5);
    EXPECT_EQ(changed.normalize.previewGain, 1.5);
    EXPECT_EQ(changed.normalize.targetDb, -60.0);
    EXPECT_EQ(changed.normalize.undoGain, 1.0);
    EXPECT_FALSE(changed.normalize.previewing);
    EXPECT_TRUE(changed.edited);

    EditorState unchanged;
    unchanged.normalize.undoGain = 0.25; // from an earlier normalisation; stays
    NormalizeAll::apply(unchanged, 1.0 + 1e-13, 2.0);
    EXPECT_EQ(unchanged.normalize.undoGain, 0.25);
    EXPECT_EQ(unchanged.normalize.targetDb, 0.0);

    NormalizeAll::revert(changed, 1.0);
    EXPECT_EQ(changed.normalize.gain, 1.0);
    EXPECT_EQ(changed.normalize.previewGain, 1.0);
    EXPECT_FALSE(changed.normalize.undoGain.has_value());
    EXPECT_EQ(changed.normalize.targetDb, -60.0);
}
} // namespace
} // namespace quillmere
