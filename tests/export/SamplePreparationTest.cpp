/*
 * Tests prepare, which checks an ExportItem's edit state against the rules an export needs and
 * turns it into a prepared sample. The prepared sample holds an offset into the decoded audio,
 * positions counted from the first rendered frame, the chosen loop and crossfade, the mapping and
 * the gain. frame and renderBlock compute output samples from it, mixing the loop seam and
 * applying gain, and refuse audio that would clip. renderMedia writes the result as a 24-bit WAV.
 * Before each test, the fixture writes a 1000-frame mono 24-bit source with a unity note of 64.
 */
#include "export/SamplePreparation.h"

#include "engine/io/AudioFileService.h"
#include "support/FailureText.h"
#include "support/RunCommand.h"
#include "support/SampleFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

namespace quillmere
{
namespace
{
using test::failureOf;
using test::loadedItem;
using test::runCommand;
using test::shellQuoted;
using test::TempFolder;
using test::writeSampleFile;

// Frame count of every source the fixture and sourceChannel write, unless another count is given.
constexpr int64_t length = 1000;

/** Distinct values that 24-bit PCM holds exactly, so a round trip through a file loses nothing. */
float source(int64_t i, int channel = 0)
{
    // (i * 37 + channel * 11) % 2001 - 1000 stays within -1000..1000, so values lie within about
    // ±0.244. Each value is a multiple of 1/4096, which is 2048 steps of 24-bit PCM. Since 37 and
    // 2001 share no factor, frames 0..2000 of one channel never repeat a value.
    return static_cast<float>(((i * 37 + channel * 11) % 2001 - 1000) / 4096.0);
}

std::vector<float> sourceChannel(int channel = 0, int64_t frames = length)
{
    // One channel of source values for frames 0..frames-1, in the layout writeSampleFile takes.
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = source(i, channel);
    return samples;
}

/** The same loaded file with its decoded audio at another sample rate, as a state may carry it. */
ExportItem withRate(ExportItem item, double rate)
{
    // The model and then its asset are copied, so the changed rate touches only this item and not
    // the state it came from.
    auto model = std::make_shared<AudioFileModel>(*item.state.source);
    auto asset = std::make_shared<harrowgleam::AudioAsset>(*model->asset);
    asset->sampleRate = rate;
    model->asset = asset;
    item.state.source = model;
    return item;
}

class SamplePreparationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::StringPairArray metadata;
        // This unity note is the root that prepare reports when the state has no mapping of its
        // own.
        metadata.set("MidiUnityNote", "64");
        writeSampleFile(mono, {sourceChannel()}, 44100.0, 24, metadata);
    }

    /** A mono item looping 400..600 (exclusive) with a sustain X-Fade of 100 frames. */
    ExportItem looped() const
    {
        // A loop from 400 to 600 lies well inside the 1000 frames, leaving room for a 100-frame
        // fade before Loop Start.
        auto item = loadedItem(mono, 400, 600);
        // Fade of 100 frames, linear curve, method 1. Method 1 is the sustain X-Fade; method 0 is
        // the legacy overlap that prepare refuses below.
        item.state.crossfade = {100, CrossfadeCurve::linear, 1};
        return item;
    }

    TempFolder folder;
    // Members are initialised in declaration order, so folder must come first for mono to build on
    // it.
    std::filesystem::path mono = folder / "Pad C3.wav";
};

