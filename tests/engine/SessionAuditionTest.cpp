/*
 * Tests for normalizing and auditioning an open sample: normalize, preview, apply and undo of the
 * gain, tempo previews tied to the state they were started from, and instrument notes played
 * through the audio callback. Each fixture test opens a 20,000-frame tone with a 5,000 to 15,000
 * loop at 44.1 kHz and keeps the state seen after loading. That state is passed back to the tempo
 * calls as their context. Playback is checked by rendering blocks on the test thread with
 * FakeDevice and reading the atomics playing and playPosition.
 */
#include "engine/session/Session.h"

#include "engine/analysis/Normalization.h"

#include "SessionDriver.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
using test::FakeDevice;
using test::openAndWait;

/** Largest sample the device received in its last block. */
float loudest(const FakeDevice& device)
{
    // Starts at zero because only magnitudes are compared, so an empty or silent block reports 0.
    float peak = 0.0f;
    for (const auto& channel : device.buffers)
        for (const auto v : channel)
            peak = std::max(peak, std::abs(v));
    return peak;
}

// Gives each test a prepared Session with the looped tone already open and its measured peak.
class SessionAuditionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session.prepare(44100.0);
        // The loaded state doubles as the tempo context the tempo tests hand back to previewTempo
        // and applyTempoProposal.
        loaded = openAndWait(session, test::writeToneWav(folder / "Tone.wav", 20000, std::pair{5000, 15000}));
        // Every expected level below is written as gain times this peak, so the test does not
        // depend on the exact peak of the synthesized tone.
        peak = Normalization::peak(loaded); // about 0.5, without a crossfade
    }

    test::TempFolder folder;
    Session session;
    EditorState loaded;
    double peak = 0.0;
};

TEST_F(SessionAuditionTest, NormalisingAimsThePeakAtTheClampedTargetAndUndoRestores)
{
    session.normalize(-6.0);
    auto state = session.view();
    EXPECT_EQ(state.status, "Normalized in memory - Undo to revert, save/export to write audio");
    // -6 dB is 10^(-6/20), about 0.501, so with a peak near 0.5 the gain comes out close to 1.
    EXPECT_NEAR(state.normalize.gain * peak, std::pow(10.0, -6.0 / 20.0), 1e-9);
    EXPECT_EQ(state.normalize.previewGain, state.normalize.gain);
    EXPECT_EQ(state.normalize.targetDb, -6.0);
    EXPECT_EQ(state.normalize.undoGain, 1.0);
    EXPECT_TRUE(state.edited);
    const auto first = state.normalize.gain;

    // The same target again is a no-op: the status says so and the undo value stays the gain from
    // before the first change.
    session.normalize(-6.0);
    state = session.view();
    EXPECT_EQ(state.status, "Already at the selected Normalize target");
    EXPECT_EQ(state.normalize.undoGain, 1.0); // the first undo value is kept

    // target is what is asked for, storedTarget is what the session keeps after clamping, and
    // level is the peak expected after normalizing.
    struct Case
    {
        double target;
        double storedTarget;
        double level;
    };
    // -80 dB clamps to -60 dB, a level of 0.001; +3 dB and 0 dB both land on 0 dB, whose level
    // stops just below 1.0.
    const Case cases[] = {{-80.0, -60.0, 0.001}, {3.0, 0.0, 0.99999994}, {0.0, 0.0, 0.99999994}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        session.normalize(c.target);
        state = session.view();
        EXPECT_EQ(state.normalize.targetDb, c.storedTarget);
        // The tolerance is much tighter than at -6 dB because the clamped levels are stated to
        // full precision.
        EXPECT_NEAR(state.normalize.gain * peak, c.level, 1e-12);
    }

    const auto revision = session.view().revision;
    // A NaN target and an infinite stored target are both refused without raising the revision, so
    // nothing in the state changed.
    session.normalize(std::nan(""));
    session.setNormalizeTarget(INFINITY);
    EXPECT_EQ(session.view().revision, revision);
    // Stored targets are clamped as well: -75 dB is kept as -60 dB.
    session.setNormalizeTarget(-75.0);
    EXPECT_EQ(session.view().normalize.targetDb, -60.0);

    // Undo goes back one step.
    session.normalize(-6.0);
    // Each change records the gain in place before it, so undo after -12 dB goes back to the -6 dB
    // gain, which equals first.
    session.normalize(-12.0);
    session.undoNormalize();
    state = session.view();
    EXPECT_EQ(state.status, "Normalize undone");
    EXPECT_EQ(state.normalize.gain, first);
    EXPECT_EQ(state.normalize.previewGain, first);
    // Only one level of undo exists: after undoing, no undo gain is left.
    EXPECT_FALSE(state.normalize.undoGain);
}

