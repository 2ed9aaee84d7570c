/*
 * Tests the Loop Seam window opened over a Session. It opens only when a file is loaded, and it is
 * hidden rather than deleted on close or Escape, keeping its zoom. It forwards keys to its owner
 * and plays and stops the seam. It draws one trace row per channel, and the trace changes when a
 * crossfade is set. SeamFixture writes a sine WAV and opens it, and each test is skipped without a
 * display.
 */
#include "editor/LoopSeamView.h"

#include "WindowTesting.h"
#include "editor/MouseEvents.h"
#include "engine/SessionDriver.h"
#include "support/SyntheticAudio.h"
#include "ui/Design.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
// Sample rate of the written audio; the 44100 samples per channel make one second.
constexpr double rate = 44100.0;

/** An editor window over a loaded WAV whose loop joins two different phases of a sine, so the dry seam
    jumps and a crossfade smooths it. */
struct SeamFixture : test::WindowFixture<LoopSeamView>
{
    // Channel c is a sine at 220 + 110 * c Hz, so stereo rows differ; the pair 10000 and 30123 is
    // written with the file.
    void load(int channels)
    {
        std::vector<std::vector<float>> audio;
        for (int c = 0; c < channels; ++c)
            audio.push_back(synth::sine(rate, 220.0 + 110.0 * c, 44100, 0.8));
        const auto file =
            synth::writeWav(folder / "Seam.wav", audio, rate, 16, std::pair{int64_t{10000}, int64_t{30123}});
        // ASSERT inside a void helper only returns from load; the calling test goes on.
        ASSERT_TRUE(test::openAndWait(session, file).source != nullptr);
    }

    LoopSeamView* view() const { return content(); }

    // Empty callbacks are passed as given; the tests show that fixture.window stays null when no
    // file is loaded.
    void show(std::function<bool(const juce::KeyPress&)> onKey = {}, std::function<void(bool)> onKeyState = {})
    {
        openLoopSeamWindow(window, session, owner, std::move(onKey), std::move(onKeyState));
    }
};

void wheel(LoopSeamView& view, float deltaY)
{
    // One wheel step at a fixed point; the tests show -1/3 widening the zoom from 10 to 20 ms.
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    view.mouseWheelMove(test::mouseEvent(view, {100.0f, 100.0f}, {100.0f, 100.0f}), details);
}

/** The view as drawn now, also saved for a person to look at. */
juce::Image snapshot(LoopSeamView& view, const char* name)
{
    test::saveShot(view, name);
    return view.createComponentSnapshot(view.getLocalBounds());
}

TEST(LoopSeamViewTest, TheWindowIsReusedWithItsZoomAfterClosing)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    SeamFixture fixture;
    fixture.show();
    EXPECT_EQ(fixture.window, nullptr); // no file: nothing opens

    fixture.load(1);
    fixture.show();
    ASSERT_NE(fixture.window, nullptr);
    auto* const first = fixture.window.getComponent();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isCurrentlyModal());
    EXPECT_EQ(first->getName(), "Quillmere - Loop Seam");
    ASSERT_NE(fixture.view(), nullptr);
    EXPECT_EQ(fixture.view()->getWidth(), 780);
    EXPECT_EQ(fixture.view()->getHeight(), 390);
    EXPECT_EQ(fixture.view()->zoomMilliseconds(), 10.0);

    // A third of a wheel unit downwards doubles the span shown, from 10 to 20 ms.
    wheel(*fixture.view(), -1.0f / 3.0f);
    EXPECT_NEAR(fixture.view()->zoomMilliseconds(), 20.0, 1e-6);

    first->closeButtonPressed(); // hides, never deletes
    // Runs the message loop for 50 ms so that anything the close posts has happened before the
    // state is read.
    test::pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(fixture.window.getComponent(), first);
    EXPECT_FALSE(first->isVisible());

    // Showing again reuses the same window object, and the 20 ms zoom is kept.
    fixture.show();
    EXPECT_EQ(fixture.window.getComponent(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_NEAR(fixture.view()->zoomMilliseconds(), 20.0, 1e-6);

    ASSERT_NE(first->getPeer(), nullptr);
    EXPECT_TRUE(first->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey))); // Escape hides it too
    test::pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(fixture.window.getComponent(), first);
    EXPECT_FALSE(first->isVisible());
}

