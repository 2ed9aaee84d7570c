/*
 * Exercises BatchProcessor on synthetic files in temporary folders. analyze loads one file into an
 * EditorState, optionally finding sample bounds and loop proposals, and reports its outcome in a
 * status string. exportFile writes a state back to disk, clamps each crossfade to what its method
 * allows, and either writes the target or throws with a message and leaves nothing behind. The
 * BatchConversionTest fixture records the system temporary folder before each test and checks
 * afterwards that no intermediate conversion files were left in it or in the test folder.
 */
#include "engine/session/BatchProcessor.h"

#include "engine/io/AudioFileService.h"
#include "support/RunCommand.h"
#include "support/SaveFixtures.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using synth::writeWav;
using test::leftovers;
using test::runCommand;
using test::shellQuoted;

// At 44100 Hz a 441 Hz tone repeats every 100 frames.
constexpr double rate = 44100.0;

/** frames of a 441 Hz tone at half scale, silent outside first..last. */
std::vector<float> shot(int frames, int first, int last)
{
    auto tone = synth::sine(rate, 441.0, frames);
    // Frames [0, first) and [last, frames) are zeroed, so the tone occupies [first, last). This
    // needs 0 <= first <= last <= frames.
    std::fill(tone.begin(), tone.begin() + first, 0.0f);
    std::fill(tone.begin() + last, tone.end(), 0.0f);
    return tone;
}

// Returns the exception's message, or an empty string when the action does not throw. This lets
// the tests compare refusal texts with EXPECT_EQ.
std::string failure(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}

/** Audio files in the system's temporary folder named like a conversion's intermediate file
    ("Quillmere.wav", "Quillmere (2).aiff", ...); other tests' folders there do not count. */
std::set<std::string> systemTemporaries()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
    {
        const auto name = entry.path().filename().string();
        const auto extension = entry.path().extension().string();
        // rfind with position 0 matches only a prefix, so a name must begin with "Quillmere".
        if (name.rfind("Quillmere", 0) == 0 && (extension == ".wav" || extension == ".aiff"))
            names.insert(name);
    }
    return names;
}

TEST(BatchProcessorTest, AnalysesAFolderOfFilesHeadless)
{
    test::TempFolder folder;
    // Pad holds 2 s of tone with 0.1 s of silence at each end. Looped carries an embedded loop
    // 1000..19000 that reaches past its tone at 2000..18000. Quiet is entirely silent.
    writeWav(folder / "Pad.wav", {shot(88200, 4410, 83790)});
    writeWav(folder / "Looped.wav", {shot(20000, 2000, 18000)}, rate, 16, std::pair{1000, 19000});
    writeWav(folder / "Quiet.wav", {std::vector<float>(20000, 0.0f)});

    BatchOptions options;
    options.findBounds = true;
    options.findLoop = true;
    std::map<std::string, EditorState> states;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        states[entry.path().stem().string()] = BatchProcessor::analyze(entry.path(), options, nullptr);
    ASSERT_EQ(states.size(), 3u);
    for (const auto& [name, state] : states)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(state.name, name);
        EXPECT_EQ(state.revision, 0u);
        EXPECT_FALSE(state.busy);
        EXPECT_FALSE(state.analyzing);
        ASSERT_TRUE(state.proposals);
    }

    // Trimmed to the tone, with loop proposals inside it.
    const auto& pad = states["Pad"];
    // The bounds may differ by up to 50 frames from the tone's true edges at 4410 and 83790.
    EXPECT_NEAR(static_cast<double>(pad.model.start), 4410.0, 50.0);
    EXPECT_NEAR(static_cast<double>(pad.model.end), 83790.0, 50.0);
    EXPECT_TRUE(pad.trim);
    EXPECT_TRUE(pad.edited);
    ASSERT_FALSE(pad.proposals->candidates.empty()) << pad.proposals->message;
    EXPECT_EQ(pad.status, "Proposal - review before export");
    EXPECT_TRUE(pad.candidateActive);
    EXPECT_EQ(pad.selected, 0);
    const auto& best = pad.proposals->candidates.front();
    // The state previews the best candidate's fade, curve and method, and selects index 0.
    EXPECT_EQ(pad.candidateCrossfade, (CrossfadeSettings{best.fade, best.curve, best.method}));
    for (const auto& candidate : pad.proposals->candidates)
    {
        EXPECT_GE(candidate.loopStart, pad.model.start);
        EXPECT_LE(candidate.loopEnd, pad.model.end);
    }

    // The file's loop reaches into the silence: the range widens around it instead of cutting it.
    const auto& looped = states["Looped"];
    EXPECT_TRUE(looped.hasLoop);
    // Bounds found from the audio alone would start near 2000. The embedded loop pulls start back
    // to 1000 and end out to 19000.
    EXPECT_EQ(looped.model.start, 1000);
    EXPECT_EQ(looped.model.loopStart, 1000);
    EXPECT_EQ(looped.model.loopEnd, 19000);
    EXPECT_EQ(looped.model.end, 19000);
    EXPECT_TRUE(looped.trim);

    const auto& quiet = states["Quiet"];
    EXPECT_FALSE(quiet.trim);
    // A silent file keeps its full range 0..20000 for both bounds and loop, and no trim is
    // applied.
    EXPECT_EQ(quiet.model, (LoopModel{0, 0, 20000, 20000}));
    EXPECT_FALSE(quiet.candidateActive);
    EXPECT_EQ(quiet.status, "No loop found - trim only / existing loop retained");

    // With the loop search off, the silent file gets a check status instead. With default options
    // nothing is searched and the status is "Ready".
    options.findLoop = false;
    const auto checked = BatchProcessor::analyze(folder / "Quiet.wav", options, nullptr);
    EXPECT_EQ(checked.status, "Check: no audible sample bounds");
    EXPECT_FALSE(checked.proposals);
    EXPECT_EQ(BatchProcessor::analyze(folder / "Quiet.wav", {}, nullptr).status, "Ready");
}

