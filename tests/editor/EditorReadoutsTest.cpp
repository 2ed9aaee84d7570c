#include "editor/EditorReadouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere
{
namespace
{
/** A 48 kHz mono file whose every sample is level, with the loop 12,000..36,000 (0.25..0.75 s). */
EditorState constantFile(int64_t frames, float level, CrossfadeSettings crossfade = {})
{
    auto asset = std::make_shared<harrowgleam::AudioAsset>();
    asset->sampleRate = 48000.0;
    asset->channels = {std::vector<float>(static_cast<size_t>(frames), level)};
    auto file = std::make_shared<AudioFileModel>();
    file->asset = asset;
    EditorState state;
    state.source = file;
    state.model = {0, 12000, 36000, frames};
    state.crossfade = crossfade;
    return state;
}

std::shared_ptr<const LoopAnalysisResult> oneProposal(int64_t loopStart, int64_t loopEnd)
{
    auto result = std::make_shared<LoopAnalysisResult>();
    result->candidates.emplace_back();
    result->candidates.back().loopStart = loopStart;
    result->candidates.back().loopEnd = loopEnd;
    return result;
}

TEST(EditorReadoutsTest, BpmTextDropsTrailingZerosAndThePoint)
{
    const std::vector<std::pair<double, const char*>> cases{{120.0, "120"}, {98.5, "98.5"}, {97.125, "97.125"},
                                                            {0.5, "0.5"},   {100.0, "100"}, {120.0004, "120"}};
    for (const auto& [bpm, expected] : cases)
        EXPECT_EQ(bpmText(bpm), expected) << bpm;
}

TEST(EditorReadoutsTest, TheProposalListShowsFiveRowsEndingOnTheSelectedOneAndMapsClicksToThem)
{
    // Selected index 6 of 9: the rows show candidates 2..6 (numbers 3 to 7), the selected one last.
    EXPECT_EQ(firstShownProposal(6), 2);
    EXPECT_EQ(firstShownProposal(4), 0);

    struct Case
    {
        float x;
        float y;
        int selected;
        int count;
        std::optional<int> index;
    };
    const std::vector<Case> cases{
        {600.0f, 640.0f, 6, 9, 2},                     // first row: a step of -4 from the selection
        {600.0f, 634.0f + 4 * 48 + 10, 6, 9, 6},       // the selected row itself: a step of 0
        {493.0f, 634.0f + 48 + 47, 3, 9, 1},           // the gap under a row still belongs to it; left edge included
        {757.5f, 640.0f, 3, 9, std::nullopt},          // right of the list
        {600.0f, 874.0f, 3, 9, std::nullopt},          // below the fifth row
        {600.0f, 634.0f + 2 * 48, 0, 2, std::nullopt}, // an empty third row
        {600.0f, 640.0f, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y << ", selected " << c.selected);
        EditorState state;
        if (c.count > 0)
        {
            auto list = std::make_shared<LoopAnalysisResult>();
            list->candidates.resize(static_cast<size_t>(c.count));
            state.proposals = list;
        }
        state.selected = c.selected;
        EXPECT_EQ(proposalAt({c.x, c.y}, state), c.index);
    }
}

TEST(EditorReadoutsTest, TheFadeSliderReachesTheLimitOfTheCrossfadeMethodInForce)
{
    struct Case
    {
        const char* name;
        LoopModel model;
        CrossfadeSettings crossfade;
        double maximum;
        double value;
    };
    const std::vector<Case> cases{
        // A sustain X-Fade takes audio before Loop Start: min(24,000, 12,000) frames = 250 ms.
        {"sustain", {0, 12000, 36000, 48000}, {2400, CrossfadeCurve::linear, 1}, 250.0, 50.0},
        // An overlap crossfade may use half the loop, also when the loop starts at the first frame.
        {"overlap from the first frame", {0, 0, 24000, 48000}, {4800, CrossfadeCurve::linear, 0}, 250.0, 100.0},
        // Nothing lies before a loop at frame 0 for a sustain X-Fade: the slider's smallest range.
        {"sustain from the first frame", {0, 0, 24000, 48000}, {0, CrossfadeCurve::linear, 1}, 0.001, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto state = constantFile(48000, 0.1f, c.crossfade);
        state.model = c.model;
        const auto range = fadeSliderRange(state);
        EXPECT_DOUBLE_EQ(range.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(range.value, c.value);
    }

    // An active proposal brings its own loop and crossfade: loop 24,000..30,000, overlap, 3,000 frames at most.
    auto proposing = constantFile(48000, 0.1f);
    proposing.proposals = oneProposal(24000, 30000);
    proposing.candidateActive = true;
    proposing.candidateCrossfade = {960, CrossfadeCurve::linear, 0};
    EXPECT_DOUBLE_EQ(fadeSliderRange(proposing).maximum, 62.5);
    EXPECT_DOUBLE_EQ(fadeSliderRange(proposing).value, 20.0);
}

TEST(EditorReadoutsTest, ASaveFailureIsReportedOnceWhenItsStatusFirstArrives)
{
    EXPECT_TRUE(raisesSaveFailure("Writing temporary copy...", "Save failed: The folder is read-only."));
    EXPECT_FALSE(raisesSaveFailure("Save failed: The folder is read-only.", "Save failed: The folder is read-only."));
    EXPECT_FALSE(raisesSaveFailure("Ready", "Save failed because the disk is full"));
    EXPECT_FALSE(raisesSaveFailure("Ready", "SAVED v2: Start 0 / End 100"));
}

TEST(EditorReadoutsTest, TheCrossfadedTailPeakWarnsWhereEqualPowerGoesOverFullScale)
{
    // A level of 0.8 on both sides: linear gains sum to 1 (0.8 throughout), equal-power gains sum to
    // sqrt 2 at the middle of the fade (0.8 x 1.414 = 1.131).
    const CrossfadeSettings linear{2400, CrossfadeCurve::linear, 1};
    const CrossfadeSettings equalPower{2400, CrossfadeCurve::equalPower, 1};
    auto state = constantFile(48000, 0.8f, linear);
    const auto linearPeak = crossfadeTailPeak(state);
    EXPECT_NEAR(linearPeak, 0.8f, 1e-6f);
    EXPECT_EQ(crossfadeNote(state, linearPeak).text, "Repeat 0.500 s");
    EXPECT_FALSE(crossfadeNote(state, linearPeak).emphasis);

    state.crossfade = equalPower;
    const auto equalPeak = crossfadeTailPeak(state);
    EXPECT_NEAR(equalPeak, 0.8f * std::sqrt(2.0f), 1e-4f);
    EXPECT_EQ(crossfadeNote(state, equalPeak).text, "Peak > 0 dB: try Linear");
    EXPECT_TRUE(crossfadeNote(state, equalPeak).emphasis);

    // The warning follows the gain heard: a Normalize preview of 1.5 takes the linear tail over 0 dB.
    state.crossfade = linear;
    state.normalize.previewing = true;
    state.normalize.previewGain = 1.5;
    EXPECT_EQ(crossfadeNote(state, linearPeak).text, "Peak > 0 dB: try Linear");

    // An overlap crossfade shortens each repeat by its length (0.5 s - 0.05 s).
    state.normalize = {};
    state.crossfade = {2400, CrossfadeCurve::linear, 0};
    EXPECT_EQ(crossfadeNote(state, crossfadeTailPeak(state)).text, "Repeat 0.450 s");

    // No fade, no peak; a model made for a longer file reads only the frames that are there.
    state.crossfade = {};
    EXPECT_EQ(crossfadeTailPeak(state), 0.0f);
    auto shorter = constantFile(20000, 0.8f, equalPower);
    shorter.model = {0, 12000, 36000, 48000};
    EXPECT_EQ(crossfadeTailPeak(shorter), 0.0f); // the whole tail lies past the audio
}

TEST(EditorReadoutsTest, TheCrossfadeViewChangesWithTheFadeTheLoopOrTheProposal)
{
    const auto base = constantFile(48000, 0.1f, {2400, CrossfadeCurve::linear, 1});
    struct Case
    {
        const char* name;
        std::function<void(EditorState&)> change;
        bool changed;
    };
    const std::vector<Case> cases{
        {"nothing", [](EditorState&) {}, false},
        {"the status", [](EditorState& s) { s.status = "Edit undone"; }, false},
        {"the fade length", [](EditorState& s) { s.crossfade.fade = 2401; }, true},
        {"the curve", [](EditorState& s) { s.crossfade.curve = CrossfadeCurve::equalPower; }, true},
        {"the method of a fade", [](EditorState& s) { s.crossfade.method = 0; }, true},
        {"Loop End", [](EditorState& s) { s.model.loopEnd = 35000; }, true},
        {"a proposal made active", [](EditorState& s) { s.candidateActive = true; }, true},
        {"another file", [](EditorState& s) { s.source = std::make_shared<AudioFileModel>(*s.source); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto after = base;
        c.change(after);
        EXPECT_EQ(crossfadeViewChanged(base, after), c.changed);
    }

    // The method of a crossfade that is off changes nothing on screen.
    auto off = base;
    off.crossfade.fade = 0;
    auto otherMethod = off;
    otherMethod.crossfade.method = 0;
    EXPECT_FALSE(crossfadeViewChanged(off, otherMethod));
}

TEST(EditorReadoutsTest, SourceMetadataFieldsShowWhatTheFileDeclares)
{
    juce::StringPairArray full;
    full.set("MidiUnityNote", "61");
    full.set("LowVelocity", "1");
    full.set("HighVelocity", "64");
    full.set("instrument", "Soft Pad");
    full.set("artist", "someone else");
    full.set("IART", "Ann Example");
    full.set("ICMT", "warm, slow");
    const std::array<juce::String, 7> fullTexts{"C#3", "1 - 64", "--", "--", "Soft Pad", "Ann Example", "warm, slow"};
    EXPECT_EQ(sourceMetadataTexts(full), fullTexts);

    juce::StringPairArray artistOnly;
    artistOnly.set("artist", "Ann Example");
    artistOnly.set("MidiUnityNote", "60");
    const std::array<juce::String, 7> artistTexts{"C3", "--", "--", "--", "--", "Ann Example", "--"};
    EXPECT_EQ(sourceMetadataTexts(artistOnly), artistTexts);

    std::array<juce::String, 7> nothing;
    nothing.fill("--");
    EXPECT_EQ(sourceMetadataTexts({}), nothing);
}

TEST(EditorReadoutsTest, TheRecentListTakesNewFilesAtTheFrontAndKeepsThirty)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    juce::Array<juce::File> recent;
    for (int i = 1; i <= 31; ++i)
        EXPECT_TRUE(rememberRecent(recent, folder.getChildFile("take" + juce::String(i) + ".wav")));
    ASSERT_EQ(recent.size(), 30);
    EXPECT_EQ(recent.getFirst().getFileName(), "take31.wav");
    EXPECT_EQ(recent.getLast().getFileName(), "take2.wav");

    const auto before = recent;
    EXPECT_FALSE(rememberRecent(recent, folder.getChildFile("take10.wav")));
    EXPECT_EQ(recent, before);
}

TEST(EditorReadoutsTest, TheOverviewLineAndColumnsReadTheActiveLoopAndCrossfade)
{
    auto state = constantFile(48000, 0.1f, {2400, CrossfadeCurve::linear, 1});
    state.model = {4800, 12000, 36000, 43200};
    state.trim = true;
    EXPECT_EQ(overviewLine(state), juce::String(juce::CharPointer_UTF8("Original 1.00 s   |   Trim 0.10\xe2\x80\x93"
                                                                       "0.90 s   |   Loop 0.25\xe2\x80\x93"
                                                                       "0.75 s   |   Crossfade 50.0 ms")));
    EXPECT_EQ(crossfadeShareText(state).text, "10.0% of loop");

    state.bpm = 120.0;
    EXPECT_EQ(barsText(state), "0.25"); // 0.5 s at 120 BPM is one beat of a 4/4 bar

    state.crossfade.fade = 0;
    state.bpm = 0.0;
    EXPECT_EQ(barsText(state), "--");
    EXPECT_EQ(crossfadeShareText(state).text, "Crossfade off");
    state.status = "Crossfade off: no improvement over the dry seam";
    EXPECT_EQ(crossfadeShareText(state).text, "No crossfade suggested");
    EXPECT_TRUE(crossfadeShareText(state).emphasis);
}

TEST(EditorReadoutsTest, AManualSelectionSaysWhetherItIsTheLoopInForce)
{
    // The loaded loop is 12,000..36,000; the manual selection is 12,000..48,000.
    auto manual = std::make_shared<LoopAnalysisResult>(*oneProposal(12000, 48000));
    manual->manual = true;
    const struct
    {
        const char* title;
        std::shared_ptr<const LoopAnalysisResult> proposals;
        bool candidateActive;
        int64_t loopEnd;
        std::optional<std::pair<const char*, const char*>> lines;
    } cases[] = {
        {"previewed", manual, true, 36000,
         std::pair{"Selection preview / not yet applied", "Play Loop to listen, then Apply Loop."}},
        {"applied", manual, false, 48000, std::pair{"Manual loop applied", "Used for playback and Save As."}},
        {"dismissed", manual, false, 36000,
         std::pair{"Selection dismissed / not applied", "Playback and Save As use the Loop Points."}},
        {"proposals of a search", oneProposal(12000, 48000), false, 48000, std::nullopt},
        {"no proposals", nullptr, false, 36000, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto state = constantFile(48000, 0.1f);
        state.model.loopEnd = c.loopEnd;
        state.proposals = c.proposals;
        state.candidateActive = c.candidateActive;
        const auto note = manualSelectionNote(state);
        ASSERT_EQ(note.has_value(), c.lines.has_value());
        if (note)
        {
            EXPECT_EQ(note->headline, c.lines->first);
            EXPECT_EQ(note->detail, c.lines->second);
        }
    }
}
} // namespace
} // namespace quillmere
