/*
 * Follows the editor through a real Session: opening takes, analysing, picking a proposal,
 * playing, laying out, typing and saving. Two helpers write the takes: a 2 s stereo pad with an
 * embedded loop, and a 2 s mono tone at 48 kHz framed by silence. Each test changes the Session,
 * then calls settle() or refresh() and compares the widgets with the Session's view, often through
 * expectShowsSession(). The last test also takes screenshots of each state in turn.
 */
#include "editor/MainComponent.h"

#include "EditorScreen.h"
#include "editor/EditorControls.h"
#include "editor/EditorReadouts.h"
#include "editor/MouseEvents.h"
#include "engine/SessionDriver.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere
{
namespace
{
using test::Screen;

/** A 2 s stereo take of two steady tones with an embedded loop 0.5 s .. 1.5 s. */
std::filesystem::path steadyTake(const test::TempFolder& folder)
{
    // Writes a 24-bit stereo file at 44.1 kHz with tones of 220 Hz and 330 Hz, and an embedded
    // loop from frame 22050 to 66150.
    return synth::writeWav(folder / "Soft Pad C3.wav",
                           {synth::sine(44100.0, 220.0, 88200, 0.45), synth::sine(44100.0, 330.0, 88200, 0.35)},
                           44100.0, 24, {{22050, 66150}});
}

/** 0.3 s of silence, 1.4 s of a tone and 0.3 s of silence, mono, without a loop. */
std::filesystem::path takeInSilence(const test::TempFolder& folder)
{
    // 96000 frames at 48 kHz is 2 s.
    auto tone = synth::sine(48000.0, 261.63, 96000, 0.5);
    for (size_t i = 0; i < tone.size(); ++i)
        if (i < 14400 || i >= 81600)
            tone[i] = 0.0f;
    // No loop pair is passed, so the file carries no loop.
    return synth::writeWav(folder / "Plucked.wav", {tone}, 48000.0, 16);
}

TEST(MainComponentTest, FollowsARealSessionFromOpenThroughAnalysisToASelectedProposal)
{
    test::TempFolder folder;
    Screen screen;
    screen.expectShowsSession();
    EXPECT_EQ(screen.widget<juce::Label>("fileNameLabel").getText(), "Open your first audio file");

    screen.session.open(steadyTake(folder));
    auto state = screen.settle();
    ASSERT_NE(state.source, nullptr) << state.status;
    EXPECT_TRUE(juce::String(state.status).startsWith("Ready")) << state.status;
    screen.expectShowsSession();
    // The label shows the file name without its extension.
    EXPECT_EQ(screen.widget<juce::Label>("fileNameLabel").getText(), "Soft Pad C3");
    // Loop Start 22050 / 44100 = 0.5 s, shown with six decimals.
    EXPECT_EQ(screen.widget<juce::TextEditor>("secondsField1").getText(), "0.500000");
    EXPECT_EQ(screen.widget<juce::TextEditor>("sampleField2").getText(), "66150");
    EXPECT_EQ(screen.widget<juce::Label>("metadataLabel0").getText(), "C3"); // the smpl chunk's unity note
    EXPECT_TRUE(screen.widget("saveAsButton").isEnabled());
    // Apply needs a selected proposal, and none exists yet.
    EXPECT_FALSE(screen.widget("applyLoopButton").isEnabled());

    screen.session.analyze();
    state = screen.settle();
    ASSERT_NE(state.proposals, nullptr);
    ASSERT_GE(state.proposals->candidates.size(), 2u) << state.status;
    // After analysis the first proposal is selected.
    EXPECT_EQ(state.selected, 0);
    screen.expectShowsSession();

    // The second row of the list: the Session selects it, makes it active and auditions it.
    screen.clickAt(600.0f, 634.0f + 48.0f + 10.0f);
    state = screen.session.view();
    EXPECT_EQ(state.selected, 1);
    EXPECT_TRUE(state.candidateActive);
    EXPECT_NE(screen.editor.shownRevision, static_cast<int64_t>(state.revision)); // not shown before the next poll
    screen.editor.refresh();
    screen.expectShowsSession();
    EXPECT_TRUE(screen.widget("applyLoopButton").isEnabled());
    // While a proposal is pending, Save As is disabled and Apply is enabled.
    EXPECT_FALSE(screen.widget("saveAsButton").isEnabled());
    const auto& candidate = state.proposals->candidates[1];
    EXPECT_EQ(screen.widget<juce::TextEditor>("sampleField1").getText(), juce::String(candidate.loopStart));
    EXPECT_EQ(screen.widget<juce::TextEditor>("sampleField2").getText(), juce::String(candidate.loopEnd));

    // Showing a revision sends nothing back: the Session is still at the revision the editor shows.
    screen.editor.shownRevision = -1;
    // Setting shownRevision to -1 makes refresh show the view again; the editor's revision then
    // still matches the Session, so showing a view wrote nothing back.
    screen.editor.refresh();
    EXPECT_EQ(screen.editor.shownRevision, static_cast<int64_t>(screen.session.view().revision));
}

TEST(MainComponentTest, SpaceTogglesPlaybackOnceWhileHeldAndNeverInsideATextField)
{
    test::TempFolder folder;
    Screen screen;
    screen.session.startDevice(); // there is no sound card here: playing reports the audio state
    screen.session.open(steadyTake(folder));
    screen.settle();

    const juce::KeyPress space(juce::KeyPress::spaceKey);
    // Space is not taken while focus is in the search box, so the text field gets the key.
    EXPECT_FALSE(screen.editor.keyPressed(space, &screen.widget("searchBox")));
    // The editor takes neither the right arrow nor Shift+Space.
    EXPECT_FALSE(screen.editor.keyPressed(juce::KeyPress(juce::KeyPress::rightKey), nullptr));
    EXPECT_FALSE(screen.editor.keyPressed(
        juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0), nullptr));

    const auto before = screen.session.view().revision;
    // With the play button focused, Space toggles playback: the revision goes up and the status
    // becomes the audio status.
    EXPECT_TRUE(screen.editor.keyPressed(space, &screen.widget("playButton")));
    const auto afterFirst = screen.session.view();
    EXPECT_GT(afterFirst.revision, before);
    EXPECT_EQ(juce::String(afterFirst.status), screen.session.audioStatus());

    // Auto-repeat while held is consumed and does nothing.
    EXPECT_TRUE(screen.editor.keyPressed(space, nullptr));
    EXPECT_EQ(screen.session.view().revision, afterFirst.revision);

    // Released (no key is down here), the next press acts again.
    screen.editor.keyStateChanged(false, nullptr);
    EXPECT_TRUE(screen.editor.keyPressed(space, nullptr));
    EXPECT_GT(screen.session.view().revision, afterFirst.revision);
}

TEST(MainComponentTest, ItsTimerShowsTheBypassAndLoopPlaybackOfTheAudioThread)
{
    Screen screen;
    auto& bypass = screen.widget<juce::ToggleButton>("bypassToggle");
    auto& playLoop = screen.widget<juce::Button>("playLoopButton");
    // Running the dispatch loop for 100 ms gives the editor's timer a chance to read the Session's
    // atomics.
    const auto tick = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(100); };

    tick();
    EXPECT_FALSE(bypass.getToggleState());
    EXPECT_EQ(bypass.getButtonText(), "A/B: On"); // with bypass clear, not the reverse
    EXPECT_EQ(playLoop.getButtonText(), "Play Loop");

    // These atomics are written as the audio thread would; the widgets follow them only after the
    // next tick.
    screen.session.bypass.store(true);
    screen.session.loopPlaying.store(true);
    tick();
    EXPECT_TRUE(bypass.getToggleState());
    EXPECT_EQ(bypass.getButtonText(), "A/B: Off");
    EXPECT_EQ(playLoop.getButtonText(), "Stop Loop");
}

