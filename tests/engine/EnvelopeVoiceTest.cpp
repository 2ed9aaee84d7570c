/*
 * Drives EnvelopeVoice one frame at a time through next(), after helpers set its stage fields the
 * way note on and note off do, and checks each gain against a ramp traced by hand. At a sample
 * rate of 10, a tenth of a second is one frame, so the stage times become small frame counts.
 */
#include "engine/playback/EnvelopeVoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere
{
namespace
{
/** What the Session does at note on: the note's times and level are in voice already. */
EnvelopeVoice noteOn(EnvelopeVoice voice)
{
    voice.stage = EnvelopeVoice::attackStage;
    voice.elapsed = 0.0;
    voice.level = 0.0;
    return voice;
}

// Only a voice at or before the sustain stage moves to release; one already releasing or finished
// is left as it is, and the release starts from the level it had reached.
void noteOff(EnvelopeVoice& voice)
{
    if (voice.stage <= EnvelopeVoice::sustainStage)
    {
        voice.stage = EnvelopeVoice::releaseStage;
        voice.elapsed = 0.0;
        voice.releaseLevel = voice.level;
    }
}

void expectGains(EnvelopeVoice& voice, const std::vector<double>& gains)
{
    for (size_t i = 0; i < gains.size(); ++i)
        EXPECT_NEAR(voice.next(), gains[i], 1e-6) << "frame " << i;
}

TEST(EnvelopeVoiceTest, PassesThroughEveryStage)
{
    // Ten frames per second: attack 3 frames, decay 2 frames to 0.5, release 4 frames.
    auto voice = noteOn({.attack = 0.3, .decay = 0.2, .sustain = 0.5, .release = 0.4, .sampleRate = 10.0});
    expectGains(voice, {1.0 / 3.0, 2.0 / 3.0, 1.0, 0.75, 0.5, 0.5, 0.5});
    EXPECT_EQ(voice.stage, EnvelopeVoice::sustainStage);

    noteOff(voice);
    // The release falls from 0.5 to 0 over four frames, 0.125 a frame; the fourth frame reaches 0
    // and finishes the voice.
    expectGains(voice, {0.375, 0.25, 0.125});
    EXPECT_EQ(voice.stage, EnvelopeVoice::releaseStage);
    expectGains(voice, {0.0, 0.0});
    EXPECT_EQ(voice.stage, EnvelopeVoice::finishedStage);
}

TEST(EnvelopeVoiceTest, ReleaseDuringAttackStartsFromTheLevelReached)
{
    auto voice = noteOn({.attack = 0.4, .decay = 0.0, .sustain = 1.0, .release = 0.2, .sampleRate = 10.0});
    expectGains(voice, {0.25, 0.5});
    noteOff(voice);
    // Two frames of a four-frame attack reached 0.5; the two-frame release falls 0.25 a frame from
    // there, not from full level.
    expectGains(voice, {0.25, 0.0});
    EXPECT_EQ(voice.stage, EnvelopeVoice::finishedStage);
}

TEST(EnvelopeVoiceTest, ZeroTimesGiveFullLevelThenSustainThenSilenceAfterNoteOff)
{
    auto voice = noteOn({.attack = 0.0, .decay = 0.0, .sustain = 0.7, .release = 0.0, .sampleRate = 44100.0});
    // With zero attack and decay the first frame is already at full level, and the next drops
    // straight to the sustain level.
    expectGains(voice, {1.0, 0.7, 0.7});
    noteOff(voice);
    expectGains(voice, {0.0});
    EXPECT_EQ(voice.stage, EnvelopeVoice::finishedStage);
    expectGains(voice, {0.0});
}

TEST(EnvelopeVoiceTest, AFinishedVoiceIsSilent)
{
    // A default-constructed voice is expected to give silence from its first frame.
    EnvelopeVoice voice;
    expectGains(voice, {0.0, 0.0});
}
} // namespace
} // namespace quillmere
