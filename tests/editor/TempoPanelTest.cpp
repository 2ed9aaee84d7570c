/*
 * Tests the tempo window end to end: a fixture writes generated audio to a WAV file, opens it into
 * the session, and the tests then open the modal tempo panel over it. Each test waits on the
 * panel's model by pumping the message loop, finds widgets by their component names, and drives
 * them with clicks and key presses. A fake audio device is attached to the session so the tests
 * can check whether playback runs and what it outputs. The last test builds a panel directly with
 * a detector that blocks, to show that closing the panel does not wait for a detection that is
 * still running.
 */
#include "editor/TempoPanel.h"

#include "WindowTesting.h"
#include "engine/SessionDriver.h"
#include "support/SyntheticAudio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere
{
namespace
{
// Sample rate for every generated file, so frame counts map to time: the 88200-frame loop below is
// 2 s.
constexpr double rate = 44100.0;

struct TempoFixture : test::WindowFixture<TempoPanel>
{
    // The optional loop is a pair of frame positions passed to writeWav; an ASSERT failure here
    // only returns from open, so the caller's later checks on the panel still fail the test.
    void open(const std::vector<float>& audio, std::optional<std::pair<int64_t, int64_t>> loop = std::nullopt)
    {
        const auto file = synth::writeWav(folder / "Groove.wav", {audio}, rate, 16, loop);
        // A null source means the file did not load, and no tempo test can mean anything without
        // it.
        ASSERT_TRUE(test::openAndWait(session, file).source != nullptr);
    }

    TempoPanel* panel() const { return content(); }

    // Throws rather than returning null, so a renamed widget fails the test with its name instead
    // of dereferencing null.
    template <typename T> T& widget(const char* name)
    {
        auto* found = test::findChild<T>(*panel(), name);
        if (found == nullptr)
            throw std::runtime_error(std::string("no widget ") + name);
        return *found;
    }

    void snapshot(const char* name) { test::saveShot(*panel(), name); }
};

/** Largest sample the device wrote in its last block. */
float loudest(const test::FakeDevice& device)
{
    // Starts at 0, so silence or an empty buffer gives 0; the absolute value lets the negative
    // half of a click count as well.
    float peak = 0.0f;
    for (const auto& channel : device.buffers)
        for (const auto v : channel)
            peak = std::max(peak, std::abs(v));
    return peak;
}

TEST(TempoPanelTest, DetectsAGeneratedPatternAndConfirmingStoresItsTempo)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    TempoFixture fixture;
    // The pattern is generated at 120.0, and the detector is expected to put that tempo first
    // among the suggestions.
    fixture.open(synth::drumPattern(rate, 120.0, 8.0, 11, 0.05));
    openTempoWindow(fixture.window, fixture.session, fixture.owner);
    ASSERT_NE(fixture.panel(), nullptr);
    EXPECT_TRUE(fixture.window->isCurrentlyModal());
    EXPECT_EQ(fixture.window->getName(), "Quillmere - Tempo");
    EXPECT_EQ(fixture.panel()->getBounds(), juce::Rectangle<int>(0, 0, 744, 600));
    EXPECT_EQ(fixture.panel()->model().fileName(), "Groove.wav");

    // Detection runs while the message loop turns, so the suggestions are only read once the model
    // reports it has stopped.
    ASSERT_TRUE(test::pumpUntil([&] { return ! fixture.panel()->model().detecting(); }));
    auto& suggestions = fixture.widget<juce::ComboBox>("Tempo suggestions");
    ASSERT_GT(suggestions.getNumItems(), 0);
    EXPECT_EQ(suggestions.getItemText(0), "120 BPM");
    // Id 1 is the first item: the top suggestion is both selected and copied into the proposal
    // field.
    EXPECT_EQ(suggestions.getSelectedId(), 1);
    EXPECT_EQ(fixture.widget<juce::TextEditor>("Tempo proposal BPM").getText(), "120");
    fixture.snapshot("tempo-detected");

    // A second Detect only brings the open window forward.
    const auto* first = fixture.window.getComponent();
    // Opening again with the same window holder keeps the existing component instead of making a
    // second window.
    openTempoWindow(fixture.window, fixture.session, fixture.owner);
    EXPECT_EQ(fixture.window.getComponent(), first);

    // Playback is checked through the session's playing flag on the device side, not only through
    // the panel's model.
    test::FakeDevice device(fixture.session);
    auto& preview = fixture.widget<juce::TextButton>("Tempo click preview");
    preview.triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return fixture.panel()->model().previewing(); }));
    EXPECT_EQ(preview.getButtonText(), "Stop preview");
    EXPECT_TRUE(device.until([&] { return fixture.session.playing.load(); }));
    fixture.snapshot("tempo-previewing");

    // Confirming must also stop the preview: the last check waits for playing to drop after the
    // window is gone.
    fixture.widget<juce::TextButton>("Use tempo BPM").triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return fixture.window == nullptr; })); // closed and deleted
    const auto state = fixture.session.view();
    EXPECT_EQ(state.bpm, 120.0);
    EXPECT_EQ(state.status, "Tempo confirmed - used for Rhythm analysis and saved/exported BPM");
    EXPECT_TRUE(device.until([&] { return ! fixture.session.playing.load(); }));
}

