/*
 * Checks the batch normalisation helpers: the status message chosen for a plan from planNormalize
 * in a given mode, and how apply and revert change one EditorState's normalize gains, target and
 * undo gain.
 */
#include "workspace/NormalizeAll.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere
{
namespace
{
// Short aliases keep each case of the table on one line.
constexpr auto relative = NormalizeMode::preserveRelative;
constexpr auto perFile = NormalizeMode::perFile;

TEST(NormalizeAllTest, MessageFollowsThePlan)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* name;
        std::vector<NormalizeInput> rows;
        NormalizeMode mode;
        const char* message;
    } cases[] = {
        // A finite gain that still lifts an endless peak above full scale refuses the whole batch.
        {"endless peak, shared", {{0.5, 1.0}, {inf, 1.0}}, relative, "Unable to normalize without clipping."},
        {"endless peak, per file", {{0.5, 1.0}, {inf, 1.0}}, perFile, "Unable to normalize without clipping."},
        {"endless gain", {{0.5, inf}}, relative, "Unable to normalize without clipping."},
        {"all silent", {{0.0, 1.0}, {0.0, 1.0}}, relative, "Already at the selected Normalize target."},
        {"shared",
         {{0.5, 1.0}, {0.25, 1.0}},
         relative,
         "Normalized with one shared gain; quieter samples stay below the target. Per File matches Single."},
        {"per file",
         {{0.5, 1.0}, {0.25, 1.0}},
         perFile,
         "Normalized each sample to the target, like Single. Undo to revert; Export All writes the audio."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every plan uses a -1 dBFS target, so only the rows and the mode decide the message.
        EXPECT_EQ(NormalizeAll::message(planNormalize(c.rows, c.mode, -1.0), c.mode), c.message);
    }
}

TEST(NormalizeAllTest, ApplyKeepsUndoOnlyForAChangedGainAndRevertRestoresIt)
{
    EditorState changed;
    changed.normalize.previewing = true;
    changed.normalize.previewGain = 3.0;
    // The -72 dB target is stored as -60, and the gain before the call, 1.0, becomes the undo
    // gain.
    NormalizeAll::apply(changed, 1.5, -72.0);
    EXPECT_EQ(changed.normalize.gain, 1.5);
    EXPECT_EQ(changed.normalize.previewGain, 1.5);
    EXPECT_EQ(changed.normalize.targetDb, -60.0);
    EXPECT_EQ(changed.normalize.undoGain, 1.0);
    EXPECT_FALSE(changed.normalize.previewing);
    EXPECT_TRUE(changed.edited);

    EditorState unchanged;
    unchanged.normalize.undoGain = 0.25; // from an earlier normalisation; stays
    // A gain within 1e-13 of the current 1.0 counts as no change, so the earlier undo gain is not
    // overwritten. The target of 2 dB is still stored, as 0, so targets are bounded to -60 ... 0.
    NormalizeAll::apply(unchanged, 1.0 + 1e-13, 2.0);
    EXPECT_EQ(unchanged.normalize.undoGain, 0.25);
    EXPECT_EQ(unchanged.normalize.targetDb, 0.0);

    // Revert sets both gains to the given value and drops the undo gain, but leaves the target as
    // apply stored it.
    NormalizeAll::revert(changed, 1.0);
    EXPECT_EQ(changed.normalize.gain, 1.0);
    EXPECT_EQ(changed.normalize.previewGain, 1.0);
    EXPECT_FALSE(changed.normalize.undoGain.has_value());
    EXPECT_EQ(changed.normalize.targetDb, -60.0);
}
} // namespace
} // namespace quillmere