TEST(BatchProcessorTest, ACancelledSearchThrowsCancelled)
{
    test::TempFolder folder;
    const auto file = writeWav(folder / "Pad.wav", {shot(88200, 4410, 83790)});
    // The flag is already set, so both the bounds search and the loop search stop and throw
    // "Cancelled".
    const std::atomic<bool> cancel{true};
    BatchOptions bounds;
    bounds.findBounds = true;
    BatchOptions loop;
    loop.findLoop = true;
    for (const auto& options : {bounds, loop})
        EXPECT_EQ(failure([&] { BatchProcessor::analyze(file, options, &cancel); }), "Cancelled");
}

TEST(BatchProcessorTest, ExportHoldsTheFadeWithinTheLoopAndRefusesWhatCannotBeWritten)
{
    test::TempFolder folder;
    const auto source = writeWav(folder / "Pad.wav", {shot(20000, 0, 20000)});
    const auto analysed = BatchProcessor::analyze(source, {}, nullptr);
    // The fingerprint is taken before any export, to confirm at the end that exporting never
    // altered the source.
    const auto fingerprint = analysed.source->fingerprint;

    // Copies the analysed state and installs a single proposal as the active candidate, with the
    // given crossfade being previewed.
    const auto withCandidate = [&](int64_t loopStart, int64_t loopEnd, CrossfadeSettings crossfade)
    {
        auto state = analysed;
        auto proposals = std::make_shared<LoopAnalysisResult>();
        LoopCandidate candidate;
        candidate.loopStart = loopStart;
        candidate.loopEnd = loopEnd;
        candidate.fade = crossfade.fade;
        proposals->candidates.push_back(candidate);
        state.proposals = proposals;
        state.candidateActive = true;
        state.candidateCrossfade = crossfade;
        return state;
    };

    struct Case
    {
        const char* name;
        EditorState state;
        CrossfadeSettings written;
    };
    // Overlap (method 0) in a loop of 12000 - 10000 = 2000 frames is written with a fade of 1000,
    // half the loop. X-Fade (method 1) with Loop Start at 0 has no audio before it and is written
    // with a fade of 0.
    const Case cases[] = {
        {"an overlap fade beyond half the loop",
         withCandidate(10000, 12000, {5000, CrossfadeCurve::equalPower, 0}),
         {1000, CrossfadeCurve::equalPower, 0}},
        {"an X-Fade with nothing before Loop Start",
         withCandidate(0, 12000, {500, CrossfadeCurve::linear, 1}),
         {0, CrossfadeCurve::linear, 1}},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, Out0.wav then Out1.wav, so no case reads another's
        // output.
        const auto target = folder / ("Out" + std::to_string(index++) + ".wav");
        BatchProcessor::exportFile(c.state, target);
        const auto written = AudioFileService::load(target);
        ASSERT_TRUE(written->embeddedLoop);
        EXPECT_EQ(written->embeddedLoop->start, c.state.proposals->candidates[0].loopStart);
        EXPECT_EQ(written->embeddedLoop->end, c.state.proposals->candidates[0].loopEnd);
        ASSERT_TRUE(written->crossfade);
        EXPECT_EQ(written->crossfade->fade, c.written.fade);
        EXPECT_EQ(written->crossfade->curve, c.written.curve);
    }

    auto previewing = analysed;
    previewing.normalize.previewing = true;
    auto unloaded = analysed;
    unloaded.source.reset();
    auto stale = withCandidate(100, 200, {});
    // Index 3 points past the single proposal that withCandidate installs.
    stale.selected = 3;
    const struct
    {
        EditorState state;
        const char* message;
    } refusals[] = {
        {previewing, "Apply Normalize or switch it Off before exporting"},
        {unloaded, "Source not loaded"},
        {stale, "The selected loop proposal no longer exists."},
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(r.message);
        EXPECT_EQ(failure([&] { BatchProcessor::exportFile(r.state, folder / "Refused.wav"); }), r.message);
        // A refused export must not create the target at all.
        EXPECT_FALSE(fs::exists(folder / "Refused.wav"));
    }
    EXPECT_EQ(AudioFileService::fingerprint(source), fingerprint);
}

