/*
 * Tests the facts a batch keeps for each sample: the waveform overview of min/max pairs, the file
 * facts cached from loaded audio, the proposal status derived from an analysis, and the
 * unsaved-work and tone rules read from a row's status text. The overview and facts come from a
 * decoded asset. The status helpers read only an editor state or a string, so the tests build
 * those directly.
 */
#include "workspace/BatchRow.h"

#include "engine/io/AudioFileService.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace quillmere
{
namespace
{
TEST(BatchRow, OverviewKeepsEveryExtremeInPairsThatStraddleZero)
{
    // The frame counts cover an empty file, one frame, one below the 768-pair cap, exactly the
    // cap, and a long file in which each pair spans about 1302 frames.
    for (const int64_t frames : {int64_t{0}, int64_t{1}, int64_t{767}, int64_t{768}, int64_t{1000000}})
    {
        SCOPED_TRACE(frames);
        // Left is noise; right is all positive, so its minimum is 0 only because every pair starts at (0, 0).
        auto left = synth::noise(frames, 0.8, 7);
        std::vector<float> right(static_cast<size_t>(frames), 0.25f);
        if (frames > 0)
        {
            left.back() = 0.95f; // the last frame must reach the last pair
            right.front() = -0.9f;
        }
        const auto audio = synth::makeAsset(44100.0, {left, right});
        const auto pairs = overviewOf(audio);

        // The count is capped at 768, and a shorter file gets one pair per frame, so 767 frames
        // give 767 pairs.
        ASSERT_EQ(static_cast<int64_t>(pairs.size()), std::min<int64_t>(frames, 768));
        float lowest = 0.0f;
        float highest = 0.0f;
        // Both channels feed each pair, and every pair starts at (0, 0). So min stays at or below
        // 0 and max at or above it, even for the all-positive right channel.
        for (const auto& pair : pairs)
        {
            EXPECT_LE(pair.min, 0.0f);
            EXPECT_GE(pair.max, 0.0f);
            lowest = std::min(lowest, pair.min);
            highest = std::max(highest, pair.max);
        }
        // An empty file has no extremes to check, only the zero pair count.
        if (frames == 0)
            continue;
        // The lowest point is whichever is lower of the noise minimum and the -0.9 first right
        // frame. The 0.95 last left frame must show in the final pair, and -0.9 in the first.
        EXPECT_FLOAT_EQ(lowest, std::min(*std::min_element(left.begin(), left.end()), -0.9f));
        EXPECT_FLOAT_EQ(highest, 0.95f);
        EXPECT_FLOAT_EQ(pairs.back().max, 0.95f);
        EXPECT_LE(pairs.front().min, -0.9f);
    }
}

TEST(BatchRow, OverviewOfAShortFileHasOnePairPerFrame)
{
    const std::vector<float> frames{0.5f, -0.25f, 0.0f, 1.0f};
    const auto pairs = overviewOf(synth::makeAsset(48000.0, {frames}));
    ASSERT_EQ(pairs.size(), 4u);
    // Each pair is one frame widened to include 0: 0.5 gives (0, 0.5), -0.25 gives (-0.25, 0), and
    // 0 gives (0, 0).
    const std::pair<float, float> expected[] = {{0.0f, 0.5f}, {-0.25f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(pairs[i].min, expected[i].first);
        EXPECT_EQ(pairs[i].max, expected[i].second);
    }
}

TEST(BatchRow, FileFactsComeFromTheLoadedFile)
{
    test::TempFolder folder;
    // Builds a 24-bit stereo WAV of 4800 frames at 48000 Hz with an embedded loop from 1000 to
    // 3000, and a 16-bit mono AIFF of 2205 frames at 44100 Hz.
    const auto wav =
        synth::writeWav(folder / "stereo.wav", {synth::sine(48000.0, 220.0, 4800), synth::sine(48000.0, 330.0, 4800)},
                        48000.0, 24, std::make_pair(int64_t{1000}, int64_t{3000}));
    const auto aiff = folder / "mono.aif";
    test::writeSampleFile(aiff, {synth::sine(44100.0, 440.0, 2205)}, 44100.0, 16, {}, true);

    BatchRow row;
    // Status and check box are set away from their defaults to show that cacheAudio leaves them
    // alone.
    row.status = "Not analyzed";
    row.checked = false;
    const auto stereo = AudioFileService::load(wav);
    cacheAudio(row, *stereo);
    EXPECT_EQ(row.sourceSha256, AudioFileService::fingerprint(wav));
    EXPECT_EQ(row.sampleRate, 48000.0);
    EXPECT_EQ(row.frames, 4800);
    // Seconds is frames over rate: 4800 / 48000 = 0.1.
    EXPECT_DOUBLE_EQ(row.seconds, 0.1);
    EXPECT_EQ(row.bitsPerSample, 24);
    EXPECT_EQ(row.channels, 2);
    EXPECT_TRUE(row.embeddedLoop);
    EXPECT_EQ(row.container, "WAV");
    EXPECT_EQ(row.overview.size(), 768u);
    EXPECT_EQ(row.status, "Not analyzed"); // facts only: status and flags stay
    EXPECT_FALSE(row.checked);

    // Caching a second file overwrites the facts checked here and clears the embedded-loop flag;
    // 2205 / 44100 gives 0.05 s.
    cacheAudio(row, *AudioFileService::load(aiff));
    EXPECT_EQ(row.container, "AIFF");
    EXPECT_EQ(row.channels, 1);
    EXPECT_EQ(row.bitsPerSample, 16);
    EXPECT_FALSE(row.embeddedLoop);
    EXPECT_DOUBLE_EQ(row.seconds, 0.05);
}

TEST(BatchRow, ProposalStatusFollowsTheAnalysis)
{
    // Builds a shared, read-only analysis with one candidate per score and the given manual flag.
    const auto result = [](std::vector<double> scores, bool manual)
    {
        auto analysis = std::make_shared<LoopAnalysisResult>();
        for (const auto score : scores)
        {
            LoopCandidate candidate;
            candidate.score = score;
            analysis->candidates.push_back(candidate);
        }
        analysis->manual = manual;
        return std::shared_ptr<const LoopAnalysisResult>(analysis);
    };
    // A manual analysis reads Manual loop even at score 40. An empty candidate list reads No
    // Reliable Loop even when trimmed. Otherwise the selected candidate decides: 85 reads Ready
    // and 84.9 reads Review suggested, whatever the other candidate scores. A selection past the
    // end of the list reads Review suggested. With no analysis, a trim reads Ready and no trim
    // reads Review suggested.
    const struct
    {
        const char* name;
        std::shared_ptr<const LoopAnalysisResult> proposals;
        int selected;
        bool trim;
        const char* status;
    } cases[] = {
        {"trimmed without proposals", nullptr, 0, true, "Ready"},
        {"nothing done", nullptr, 0, false, "Review suggested"},
        {"manual selection", result({40.0}, true), 0, false, "Manual loop"},
        {"search found nothing", result({}, false), 0, true, "No Reliable Loop"},
        {"good selected loop", result({70.0, 85.0}, false), 1, false, "Ready"},
        {"weak selected loop", result({90.0, 84.9}, false), 1, true, "Review suggested"},
        {"selection out of range", result({99.0}, false), 3, false, "Review suggested"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorState state;
        state.proposals = c.proposals;
        state.selected = c.selected;
        state.trim = c.trim;
        EXPECT_EQ(proposalStatus(state), c.status);
    }
}

TEST(BatchRow, OnlyUnexportedProposalsAreUnsavedWork)
{
    // A row with a proposal is unsaved unless its status begins with the exact prefix Exported:
    // and a colon. Exported Piano lacks the colon, so it stays unsaved with a plain tone. A status
    // beginning with Error reads as failed, with or without text after it. The two rows without a
    // proposal are not unsaved.
    const struct
    {
        bool proposal;
        const char* status;
        bool unsaved;
        StatusTone tone;
    } cases[] = {
        {true, "Ready", true, StatusTone::plain},
        {true, "Exported: Piano.sf2", false, StatusTone::exported},
        {true, "Exported:x", false, StatusTone::exported},
        {true, "Exported Piano", true, StatusTone::plain},
        {true, "Error: Source changed; analyze again.", true, StatusTone::failed},
        {false, "Not analyzed", false, StatusTone::plain},
        {false, "Error", false, StatusTone::failed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        BatchRow row;
        row.proposal = c.proposal;
        row.status = c.status;
        EXPECT_EQ(row.holdsUnsavedWork(), c.unsaved);
        EXPECT_EQ(statusTone(row.status), c.tone);
    }
}
} // namespace
} // namespace quillmere
