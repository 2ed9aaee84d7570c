/*
 * Tests PlaybackEngine, which renders a bound AudioAsset and LoopModel into caller-owned channel
 * buffers in one of several Audition modes. Each test binds and starts through play, renders in
 * 512-frame blocks through render, and compares the output frame by frame with positions computed
 * here. The cases cover loop wrapping with the sustain (method 1) and overlap (other methods)
 * crossfades and bypass. They also cover the 10 ms declick when bypass or the crossfade changes,
 * the seam windows of transition mode and the tempo click. Other cases check when a rebind keeps
 * or stops the playhead and that render, bind, start and setTempoPreview allocate nothing while
 * counted.
 */
#include "engine/playback/PlaybackEngine.h"

#include "AllocationCounter.h"
#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataWriter.h"
#include "support/SaveFixtures.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using harrowgleam::AudioAsset;
using harrowgleam::CrossfadeCurve;

constexpr double pi = 3.14159265358979323846;

/** Noise on every channel, different per channel, so that any misplaced read shows. */
AudioAsset noise(int64_t frames, int numChannels)
{
    // A different seed per channel, so a read from the wrong channel shows.
    std::vector<std::vector<float>> channels;
    for (int channel = 0; channel < numChannels; ++channel)
        channels.push_back(synth::noise(frames, 0.5, static_cast<uint32_t>(channel + 1)));
    return synth::makeAsset(44100.0, std::move(channels));
}

/** Renders in blocks of 512 frames into buffers that start out holding fill. */
std::vector<std::vector<float>> render(PlaybackEngine& engine, int numChannels, int frames, float fill = 0.0f)
{
    // Buffers start at fill so that frames the engine leaves untouched can be told from silence.
    std::vector<std::vector<float>> out(static_cast<size_t>(numChannels),
                                        std::vector<float>(static_cast<size_t>(frames), fill));
    for (int first = 0; first < frames; first += 512)
    {
        // Room for two pointers, so callers pass at most two channels.
        float* pointers[2] = {};
        for (int channel = 0; channel < numChannels; ++channel)
            pointers[channel] = out[static_cast<size_t>(channel)].data() + first;
        // The last block is shorter when frames is not a multiple of 512.
        engine.render(pointers, numChannels, std::min(512, frames - first));
    }
    return out;
}

void play(PlaybackEngine& engine, const AudioAsset& asset, LoopModel model, Audition mode,
          CrossfadeSettings crossfade = {})
{
    // Tests that change material while playing call bind alone, without start.
    engine.bind(&asset, model, mode, crossfade);
    engine.start();
}

/** The gains of a crossfade, computed here independently of the engine. */
std::pair<double, double> fadeGains(double w, CrossfadeCurve curve)
{
    // w runs from 0 to 1 across the fade; equal power gives cos and sin, linear gives 1 - w and w,
    // and both give equal gains at w = 0.5.
    if (curve == CrossfadeCurve::equalPower)
        return {std::cos(w * pi / 2.0), std::sin(w * pi / 2.0)};
    return {1.0 - w, w};
}

TEST(PlaybackEngineTest, PlayFileStopsAtEndAndLeavesTheRestOfTheBlock)
{
    const auto asset = noise(100, 2);
    PlaybackEngine engine;
    // A loop in the model does not make playFile loop.
    play(engine, asset, {10, 20, 40, 50}, Audition::playFile, CrossfadeSettings{10, CrossfadeCurve::linear, 1});
    ASSERT_TRUE(engine.playing);

    // Start 10 to End 50 plays 40 frames, then stops, so frames 40..63 must keep the fill 7.
    const auto out = render(engine, 2, 64, 7.0f);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE("channel " + std::to_string(channel));
        for (int frame = 0; frame < 64; ++frame)
        {
            // playFile begins at the model's start, so output frame f plays source frame f + 10.
            const auto expected =
                frame < 40 ? asset.channels[static_cast<size_t>(channel)][static_cast<size_t>(frame) + 10] : 7.0f;
            ASSERT_EQ(out[static_cast<size_t>(channel)][static_cast<size_t>(frame)], expected) << "frame " << frame;
        }
    }
    EXPECT_FALSE(engine.playing);
}

