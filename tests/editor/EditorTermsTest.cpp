/*
 * Checks the helpers that turn an EditorState into what the editor shows: which loop and crossfade
 * length are in force while a proposal is active, and which gain is displayed while a normalize
 * preview runs. Each case copies one shared state and changes one field.
 */
#include "editor/EditorTerms.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere
{
namespace
{
TEST(EditorTermsTest, AnActiveProposalReplacesTheLoopAndItsCrossfade)
{
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(3);
    proposals->candidates[2].loopStart = 5000;
    proposals->candidates[2].loopEnd = 9000;

    EditorState state;
    state.model = {0, 1000, 3000, 10000};
    state.crossfade = {400, CrossfadeCurve::linear, 1};
    state.candidateCrossfade = {6000, CrossfadeCurve::equalPower, 1};
    state.proposals = proposals;
    state.selected = 2;

    struct Case
    {
        const char* what;
        bool candidateActive;
        bool emptyList;
        int64_t loopStart, loopEnd, fade;
    };
    const Case cases[] = {
        {"the loop in force", false, false, 1000, 3000, 400},
        // The candidate's 6000 is held to min(loop length 4000, Loop Start 5000).
        {"the active proposal", true, false, 5000, 9000, 4000},
        {"active but no proposals left", true, true, 1000, 3000, 1000}, // 6000 held to min(2000, 1000)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto s = state;
        s.candidateActive = c.candidateActive;
        // With no candidates left, selected 2 points past the list, so the helpers fall back to
        // the model's loop of 1000 to 3000.
        if (c.emptyList)
            s.proposals = std::make_shared<LoopAnalysisResult>();
        EXPECT_EQ(activeLoop(s).start, c.loopStart);
        EXPECT_EQ(activeLoop(s).end, c.loopEnd);
        EXPECT_EQ(effectiveFade(s), c.fade);
    }

    // An overlap crossfade may take half the loop; a sustain X-Fade needs audio before Loop Start.
    auto overlap = state;
    // The loop 1000 to 3000 is 2000 samples long, so the 5000 fade is held to 1000.
    overlap.crossfade = {5000, CrossfadeCurve::linear, 0};
    EXPECT_EQ(effectiveFade(overlap), 1000);
    auto atZero = state;
    // With Loop Start at 0 there is no audio before it, so the sustain fade of 400 drops to 0.
    atZero.model.loopStart = 0;
    EXPECT_EQ(effectiveFade(atZero), 0);
}

TEST(EditorTermsTest, ShownGainIsThePreviewWhileOneRuns)
{
    EditorState state;
    state.normalize.gain = 2.0;
    state.normalize.previewGain = 3.0;
    EXPECT_EQ(shownGain(state), 2.0);
    state.normalize.previewing = true;
    EXPECT_EQ(shownGain(state), 3.0);
}
} // namespace
} // namespace quillmere