TEST(MainComponentTest, LaysOutTheDesignCanvasOnEachAxisAndShowsWidgetsByState)
{
    test::TempFolder folder;
    Screen screen;
    screen.editor.setSize(1280, 800);
    const auto waveform = screen.widget("waveform").getBoundsInParent();
    // Positions scale a 1586 × 960 design canvas on each axis: x = 272 × 1280 / 1586 ≈ 219.5, and
    // height = 306 × 800 / 960 = 255.
    EXPECT_NEAR(waveform.getX(), 272 * 1280 / 1586.0, 1.0);
    EXPECT_NEAR(waveform.getY(), 156 * 800 / 960.0, 1.0);
    EXPECT_NEAR(waveform.getWidth(), 1306 * 1280 / 1586.0, 1.0);
    EXPECT_NEAR(waveform.getHeight(), 306 * 800 / 960.0, 1.0);
    // Add Audio is shown only while no file is loaded; the position slider and the nudge buttons
    // are hidden then.
    EXPECT_TRUE(screen.widget("addAudioButton").isVisible());
    EXPECT_FALSE(screen.widget("positionSlider").isVisible());
    EXPECT_FALSE(screen.widget("nudgeBack10Button").isVisible());

    screen.session.open(takeInSilence(folder));
    screen.settle();
    EXPECT_FALSE(screen.widget("addAudioButton").isVisible());

    // Seconds or samples: one set of marker fields at a time.
    const auto showsSamples = [&](bool samples)
    {
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(screen.widget(("sampleField" + std::to_string(i)).c_str()).isVisible(), samples);
            EXPECT_EQ(screen.widget(("secondsField" + std::to_string(i)).c_str()).isVisible(), ! samples);
        }
    };
    showsSamples(false);
    // No notification is sent, so resized() is called by hand for the fields to swap.
    screen.widget<juce::ComboBox>("unitBox").setSelectedId(2, juce::dontSendNotification);
    screen.editor.resized();
    showsSamples(true);

    // Rhythm mode comes back from the Session and swaps the analysis widgets.
    AnalysisSettings rhythm;
    // Mode 1 is rhythm, which the later checks of analysis widgets confirm.
    rhythm.mode = 1;
    screen.session.analysisSettings(rhythm);
    screen.editor.refresh();
    EXPECT_TRUE(screen.widget("analysisBpmSlider").isVisible());
    EXPECT_TRUE(screen.widget("barsBox").isVisible());
    EXPECT_FALSE(screen.widget("targetLengthSlider").isVisible());
    // The fade slider is disabled in rhythm mode.
    EXPECT_FALSE(screen.widget("fadeSlider").isEnabled());
}

