/*
 * Tests the rules behind editor commands by giving table cases to functions from CommandRules and
 * comparing each result. The rules covered are: analysis settings built from widget ids, parsing
 * of the file BPM field and the marker fields, fade length conversion, the whole-recording view
 * fit, silence presets and the metadata text. Each table test loops over its cases under
 * SCOPED_TRACE, so a failure names the case that broke. Every test builds its own inputs, so the
 * tests do not depend on each other's order.
 */
#include "editor/CommandRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere
{
namespace
{
TEST(CommandRulesTest, AnalysisSettingsComeFromEveryWidgetAtOnce)
{
    // Each case pairs the controls (mode id, BPM, meter id, bars id, target seconds, in brace
    // order) with the mode, meter and bar count they should produce.
    struct Case
    {
        AnalysisControls controls;
        int32_t mode;
        uint32_t beatsPerBar;
        uint32_t noteValue;
        uint32_t bars;
    };
    // The ids count from 1. Mode ids 1 and 2 give modes 0 and 1. Meter ids 1 to 5 give 2/4, 3/4,
    // 4/4, 6/8 and 7/8. Bar ids 1 to 4 give 1, 2, 4 and 8 bars. For example, {2, 140.0, 4, 4, 0.0}
    // reads as Rhythm in 6/8 for 8 bars. A meter or bar id of 9 falls to the last item.
    const Case cases[] = {
        {{1, 120.0, 3, 1, 0.0}, 0, 4, 4, 1}, // Sustain, 4/4, 1 bar
        {{2, 96.5, 1, 2, 0.0}, 1, 2, 4, 2},  // Rhythm, 2/4, 2 bars
        {{2, 140.0, 2, 3, 0.0}, 1, 3, 4, 4}, // 3/4, 4 bars
        {{2, 140.0, 4, 4, 0.0}, 1, 6, 8, 8}, // 6/8, 8 bars
        {{1, 140.0, 5, 1, 2.5}, 0, 7, 8, 1}, // 7/8 while Sustain shows: sent all the same
        {{0, 120.0, 0, 0, 0.0}, 0, 2, 4, 1}, // no selection counts as the first item
        {{7, 120.0, 9, 9, 0.0}, 0, 7, 8, 8}, // unknown ids count as the nearest item
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.controls.modeId << " meter " << c.controls.meterId << " bars "
                                        << c.controls.barsId);
        const auto settings = analysisSettingsFrom(c.controls);
        EXPECT_EQ(settings.mode, c.mode);
        // BPM and target seconds are expected to pass through with no arithmetic, so exact
        // equality is used rather than a tolerance.
        EXPECT_EQ(settings.bpm, c.controls.bpm);
        EXPECT_EQ(settings.beatsPerBar, c.beatsPerBar);
        EXPECT_EQ(settings.noteValue, c.noteValue);
        EXPECT_EQ(settings.bars, c.bars);
        EXPECT_EQ(settings.targetSeconds, c.controls.targetSeconds);
    }
}

TEST(CommandRulesTest, FileBpmFieldSetsClearsOrRestores)
{
    using Kind = FileBpmEntry::Kind;
    struct Case
    {
        const char* text;
        Kind kind;
        double bpm;
    };
    // Blank or whitespace-only text clears the BPM. A plain decimal from 1 to 999 sets it, and
    // surrounding spaces or a trailing point are allowed. Text rejects when it is below 1 (0,
    // 0.99), is 1000 or more, has a sign, an exponent, a second point, inner spaces, or is a lone
    // point.
    const Case cases[] = {
        {"", Kind::clear, 0.0},      {"   ", Kind::clear, 0.0},     {"120", Kind::set, 120.0},
        {" 98.5 ", Kind::set, 98.5}, {"1", Kind::set, 1.0},         {"999", Kind::set, 999.0},
        {"120.", Kind::set, 120.0},  {"0", Kind::reject, 0.0},      {"0.99", Kind::reject, 0.0},
        {"1000", Kind::reject, 0.0}, {"12.5.1", Kind::reject, 0.0}, {".", Kind::reject, 0.0},
        {"-5", Kind::reject, 0.0},   {"1e2", Kind::reject, 0.0},    {"12 0", Kind::reject, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto entry = fileBpmEntry(c.text);
        EXPECT_EQ(entry.kind, c.kind);
        // Clear and reject cases carry 0.0 only as filler, so the BPM is compared only when a
        // value was set.
        if (c.kind == Kind::set)
        {
            EXPECT_DOUBLE_EQ(entry.bpm, c.bpm);
        }
    }
}

TEST(CommandRulesTest, MarkerFieldActsOnlyOnANewValidPosition)
{
    // At 48 kHz, 96,000 frames make a two-second file. So 0.5 s is 24,000 samples, and anything
    // later is held at frame 96,000.
    constexpr double rate = 48000.0;
    constexpr int64_t frames = 96000;
    // shown is the position the field currently displays. An expected nullopt means the marker
    // must not move.
    struct Case
    {
        const char* text;
        MarkerUnit unit;
        int64_t shown;
        std::optional<int64_t> expected;
    };
    // A result equal to shown gives nullopt even after clamping. For example, "500000" clamps to
    // 96,000, and "0.250000" s is 0.25 x 48,000 = 12,000, both equal to what is already shown.
    // Seconds are rounded to the nearest sample: 0.0000104 x 48,000 = 0.4992 goes to 0. A digit
    // string too long for int64 is still held at the frame count.
    const Case cases[] = {
        {"12000", MarkerUnit::samples, 12000, std::nullopt}, // unchanged: keeps the loop and its proposals
        {"12001", MarkerUnit::samples, 12000, 12001},
        {"0", MarkerUnit::samples, 12000, 0},
        {"", MarkerUnit::samples, 12000, std::nullopt}, // an emptied field does not move the marker to 0
        {"500000", MarkerUnit::samples, 12000, frames}, // past the end: held at the frame count
        {"99999999999999999999", MarkerUnit::samples, 12000, frames},
        {"500000", MarkerUnit::samples, frames, std::nullopt}, // held at the end where End already is
        {"0.250000", MarkerUnit::seconds, 12000, std::nullopt},
        {"0.5", MarkerUnit::seconds, 12000, 24000},
        {"0.0000104", MarkerUnit::seconds, 12000, 0}, // 0.4992 samples rounds to 0
        {"0.0000105", MarkerUnit::seconds, 12000, 1}, // 0.504 samples rounds to 1
        {".", MarkerUnit::seconds, 12000, std::nullopt},
        {"", MarkerUnit::seconds, 12000, std::nullopt},
        {"1.2.3", MarkerUnit::seconds, 12000, std::nullopt},
        {"30", MarkerUnit::seconds, 12000, frames},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' shown " << c.shown);
        // The context is given in the order unit, sample rate, frame count, shown position.
        EXPECT_EQ(markerFieldValue(c.text, {c.unit, rate, frames, c.shown}), c.expected);
    }
}

TEST(CommandRulesTest, AnUnchangedFieldReadsBackAsItsOwnPosition)
{
    // A field shows its position rounded to the microsecond; reading that text back must name the same
    // sample at every rate, or tabbing out of an untouched field would move the marker.
    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0})
        for (const int64_t position : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{44099}, int64_t{1234567},
                                       int64_t{98765431}, int64_t{2147483647}})
        {
            SCOPED_TRACE(testing::Message() << position << " at " << rate);
            // Ten frames past the position keep every tested position inside the file, so the
            // clamp to the frame count cannot hide a round-trip mismatch.
            const auto frames = position + 10;
            // At the worst case, 2,147,483,647 at 384 kHz, half a microsecond of rounding is 0.192
            // samples. That is under half a sample, so the text still reads back to the same
            // frame.
            for (const auto unit : {MarkerUnit::seconds, MarkerUnit::samples})
                EXPECT_EQ(markerFieldValue(markerFieldText(position, unit, rate), {unit, rate, frames, position}),
                          std::nullopt);
        }
}