TEST(TempoPanelTest, TheClickSoundsOverSilenceInLengthMode)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    TempoFixture fixture;
    // Four seconds of silence with a loop from frame 0 to 88200 (2 s); length mode counts 4 beats
    // over 2 s, which is 2 beats a second, or 120 BPM.
    fixture.open(std::vector<float>(static_cast<size_t>(rate * 4)), std::pair{int64_t{0}, int64_t{88200}});
    openTempoWindow(fixture.window, fixture.session, fixture.owner);
    ASSERT_NE(fixture.panel(), nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return ! fixture.panel()->model().detecting(); }));

    fixture.widget<juce::TextButton>("BPM from length mode").triggerClick();
    // Gives the click's effects time to reach the combo box and the proposal field before they are
    // read.
    test::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(fixture.widget<juce::ComboBox>("Tempo length range").getText(), "Loop range");
    EXPECT_EQ(fixture.widget<juce::TextEditor>("Tempo proposal BPM").getText(), "120"); // 4 beats in 2 s
    fixture.snapshot("tempo-length");

    test::FakeDevice device(fixture.session);
    // Space anywhere but in a text field toggles the click.
    const juce::KeyPress space(juce::KeyPress::spaceKey);
    auto& panel = *fixture.panel();
    // A space that comes from the text field is not taken by the panel, so it reaches the field as
    // typing.
    EXPECT_FALSE(panel.keyPressed(space, &fixture.widget<juce::TextEditor>("Tempo proposal BPM"))); // typed there
    EXPECT_FALSE(panel.model().previewing());
    EXPECT_TRUE(panel.keyPressed(space, &panel));
    ASSERT_TRUE(panel.model().previewing());
    EXPECT_TRUE(panel.keyPressed(space, &panel)); // held down: the repeat changes nothing
    EXPECT_TRUE(panel.model().previewing());
    ASSERT_TRUE(device.until([&] { return fixture.session.playing.load(); }));
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block) // over a second: two beats at least
    {
        device.block();
        peak = std::max(peak, loudest(device));
    }
    EXPECT_GT(peak, 0.05f); // the audio is silent: what sounds is the click

    // Escape closes without confirming, so the session's bpm keeps its value of 0.
    EXPECT_TRUE(fixture.panel()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(test::pumpUntil([&] { return fixture.window == nullptr; }));
    EXPECT_EQ(fixture.session.view().bpm, 0.0); // closing changes nothing
    EXPECT_TRUE(device.until([&] { return ! fixture.session.playing.load(); }));
}

TEST(TempoPanelTest, ClosingWhileADetectionWorksDoesNotWaitForIt)
{
    // No display check: this panel is built directly and is never put in a window.
    TempoFixture fixture;
    fixture.open(synth::drumPattern(rate, 120.0, 4.0, 3));
    // The detector ignores the cancel flag until the test lets it go, as one inside a long step would.
    struct Gate
    {
        std::atomic<bool> released{false};
        std::atomic<bool> releasedInTime{false};
        std::atomic<bool> finished{false};
    };
    // Shared, so the detector's own copy keeps the gate alive after the panel, and anything it
    // owns, has been destroyed.
    const auto gate = std::make_shared<Gate>();
    bool closeAsked = false;
    {
        // The detector gets the asset, two frame bounds and a cancel flag; this one ignores the
        // flag on purpose.
        TempoPanel panel(fixture.session,
                         [gate](const harrowgleam::AudioAsset&, int64_t, int64_t, const std::atomic<bool>&)
                         {
                             // The deadline stops a broken panel from hanging the run; if
                             // destroying the panel waited for the detector, the release could
                             // only happen after the deadline, and releasedInTime would stay
                             // false.
                             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                             while (! gate->released.load() && std::chrono::steady_clock::now() < deadline)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             gate->releasedInTime = gate->released.load();
                             gate->finished = true;
                             return TempoDetectionResult{};
                         });
        panel.onClose = [&] { closeAsked = true; };
        // Detection starts as soon as the panel is constructed, before close is ever called.
        ASSERT_TRUE(panel.model().detecting());
        panel.close();
        EXPECT_TRUE(closeAsked);
    } // the panel goes while its detection still works
    // Reached only once the panel's scope has ended, so this release happens in time only if
    // destruction returned without waiting.
    gate->released = true;
    // Longer than the detector's 10 s deadline, so the detector has always finished before the
    // gate is read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (! gate->finished.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(gate->releasedInTime.load());
}
} // namespace
} // namespace quillmere