TEST(BatchProcessorTest, RhythmModeDropsTheFilesCrossfade)
{
    test::TempFolder folder;
    auto state = BatchProcessor::analyze(writeWav(folder / "Beat.wav", {shot(20000, 0, 20000)}), {}, nullptr);
    // The model fields are start, Loop Start, Loop End, end.
    state.model = {0, 4000, 16000, 20000};
    state.hasLoop = true;
    state.crossfade = {300, CrossfadeCurve::linear, 0};
    BatchProcessor::exportFile(state, folder / "Faded.wav");

    EXPECT_EQ(BatchProcessor::analyze(folder / "Faded.wav", {}, nullptr).crossfade.fade, 300);
    BatchOptions rhythm;
    rhythm.analysis.mode = 1;
    // The file stores a fade of 300. Analysis mode 1 reads the same file back with a fade of 0.
    EXPECT_EQ(BatchProcessor::analyze(folder / "Faded.wav", rhythm, nullptr).crossfade.fade, 0);
}

class BatchConversionTest : public ::testing::Test
{
protected:
    // Snapshots the matching names before the test, so files that already existed are not counted
    // against it.
    void SetUp() override { temporaries = systemTemporaries(); }

    void TearDown() override
    {
        // TearDown runs after every test, including those where exportFile threw.
        EXPECT_TRUE(leftovers(folder.path()).empty());
        EXPECT_EQ(systemTemporaries(), temporaries);
    }

    /** A 24-bit stereo AIFF made by sox, analysed without options, with a loop set. */
    EditorState soxAiff()
    {
        const auto file = folder / "Strings.aiff";
        // 0.5 s at 44100 Hz is 22050 frames, which is the end the model sets below.
        const auto made = runCommand("sox -n -r 44100 -b 24 -c 2 " + shellQuoted(file.string()) +
                                     " synth 0.5 sine 441 sine 660 vol 0.5");
        // A missing or failing sox aborts the test with its output instead of analysing a missing
        // file.
        if (made.status != 0)
            throw std::runtime_error("sox failed: " + made.output);
        auto state = BatchProcessor::analyze(file, {}, nullptr);
        state.model = {0, 1000, 20000, 22050};
        state.hasLoop = true;
        state.bpm = 0.0;
        return state;
    }

    test::TempFolder folder;
    std::set<std::string> temporaries;
};