TEST_F(SamplePreparationTest, RefusesWhatAnExportCannotRender)
{
    struct Case
    {
        const char* name;
        std::function<void(ExportItem&)> change;
        std::string message;
    };
    // Each case starts from a fresh looped() item and changes one thing, so each message belongs
    // to one rule.
    const std::vector<Case> cases{
        {"busy", [](ExportItem& i) { i.state.busy = true; }, "Finish the current edit/Normalize before exporting."},
        {"analysing", [](ExportItem& i) { i.state.analyzing = true; },
         "Finish the current edit/Normalize before exporting."},
        {"Normalize preview", [](ExportItem& i) { i.state.normalize.previewing = true; },
         "Finish the current edit/Normalize before exporting."},
        {"state without a file and no fingerprint",
         [](ExportItem& i)
         {
             // With neither the loaded file nor its fingerprint left, nothing ties the state to
             // the source. With the fingerprint kept, the item is accepted, as the next test
             // shows.
             i.state.source.reset();
             i.sourceSha256.clear();
         },
         "Source changed; open/analyze it again before export."},
        {"fingerprint of another file", [](ExportItem& i) { i.sourceSha256 = std::string(64, 'a'); },
         "Source changed; open/analyze it again before export."},
        {"loaded from another version of the file",
         [](ExportItem& i)
         {
             auto model = std::make_shared<AudioFileModel>(*i.state.source);
             // The model's fingerprint no longer matches the item's sourceSha256.
             model->fingerprint = std::string(64, 'b');
             i.state.source = model;
         },
         "Source changed; open/analyze it again before export."},
        {"zero gain", [](ExportItem& i) { i.state.normalize.gain = 0.0; }, "Invalid normalization gain."},
        {"negative gain", [](ExportItem& i) { i.state.normalize.gain = -1.0; }, "Invalid normalization gain."},
        {"infinite gain", [](ExportItem& i) { i.state.normalize.gain = INFINITY; }, "Invalid normalization gain."},
        {"NaN gain", [](ExportItem& i) { i.state.normalize.gain = NAN; }, "Invalid normalization gain."},
        {"overlap crossfade", [](ExportItem& i) { i.state.crossfade.method = 0; },
         "Legacy overlap crossfade changes loop timing. Choose a sustain X-Fade before instrument export."},
        {"Start at End", [](ExportItem& i) { i.state.model.start = i.state.model.end; }, "Invalid trim bounds."},
        {"negative Start", [](ExportItem& i) { i.state.model.start = -1; }, "Invalid trim bounds."},
        {"End beyond the audio", [](ExportItem& i) { i.state.model.end = length + 1; }, "Invalid trim bounds."},
        {"empty loop", [](ExportItem& i) { i.state.model.loopEnd = i.state.model.loopStart; }, "Invalid loop bounds."},
        {"loop before Start", [](ExportItem& i) { i.state.model.start = 401; }, "Invalid loop bounds."},
        {"rate with a fraction", [](ExportItem& i) { i = withRate(i, 44100.5); },
         "Destination requires an integer sample rate up to 384 kHz."},
        {"rate above 384 kHz", [](ExportItem& i) { i = withRate(i, 384001.0); },
         "Destination requires an integer sample rate up to 384 kHz."},
        {"mapping loops without a loop",
         [](ExportItem& i)
         {
             // The mapping asks for looping while the state has no loop to play.
             i.state.hasLoop = false;
             i.state.mapping = SampleMapping{};
             i.state.mapping->loopOn = true;
         },
         "Loop is enabled but this sample has no valid loop points."},
        {"level 2",
         [](ExportItem& i)
         {
             i.state.mapping = SampleMapping{};
             // A level outside the four Nord steps is refused here, before any mapping range
             // check.
             i.state.mapping->level = 2;
         },
         "Nord level must be 0, +3, +6, or +9 dB."},
        {"root 128",
         [](ExportItem& i)
         {
             i.state.mapping = SampleMapping{};
             i.state.mapping->root = 128;
         },
         "Invalid MIDI sample mapping."},
        {"velocities reversed",
         [](ExportItem& i)
         {
             i.state.mapping = SampleMapping{};
             // The low velocity may not exceed the high one.
             i.state.mapping->vl = 90;
             i.state.mapping->vh = 80;
         },
         "Invalid MIDI sample mapping."},
        {"selected proposal beyond the list",
         [](ExportItem& i)
         {
             // Only candidates 0 and 1 exist, so selecting 2 while a candidate is active has
             // nothing to point at.
             auto proposals = std::make_shared<LoopAnalysisResult>();
             proposals->candidates.resize(2);
             i.state.proposals = proposals;
             i.state.selected = 2;
             i.state.candidateActive = true;
         },
         "The selected loop proposal no longer exists. Choose a loop again before export."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto item = looped();
        c.change(item);
        EXPECT_EQ(failureOf([&] { prepare(item); }), c.message);
    }
}

TEST_F(SamplePreparationTest, AcceptsTheEdgesOfEachRule)
{
    // Each value sits just inside a rule that RefusesWhatAnExportCannotRender trips on the other
    // side.
    const std::vector<std::pair<const char*, std::function<void(ExportItem&)>>> cases{
        {"subnormal gain", [](ExportItem& i) { i.state.normalize.gain = 1e-310; }},
        {"overlap crossfade of 0 frames",
         [](ExportItem& i) {
             // The overlap method is allowed when the fade, no loop or rhythm mode leaves loop
             // timing unchanged.
             i.state.crossfade = {0, CrossfadeCurve::linear, 0};
         }},
        {"overlap crossfade without a loop",
         [](ExportItem& i)
         {
             i.state.crossfade.method = 0;
             i.state.hasLoop = false;
         }},
        {"overlap crossfade in rhythm mode",
         [](ExportItem& i)
         {
             i.state.crossfade.method = 0;
             i.state.analysis.mode = 1;
         }},
        {"384 kHz", [](ExportItem& i) { i = withRate(i, 384000.0); }},
        {"root outside its range",
         [](ExportItem& i) {
             // Fields are root, low key and high key. A root of 40 outside the 60..72 keys is
             // still a valid mapping.
             i.state.mapping = SampleMapping{40, 60, 72};
         }},
        {"state without a file but with its fingerprint", [](ExportItem& i) { i.state.source.reset(); }},
    };
    for (const auto& [name, change] : cases)
    {
        SCOPED_TRACE(name);
        auto item = looped();
        change(item);
        EXPECT_EQ(failureOf([&] { prepare(item); }), "");
    }
}

TEST_F(SamplePreparationTest, PositionsCountFromTheFirstRenderedFrame)
{
    auto item = looped();
    // Start 100 and End 900 around the 400..600 loop show how trimming shifts every position.
    item.state.model.start = 100;
    item.state.model.end = 900;
    item.state.name = "Soft Pad";

    const auto whole = prepare(item);
    // Without trim the whole file is rendered, so positions stay in source frames and Start and
    // End are only reported.
    EXPECT_EQ(whole.offset, 0);
    EXPECT_EQ(whole.info.frames, length);
    EXPECT_EQ(whole.info.start, 100);
    EXPECT_EQ(whole.info.end, 900);
    EXPECT_EQ(whole.info.loopStart, 400);
    EXPECT_EQ(whole.info.loopEnd, 600);
    EXPECT_EQ(whole.info.name, "Soft Pad");
    EXPECT_EQ(whole.info.source, mono.string());
    // media stays empty until the caller names the file that renderMedia will write.
    EXPECT_TRUE(whole.info.media.empty());
    EXPECT_EQ(whole.info.sampleRate, 44100.0);
    EXPECT_EQ(whole.channels(), 1);

    item.state.trim = true;
    item.state.name.clear();
    // With trim, the offset is Start. Frames are 900 - 100 = 800, and the loop moves to 400 - 100
    // = 300 and 600 - 100 = 500. An empty name falls back to the file's stem.
    const auto trimmed = prepare(item);
    EXPECT_EQ(trimmed.offset, 100);
    EXPECT_EQ(trimmed.info.frames, 800);
    EXPECT_EQ(trimmed.info.start, 0);
    EXPECT_EQ(trimmed.info.end, 800);
    EXPECT_EQ(trimmed.info.loopStart, 300);
    EXPECT_EQ(trimmed.info.loopEnd, 500);
    EXPECT_EQ(trimmed.info.name, "Pad C3");
    // Rendered frame 0 is source frame 100.
    EXPECT_EQ(frame(trimmed, 0, 0), source(100));
}

TEST_F(SamplePreparationTest, RenderedFadeFollowsLoopModeAndLimit)
{
    struct Case
    {
        const char* name;
        std::function<void(ExportItem&)> change;
        int64_t fade;
    };
    // The expected fades fit a limit of both the frames before Loop Start and the loop's length. A
    // fade of 450 becomes 200, the length of the 400..600 loop, and Loop Start 0 leaves no frames
    // to fade from.
    const std::vector<Case> cases{
        {"as set", [](ExportItem&) {}, 100},
        {"longer than Loop Start", [](ExportItem& i) { i.state.crossfade.fade = 450; }, 200},
        {"Loop Start 0",
         [](ExportItem& i)
         {
             i.state.model.loopStart = 0;
             i.state.crossfade.fade = 50;
         },
         0},
        {"negative", [](ExportItem& i) { i.state.crossfade.fade = -5; }, 0},
        {"rhythm mode", [](ExportItem& i) { i.state.analysis.mode = 1; }, 0},
        {"no loop", [](ExportItem& i) { i.state.hasLoop = false; }, 0},
        // The mapping may switch looping off; the crossfade still belongs to the audio.
        {"mapping without looping",
         [](ExportItem& i) {
             i.state.mapping = SampleMapping{60, 60, 60};
         },
         100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto item = looped();
        c.change(item);
        const auto prepared = prepare(item);
        EXPECT_EQ(prepared.crossfade.fade, c.fade);
        // The rendered method is always the sustain X-Fade, whatever fade length results.
        EXPECT_EQ(prepared.crossfade.method, 1);
    }

    auto item = looped();
    item.state.mapping = SampleMapping{60, 60, 60};
    const auto unlooped = prepare(item);
    EXPECT_TRUE(unlooped.info.hasMapping);
    EXPECT_FALSE(unlooped.info.loop);
}

TEST_F(SamplePreparationTest, ActiveCandidateReplacesLoopAndCrossfade)
{
    auto item = looped();
    // The state has no loop of its own; the active candidate supplies it, and
    // prepared.state.hasLoop turns true.
    item.state.hasLoop = false;
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(2);
    proposals->candidates[1].loopStart = 300;
    proposals->candidates[1].loopEnd = 700;
    item.state.proposals = proposals;
    item.state.selected = 1;
    item.state.candidateActive = true;
    // The candidate's own crossfade replaces the state's 100-frame linear one.
    item.state.candidateCrossfade = {40, CrossfadeCurve::equalPower, 1};

    const auto prepared = prepare(item);
    EXPECT_TRUE(prepared.state.hasLoop);
    EXPECT_TRUE(prepared.info.loop);
    EXPECT_EQ(prepared.info.loopStart, 300);
    EXPECT_EQ(prepared.info.loopEnd, 700);
    EXPECT_EQ(prepared.crossfade.fade, 40);
    EXPECT_EQ(prepared.crossfade.curve, CrossfadeCurve::equalPower);
}

TEST_F(SamplePreparationTest, MappingIsTheStatesOwnOrTheOneTheFileDeclares)
{
    // The state has no mapping, so hasMapping is false, yet the root comes from the file's unity
    // note 64 and looping follows the state's loop.
    const auto detected = prepare(looped());
    EXPECT_FALSE(detected.info.hasMapping);
    EXPECT_EQ(detected.info.mapping.root, 64);
    EXPECT_TRUE(detected.info.mapping.hasRoot);
    EXPECT_TRUE(detected.info.loop);

    auto item = looped();
    // Fields are root 50, keys 40..60 and velocities 1..100. The state's mapping is reported
    // unchanged.
    SampleMapping own{50, 40, 60, 1, 100};
    own.loopOn = true;
    item.state.mapping = own;
    const auto explicitly = prepare(item);
    EXPECT_TRUE(explicitly.info.hasMapping);
    EXPECT_EQ(explicitly.info.mapping, own);
    EXPECT_TRUE(explicitly.info.loop);
}

// The fade covers frames 500..599, the last 100 before Loop End 600. Each of those frames is mixed
// with the frame one loop length (200) earlier, from 300..399.
TEST_F(SamplePreparationTest, FrameMixesTheSeamAndAppliesTheGain)
{
    for (const auto curve : {CrossfadeCurve::linear, CrossfadeCurve::equalPower})
    {
        SCOPED_TRACE(static_cast<int>(curve));
        auto item = looped();
        item.state.crossfade.curve = curve;
        // A gain of 2 doubles every frame, mixed or not; source values stay under 0.25, so nothing
        // clips.
        item.state.normalize.gain = 2.0;
        const auto prepared = prepare(item);

        // Halfway through the fade (frame 550) the tail meets the audio 200 frames earlier.
        const double in = curve == CrossfadeCurve::linear ? 0.5 : std::sin(std::numbers::pi / 4);
        const double out = curve == CrossfadeCurve::linear ? 0.5 : std::cos(std::numbers::pi / 4);
        // EXPECT_EQ compares floats exactly, so the expected mix is built in double with one fused
        // multiply-add and rounded to float once.
        const auto mixed = static_cast<float>(std::fma(out, source(550), in * source(350)));
        EXPECT_EQ(frame(prepared, 0, 550), static_cast<float>(2.0 * mixed));
        // The fade begins with the tail alone and leaves everything outside it untouched.
        EXPECT_EQ(frame(prepared, 0, 500), 2.0f * source(500));
        EXPECT_EQ(frame(prepared, 0, 499), 2.0f * source(499));
        EXPECT_EQ(frame(prepared, 0, 600), 2.0f * source(600));
        // A mono sample renders the same samples for every channel asked for.
        EXPECT_EQ(frame(prepared, 1, 550), frame(prepared, 0, 550));

        // Block rendering gives frame()'s values, across the seam and up to the last frame.
        std::vector<float> block(length);
        // Arguments are channel 1, first frame 0, a count of length, and the destination. For this
        // mono sample, channel 1 equals channel 0.
        renderBlock(prepared, 1, 0, length, block.data());
        int differing = 0;
        for (int64_t i = 0; i < length; ++i)
            differing += block[static_cast<size_t>(i)] != frame(prepared, 0, i) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST(SamplePreparationSmallTest, Pcm24RoundsHalvesAwayFromZeroWithinRange)
{
    // One 24-bit step, 2^-23.
    const auto step = 1.0f / 8388608.0f;
    struct Case
    {
        float value;
        int32_t pcm;
    };
    // Values at or past ±1.0 clamp to 8388607 and -8388608. Half a step rounds away from zero: 2.5
    // steps gives 3, not 2. -1 + 0.25 step is -8388607.75, which rounds to -8388608 and stays in
    // range.
    for (const auto c :
         {Case{0.0f, 0}, Case{1.0f, 8388607}, Case{-1.0f, -8388608}, Case{2.0f, 8388607}, Case{-2.0f, -8388608},
          Case{0.5f * step, 1}, Case{-0.5f * step, -1}, Case{0.49f * step, 0}, Case{0.5f, 4194304},
          Case{2.5f * step, 3}, Case{-2.5f * step, -3}, Case{-1.0f + 0.25f * step, -8388608}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toPcm24(c.value), c.pcm);
    }
}

TEST_F(SamplePreparationTest, ClipToleranceIsJustAboveFullScale)
{
    const auto full = folder / "full.wav";
    // A 32-bit file holds exactly 1.0 in every frame, so any gain above 1 pushes the audio past
    // full scale.
    writeSampleFile(full, {std::vector<float>(length, 1.0f)}, 44100.0, 32);
    struct Case
    {
        double gain;
        bool clips;
    };
    // The clip tolerance lies between 5e-9 and 2e-8 above full scale: 1.000000005 passes and
    // 1.00000002 is refused.
    for (const auto c : {Case{1.0, false}, Case{1.000000005, false}, Case{1.00000002, true}, Case{1.0000001, true}})
    {
        SCOPED_TRACE(c.gain);
        auto item = loadedItem(full);
        item.state.normalize.gain = c.gain;
        const auto prepared = prepare(item);
        const auto message = c.clips ? "Processed audio would clip. Normalize/reduce the gain before exporting." : "";
        // frame and renderBlock refuse alike, so block and single-frame rendering cannot disagree
        // on clipping.
        EXPECT_EQ(failureOf([&] { frame(prepared, 0, 10); }), message);
        std::vector<float> block(length);
        EXPECT_EQ(failureOf([&] { renderBlock(prepared, 0, 0, length, block.data()); }), message);
    }
}

TEST(SamplePreparationSmallTest, CancelBytesAndRequireSpeakSentences)
{
    std::atomic<bool> flag{false};
    // A null cancel pointer means the export cannot be cancelled.
    EXPECT_EQ(failureOf([&] { checkCancelled(nullptr); }), "");
    EXPECT_EQ(failureOf([&] { checkCancelled(&flag); }), "");
    flag = true;
    EXPECT_EQ(failureOf([&] { checkCancelled(&flag); }), "Export cancelled. No files published.");

    std::ostringstream good;
    // The string is built with its length of 3, so the NUL is part of it and bytes must write it
    // through.
    bytes(good, std::string("a\0b", 3));
    EXPECT_EQ(good.str(), std::string("a\0b", 3));
    // A stream that was never opened fails on write, and bytes turns that failure into a sentence.
    std::ofstream closed;
    EXPECT_EQ(failureOf([&] { bytes(closed, "x"); }), "Cannot write export.");

    EXPECT_EQ(failureOf([&] { require(true, "no"); }), "");
    EXPECT_EQ(failureOf([&] { require(false, "Because."); }), "Because.");
}

/** sndfile-info's report of a media file. */
std::string describe(const std::filesystem::path& file)
{
    // The path is shell-quoted because test folder names may hold spaces.
    const auto result = runCommand("sndfile-info " + shellQuoted(file.string()));
    // On a failing status, the tool's output is printed with the failure.
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

TEST_F(SamplePreparationTest, MediaFileIs24BitWithTheRootAndNoLoops)
{
    // A stereo source with a loop of its own, another unity note and cue points.
    const auto stereo = folder / "Strings.wav";
    juce::StringPairArray metadata;
    metadata.set("MidiUnityNote", "72");
    metadata.set("NumSampleLoops", "1");
    metadata.set("Loop0Start", "10");
    metadata.set("Loop0End", "899");
    metadata.set("NumCuePoints", "1");
    metadata.set("Cue0Identifier", "1");
    metadata.set("Cue0Offset", "250");
    const int64_t frames = 70000; // two blocks
    // The file's own loop (10..899), unity note 72 and cue point must not reach the rendered
    // media.
    writeSampleFile(stereo, {sourceChannel(0, frames), sourceChannel(1, frames)}, 48000.0, 24, metadata);

    // The item's loop is 20000..60000, which overrides the file's own loop in the state.
    auto item = loadedItem(stereo, 20000, 60000);
    item.state.model.start = 5000;
    item.state.model.end = 69000;
    item.state.trim = true;
    // Fields are root 55 and keys 50..60. The root 55 replaces the file's unity note 72 in the
    // media.
    item.state.mapping = SampleMapping{55, 50, 60};
    item.state.crossfade = {300, CrossfadeCurve::equalPower, 1};
    auto prepared = prepare(item);
    prepared.info.media = (folder / "Strings_1.wav").string();
    renderMedia(prepared, nullptr);

    const auto report = describe(prepared.info.media);
    EXPECT_NE(report.find("Sample Rate : 48000"), std::string::npos) << report;
    // Trim renders 69000 - 5000 = 64000 frames.
    EXPECT_NE(report.find("Frames      : 64000"), std::string::npos) << report;
    EXPECT_NE(report.find("Channels    : 2"), std::string::npos) << report;
    EXPECT_NE(report.find("Bit Width     : 24"), std::string::npos) << report;
    EXPECT_NE(report.find("Midi Note    : 55"), std::string::npos) << report;
    // The media carries no loop and no cue, even though the source had both.
    EXPECT_NE(report.find("Loop Count   : 0"), std::string::npos) << report;
    EXPECT_EQ(report.find("cue "), std::string::npos) << report;

    const auto reader = AudioFileService::reader(prepared.info.media);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->metadataValues.getValue("NumCuePoints", "none"), "none");
    juce::AudioBuffer<float> audio(2, static_cast<int>(prepared.info.frames));
    ASSERT_TRUE(reader->read(&audio, 0, audio.getNumSamples(), 0, true, true));
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < prepared.info.frames; ++i)
        {
            // Expected samples are frame() rounded to the 24-bit grid and read back as float.
            // Source values under 0.25 keep every frame inside the range, so no clamp is needed.
            const auto expected = std::round(static_cast<double>(frame(prepared, c, i)) * 8388608.0) / 8388608.0;
            differing += audio.getSample(c, static_cast<int>(i)) != static_cast<float>(expected) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(SamplePreparationTest, MediaFromAnAiffSourceLosesItsMarkersAndLoops)
{
    const auto aiff = folder / "Bell.aif";
    juce::StringPairArray metadata;
    metadata.set("MidiUnityNote", "70");
    metadata.set("NumCuePoints", "2");
    metadata.set("Cue0Identifier", "1");
    metadata.set("Cue0Offset", "100");
    metadata.set("Cue1Identifier", "2");
    metadata.set("Cue1Offset", "800");
    metadata.set("NumCueLabels", "2");
    metadata.set("CueLabel0Identifier", "1");
    metadata.set("CueLabel0Text", "start");
    metadata.set("CueLabel1Identifier", "2");
    metadata.set("CueLabel1Text", "end");
    metadata.set("Loop0Type", "1");
    metadata.set("Loop0StartIdentifier", "1");
    metadata.set("Loop0EndIdentifier", "2");
    // The final true writes AIFF; the markers and loop are expressed through cue identifiers 1 and
    // 2.
    writeSampleFile(aiff, {sourceChannel()}, 44100.0, 24, metadata, true);
    ASSERT_EQ(AudioFileService::reader(aiff)->metadataValues.getValue("MetaDataSource", ""), "AIFF");

    // The item's loop 100..800 comes from the state, not from the AIFF markers.
    auto prepared = prepare(loadedItem(aiff, 100, 800));
    prepared.info.media = (folder / "Bell.wav").string();
    renderMedia(prepared, nullptr);

    const auto report = describe(prepared.info.media);
    EXPECT_NE(report.find("Frames      : 1000"), std::string::npos) << report;
    EXPECT_NE(report.find("Midi Note    : 70"), std::string::npos) << report;
    EXPECT_NE(report.find("Loop Count   : 0"), std::string::npos) << report;
    const auto values = AudioFileService::reader(prepared.info.media)->metadataValues;
    // The media is written as WAV whatever the source's format.
    EXPECT_EQ(values.getValue("MetaDataSource", ""), "WAV");
    EXPECT_EQ(values.getValue("NumCuePoints", "none"), "none");
    EXPECT_EQ(values.getValue("NumCueLabels", "none"), "none");
}

TEST_F(SamplePreparationTest, MediaCarriesTheMetadataReadOnceByPrepare)
{
    // The source is opened once per export: rendering takes its metadata from the prepared item, so
    // a source gone by then still gives its media file the metadata it had.
    const auto source = folder / "Tom.wav";
    juce::StringPairArray metadata;
    metadata.set("MidiUnityNote", "45");
    metadata.set("LowNote", "40");
    metadata.set("HighNote", "50");
    metadata.set("LowVelocity", "10");
    metadata.set("HighVelocity", "90");
    writeSampleFile(source, {sourceChannel()}, 44100.0, 24, metadata);
    auto prepared = prepare(loadedItem(source));
    // The source is removed before rendering, so every value below must come from what prepare
    // read.
    std::filesystem::remove(source);

    prepared.info.media = (folder / "Tom_1.wav").string();
    renderMedia(prepared, nullptr);
    const auto values = AudioFileService::reader(prepared.info.media)->metadataValues;
    EXPECT_EQ(values.getValue("MidiUnityNote", ""), "45");
    EXPECT_EQ(values.getValue("HighNote", ""), "50");
    EXPECT_EQ(values.getValue("LowVelocity", ""), "10");
    EXPECT_EQ(values.getValue("HighVelocity", ""), "90");
}

TEST_F(SamplePreparationTest, MediaRenderingRefusesAndReplacesNothing)
{
    auto prepared = prepare(looped());

    prepared.info.media = (folder / "taken.wav").string();
    // A 4-byte file already exists at the media path; renderMedia must refuse it and leave it at 4
    // bytes.
    std::ofstream(prepared.info.media) << "mine";
    EXPECT_EQ(failureOf([&] { renderMedia(prepared, nullptr); }), "Cannot create export audio.");
    EXPECT_EQ(std::filesystem::file_size(prepared.info.media), 4u);

    // The parent folder does not exist, so the file cannot be created.
    prepared.info.media = (folder / "missing" / "a.wav").string();
    EXPECT_EQ(failureOf([&] { renderMedia(prepared, nullptr); }), "Cannot create export audio.");

    // The flag is already set, so rendering stops before any file is published.
    std::atomic<bool> cancel{true};
    prepared.info.media = (folder / "cancelled.wav").string();
    EXPECT_EQ(failureOf([&] { renderMedia(prepared, &cancel); }), "Export cancelled. No files published.");

    auto loud = looped();
    // Source peaks reach 1000/4096 ≈ 0.244, and a gain of 8 takes them to about 1.95, past full
    // scale.
    loud.state.normalize.gain = 8.0;
    auto clipping = prepare(loud);
    clipping.info.media = (folder / "loud.wav").string();
    EXPECT_EQ(failureOf([&] { renderMedia(clipping, nullptr); }),
              "Processed audio would clip. Normalize/reduce the gain before exporting.");
}
} // namespace
} // namespace quillmere