TEST(PlaybackEngineTest, MonoSamplePlaysTheSameOnBothChannels)
{
    const auto asset = noise(1000, 1);
    PlaybackEngine engine;
    play(engine, asset, {0, 100, 600, 1000}, Audition::loop);
    const auto out = render(engine, 2, 1500);
    for (int frame = 0; frame < 1500; ++frame)
    {
        // In loop mode playback begins at Loop Start 100, not at start 0, and wraps every 500
        // frames; the mono channel feeds both outputs.
        ASSERT_EQ(out[0][static_cast<size_t>(frame)], asset.channels[0][static_cast<size_t>(100 + frame % 500)])
            << frame;
        ASSERT_EQ(out[1][static_cast<size_t>(frame)], out[0][static_cast<size_t>(frame)]) << frame;
    }
}

TEST(PlaybackEngineTest, LoopWrapsWithItsCrossfadeAsTheSavedFileWill)
{
    // Loop Start 500, Loop End 900, fade 200 (half the loop, the most the overlap allows): the last
    // 200 frames of the loop carry the crossfade.
    const int64_t loopStart = 500, loopEnd = 900, fade = 200;
    const auto asset = noise(2000, 2);
    struct Case
    {
        Audition mode;
        int32_t method;
        CrossfadeCurve curve;
    };
    const Case cases[] = {
        {Audition::loop, 1, CrossfadeCurve::linear},          {Audition::loop, 1, CrossfadeCurve::equalPower},
        {Audition::loop, 0, CrossfadeCurve::linear},          {Audition::loop, 0, CrossfadeCurve::equalPower},
        {Audition::candidate, 1, CrossfadeCurve::equalPower},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + " method " + std::to_string(c.method) +
                     " curve " + std::to_string(static_cast<int>(c.curve)));
        PlaybackEngine engine;
        play(engine, asset, {0, loopStart, loopEnd, 2000}, c.mode, CrossfadeSettings{fade, c.curve, c.method});
        ASSERT_TRUE(engine.playing);
        const auto out = render(engine, 2, 3000);

        // Method 1 mixes the audio before Loop Start into the tail and keeps the loop's length; the
        // overlap method mixes the start of the loop and then restarts fade frames into it.
        const auto restart = c.method == 1 ? loopStart : loopStart + fade;
        const auto source = c.method == 1 ? loopStart - fade : loopStart;
        auto position = loopStart;
        for (int frame = 0; frame < 3000; ++frame, ++position)
        {
            if (position == loopEnd)
                position = restart;
            for (size_t channel = 0; channel < 2; ++channel)
            {
                const auto& s = asset.channels[channel];
                auto expected = s[static_cast<size_t>(position)];
                // Only the last 200 frames of the loop differ from the stored samples; k is 0 at
                // frame 700, so w = k / 200.
                if (position >= loopEnd - fade)
                {
                    const auto k = position - (loopEnd - fade);
                    const auto [gainOut, gainIn] = fadeGains(static_cast<double>(k) / fade, c.curve);
                    expected = static_cast<float>(gainOut * s[static_cast<size_t>(position)] +
                                                  gainIn * s[static_cast<size_t>(source + k)]);
                }
                ASSERT_EQ(out[channel][static_cast<size_t>(frame)], expected)
                    << "frame " << frame << " channel " << channel;
            }
        }
        // A loop never ends, so the engine is still playing after 3,000 frames.
        EXPECT_TRUE(engine.playing);
    }
}

