/*
 * Tests the batch settings helpers: building analysis options from the two toggles, the rhythm
 * widgets and the silence settings, and trimming a row's bounds to detected bounds without cutting
 * into a loop. trimToBounds edits the editor state in place and reports whether it applied
 * anything.
 */
#include "workspace/BatchSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere
{
namespace
{
TEST(BatchSettingsTest, OptionsFollowTheTogglesAndTheWidgets)
{
    AnalysisControls rhythm;
    rhythm.modeId = 2;
    rhythm.meterId = 4;
    rhythm.bpm = 97.5;
    const SilenceSettings strong{-35.0, 60.0};
    // Mode id 2 selects rhythm analysis, and meter id 4 yields 6 beats per bar over note value 8.
    // The bpm passes through unchanged, and with both toggles on the silence settings are kept.
    auto options = BatchSettings::options(true, true, rhythm, strong);
    EXPECT_TRUE(options.findBounds && options.findLoop);
    ASSERT_TRUE(options.silence.has_value());
    EXPECT_EQ(options.silence->thresholdDb, -35.0);
    EXPECT_EQ(options.silence->minSilenceMs, 60.0);
    EXPECT_TRUE(options.analysis.rhythm());
    EXPECT_EQ(options.analysis.beatsPerBar, 6u);
    EXPECT_EQ(options.analysis.noteValue, 8u);
    EXPECT_EQ(options.analysis.bpm, 97.5);

    options = BatchSettings::options(false, true, {}, strong); // no bounds, so no silence settings
    EXPECT_FALSE(options.findBounds || options.silence.has_value());
    EXPECT_TRUE(options.findLoop);
}

TEST(BatchSettingsTest, TrimToBoundsNeverCutsIntoTheLoopOrTheActiveProposal)
{
    auto proposals = std::make_shared<LoopAnalysisResult>();
    for (const auto& [loopStart, loopEnd] : {std::pair{1000, 2000}, std::pair{300, 9500}})
    {
        LoopCandidate candidate;
        candidate.loopStart = loopStart;
        candidate.loopEnd = loopEnd;
        proposals->candidates.push_back(candidate);
    }

    struct Case
    {
        const char* what;
        bool hasLoop, candidateActive;
        int32_t selected;
        LoopModel before;
        LoopModel after;
    };
    // With bounds 500 to 9000, Start becomes the lowest of 500, a kept loop start and the active
    // proposal's start. End becomes the highest of 9000 and their ends. So case 6 gives min(500,
    // 400, 300) = 300 and max(9000, 9900, 9500) = 9900. The bounds become the loop only when there
    // is neither a loop nor an active proposal. An active proposal, even at index 7 outside the
    // list, leaves the loop fields as they were.
    const Case cases[] = {
        {"no loop: the bounds become the loop", false, false, 0, {0, 0, 10000, 10000}, {500, 500, 9000, 9000}},
        {"loop inside the bounds stays", true, false, 0, {0, 2000, 4000, 10000}, {500, 2000, 4000, 9000}},
        {"loop across the head widens Start", true, false, 0, {0, 100, 4000, 10000}, {100, 100, 4000, 9000}},
        {"loop across the tail widens End", true, false, 0, {0, 2000, 9800, 10000}, {500, 2000, 9800, 9800}},
        {"active proposal widens too", false, true, 1, {0, 0, 10000, 10000}, {300, 0, 10000, 9500}},
        {"loop and proposal both kept", true, true, 1, {0, 400, 9900, 10000}, {300, 400, 9900, 9900}},
        {"a proposal index outside the list is passed over",
         false,
         true,
         7,
         {0, 0, 10000, 10000},
         {500, 0, 10000, 9000}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditorState state;
        state.hasLoop = c.hasLoop;
        state.candidateActive = c.candidateActive;
        state.selected = c.selected;
        state.proposals = proposals;
        state.model = c.before;
        // Every case applies, and both trim and edited end up set.
        EXPECT_TRUE(BatchSettings::trimToBounds(state, {500, 9000, true, false}));
        EXPECT_EQ(state.model, c.after);
        EXPECT_TRUE(state.trim && state.edited);
    }

    EditorState untouched;
    untouched.model = {0, 10, 20, 30};
    // With the third flag of the bounds off, the state stays as it was and nothing is flagged.
    EXPECT_FALSE(BatchSettings::trimToBounds(untouched, {500, 9000, false, false}));
    EXPECT_EQ(untouched.model, (LoopModel{0, 10, 20, 30}));
    EXPECT_FALSE(untouched.trim || untouched.edited);
}
} // namespace
} // namespace quillmere