// A preview holds its gain apart from the applied gain, saving is refused while it is on, and
// Apply is refused once the loop has changed since the preview.
TEST_F(SessionAuditionTest, APreviewMustBeAppliedBeforeSavingAndAChangedLoopRefusesIt)
{
    session.previewNormalize(true, -3.0);
    auto state = session.view();
    EXPECT_EQ(state.status, "Normalize preview - Apply to include in export");
    EXPECT_TRUE(state.normalize.previewing);
    // Previewing does not touch the applied gain and does not mark the sample as edited; only
    // previewGain moves.
    EXPECT_EQ(state.normalize.gain, 1.0);
    EXPECT_NEAR(state.normalize.previewGain * peak, std::pow(10.0, -3.0 / 20.0), 1e-9);
    EXPECT_FALSE(state.edited);

    // The save is refused up front, so busy stays false and no job is started.
    session.save(folder / "Copy.wav", false);
    state = session.view();
    EXPECT_EQ(state.status, "Apply Normalize or switch it Off before saving");
    EXPECT_FALSE(state.busy);

    session.applyNormalize();
    state = session.view();
    EXPECT_EQ(state.status, "Normalize applied in memory - export to write audio");
    EXPECT_NEAR(state.normalize.gain * peak, std::pow(10.0, -3.0 / 20.0), 1e-9);
    // Applying records the gain from before, 1.0, as the undo value, in the same way as normalize
    // does.
    EXPECT_EQ(state.normalize.undoGain, 1.0);
    EXPECT_FALSE(state.normalize.previewing);
    EXPECT_TRUE(state.edited);

    // An equal-power fade of in-phase material raises the peak by up to sqrt(2): the previewed gain
    // would clip now.
    session.previewNormalize(true, 0.0);
    // The crossfade changes the loop after the preview was taken, so the previewed gain no longer
    // matches the audio it would scale.
    session.crossfade({2000, CrossfadeCurve::equalPower, 1});
    const auto gain = session.view().normalize.gain;
    session.applyNormalize();
    state = session.view();
    EXPECT_EQ(state.status, "Loop changed: preview Normalize again before Apply");
    EXPECT_TRUE(state.normalize.previewing);
    // The refused Apply leaves the preview on and the applied gain as it was.
    EXPECT_EQ(state.normalize.gain, gain);

    session.previewNormalize(false, 0.0);
    state = session.view();
    EXPECT_EQ(state.status, "Normalize preview off");
    EXPECT_FALSE(state.normalize.previewing);
    // Switching the preview off puts previewGain back to the applied gain.
    EXPECT_EQ(state.normalize.previewGain, gain);
}

// setNormalization takes a whole state as given, but only when both gains are usable.
TEST_F(SessionAuditionTest, SetNormalizationNeedsUsableGains)
{
    const auto revision = session.view().revision;
    NormalizeState broken;
    broken.gain = 0.0;
    // A zero gain and a NaN preview gain are each refused; the unchanged revision shows neither
    // call had any effect.
    session.setNormalization(broken);
    broken.gain = 1.0;
    broken.previewGain = std::nan("");
    session.setNormalization(broken);
    EXPECT_EQ(session.view().revision, revision);

    // The fields, in order, are gain, preview gain, target, previewing and undo gain, as the
    // checks below read them back.
    NormalizeState given{0.5, 0.25, -12.0, true, 2.0};
    session.setNormalization(given);
    const auto state = session.view();
    EXPECT_EQ(state.normalize.gain, 0.5);
    EXPECT_EQ(state.normalize.previewGain, 0.25);
    EXPECT_EQ(state.normalize.targetDb, -12.0);
    EXPECT_TRUE(state.normalize.previewing);
    EXPECT_EQ(state.normalize.undoGain, 2.0);
    // A restored normalization raises the revision once but does not count as an edit.
    EXPECT_FALSE(state.edited);
    EXPECT_EQ(state.revision, revision + 1);
}

// With a peak of zero no gain can reach the target, so the gain stays at 1 and the session reports
// it as already at target.
TEST(SessionNormalizeTest, ASilentSampleKeepsGainOne)
{
    test::TempFolder folder;
    const auto file = synth::writeWav(folder / "Silence.wav", {std::vector<float>(4410, 0.0f)});
    Session session;
    openAndWait(session, file);
    session.normalize(-1.0);
    EXPECT_EQ(session.view().normalize.gain, 1.0);
    EXPECT_EQ(session.view().status, "Already at the selected Normalize target");
}