TEST(PlaybackEngineTest, SustainLoopTailMatchesTheTailASaveRenders)
{
    test::TempFolder folder;
    const auto source = folder / "source.wav";
    // A 16-bit stereo WAV of 4,000 frames, so the saved and the played tail can be compared.
    test::writeFile(source, test::wav16(2, test::wave16(2, 4000)));
    const auto loaded = AudioFileService::load(source);
    const LoopModel model{0, 1000, 3000, 4000};
    const int64_t fade = 800;

    for (const auto curve : {CrossfadeCurve::linear, CrossfadeCurve::equalPower})
    {
        SCOPED_TRACE("curve " + std::to_string(static_cast<int>(curve)));
        const CrossfadeSettings settings{fade, curve, 1};
        const auto target = folder / ("saved" + std::to_string(static_cast<int>(curve)) + ".wav");
        LoopMetadataWriter::save(*loaded, model, target, false, settings, false, false, true, std::nullopt, 1.0,
                                 std::nullopt);
        const auto saved = AudioFileService::load(target);

        PlaybackEngine engine;
        play(engine, *loaded->asset, model, Audition::loop, settings);
        const auto out = render(engine, 2, 2000);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const auto& written = saved->asset->channels[channel];
            const auto& original = loaded->asset->channels[channel];
            for (int64_t position = model.loopEnd - fade; position < model.loopEnd; ++position)
            {
                // Loop playback starts at Loop Start 1000, so output frame position - 1000 plays
                // source frame position, and the whole tail 2200..2999 falls within 2,000 output
                // frames.
                const auto heard = out[channel][static_cast<size_t>(position - model.loopStart)];
                // A tolerance of one 16-bit step, since the saved file stores the rendered tail as
                // 16-bit samples.
                ASSERT_NEAR(heard, written[static_cast<size_t>(position)], 1.0 / 32768.0)
                    << "frame " << position << " channel " << channel;
            }
            // The save did render the crossfade, and left the loop before the tail alone.
            EXPECT_GT(std::abs(written[2900] - original[2900]), 0.01f);
            EXPECT_EQ(written[1500], original[1500]);
        }
    }
}

TEST(PlaybackEngineTest, PlayIntoLoopRunsFromStartIntoTheLoop)
{
    const auto asset = noise(300, 1);
    PlaybackEngine engine;
    // playIntoLoop plays start 10 to Loop End 100 (90 frames), then repeats 50..99.
    play(engine, asset, {10, 50, 100, 200}, Audition::playIntoLoop, CrossfadeSettings{0, CrossfadeCurve::linear, 0});
    const auto out = render(engine, 1, 200);
    for (int frame = 0; frame < 200; ++frame)
    {
        const auto position = frame < 90 ? 10 + frame : 50 + (frame - 90) % 50;
        ASSERT_EQ(out[0][static_cast<size_t>(frame)], asset.channels[0][static_cast<size_t>(position)]) << frame;
    }
}

TEST(PlaybackEngineTest, BypassRestartsAtLoopStartWithoutCrossfade)
{
    const auto asset = noise(2000, 1);
    for (const int32_t method : {0, 1})
    {
        SCOPED_TRACE("method " + std::to_string(method));
        PlaybackEngine engine;
        // With bypass set, both methods restart at Loop Start with no crossfade, even the overlap
        // method, which otherwise restarts fade frames into the loop.
        engine.bypass = true;
        play(engine, asset, {0, 500, 900, 2000}, Audition::loop,
             CrossfadeSettings{200, CrossfadeCurve::equalPower, method});
        const auto out = render(engine, 1, 1200);
        for (int frame = 0; frame < 1200; ++frame)
            ASSERT_EQ(out[0][static_cast<size_t>(frame)], asset.channels[0][static_cast<size_t>(500 + frame % 400)])
                << frame;
    }
}

