/*
 * Tests Normalization::peak and Normalization::bounds on an EditorState built around one synthetic
 * channel. The peak counts the crossfaded loop tail that playback would produce, not only the
 * stored samples. So the cases vary the curve, the crossfade method, the loop flag and whether the
 * asset has an overview, and each case is chosen so only an in-phase mix rises above 0.5. An
 * active candidate in state.proposals replaces the model's loop and uses candidateCrossfade. When
 * proposals are present, a selected index outside them makes both functions throw out_of_range
 * with a fixed sentence.
 */
#include "engine/analysis/Normalization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillmere
{
namespace
{
using harrowgleam::AudioAsset;
using harrowgleam::CrossfadeCurve;

constexpr double pi = 3.14159265358979323846;

/** One channel of 1,000 frames: the loop tail 800..899 and the 100 frames before Loop Start 300 hold
    +0.5, the first 100 frames of the loop hold -0.5, so only the sustain method mixes in phase. */
EditorState stateWithTail(bool withOverview = true)
{
    // One zeroed channel of 1,000 frames, filled below in three 100-frame blocks.
    auto asset = std::make_shared<AudioAsset>();
    asset->channels.emplace_back(1000, 0.0f);
    auto& s = asset->channels[0];
    for (int i = 200; i < 300; ++i)
        s[static_cast<size_t>(i)] = 0.5f;
    for (int i = 300; i < 400; ++i)
        s[static_cast<size_t>(i)] = -0.5f;
    for (int i = 800; i < 900; ++i)
        s[static_cast<size_t>(i)] = 0.5f;
    // The overview is optional so that peak can be checked both with and without one.
    if (withOverview)
        asset->buildOverview();

    auto file = std::make_shared<AudioFileModel>();
    file->asset = asset;
    EditorState state;
    state.source = file;
    // Loop 300..900 inside the whole file, with the crossfade tail at 800..899.
    state.model = {0, 300, 900, 1000};
    state.hasLoop = true;
    return state;
}

/** Two equal-power gains at the middle of the fade: the tail of two in-phase 0.5 signals peaks there. */
double inPhasePeak()
{
    // At w = 0.5 the equal-power gains are cos(pi/4) = sin(pi/4), about 0.7071, so the mix of two
    // 0.5 signals is about 0.7071. The value is rounded through float because peak is expected to
    // equal it under EXPECT_DOUBLE_EQ.
    return static_cast<float>(std::cos(0.5 * pi / 2.0) * 0.5f + std::sin(0.5 * pi / 2.0) * 0.5f);
}

TEST(NormalizationTest, PeakIncludesTheCrossfadedTail)
{
    struct Case
    {
        const char* what;
        CrossfadeSettings crossfade;
        bool hasLoop;
        bool withOverview;
        double expected;
    };
    // Method 1 mixes frames 200..299 (+0.5) into the tail 800..899 (+0.5), so equal power peaks
    // near 0.707, while linear gains sum to 1 and stay at 0.5. Method 0 mixes the loop's first
    // frames 300..399 (-0.5), which cancels, so the peak stays the stored 0.5. Without a loop or
    // with a fade of 0 only the stored samples count.
    const Case cases[] = {
        {"sustain, equal power: in phase", CrossfadeSettings{100, CrossfadeCurve::equalPower, 1}, true, true,
         inPhasePeak()},
        {"same without an overview", CrossfadeSettings{100, CrossfadeCurve::equalPower, 1}, true, false, inPhasePeak()},
        {"sustain, linear: never louder", CrossfadeSettings{100, CrossfadeCurve::linear, 1}, true, true, 0.5},
        {"overlap mixes the loop's start, out of phase", CrossfadeSettings{100, CrossfadeCurve::equalPower, 0}, true,
         true, 0.5},
        {"no loop: the crossfade is not heard", CrossfadeSettings{100, CrossfadeCurve::equalPower, 1}, false, true,
         0.5},
        {"no fade", CrossfadeSettings{0, CrossfadeCurve::equalPower, 1}, true, true, 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto state = stateWithTail(c.withOverview);
        state.crossfade = c.crossfade;
        state.hasLoop = c.hasLoop;
        EXPECT_DOUBLE_EQ(Normalization::peak(state), c.expected);
    }
    // Makes sure the in-phase peak really exceeds 0.5, so the cases above can tell mixed from
    // unmixed.
    EXPECT_GT(inPhasePeak(), 0.7);
}

TEST(NormalizationTest, SustainFadeAtLoopStartZeroAddsNothing)
{
    auto state = stateWithTail();
    // With Loop Start at 0 there is no audio before the loop, so the sustain fade is limited to 0
    // and the peak stays 0.5.
    state.model = {0, 0, 900, 1000};
    state.crossfade = CrossfadeSettings{500, CrossfadeCurve::equalPower, 1};
    EXPECT_DOUBLE_EQ(Normalization::peak(state), 0.5);
}

TEST(NormalizationTest, WithoutAudioThePeakIsZero)
{
    EditorState state;
    // Neither a missing source nor a source without an asset is an error; both give 0.
    EXPECT_EQ(Normalization::peak(state), 0.0);
    state.source = std::make_shared<AudioFileModel>();
    EXPECT_EQ(Normalization::peak(state), 0.0);
}

TEST(NormalizationTest, AnActiveCandidateReplacesTheLoopAndTheCrossfade)
{
    auto state = stateWithTail();
    auto proposals = std::make_shared<LoopAnalysisResult>();
    // Only candidate 1 gets bounds; candidate 0 stays default, so picking the wrong index would
    // show.
    proposals->candidates.resize(2);
    proposals->candidates[1].loopStart = 300;
    proposals->candidates[1].loopEnd = 900;
    state.proposals = proposals;
    state.selected = 1;
    // The model's loop carries no in-phase tail; the candidate's does.
    state.model = {10, 500, 600, 990};
    state.crossfade = CrossfadeSettings{100, CrossfadeCurve::equalPower, 1};
    state.candidateCrossfade = CrossfadeSettings{100, CrossfadeCurve::equalPower, 1};
    // The loop flag is off, yet the candidate's tail is still measured below; an active candidate
    // counts as looping.
    state.hasLoop = false;

    state.candidateActive = true;
    const auto bounds = Normalization::bounds(state);
    // The model keeps its start 10 and end 990; only the loop bounds come from the candidate.
    EXPECT_EQ(bounds, (LoopModel{10, 300, 900, 990}));
    EXPECT_DOUBLE_EQ(Normalization::peak(state), inPhasePeak());

    // Only candidateCrossfade changed, and the peak drops to 0.5, so the candidate's settings are
    // the ones used.
    state.candidateCrossfade = CrossfadeSettings{100, CrossfadeCurve::linear, 1};
    EXPECT_DOUBLE_EQ(Normalization::peak(state), 0.5);

    // Without proposals an active candidate measures the model's loop.
    state.proposals = std::make_shared<LoopAnalysisResult>();
    state.model = {0, 300, 900, 1000};
    state.candidateCrossfade = CrossfadeSettings{100, CrossfadeCurve::equalPower, 1};
    // selected is still 1 here, yet an empty candidate list is not refused.
    EXPECT_EQ(Normalization::bounds(state), state.model);
    EXPECT_DOUBLE_EQ(Normalization::peak(state), inPhasePeak());
}

TEST(NormalizationTest, ASelectionOutsideTheProposalsIsRefusedWithASentence)
{
    auto state = stateWithTail();
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(2);
    state.proposals = proposals;
    state.candidateActive = true;
    // Both one past the last candidate and a negative index are refused.
    for (const auto selected : {2, -1})
    {
        SCOPED_TRACE(selected);
        state.selected = selected;
        // The unary plus turns each captureless lambda into a function pointer, so both share one
        // type in the initializer list.
        for (const auto& call : {+[](const EditorState& s) { Normalization::bounds(s); },
                                 +[](const EditorState& s) { Normalization::peak(s); }})
        {
            try
            {
                call(state);
                ADD_FAILURE() << "no refusal";
            }
            catch (const std::out_of_range& error)
            {
                EXPECT_STREQ(error.what(), "The selected loop proposal no longer exists.");
            }
        }
    }
}
} // namespace
} // namespace quillmere