TEST(CommandRulesTest, FadeLengthsConvertBetweenMillisecondsAndSamples)
{
    struct Case
    {
        double ms;
        double rate;
        int64_t samples;
    };
    // The expected samples are ms x rate / 1000, rounded half away from zero. So 10 ms at 48 kHz
    // is 480, 1.5 ms at 1 kHz is 1.5, which becomes 2, and -1.5 becomes -2. NaN, infinity or a
    // zero rate give 0.
    const Case cases[] = {
        {10.0, 48000.0, 480},
        {0.01, 44100.0, 0}, // 0.441 samples
        {1.5, 1000.0, 2},   // halves away from zero
        {2.5, 1000.0, 3},
        {-1.5, 1000.0, -2}, // a negative length reaches the Session, which stores 0
        {2000.0, 192000.0, 384000},
        {std::numeric_limits<double>::quiet_NaN(), 48000.0, 0},
        {std::numeric_limits<double>::infinity(), 48000.0, 0},
        {10.0, 0.0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate);
        EXPECT_EQ(fadeSamples(c.ms, c.rate), c.samples);
    }
    // The inverse divides by the rate: 480 / 48,000 x 1000 = 10 ms. A zero rate yields 0 instead
    // of a division by zero.
    EXPECT_DOUBLE_EQ(fadeMilliseconds(480, 48000.0), 10.0);
    EXPECT_DOUBLE_EQ(fadeMilliseconds(480, 0.0), 0.0);
}