TEST(MainComponentTest, AFieldBeingTypedInKeepsItsTextUntilAnotherFileArrives)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "keyboard focus needs a window on a display; scripts/test runs under xvfb-run";

    test::TempFolder folder;
    Screen screen;
    // A temporary desktop window lets the field take keyboard focus.
    screen.editor.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    screen.session.open(takeInSilence(folder));
    screen.settle();

    auto& endField = screen.widget<juce::TextEditor>("secondsField3");
    auto& startField = screen.widget<juce::TextEditor>("secondsField0");
    endField.grabKeyboardFocus();
    ASSERT_TRUE(endField.hasKeyboardFocus(true));
    // No change message is sent, so the typed text stays only in the field.
    endField.setText("1.2", false);

    // 4800 frames at 48 kHz is 0.1 s; the Start field shows it while the focused End field keeps
    // "1.2".
    screen.session.moveMarker(0, 4800);
    screen.editor.refresh();
    EXPECT_EQ(endField.getText(), "1.2");
    EXPECT_EQ(startField.getText(), "0.100000");

    screen.session.open(steadyTake(folder));
    screen.settle();
    // A new file replaces the typed text: the take's End is 88200 / 44100 = 2 s.
    EXPECT_EQ(endField.getText(), "2.000000");
    screen.editor.removeFromDesktop();
}

TEST(MainComponentTest, ShowsEachStateOfAnEditingSession)
{
    test::TempFolder folder;
    Screen screen;
    screen.expectShowsSession();
    screen.shoot("editor-1-no-file");

    screen.session.open(steadyTake(folder));
    screen.settle();
    screen.expectShowsSession();
    screen.shoot("editor-2-embedded-loop");

    screen.session.analyze();
    screen.settle();
    // A click on the second row of the proposal list, as in the first test.
    screen.clickAt(600.0f, 634.0f + 48.0f + 10.0f);
    screen.editor.refresh();
    screen.expectShowsSession();
    screen.shoot("editor-3-proposal-selected");

    screen.session.applyCandidate();
    // A fade of 4410 frames is 0.1 s at 44.1 kHz.
    screen.session.crossfade({4410, CrossfadeCurve::equalPower, 1});
    auto state = screen.settle();
    EXPECT_EQ(state.crossfade.fade, 4410);
    screen.expectShowsSession();
    EXPECT_TRUE(screen.widget("bypassToggle").isEnabled());
    screen.shoot("editor-4-crossfade");

    screen.session.open(takeInSilence(folder));
    screen.settle();
    screen.session.findSampleBounds(SilenceSettings{-45.0, 80.0});
    state = screen.settle();
    EXPECT_TRUE(state.trim) << state.status;
    screen.expectShowsSession();
    screen.shoot("editor-5-trimmed");

    // A save held between publishing the copy and reading it back stays in progress until released.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    // The hook runs on the save thread after the copy is published, and spins until the test sets
    // release.
    screen.session.afterSaveCommit = [&](const std::filesystem::path&)
    {
        entered = true;
        while (! release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    screen.session.save(folder / "Plucked trimmed.wav", false);
    // Waits until the save has reached the hook, so the refresh below sees it in progress.
    while (! entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    screen.editor.refresh();
    EXPECT_TRUE(screen.session.view().busy);
    screen.expectShowsSession();
    screen.shoot("editor-6-saving");
    // Lets the held save finish, so settle can report the saved status.
    release = true;
    state = screen.settle();
    EXPECT_TRUE(juce::String(state.status).startsWith("SAVED v2: Start ")) << state.status;

    screen.session.previewNormalize(true, -1.0);
    state = screen.settle();
    EXPECT_TRUE(state.normalize.previewing);
    screen.expectShowsSession();
    // Save As is disabled while a normalize preview is active.
    EXPECT_FALSE(screen.widget("saveAsButton").isEnabled());
    screen.shoot("editor-7-normalize-preview");
}
} // namespace
} // namespace quillmere
