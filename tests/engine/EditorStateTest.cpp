/*
 * Checks EditorState through its public fields and two queries: the defaults of a new state, the
 * frame range displayBounds reports for a given source, trim flag and loop model, and which entry
 * selectedProposal returns. Each table test builds a fresh state for every case, sets only the
 * fields that case names, and uses SCOPED_TRACE so that a failure names its case.
 */
#include "engine/model/EditorState.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// Builds a file model whose asset holds the given number of zeroed channels, each of the given
// number of frames, so the cases differ only in channel and frame counts.
std::shared_ptr<const AudioFileModel> fileOf(int64_t frames, int channels = 1)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    auto model = std::make_shared<AudioFileModel>();
    model->asset = asset;
    return model;
}

TEST(EditorStateTest, DefaultsAreThoseOfAFreshEditor)
{
    const EditorState state;
    EXPECT_TRUE(state.backup);
    EXPECT_EQ(state.zoom, 1.0);
    EXPECT_EQ(state.analysis.bpm, 120.0);
    EXPECT_EQ(state.analysis.beatsPerBar, 4u);
    EXPECT_EQ(state.analysis.noteValue, 4u);
    EXPECT_EQ(state.analysis.bars, 1u);
    EXPECT_EQ(state.envelope.sustain, 1.0);
    EXPECT_EQ(state.normalize.targetDb, -1.0);
    EXPECT_EQ(state.model, (LoopModel{0, 0, 0, 0}));
    EXPECT_EQ(state.status, "Open or drop a WAV / AIFF file");
}

TEST(EditorStateTest, DisplayBoundsFollowTrim)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<const AudioFileModel> source;
        bool trim;
        LoopModel model;
        std::pair<int64_t, int64_t> expected;
    };
    // Worked cases for a trimmed file of 1000 frames: Start 10 with End 3000 shows 10 to 1000;
    // Start 5000 lands on the last frame, 999, and the span still ends at 1000 although End, 3,
    // lies below it; a negative Start is raised to 0. The second and third model values never
    // change the expected bounds.
    const Case cases[] = {
        {"no file", nullptr, true, {10, 10, 20, 30}, {0, 0}},
        {"no channels", fileOf(0, 0), true, {0, 0, 0, 0}, {0, 0}},
        {"untrimmed shows the whole file", fileOf(1000), false, {10, 10, 20, 30}, {0, 1000}},
        {"empty file while trimmed", fileOf(0), true, {0, 0, 0, 0}, {0, 0}},
        {"trimmed shows Start to End", fileOf(1000), true, {10, 10, 20, 30}, {10, 30}},
        {"End clamped to the file", fileOf(1000), true, {10, 10, 20, 3000}, {10, 1000}},
        {"Start beyond the file, End below Start", fileOf(1000), true, {5000, 0, 0, 3}, {999, 1000}},
        {"negative Start", fileOf(1000), true, {-5, 0, 0, 500}, {0, 500}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditorState state;
        state.source = c.source;
        state.trim = c.trim;
        state.model = c.model;
        EXPECT_EQ(state.displayBounds(), c.expected);
    }
}

TEST(EditorStateTest, SelectedProposalExistsOnlyInsideTheProposals)
{
    auto three = std::make_shared<LoopAnalysisResult>();
    // All three proposals share loop start 10 and differ only in loop end, so the end that comes
    // back identifies the index that was chosen.
    for (const int64_t end : {100, 200, 300})
        three->candidates.push_back(LoopCandidate{.loopStart = 10, .loopEnd = end});
    struct Case
    {
        const char* what;
        std::shared_ptr<const LoopAnalysisResult> proposals;
        int32_t selected;
        int64_t expectedEnd; // 0: no proposal
    };
    // Only indices 0 to 2 are valid; index 3 and -1 must give null, just as a missing or empty
    // list does.
    const Case cases[] = {
        {"no proposals", nullptr, 0, 0},    {"an empty list", std::make_shared<LoopAnalysisResult>(), 0, 0},
        {"the first", three, 0, 100},       {"the last", three, 2, 300},
        {"one past the last", three, 3, 0}, {"negative", three, -1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditorState state;
        state.proposals = c.proposals;
        state.selected = c.selected;
        // Whether the proposal plays does not decide whether it exists.
        for (const bool active : {false, true})
        {
            state.candidateActive = active;
            const auto* proposal = state.selectedProposal();
            if (c.expectedEnd == 0)
            {
                EXPECT_EQ(proposal, nullptr);
                continue;
            }
            ASSERT_NE(proposal, nullptr);
            EXPECT_EQ(proposal->loopEnd, c.expectedEnd);
        }
    }
}
} // namespace
} // namespace quillmere