TEST(PlaybackEngineTest, TogglingBypassWhilePlayingCrossfadesBothVersionsOver10ms)
{
    // Frames 2000 to 2999 of the loop carry the crossfade, so both versions differ where the toggle falls.
    const auto asset = noise(4000, 1);
    const LoopModel model{0, 1000, 3000, 4000};
    const auto settings = CrossfadeSettings{1000, CrossfadeCurve::linear, 1};
    // The toggle falls at output frame 1200, source frame 2200, inside the tail 2000..2999.
    const int before = 1200, total = 2400;

    PlaybackEngine withFade;
    play(withFade, asset, model, Audition::loop, settings);
    const auto faded = render(withFade, 1, total)[0];
    PlaybackEngine withoutFade;
    withoutFade.bypass = true;
    play(withoutFade, asset, model, Audition::loop, settings);
    const auto plain = render(withoutFade, 1, total)[0];

    PlaybackEngine engine;
    play(engine, asset, model, Audition::loop, settings);
    auto out = render(engine, 1, before)[0];
    engine.bypass = true;
    const auto after = render(engine, 1, total - before)[0];
    out.insert(out.end(), after.begin(), after.end());

    // 441 frames is ten milliseconds at 44,100 Hz, the length this engine has without a deviceRate
    // being set.
    ASSERT_EQ(engine.declickLength, 441);
    for (int frame = 0; frame < total; ++frame)
    {
        const auto f = static_cast<size_t>(frame);
        if (frame < before)
        {
            ASSERT_EQ(out[f], faded[f]) << frame;
        }
        else if (frame < before + 441)
        {
            // e goes from 0 to 1 over the 441 frames, and smoothstep g = 3e^2 - 2e^3 blends the
            // faded render into the plain one. At before + 220, e = 0.5 and g = 0.5, an even mix.
            const auto e = (frame - before) / 440.0;
            const auto g = e * e * (3.0 - 2.0 * e);
            ASSERT_NEAR(out[f], (1.0 - g) * faded[f] + g * plain[f], 1e-6) << frame;
        }
        else
        {
            ASSERT_EQ(out[f], plain[f]) << frame;
        }
    }
    // Makes sure the two renders differ mid-blend; otherwise the blend check above would prove
    // nothing.
    EXPECT_NE(faded[before + 220], plain[before + 220]);
}

TEST(PlaybackEngineTest, DeclickLastsTenMillisecondsAndAtLeastTwoFrames)
{
    const auto asset = noise(2000, 1);
    // The length is rate / 100 frames, with at least two: 44100 gives 441 and 48000 gives 480,
    // while 150 (1.5) and 50 (0.5) both give 2.
    const std::pair<double, int32_t> cases[] = {{44100.0, 441}, {48000.0, 480}, {150.0, 2}, {50.0, 2}};
    for (const auto& [rate, frames] : cases)
    {
        SCOPED_TRACE("device rate " + std::to_string(rate));
        PlaybackEngine engine;
        engine.deviceRate = rate;
        play(engine, asset, {0, 500, 1000, 2000}, Audition::loop, CrossfadeSettings{100, CrossfadeCurve::linear, 0});
        render(engine, 1, 1);
        // Rebinding with a new fade starts a declick; after one rendered frame, length - 1 frames
        // remain.
        engine.bind(&asset, {0, 500, 1000, 2000}, Audition::loop, CrossfadeSettings{50, CrossfadeCurve::linear, 0});
        render(engine, 1, 1);
        EXPECT_EQ(engine.declickLength, frames);
        EXPECT_EQ(engine.declickRemaining, frames - 1);
    }
}