TEST(CommandRulesTest, WholeRecordingFitFramesTheLoopInsideTheFile)
{
    // The view is expected to span 1.16 loop lengths, starting 0.08 of a loop before Loop Start.
    // zoom is frames / span, and position is start / (frames - span). For loop 40,000..50,000 the
    // span is 11,600 from 39,200, giving 39,200 / 88,400. For 95,000..100,000 the span is 5,800
    // from 94,600, which would end at 100,400, so position is held at 1.0.
    struct Case
    {
        int64_t loopStart;
        int64_t loopEnd;
        int64_t frames;
        double zoom;
        double position;
    };
    const Case cases[] = {
        // length 10000: 11600 shown from 39200, of 88400 possible starts
        {40000, 50000, 100000, 100000.0 / 11600.0, 39200.0 / 88400.0},
        {100, 10100, 100000, 100000.0 / 11600.0, 0.0},    // the lead-in would start before the file
        {95000, 100000, 100000, 100000.0 / 5800.0, 1.0},  // the view would run past the end
        {0, 100000, 100000, 1.0, 0.0},                    // 1.16 loops do not fit: the whole file
        {500, 500, 1000, 1000.0 / 1.16, 499.92 / 998.84}, // an empty loop counts as one sample
        {0, 0, 0, 1.0, 0.0},                              // no audio
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.loopStart << ".." << c.loopEnd << " of " << c.frames);
        // The loop is passed as Loop Start and Loop End. The file length is passed separately so
        // the fit can clamp to it.
        const auto fit = wholeRecordingFit({c.loopStart, c.loopEnd}, c.frames);
        EXPECT_NEAR(fit.zoom, c.zoom, 1e-9);
        EXPECT_NEAR(fit.position, c.position, 1e-9);
    }
}

TEST(CommandRulesTest, RemoveSilenceMenuAnswersGiveTheirPresets)
{
    struct Case
    {
        int result;
        std::optional<std::pair<double, double>> settings;
    };
    // Menu results 1 to 3 give threshold dB and minimum silence ms presets. The dismissed result 0
    // and the unknown result 4 give no preset.
    const Case cases[] = {
        {1, std::pair{-45.0, 80.0}}, {2, std::pair{-50.0, 120.0}},
        {3, std::pair{-35.0, 60.0}}, {0, std::nullopt}, // dismissed: the last preset stays
        {4, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        const auto preset = silencePresetFor(c.result);
        // ASSERT stops the case when presence differs, so the dereferences below never touch an
        // empty optional.
        ASSERT_EQ(preset.has_value(), c.settings.has_value());
        if (preset)
        {
            EXPECT_EQ(preset->thresholdDb, c.settings->first);
            EXPECT_EQ(preset->minSilenceMs, c.settings->second);
        }
    }
}
TEST(CommandRulesTest, MetadataTextTellsTheFilesRecordsAndMarkers)
{
    auto file = std::make_shared<AudioFileModel>();
    file->path = "/samples/Pad C3.wav";
    // An embedded loop with no crossfade settings makes the text say Embedded Loop Yes and
    // Quillmere Metadata No. The second half reverses both.
    file->embeddedLoop = EmbeddedLoop{};
    EditorState state;
    state.source = file;
    state.bpm = 98.5;
    // The model is Start, Loop Start, Loop End, End, which the text lists in the same order.
    state.model = {10, 200, 3000, 4000};
    EXPECT_EQ(metadataText(state), "File: /samples/Pad C3.wav\nBPM (on save): 98.5\nEmbedded Loop: Yes\nQuillmere "
                                   "Metadata: No\nStart: 10\nLoop Start: 200\nLoop End (exclusive): 3000\nEnd "
                                   "(exclusive): 4000");

    file->embeddedLoop.reset();
    file->crossfade = CrossfadeSettings{};
    // A BPM of 0 reads as Unset. contains is used so that only the changed lines are pinned.
    state.bpm = 0.0;
    const auto text = metadataText(state);
    EXPECT_TRUE(text.contains("\nBPM (on save): Unset\nEmbedded Loop: No\nQuillmere Metadata: Yes\n")) << text;
}
} // namespace
} // namespace quillmere