TEST_F(BatchConversionTest, TwentyFourBitAiffBecomesTwentyFourBitWavWithItsLoop)
{
    const auto state = soxAiff();
    ASSERT_EQ(state.source->container, Container::aiff);
    ASSERT_EQ(state.source->bitsPerSample, 24u);
    const auto target = folder / "Strings.wav";
    BatchProcessor::exportFile(state, target, Container::wav);

    // soxi -b prints the file's bits per sample.
    const auto bits = runCommand("soxi -b " + shellQuoted(target.string()));
    EXPECT_EQ(bits.output, "24\n");
    const auto written = AudioFileService::load(target);
    EXPECT_EQ(written->container, Container::wav);
    ASSERT_TRUE(written->embeddedLoop);
    EXPECT_EQ(written->embeddedLoop->start, 1000);
    EXPECT_EQ(written->embeddedLoop->end, 20000);
    // The samples must be bit-identical, not merely close.
    EXPECT_EQ(written->asset->channels, state.source->asset->channels); // 24 bits carried exactly

    // Both AIFF kinds convert alike: the same file is written for either.
    const auto wavState = BatchProcessor::analyze(target, {}, nullptr);
    BatchProcessor::exportFile(wavState, folder / "Back.aiff", Container::aiff);
    BatchProcessor::exportFile(wavState, folder / "Back.aifc", Container::aiffc);
    // Writing as aiff and as aiffc produces byte-identical files.
    EXPECT_EQ(test::fileBytes(folder / "Back.aiff"), test::fileBytes(folder / "Back.aifc"));
    EXPECT_EQ(AudioFileService::load(folder / "Back.aiff")->bitsPerSample, 24u);
}

TEST_F(BatchConversionTest, RefusalsLeaveNothingBehind)
{
    // Float audio beyond full scale cannot become integer AIFF samples without clipping.
    auto loud = synth::sine(rate, 441.0, 4410, 1.5);
    // A 32-bit float WAV can store the 1.5 amplitude that an integer format cannot.
    const auto floatFile = writeWav(folder / "Loud.wav", {loud}, rate, 32);
    const auto floatState = BatchProcessor::analyze(floatFile, {}, nullptr);

    auto removed = soxAiff();
    // changed is copied before removed is redirected, so changed still points at Strings.aiff.
    // removed ends up referring to a loaded copy whose file has been deleted.
    auto changed = removed;
    fs::copy_file(removed.source->path, folder / "Gone.aiff");
    removed.source = AudioFileService::load(folder / "Gone.aiff");
    fs::remove(folder / "Gone.aiff");
    {
        // Appending bytes makes the file on disk differ from what was loaded into changed.
        std::ofstream append(changed.source->path, std::ios::app | std::ios::binary);
        append << "extra";
    }

    const struct
    {
        const char* name;
        // A reference avoids copying the states defined above.
        const EditorState& state;
        fs::path target;
        Container container;
        std::string message;
    } cases[] = {
        {"float beyond full scale", floatState, folder / "Loud.aiff", Container::aiff,
         "The audio goes beyond full scale and would clip in a 24-bit file. Normalize it to 0 dBFS or below before "
         "converting."},
        {"source removed", removed, folder / "Gone.wav", Container::wav, "Cannot read source audio."},
        {"source changed", changed, folder / "Changed.wav", Container::wav,
         "Source changed while exporting. Reopen the library."},
        {"no destination folder", changed, folder / "missing" / "Changed.wav", Container::wav,
         "Cannot create temporary audio."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { BatchProcessor::exportFile(c.state, c.target, c.container); }), c.message);
        EXPECT_FALSE(fs::exists(c.target));
    }

    // Within full scale, float audio converts.
    std::transform(loud.begin(), loud.end(), loud.begin(), [](float v) { return v / 2.0f; });
    const auto fitting = BatchProcessor::analyze(writeWav(folder / "Fits.wav", {loud}, rate, 32), {}, nullptr);
    BatchProcessor::exportFile(fitting, folder / "Fits.aiff", Container::aiff);
    EXPECT_EQ(AudioFileService::load(folder / "Fits.aiff")->bitsPerSample, 24u);
}
} // namespace
} // namespace quillmere