TEST(PlaybackEngineTest, TransitionModeRepeatsTheSeamWindowWithRampedEdges)
{
    // At 1,000 frames per second a millisecond is a frame; s[i] = (i + 1) / 1000 shows the position.
    std::vector<float> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i + 1) / 1000.0f;
    const auto asset = synth::makeAsset(1000.0, {ramp});

    struct Segment
    {
        int64_t from;
        int64_t to; // exclusive
        bool wrapped;
    };
    struct Case
    {
        const char* what;
        LoopModel model;
        int64_t fade;
        std::vector<Segment> cycle;
        double preStart, postEnd, ramp;
    };
    // Transition repeats seamBeforeMs (20 frames) before Loop End, then seamAfterMs after the
    // restart point. Each window is faded in from preStart and out toward postEnd over ramp
    // frames, a quarter of its length here (5 of 20, 2.5 of 10). A fade of 10 moves the restart to
    // 110. A 10-frame loop clips both windows to the loop.
    const Case cases[] = {
        {"windows inside the loop", {0, 100, 200, 400}, 0, {{180, 200, false}, {100, 120, true}}, 180, 120, 5},
        {"overlap restarts after the fade", {0, 100, 200, 400}, 10, {{180, 200, false}, {110, 130, true}}, 180, 130, 5},
        {"loop shorter than the windows", {0, 100, 110, 400}, 0, {{100, 110, false}, {100, 110, true}}, 100, 110, 2.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlaybackEngine engine;
        engine.deviceRate = 1000.0;
        engine.seamBeforeMs = 20.0;
        engine.seamAfterMs = 20.0;
        play(engine, asset, c.model, Audition::transition, CrossfadeSettings{c.fade, CrossfadeCurve::linear, 0});
        const auto out = render(engine, 1, 200)[0];

        int frame = 0;
        while (frame < 200)
        {
            for (const auto& segment : c.cycle)
            {
                for (auto position = segment.from; position < segment.to && frame < 200; ++position, ++frame)
                {
                    double m = ramp[static_cast<size_t>(position)];
                    const auto fadeStart = c.model.loopEnd - c.fade;
                    // The crossfade is heard only in the window before the wrap, mixed linearly
                    // with the audio from Loop Start onward.
                    if (c.fade > 0 && ! segment.wrapped && position >= fadeStart)
                    {
                        const auto w = static_cast<double>(position - fadeStart) / static_cast<double>(c.fade);
                        m = (1.0 - w) * m + w * ramp[static_cast<size_t>(c.model.loopStart + position - fadeStart)];
                    }
                    const auto at = static_cast<double>(position);
                    // The window before the wrap ramps up from preStart, and the one after it
                    // ramps down toward postEnd.
                    const auto distance = segment.wrapped ? c.postEnd - at : at - c.preStart;
                    m *= std::clamp(distance / c.ramp, 0.0, 1.0);
                    ASSERT_NEAR(out[static_cast<size_t>(frame)], m, 1e-7)
                        << "frame " << frame << " position " << position;
                }
            }
        }
    }
}