// A tempo preview loops the sample and runs only while the session state still matches the context
// it was given.
TEST_F(SessionAuditionTest, ATempoPreviewLoopsWhileTheStateMatchesItsContext)
{
    FakeDevice device(session);
    const struct
    {
        double bpm;
        double offset;
    } refused[] = {{0.5, 0.0}, {1000.0, 0.0}, {std::nan(""), 0.0}, {120.0, INFINITY}};
    for (const auto& r : refused)
        EXPECT_FALSE(session.previewTempo(loaded, r.bpm, r.offset, false)) << r.bpm << " " << r.offset;

    EXPECT_TRUE(session.tempoContextValid(loaded));
    const auto revision = session.view().revision;
    // An accepted preview raises the revision once.
    ASSERT_TRUE(session.previewTempo(loaded, 120.0, 0.0, true));
    EXPECT_EQ(session.view().revision, revision + 1);
    // until renders blocks and waits for the worker between them, because the audio thread only
    // starts once the worker has published what it needs.
    ASSERT_TRUE(device.until([&] { return session.playing.load(); }));
    for (int i = 0; i < 50; ++i)
    {
        device.block();
        // Over 50 blocks of 256 frames the position never leaves the 5,000 to 15,000 loop, so
        // playback keeps wrapping.
        EXPECT_GE(session.playPosition.load(), 5000.0);
        EXPECT_LT(session.playPosition.load(), 15000.0);
    }

    // An edit makes the context stale: the preview ends by itself.
    session.moveMarker(0, 100);
    EXPECT_FALSE(session.tempoContextValid(loaded));
    EXPECT_FALSE(session.previewTempo(loaded, 120.0, 0.0, false));
    EXPECT_FALSE(session.applyTempoProposal(loaded, 120.0));
    // The playing preview stops on its own, without a stop command.
    EXPECT_TRUE(device.until([&] { return ! session.playing.load(); }));

    // A fresh context plays again until the preview is stopped.
    const auto context = session.view();
    ASSERT_TRUE(session.previewTempo(context, 90.0, 0.25, false));
    ASSERT_TRUE(device.until([&] { return session.playing.load(); }));
    session.stopTempoPreview();
    EXPECT_TRUE(device.until([&] { return ! session.playing.load(); }));
}

// Confirming a tempo stores it rounded, counts as an edit and stops the tempo preview.
TEST_F(SessionAuditionTest, ConfirmingATempoStoresItRoundedAndEndsThePreview)
{
    FakeDevice device(session);
    ASSERT_TRUE(session.previewTempo(loaded, 128.0, 0.0, false));
    ASSERT_TRUE(device.until([&] { return session.playing.load(); }));

    // 128.00049 is rounded to three decimals, 128.000, and is stored as both the file tempo and
    // the analysis tempo.
    ASSERT_TRUE(session.applyTempoProposal(loaded, 128.00049));
    auto state = session.view();
    EXPECT_EQ(state.bpm, 128.0);
    EXPECT_EQ(state.analysis.bpm, 128.0);
    EXPECT_TRUE(state.edited);
    EXPECT_EQ(state.status, "Tempo confirmed - used for Rhythm analysis and saved/exported BPM");
    EXPECT_TRUE(device.until([&] { return ! session.playing.load(); }));
    // A BPM of 0 is refused even with a current context.
    EXPECT_FALSE(session.applyTempoProposal(session.view(), 0.0));
}

TEST_F(SessionAuditionTest, AnInstrumentNotePlaysAtItsPitchAndVelocity)
{
    FakeDevice device(session);
    // The four values are attack, decay, sustain and release in the order setInstrumentEnvelope in
    // SessionTest reads them back: here no attack, decay or release, full sustain.
    const InstrumentEnvelope envelope{0.0, 0.0, 1.0, 0.0};
    // The arguments are the note, the root, the velocity and the envelope; each of these three
    // calls is refused, so 20 blocks later nothing is playing.
    session.auditionInstrument(60, 60, 0, envelope);                // velocity 0
    session.auditionInstrument(60, 60, 100, {20.0, 0.0, 1.0, 0.0}); // attack too long
    session.auditionInstrument(128, 60, 100, envelope);             // no such note
    for (int i = 0; i < 20; ++i)
        device.block();
    EXPECT_FALSE(session.playing.load());

    // An octave above the root at velocity 64: twice the speed, 64/127 of the level.
    session.auditionInstrument(72, 60, 64, envelope);
    ASSERT_TRUE(device.until([&] { return session.playing.load(); }));
    device.block();
    const auto before = session.playPosition.load();
    device.block();
    EXPECT_NEAR(session.playPosition.load() - before, 512.0, 1e-6);
    // The loudest output sample should be the sample peak scaled by velocity: about 0.5 times
    // 64/127, roughly 0.25.
    EXPECT_NEAR(loudest(device), peak * 64.0 / 127.0, 0.01);

    // noteOff ends the note; rendering continues until playback reports that it stopped.
    session.command(Audition::noteOff);
    EXPECT_TRUE(device.until([&] { return ! session.playing.load(); }));
}

// A note replaces a tempo preview: starting it raises the revision once for both changes.
TEST_F(SessionAuditionTest, ANoteEndsATempoPreview)
{
    ASSERT_TRUE(session.previewTempo(loaded, 100.0, 0.0, false));
    const auto revision = session.view().revision;
    session.auditionInstrument(60, 60, 100, {});
    EXPECT_EQ(session.view().revision, revision + 1);
    // The preview was already ended by the note, so stopping it again changes nothing and the
    // revision stays the same.
    session.stopTempoPreview(); // nothing left to stop
    EXPECT_EQ(session.view().revision, revision + 1);
}
} // namespace
} // namespace quillmere
