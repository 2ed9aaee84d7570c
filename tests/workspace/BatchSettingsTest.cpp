#include "workspace/BatchSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere
{
namespace
{
TEST(BatchSettingsTest, OptionsFollowTheControls)
{
    struct Case
    {
        int modeId, meterId, barsId;
        int mode;
        uint32_t beats, noteValue, bars;
    };
    const Case cases[] = {
        {1, 3, 1, 0, 4, 4, 1}, // the defaults: Sustain, 4/4, 1 bar
        {2, 1, 2, 1, 2, 4, 2}, {2, 2, 3, 1, 3, 4, 4}, {2, 4, 4, 1, 6, 8, 8},
        {2, 5, 4, 1, 7, 8, 8}, {2, 0, 0, 1, 2, 4, 1}, // nothing chosen counts as the first item
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.modeId) + " meter " + std::to_string(c.meterId) + " bars " +
                     std::to_string(c.barsId));
        AnalysisControls controls;
        controls.modeId = c.modeId;
        controls.meterId = c.meterId;
        controls.barsId = c.barsId;
        controls.bpm = 97.5;
        controls.lengthSeconds = 2.5;
        const auto options = BatchSettings::options(controls);
        EXPECT_EQ(options.analysis.mode, c.mode);
        EXPECT_EQ(options.analysis.beatsPerBar, c.beats);
        EXPECT_EQ(options.analysis.noteValue, c.noteValue);
        EXPECT_EQ(options.analysis.bars, c.bars);
        EXPECT_EQ(options.analysis.bpm, 97.5);
        EXPECT_EQ(options.analysis.targetSeconds, 2.5);
    }
}

TEST(BatchSettingsTest, SilenceSettingsGoWithRemoveSilenceOnly)
{
    AnalysisControls controls;
    controls.silence = BatchSettings::silencePresets[2].settings;
    auto options = BatchSettings::options(controls);
    EXPECT_TRUE(options.findBounds && options.findLoop);
    ASSERT_TRUE(options.silence.has_value());
    EXPECT_EQ(options.silence->thresholdDb, -35.0);
    EXPECT_EQ(options.silence->minSilenceMs, 60.0);

    controls.removeSilence = false;
    controls.findLoop = false;
    options = BatchSettings::options(controls);
    EXPECT_FALSE(options.findBounds || options.findLoop || options.silence.has_value());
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
        EXPECT_TRUE(BatchSettings::trimToBounds(state, {500, 9000, true, false}));
        EXPECT_EQ(state.model, c.after);
        EXPECT_TRUE(state.trim && state.edited);
    }

    EditorState untouched;
    untouched.model = {0, 10, 20, 30};
    EXPECT_FALSE(BatchSettings::trimToBounds(untouched, {500, 9000, false, false}));
    EXPECT_EQ(untouched.model, (LoopModel{0, 10, 20, 30}));
    EXPECT_FALSE(untouched.trim || untouched.edited);
}
} // namespace
} // namespace quillmere
