/*
 * Drives the editor's widgets the way a user would and checks what reaches the Session, on one 2 s
 * mono take at 44.1 kHz with an embedded loop. CommandScreen opens the take once and adds helpers
 * that type into a field and leave it, or click a button and pump messages until the click
 * arrives. Each test then reads the Session's view after settle() and compares revisions, markers
 * and notes. In the handler test the cases share one screen and run in order, so several checks
 * rely on what earlier cases left behind.
 */
#include "editor/MainComponent.h"

#include "EditorScreen.h"
#include "editor/EditorTerms.h"
#include "editor/LoopSeamView.h"
#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere
{
namespace
{
using test::Screen;

// 88200 frames is 2 s at 44.1 kHz: the take's length, and the value a clamped End or Loop End
// lands on.
constexpr int64_t frames = 88200;

/** The editor over a 2 s mono take at 44.1 kHz with a loop 0.5 s .. 1.5 s. */
struct CommandScreen : Screen
{
    test::TempFolder folder;
    EditorState loaded;

    CommandScreen()
    {
        // The pair is the embedded loop in frames, 22050 .. 66150, which is 0.5 s .. 1.5 s at 44.1
        // kHz.
        const auto file = synth::writeWav(folder / "take.wav", {synth::sine(44100.0, 220.0, frames, 0.5)}, 44100.0, 16,
                                          std::pair{int64_t{22050}, int64_t{66150}});
        session.open(file);
        // Tests assert on loaded.source first, so a take that failed to open stops the test before
        // any widget is touched.
        loaded = settle();
    }

    juce::TextEditor& field(const char* id) { return widget<juce::TextEditor>(id); }

    /** Types text into a field and leaves it, as Return or a click elsewhere would. */
    void enter(const char* id, const juce::String& text)
    {
        auto& f = field(id);
        // With false, JUCE sends no text-change message, so only the return-key handler called
        // next reacts to the new text.
        f.setText(text, false);
        f.onReturnKey();
    }

    void press(const char* id)
    {
        widget<juce::Button>(id).triggerClick();
        // JUCE's triggerClick posts the click as a message, so the pump is needed before the
        // handler has run.
        test::pumpFor(std::chrono::milliseconds(20));
    }
};

TEST(MainComponentCommandsTest, LeavingAnUnchangedMarkerFieldKeepsTheProposals)
{
    CommandScreen screen;
    ASSERT_NE(screen.loaded.source, nullptr);
    // Makes a manual selection pending, so a stray write from any field would show up as a new
    // revision or changed proposals.
    screen.session.previewManualLoop(30000, 60000);
    const auto proposed = screen.settle();
    ASSERT_TRUE(proposed.candidateActive);

    // Tabbing through every field, untouched: nothing reaches the Session.
    for (const char* id : {"secondsField0", "secondsField1", "secondsField2", "secondsField3", "sampleField0",
                           "sampleField1", "sampleField2", "sampleField3"})
    {
        SCOPED_TRACE(id);
        // Calls the focus-lost handler directly, with the field still holding the text the editor
        // put there.
        screen.field(id).onFocusLost();
        const auto now = screen.session.view();
        EXPECT_EQ(now.revision, proposed.revision);
        EXPECT_EQ(now.proposals, proposed.proposals);
        EXPECT_TRUE(now.candidateActive);
    }

    // An emptied field or a lone point does not move the marker to 0; the field shows it again.
    for (const char* text : {"", "."})
    {
        SCOPED_TRACE(text);
        // Neither text parses to a position, so the Session keeps its revision and the field is
        // refilled from the current Loop Start.
        screen.enter("secondsField1", text);
        EXPECT_EQ(screen.session.view().revision, proposed.revision);
        EXPECT_EQ(screen.field("secondsField1").getText(), "0.680272"); // 30000 / 44100
    }

    // A new position does move it: Loop Start 0.25 s makes a new selection from there.
    screen.enter("secondsField1", "0.25");
    auto now = screen.settle();
    // 0.25 s × 44100 = 11025 frames; Loop End stays at the 60000 of the pending selection.
    EXPECT_EQ(activeLoop(now).start, 11025);
    EXPECT_EQ(activeLoop(now).end, 60000);
    EXPECT_EQ(screen.field("secondsField1").getText(), "0.250000");

    // A sample number past the end is held at the end, where End already is: nothing moves.
    const auto before = screen.session.view().revision;
    // 90000000 is clamped to 88200 frames; the End marker is already there, so no revision is made
    // and the field shows 88200.
    screen.enter("sampleField3", "90000000");
    EXPECT_EQ(screen.session.view().revision, before);
    EXPECT_EQ(screen.field("sampleField3").getText(), "88200");
    screen.enter("sampleField0", "100");
    EXPECT_EQ(screen.settle().model.start, 100);
    EXPECT_EQ(screen.field("sampleField0").getText(), "100");
}

TEST(MainComponentCommandsTest, DismissingAManualSelectionShowsTheLoopStillInForce)
{
    CommandScreen screen;
    ASSERT_NE(screen.loaded.source, nullptr);
    // sendNotificationSync runs the unit handler before the next line, so the sample fields are
    // the live ones when text is entered.
    screen.widget<juce::ComboBox>("unitBox").setSelectedId(2, juce::sendNotificationSync); // Samples
    screen.enter("sampleField2", "999999999"); // Loop End past the end: a selection up to End
    auto state = screen.settle();
    ASSERT_TRUE(state.candidateActive);
    // 999999999 is clamped to frames, 88200, the end of the take.
    EXPECT_EQ(activeLoop(state).end, frames);
    ASSERT_TRUE(manualSelectionNote(state));
    EXPECT_EQ(manualSelectionNote(state)->headline, "Selection preview / not yet applied");

    // The cancel button's label depends on the state; "Dismiss" is expected while a manual
    // selection is only being previewed.
    ASSERT_EQ(screen.widget<juce::Button>("cancelButton").getButtonText(), "Dismiss");
    screen.press("cancelButton");
    state = screen.settle();
    EXPECT_FALSE(state.candidateActive);
    EXPECT_EQ(activeLoop(state).start, 22050); // the file's own loop
    EXPECT_EQ(activeLoop(state).end, 66150);
    EXPECT_EQ(screen.field("sampleField2").getText(), "66150");
    ASSERT_TRUE(manualSelectionNote(state));
    EXPECT_EQ(manualSelectionNote(state)->headline, "Selection dismissed / not applied");
    EXPECT_EQ(manualSelectionNote(state)->detail, "Playback and Save As use the Loop Points.");

    // Chosen again from the list and applied, the selection is the loop in force.
    screen.clickAt(600.0f, 640.0f);
    ASSERT_TRUE(screen.settle().candidateActive);
    // Applying the re-chosen selection makes Loop End 88200 the loop in force, in place of the
    // file's own 66150.
    screen.press("applyLoopButton");
    state = screen.settle();
    EXPECT_EQ(activeLoop(state).end, frames);
    ASSERT_TRUE(manualSelectionNote(state));
    EXPECT_EQ(manualSelectionNote(state)->headline, "Manual loop applied");
}

TEST(MainComponentCommandsTest, EachHandlerSendsItsWidgetToTheSession)
{
    CommandScreen screen;
    ASSERT_NE(screen.loaded.source, nullptr);
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<void(const EditorState&)> check;
    };
    // Both helpers notify synchronously, so each widget's handler has reached the Session before
    // check runs.
    const auto select = [&](const char* id, int item)
    { screen.widget<juce::ComboBox>(id).setSelectedId(item, juce::sendNotificationSync); };
    const auto slide = [&](const char* id, double value)
    { screen.widget<juce::Slider>(id).setValue(value, juce::sendNotificationSync); };
    const Case cases[] = {
        {"file tempo", [&] { screen.enter("bpmEditor", "98.5"); },
         [](const EditorState& s)
         {
             EXPECT_EQ(s.bpm, 98.5);
             EXPECT_EQ(s.analysis.bpm, 98.5);
         }},
        {"a tempo out of range restores the field", [&] { screen.enter("bpmEditor", "1000"); },
         [&](const EditorState& s)
         {
             // 1000 is rejected; the tempo stays at the 98.5 left by the previous case and the
             // field shows that value again.
             EXPECT_EQ(s.bpm, 98.5);
             EXPECT_EQ(screen.field("bpmEditor").getText(), "98.5");
         }},
        {"an empty tempo clears it", [&] { screen.enter("bpmEditor", ""); },
         [](const EditorState& s) { EXPECT_EQ(s.bpm, 0.0); }},
        {"time signature", [&] { select("meterBox", 4); },
         [](const EditorState& s)
         {
             // Item 4 of the meter box is expected to give 6/8.
             EXPECT_EQ(s.analysis.beatsPerBar, 6u);
             EXPECT_EQ(s.analysis.noteValue, 8u);
         }},
        {"rhythm mode", [&] { select("modeBox", 2); },
         [&](const EditorState& s)
         {
             EXPECT_TRUE(s.analysis.rhythm());
             EXPECT_TRUE(screen.widget("analysisBpmSlider").isVisible());
             EXPECT_FALSE(screen.widget("targetLengthSlider").isVisible());
         }},
        {"sustain mode and a target length",
         [&]
         {
             select("modeBox", 1);
             // Set after the mode change, because in rhythm mode the target length slider is
             // hidden.
             slide("targetLengthSlider", 0.8);
         },
         [](const EditorState& s)
         {
             EXPECT_FALSE(s.analysis.rhythm());
             EXPECT_DOUBLE_EQ(s.analysis.targetSeconds, 0.8);
         }},
        {"crossfade length in milliseconds", [&] { slide("fadeSlider", 10.0); },
         [](const EditorState& s)
         {
             // 10 ms at 44.1 kHz is 44100 × 10 / 1000 = 441 frames.
             EXPECT_EQ(s.crossfade.fade, 441);
             EXPECT_EQ(s.crossfade.method, 1);
         }},
        {"a drag of the crossfade slider is one undo step",
         [&]
         {
             auto& fade = screen.widget<juce::Slider>("fadeSlider");
             fade.onDragStart();
             for (const double ms : {20.0, 30.0, 40.0})
                 slide("fadeSlider", ms);
             fade.onDragEnd();
             // A single undo after three values during one drag returns to 441, the value from the
             // case before the drag, so the drag counts as one step.
             screen.press("undoEditButton");
         },
         [](const EditorState& s) { EXPECT_EQ(s.crossfade.fade, 441); }},
        {"crossfade curve", [&] { select("curveBox", 2); },
         [](const EditorState& s) { EXPECT_EQ(s.crossfade.curve, CrossfadeCurve::equalPower); }},
        {"undo edit", [&] { screen.press("undoEditButton"); },
         [](const EditorState& s) { EXPECT_EQ(s.crossfade.curve, CrossfadeCurve::linear); }},
        {"nudge the selected marker",
         [&]
         {
             select("markerBox", 3);
             // With marker item 3 chosen, a one-frame nudge moves Loop End from 66150 to 66151.
             screen.press("nudgeForward1Button");
         },
         [](const EditorState& s) { EXPECT_EQ(activeLoop(s).end, 66151); }},
        {"zoom in", [&] { screen.press("zoomInButton"); }, [](const EditorState& s) { EXPECT_EQ(s.zoom, 2.0); }},
        {"the whole recording", [&] { screen.press("fullWaveformButton"); },
         [&](const EditorState& s)
         {
             // Follows the zoom case, which left zoom at 2.0.
             EXPECT_EQ(s.zoom, 1.0);
             EXPECT_EQ(s.position, 0.0);
         }},
        {"fit the loop in the whole recording", [&] { screen.press("fitLoopButton"); },
         [](const EditorState& s)
         {
             // The fit is computed with 66151 because the nudge case moved Loop End.
             const auto fit = wholeRecordingFit({22050, 66151}, frames);
             EXPECT_DOUBLE_EQ(s.zoom, fit.zoom);
             EXPECT_DOUBLE_EQ(s.position, fit.position);
         }},
        {"export name",
         [&]
         {
             auto& label = screen.widget<juce::Label>("fileNameLabel");
             // The surrounding spaces and the colon are expected to be gone from the stored name,
             // giving "Pad C3".
             label.setText("  Pad: C3 ", juce::sendNotificationSync);
         },
         [](const EditorState& s) { EXPECT_EQ(s.name, "Pad C3"); }},
        {"bypass", [&] { screen.press("bypassToggle"); },
         [&](const EditorState&) { EXPECT_TRUE(screen.session.bypass.load()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.act();
        // Each check runs on a settled state, after the Session has answered the act.
        c.check(screen.settle());
    }
}

TEST(MainComponentCommandsTest, TheSeamAndTempoWindowsOpenFromTheEditorAndCloseWithIt)
{
    // The dialog windows can only be shown on a display, so the test is skipped without one.
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    {
        CommandScreen screen;
        ASSERT_NE(screen.loaded.source, nullptr);
        screen.press("loopSeamButton");
        auto* seam = test::findWindow<juce::DialogWindow>("Quillmere - Loop Seam");
        ASSERT_NE(seam, nullptr);
        auto* view = dynamic_cast<LoopSeamView*>(seam->getContentComponent());
        ASSERT_NE(view, nullptr);
        juce::MouseWheelDetails wheel{};
        // After this single wheel step, the check further down expects the view's zoom to read 5
        // ms.
        wheel.deltaY = 1.0f / 3.0f;
        view->mouseWheelMove(test::mouseEvent(*view, {10.0f, 10.0f}, {10.0f, 10.0f}), wheel);
        // Closing only hides the window, so the next press shows the same object with the zoom it
        // had.
        seam->closeButtonPressed();
        screen.press("loopSeamButton");
        EXPECT_EQ(test::findWindow<juce::DialogWindow>("Quillmere - Loop Seam"), seam); // the same window
        EXPECT_TRUE(seam->isVisible());
        EXPECT_NEAR(view->zoomMilliseconds(), 5.0, 1e-6); // with its zoom

        // Space in the seam window plays and stops like Space in the editor.
        test::FakeDevice device(screen.session);
        EXPECT_TRUE(view->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
        // until keeps the device running until the Session reports that it is playing.
        EXPECT_TRUE(device.until([&] { return screen.session.playing.load(); }));

        screen.press("detectButton");
        auto* tempo = test::findWindow<juce::DialogWindow>("Quillmere - Tempo");
        ASSERT_NE(tempo, nullptr);
        // The tempo window is expected to be modal, unlike the seam window.
        EXPECT_TRUE(tempo->isCurrentlyModal());
    }
    // The editor deletes both windows when it goes.
    EXPECT_EQ(test::findWindow<juce::DialogWindow>("Quillmere - Loop Seam"), nullptr);
    // The inner block destroyed the screen and its editor, so neither window can still be found by
    // its title.
    EXPECT_EQ(test::findWindow<juce::DialogWindow>("Quillmere - Tempo"), nullptr);
}

TEST(MainComponentCommandsTest, TheMetadataBoxTellsTheLoadedFilesFacts)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    CommandScreen screen;
    ASSERT_NE(screen.loaded.source, nullptr);
    screen.press("metadataButton");
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE(
        test::pumpUntil([&] { return (box = test::findWindow<juce::AlertWindow>("File Metadata")) != nullptr; }));
    test::saveShot(*box, "editor-metadata-box");
    // Closes the box with its OK button, so no alert window is left open after the test.
    EXPECT_TRUE(test::answerAlert("File Metadata", "OK"));
}
} // namespace
} // namespace quillmere