TEST(PlaybackEngineTest, TempoClickSoundsOnTheBeatOfSourceTime)
{
    // One second of loop from 0.5 s to 1.5 s of a constant 0.5 at 48 kHz; beats every 0.5 s from 0.25 s.
    const auto asset = synth::makeAsset(48000.0, {std::vector<float>(96000, 0.5f)});
    PlaybackEngine engine;
    engine.deviceRate = 48000.0;
    // 120 bpm puts a beat every 0.5 s from 0.25 s, at source frames 12,000, 36,000, 60,000 and so
    // on.
    engine.setTempoPreview(120.0, 0.25, true, 2.0);
    play(engine, asset, {0, 24000, 72000, 96000}, Audition::loop);
    const auto out = render(engine, 1, 96000)[0];

    const auto click = [](double phase)
    {
        // A quarter-sine attack over 1 ms and a decay to zero over 18 ms, both squared, on a mix
        // of 1600 Hz and 2400 Hz; 18 ms is the 864 frames checked below.
        const auto a = std::sin(std::min(phase / 0.001, 1.0) * pi / 2.0);
        const auto d = 1.0 - phase / 0.018;
        return (0.6 * std::sin(2.0 * pi * 1600.0 * phase) + 0.4 * std::sin(2.0 * pi * 2400.0 * phase)) * 0.16 * a * a *
               d * d / 2.0;
    };
    // While the click is armed the sample plays at 0.8 of its level, so 0.5 becomes 0.4.
    const auto ducked = static_cast<float>(0.8 * 0.5);
    // Source frames 36,000 and 60,000 are beats; the loop passes them at output frames 12,000 and
    // 36,000, and again one loop later.
    for (int frame = 0; frame < 96000; ++frame)
    {
        // Output frame f plays source frame 24000 + f % 48000, so the beats fall at output 12,000
        // and 36,000 of each 48,000. This gives the frames since the last beat, negative before
        // the first.
        const auto sinceBeat = (frame % 48000) % 24000 - 12000;
        if (sinceBeat >= 0 && sinceBeat < 864)
            ASSERT_NEAR(out[static_cast<size_t>(frame)], 0.4 + click(sinceBeat / 48000.0), 1e-6) << frame;
        else
            ASSERT_EQ(out[static_cast<size_t>(frame)], ducked) << frame;
    }
    float loudest = 0.0f;
    for (int frame = 12000; frame < 12000 + 864; ++frame)
        loudest = std::max(loudest, std::abs(out[static_cast<size_t>(frame)] - ducked));
    // Guards against a click too faint to hear.
    EXPECT_GT(loudest, 0.03f);

    // Disarmed, the click fades out over 5 ms (240 frames) and the sample returns to full level.
    engine.setTempoPreview(120.0, 0.25, false, 2.0);
    // Halfway through the 240-frame fade-out the click level is 0.5.
    render(engine, 1, 120);
    EXPECT_NEAR(engine.clickLevel, 0.5, 1e-9);
    const auto tail = render(engine, 1, 200)[0];
    // After the fade the click is gone and the sample is back at full level, no longer ducked.
    EXPECT_EQ(engine.clickLevel, 0.0);
    EXPECT_EQ(tail.back(), 0.5f);
}

TEST(PlaybackEngineTest, TempoPreviewArmsOnlyAValidClick)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double bpm, offset;
        bool enabled;
        double gain;
        bool armed;
    };
    // Only enabled, finite settings with a positive gain arm the click, and only for tempos from 1
    // to 999: 0.5 and 1000 are refused, as are 0, NaN and an infinite gain.
    const Case cases[] = {
        {120, 0, true, 1, true},   {1, 0, true, 1, true},     {999, 0, true, 1, true},    {0, 0, true, 1, false},
        {0.5, 0, true, 1, false},  {1000, 0, true, 1, false}, {120, 0, false, 1, false},  {120, 0, true, 0, false},
        {120, 0, true, -1, false}, {nan, 0, true, 1, false},  {120, nan, true, 1, false}, {120, 0, true, inf, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("bpm " + std::to_string(c.bpm) + " offset " + std::to_string(c.offset) + " enabled " +
                     std::to_string(c.enabled) + " gain " + std::to_string(c.gain));
        PlaybackEngine engine;
        // Set first, so a refusal shows as clickOn being cleared.
        engine.clickOn = true;
        engine.setTempoPreview(c.bpm, c.offset, c.enabled, c.gain);
        EXPECT_EQ(engine.clickOn, c.armed);
        if (c.armed)
        {
            EXPECT_EQ(engine.clickBpm, c.bpm);
        }
    }
}

