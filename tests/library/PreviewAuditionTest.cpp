/*
 * Tests PreviewAudition, a state machine that plays a library sample through a preview Session by
 * returning one Step per poll. Each poll gets an EditorState standing for the Session's view, and
 * the audition answers wait, open a file, play with the sample's state, or fail with a status. The
 * tests walk it through idle, waiting and playing. It asks to open the file once the Session is
 * free, waits while the Session is busy, and plays only once the loaded file's path and
 * fingerprint match the stored sample. It returns to idle after playing, failing or stop, and
 * further cases check which loop and crossfade it hands to the player.
 */
#include "library/PreviewAudition.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere
{
namespace
{
using Kind = PreviewAudition::Step::Kind;
using Phase = PreviewAudition::Phase;

const std::string piano = "/library/Audio/aa/Piano.wav";
const std::string organ = "/library/Audio/bb/Organ.wav";

// Only path and fingerprint are set, the two things the audition compares with the stored sample.
std::shared_ptr<const AudioFileModel> loadedFile(const std::string& path, const std::string& fingerprint)
{
    auto model = std::make_shared<AudioFileModel>();
    model->path = path;
    model->fingerprint = fingerprint;
    return model;
}

/** What the preview Session's view says: busy, or holding a file (or none) with a status. */
EditorState view(bool busy, const std::string& path = {}, const std::string& fingerprint = {},
                 const std::string& status = {})
{
    EditorState state;
    state.busy = busy;
    if (! path.empty())
        state.source = loadedFile(path, fingerprint);
    state.status = status;
    return state;
}

PreviewAudition::Note note(const std::string& path, const std::string& sha, int key = 60)
{
    PreviewAudition::Note n;
    n.sample.sourcePath = path;
    // sourceSha256 is compared with the loaded file's fingerprint; the model's markers put the
    // loop from 100 to 900.
    n.sample.sourceSha256 = sha;
    n.sample.state.model = {0, 100, 900, 1000};
    n.sample.state.hasLoop = true;
    n.note = key;
    n.velocity = 90;
    return n;
}
} // namespace

TEST(PreviewAuditionTest, OpensTheSampleOnceThenPlaysItWhenLoaded)
{
    PreviewAudition audition;
    EXPECT_EQ(audition.phase(), Phase::idle);
    // Idle: a poll yields wait and asks nothing of the Session.
    EXPECT_EQ(audition.poll(view(false)).kind, Kind::wait);

    audition.start(note(piano, "aa", 67));
    EXPECT_EQ(audition.phase(), Phase::waiting);
    // The Session is free and holds nothing, so the first poll asks for the sample to be opened.
    const auto open = audition.poll(view(false));
    EXPECT_EQ(open.kind, Kind::open);
    EXPECT_EQ(open.file, piano);
    EXPECT_EQ(audition.poll(view(true)).kind, Kind::wait); // loading

    const auto play = audition.poll(view(false, piano, "aa"));
    ASSERT_EQ(play.kind, Kind::play);
    EXPECT_EQ(play.note, 67);
    EXPECT_EQ(play.root, 67); // no mapping: the note itself, untransposed
    EXPECT_EQ(play.velocity, 90);
    EXPECT_EQ(play.state.source->path, piano);
    EXPECT_EQ(audition.phase(), Phase::playing);
    EXPECT_EQ(audition.poll(view(false, piano, "aa")).kind, Kind::wait); // the note was sent once

    // The Session keeps the file: the next audition of it plays at the first poll.
    audition.start(note(piano, "aa"));
    EXPECT_EQ(audition.poll(view(false, piano, "aa")).kind, Kind::play);

    audition.start(note(piano, "aa"));
    // stop before any poll drops the pending note, so the loaded file is not played.
    audition.stop();
    EXPECT_EQ(audition.phase(), Phase::idle);
    EXPECT_EQ(audition.poll(view(false, piano, "aa")).kind, Kind::wait);
}

TEST(PreviewAuditionTest, AskedWhileTheSessionIsBusyItWaitsInsteadOfBlamingTheEarlierLoad)
{
    // The Session is still loading Organ when Piano is asked for. An open asked for now would be
    // ignored, and Organ's outcome would then read as Piano's failure.
    PreviewAudition audition;
    audition.start(note(piano, "aa"));
    EXPECT_EQ(audition.poll(view(true)).kind, Kind::wait);

    const auto open = audition.poll(view(false, organ, "bb", "Ready - original audio is unchanged"));
    EXPECT_EQ(open.kind, Kind::open);
    EXPECT_EQ(open.file, piano);
    // Only a view showing Piano with the stored fingerprint lets it play.
    EXPECT_EQ(audition.poll(view(false, piano, "aa")).kind, Kind::play);
}

TEST(PreviewAuditionTest, EndsWithTheReasonWhenTheSampleCannotBePlayed)
{
    // In the last case the path matches but the fingerprint is ff instead of aa, so the loaded
    // file is not the stored one.
    const struct
    {
        const char* name;
        EditorState afterOpen; // the view once the open asked for has finished
        std::string status;
    } cases[] = {
        {"load failed, nothing loaded before", view(false, {}, {}, "Cannot read source file"),
         "Cannot read source file"},
        {"load failed, another file stays loaded", view(false, organ, "bb", "Audio decode failed"),
         "Audio decode failed"},
        {"file changed since it was stored", view(false, piano, "ff", "Ready"),
         "Library sample changed; reopen the project."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreviewAudition audition;
        audition.start(note(piano, "aa"));
        // Each case first gets the open request from a free Session, so afterOpen is read as that
        // open's outcome.
        ASSERT_EQ(audition.poll(view(false)).kind, Kind::open);
        const auto step = audition.poll(c.afterOpen);
        EXPECT_EQ(step.kind, Kind::fail);
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(audition.phase(), Phase::idle);
        // Once idle after the failure, the same view no longer triggers anything.
        EXPECT_EQ(audition.poll(c.afterOpen).kind, Kind::wait);
    }
}

TEST(PreviewAuditionTest, PlaysTheStoredLoopOnlyWhereTheZoneLoops)
{
    // Candidate 1 proposes a loop from 300 to 700; the cases select index 1.
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(2);
    proposals->candidates[1].loopStart = 300;
    proposals->candidates[1].loopEnd = 700;

    const struct
    {
        const char* name;
        std::optional<bool> loopOn; // none: no mapping
        bool candidate;             // a proposal was active when the sample was stored
        LoopModel model;
        bool hasLoop;
        int64_t fade;
        int root;
    } cases[] = {
        {"no mapping", std::nullopt, false, {0, 100, 900, 1000}, true, 10, 62}, // the note itself
        {"zone loops", true, false, {0, 100, 900, 1000}, true, 10, 64},
        {"zone does not loop", false, false, {0, 100, 900, 1000}, false, 10, 64},
        {"active proposal", true, true, {0, 300, 700, 1000}, true, 25, 64},
        {"active proposal, zone does not loop", false, true, {0, 300, 700, 1000}, false, 25, 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto n = note(piano, "aa", 62);
        auto& state = n.sample.state;
        // Distinct fades show which crossfade was used: 10 for the stored loop, 25 for the
        // candidate.
        state.crossfade.fade = 10;
        state.candidateCrossfade.fade = 25;
        if (c.loopOn)
        {
            state.mapping = SampleMapping{};
            state.mapping->root = 64;
            state.mapping->loopOn = *c.loopOn;
        }
        state.proposals = proposals;
        state.selected = 1;
        state.candidateActive = c.candidate;
        // hasLoop is set opposite to candidateActive, so each case has one loop source in force.
        state.hasLoop = ! c.candidate;

        PreviewAudition audition;
        audition.start(n);
        const auto step = audition.poll(view(false, piano, "aa"));
        ASSERT_EQ(step.kind, Kind::play);
        // With an active proposal, the model takes 300 to 700 from candidate 1; otherwise the
        // stored markers stay.
        EXPECT_EQ(step.state.model, c.model);
        // The loop plays where there is no mapping or the mapping's loopOn is true.
        EXPECT_EQ(step.state.hasLoop, c.hasLoop);
        EXPECT_EQ(step.state.crossfade.fade, c.fade);
        // In every case the played state comes with the proposal folded into model and crossfade,
        // so candidateActive is cleared and proposals dropped.
        EXPECT_FALSE(step.state.candidateActive);
        EXPECT_EQ(step.state.proposals, nullptr);
        // Root is the mapping's 64 when there is a mapping, otherwise the played note 62.
        EXPECT_EQ(step.root, c.root);
        EXPECT_EQ(step.note, 62);
    }
}

TEST(PreviewAuditionTest, AnActiveProposalThatDoesNotExistEndsTheAudition)
{
    PreviewAudition audition;
    auto n = note(piano, "aa");
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(1);
    n.sample.state.proposals = proposals;
    // Index 3 with only one candidate: the active proposal is out of range.
    n.sample.state.selected = 3;
    n.sample.state.candidateActive = true;
    audition.start(n);
    const auto step = audition.poll(view(false, piano, "aa"));
    EXPECT_EQ(step.kind, Kind::fail);
    // Only a non-empty reason is required here, not its wording.
    EXPECT_FALSE(step.status.empty());
    EXPECT_EQ(audition.phase(), Phase::idle);
}
} // namespace quillmere