TEST(LoopSeamViewTest, KeysGoToTheOwnerAndTheButtonsPlayAndStopTheSeam)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    SeamFixture fixture;
    fixture.load(1);
    std::vector<juce::KeyPress> keys;
    std::vector<bool> states;
    fixture.show(
        [&](const juce::KeyPress& key)
        {
            keys.push_back(key);
            return key.getKeyCode() == juce::KeyPress::spaceKey;
        },
        [&](bool down) { states.push_back(down); });
    auto& view = *fixture.view();
    // Space is claimed because the owner's callback returns true for it; 'a' is refused, yet both
    // keys reach the owner, in order.
    EXPECT_TRUE(view.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(view.keyPressed(juce::KeyPress('a')));
    // A key-state change is forwarded with its down flag and is not claimed by the view.
    EXPECT_FALSE(view.keyStateChanged(false));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].getKeyCode(), juce::KeyPress::spaceKey);
    EXPECT_EQ(states, std::vector<bool>{false});

    test::FakeDevice device(fixture.session);
    auto* play = test::findChild<juce::TextButton>(view, "Play Seam");
    auto* stop = test::findChild<juce::TextButton>(view, "Stop");
    ASSERT_NE(play, nullptr);
    ASSERT_NE(stop, nullptr);
    // The message loop is pumped after each click, and the playing flag is then awaited through
    // device.until.
    play->triggerClick();
    test::pumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(device.until([&] { return fixture.session.playing.load(); }));
    stop->triggerClick();
    test::pumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(device.until([&] { return ! fixture.session.playing.load(); }));
}

TEST(LoopSeamViewTest, OneRowPerChannelUpToTwoWithAndWithoutACrossfade)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    // A point on the second row's centre line; with one channel it must stay the background
    // colour.
    const juce::Point<int> secondCentreLine{300, 108 + 88 + 39};
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        SeamFixture fixture;
        fixture.load(channels);
        fixture.show();
        auto& view = *fixture.view();
        const auto dry = snapshot(view, channels == 1 ? "seam-mono-dry" : "seam-stereo-dry");
        const bool secondRow = dry.getPixelAt(secondCentreLine.x, secondCentreLine.y) != quillui::design::background;
        EXPECT_EQ(secondRow, channels == 2);

        // A 1500-sample equal-power fade; the snapshot below is expected to reflect it without any
        // further call on the view.
        fixture.session.crossfade({1500, CrossfadeCurve::equalPower, 1});
        ASSERT_EQ(fixture.session.view().crossfade.fade, 1500);
        const auto faded = snapshot(view, channels == 1 ? "seam-mono-xfade" : "seam-stereo-xfade");
        // The crossfaded trace leaves the dry one before the seam (x 390) and meets it again after it.
        int differing = 0;
        // Scans x 300 to 388 and y 108 to 185, left of the seam in the first row, where only the
        // crossfaded trace can differ from the dry one.
        for (int x = 300; x < 389; ++x)
            for (int y = 108; y < 186; ++y)
                differing += faded.getPixelAt(x, y) != dry.getPixelAt(x, y) ? 1 : 0;
        EXPECT_GT(differing, 0);
    }

    SeamFixture empty;
    empty.load(1);
    empty.show();
    // The session is cleared after the window is shown; the seam column at x 390 must then be
    // plain background.
    empty.session.clear();
    const auto cleared = snapshot(*empty.view(), "seam-no-file");
    EXPECT_EQ(cleared.getPixelAt(390, 147), quillui::design::background);
}
} // namespace
} // namespace quillmere