TEST(PlaybackEngineTest, BindLimitsTheFadeToTheLoop)
{
    const auto asset = noise(1000, 1);
    struct Case
    {
        LoopModel model;
        int64_t fade;
        int32_t method;
        int64_t bound;
    };
    // bind applies the same bound as limitFade, for example a one-frame loop halves to 0 for the
    // overlap method.
    const Case cases[] = {
        {{0, 10, 11, 100}, 5, 0, 0},       // a loop of one frame allows no overlap
        {{0, 0, 100, 100}, 50, 1, 0},      // nothing before Loop Start to mix in
        {{0, 30, 100, 100}, 50, 1, 30},    // limited by Loop Start
        {{0, 200, 300, 300}, 150, 1, 100}, // limited by the loop's length
        {{0, 0, 100, 100}, 80, 0, 50},     // half the loop
        {{0, 0, 100, 100}, -5, 0, 0},      {{0, 0, 100, 100}, 20, 0, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("loop " + std::to_string(c.model.loopStart) + ".." + std::to_string(c.model.loopEnd) + " fade " +
                     std::to_string(c.fade) + " method " + std::to_string(c.method));
        PlaybackEngine engine;
        engine.bind(&asset, c.model, Audition::loop, CrossfadeSettings{c.fade, CrossfadeCurve::equalPower, c.method});
        EXPECT_EQ(engine.crossfade.fade, c.bound);
        EXPECT_EQ(engine.crossfade.method, c.method);
        EXPECT_EQ(engine.crossfade.curve, CrossfadeCurve::equalPower);
    }
}

TEST(PlaybackEngineTest, MaterialThatCannotPlayStopsTheEngine)
{
    const auto asset = noise(100, 1);
    const AudioAsset empty;
    struct Case
    {
        const char* what;
        const AudioAsset* asset;
        LoopModel model;
        Audition mode;
    };
    const Case cases[] = {
        {"no asset", nullptr, {0, 10, 20, 100}, Audition::loop},
        {"stop", &asset, {0, 10, 20, 100}, Audition::stop},
        {"no channels", &empty, {0, 0, 0, 0}, Audition::playFile},
        {"End beyond the audio", &asset, {0, 0, 0, 101}, Audition::playFile},
        {"End before Start", &asset, {50, 50, 50, 40}, Audition::playFile},
        {"negative Start", &asset, {-1, 0, 0, 50}, Audition::playFile},
        {"empty loop", &asset, {0, 10, 10, 100}, Audition::loop},
        {"loop beyond End", &asset, {0, 10, 60, 50}, Audition::transition},
        {"End beyond the audio in a loop", &asset, {0, 10, 20, 101}, Audition::playIntoLoop},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlaybackEngine engine;
        engine.clickOn = true;
        // The engine is first left playing with a declick and a click in progress, which a refused
        // bind must clear.
        play(engine, asset, {0, 10, 20, 100}, Audition::loop);
        render(engine, 1, 5);
        engine.declickRemaining = 3;
        engine.clickLevel = 0.5;

        engine.bind(c.asset, c.model, c.mode, {});
        EXPECT_FALSE(engine.playing);
        EXPECT_EQ(engine.declickRemaining, 0);
        EXPECT_EQ(engine.clickLevel, 0.0);

        // Starting refuses the same material, so nothing is read beyond the audio.
        engine.start();
        EXPECT_FALSE(engine.playing);
        std::vector<float> out(64, 3.0f);
        float* pointers[] = {out.data()};
        engine.render(pointers, 1, 64);
        EXPECT_EQ(std::count(out.begin(), out.end(), 3.0f), 64);
    }
}

TEST(PlaybackEngineTest, RebindingKeepsTheHeadOnlyInsideTheNewRange)
{
    const auto asset = noise(1000, 1);
    const auto copy = asset;
    struct Case
    {
        const char* what;
        const AudioAsset* asset;
        LoopModel model;
        Audition mode;
        bool keeps;
    };
    // The head stands at 150 when the new material arrives.
    const Case cases[] = {
        {"same material", &asset, {0, 100, 400, 1000}, Audition::loop, true},
        {"Loop End moved beyond the head", &asset, {0, 100, 151, 1000}, Audition::loop, true},
        {"Loop End moved onto the head", &asset, {0, 100, 150, 1000}, Audition::loop, false},
        {"Loop Start moved beyond the head", &asset, {0, 151, 400, 1000}, Audition::loop, false},
        {"into the loop from before Loop Start", &asset, {0, 200, 400, 1000}, Audition::playIntoLoop, true},
        {"play file to an End beyond the head", &asset, {0, 0, 1, 151}, Audition::playFile, true},
        {"another asset", &copy, {0, 100, 400, 1000}, Audition::loop, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlaybackEngine engine;
        play(engine, asset, {0, 100, 400, 1000}, Audition::loop);
        // Playback began at Loop Start 100, so after 50 frames the head stands at 150.
        render(engine, 1, 50);
        ASSERT_EQ(engine.voice.position, 150.0);

        // The head is kept only for the same asset pointer and only where 150 still plays in the
        // new mode. Loop needs Loop Start <= 150 < Loop End, playIntoLoop accepts a head before
        // Loop Start, and playFile needs 150 < End. An identical copy at another address stops
        // playback.
        engine.bind(c.asset, c.model, c.mode, {});
        EXPECT_EQ(engine.playing, c.keeps);
        if (c.keeps)
        {
            EXPECT_EQ(engine.voice.position, 150.0);
            const auto out = render(engine, 1, 1)[0];
            // The next frame continues from the same head, with no jump.
            EXPECT_EQ(out[0], asset.channels[0][150]);
        }
    }
}

TEST(PlaybackEngineTest, NewCrossfadeOnTheSameMaterialLeavesTheHeadRunning)
{
    const auto asset = noise(1000, 1);
    PlaybackEngine engine;
    play(engine, asset, {0, 100, 400, 1000}, Audition::loop, CrossfadeSettings{0, CrossfadeCurve::linear, 1});
    // 250 frames from Loop Start 100 put the head at 350, before the old fade would matter.
    render(engine, 1, 250);
    engine.bind(&asset, {0, 100, 400, 1000}, Audition::loop, CrossfadeSettings{50, CrossfadeCurve::linear, 1});
    EXPECT_TRUE(engine.playing);
    EXPECT_EQ(engine.voice.position, 350.0);
    // The voice keeps the old fade until the next render, which takes the new one and starts a
    // 441-frame declick, one frame of which is then used.
    EXPECT_EQ(engine.voice.crossfade.fade, 0);
    render(engine, 1, 1);
    EXPECT_EQ(engine.voice.crossfade.fade, 50);
    EXPECT_EQ(engine.declickRemaining, 440);
}

TEST(PlaybackEngineTest, RendersWithoutAllocatingOrReleasing)
{
    {
        // The volatile pointer keeps this new and delete from being removed, so the check proves
        // the counting operator new is active.
        static int* volatile sink = nullptr;
        test::AllocationCounter counter;
        sink = new int(1);
        delete sink;
        ASSERT_EQ(counter.allocations(), 1) << "the counting operator new is not linked in";
        ASSERT_EQ(counter.releases(), 1);
    }

    const auto asset = noise(48000, 2);
    std::vector<float> left(512), right(512);
    float* channels[] = {left.data(), right.data()};
    const Audition modes[] = {Audition::playFile, Audition::loop, Audition::transition, Audition::candidate,
                              Audition::playIntoLoop};
    const LoopModel model{1000, 20000, 40000, 45000};

    PlaybackEngine engine;
    engine.deviceRate = 48000.0;
    long allocations = 0, releases = 0;
    {
        test::AllocationCounter counter;
        for (const auto mode : modes)
        {
            engine.setTempoPreview(97.0, 0.1, true, 0.8);
            engine.bind(&asset, model, mode, CrossfadeSettings{5000, CrossfadeCurve::equalPower, 1});
            engine.start();
            for (int block = 0; block < 200; ++block)
            {
                // Bypass turns on at blocks 25, 75, 125 and 175 and off the block after, so
                // declicks start during the count.
                engine.bypass = block % 50 == 25;
                // A rebind with another crossfade midway makes the voice take new settings while
                // counted.
                if (block == 100)
                    engine.bind(&asset, model, mode, CrossfadeSettings{3000, CrossfadeCurve::linear, 0});
                if (block == 150)
                    engine.setTempoPreview(0.0, 0.0, false, 1.0);
                engine.render(channels, 2, 512);
            }
        }
        // Read before the counter goes out of scope.
        allocations = counter.allocations();
        releases = counter.releases();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
}
} // namespace
} // namespace quillmere
