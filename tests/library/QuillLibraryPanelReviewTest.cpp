// Storing the workspace's samples, the mapping review of a Performance and the audition of library
// samples, driven through a panel with a preview Session whose audio callback the test runs.
#include "library/QuillLibraryPanel.h"

#include "dialogs/SoundFontVelocityPreview.h"
#include "engine/io/AudioFileService.h"
#include "engine/session/Session.h"
#include "library/LibraryFixtures.h"
#include "library/PanelDriver.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Phase = PreviewAudition::Phase;

/** Runs the preview Session's audio callback as a device would until it plays (or stops playing). */
bool renderUntilPlaying(Session& session, bool playing)
{
    // Two 256-frame output buffers reused on every pass; the callback writes into them, and only
    // the Session's playing flag is checked.
    std::vector<float> left(256), right(256);
    float* channels[] = {left.data(), right.data()};
    return test::pumpUntil(
        [&]
        {
            // No input channels, two outputs and 256 frames per call, so each pass advances the
            // Session by one device-sized block before the playing flag is read.
            session.audioDeviceIOCallbackWithContext(nullptr, 0, channels, 2, 256, {});
            return session.playing.load() == playing;
        },
        5s);
}

/** The open mapping review dialog, or null. */
SoundFontVelocityPreview* openReview()
{
    // Walks every top-level window and returns the first dialog whose content is the review;
    // alerts and other dialogs fail the second cast and are skipped.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (auto* review = dynamic_cast<SoundFontVelocityPreview*>(window->getContentComponent()))
                return review;
    return nullptr;
}

SoundFontVelocityPreview* awaitReview()
{
    // The wait's result is not checked: a timeout shows up as the null the second lookup returns,
    // which callers assert on.
    test::pumpUntil([] { return openReview() != nullptr; }, 10s);
    return openReview();
}

juce::String windowTitle(SoundFontVelocityPreview& review)
{
    // The title belongs to the hosting DialogWindow, not to the review; a review without one gives
    // an empty string.
    auto* window = review.findParentComponentOfClass<juce::DialogWindow>();
    return window == nullptr ? juce::String() : window->getName();
}

juce::TextButton* buttonCaptioned(juce::Component& root, const juce::String& caption)
{
    // Matches the exact button text and returns the first descendant found, or null when no button
    // has that caption.
    return test::findDescendant<juce::TextButton>(root,
                                                  [&](juce::TextButton& b) { return b.getButtonText() == caption; });
}

/** The dialog's status line: its own label, not one inside a combo box. */
juce::String statusOf(SoundFontVelocityPreview& review)
{
    // Only direct children are scanned, so a label nested inside a combo box is never taken; the
    // first direct Label wins.
    for (auto* child : review.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label->getText();
    return {};
}

/** A tone file written anew (a stream over an existing file would append to it). */
fs::path tone(const fs::path& file, int64_t frames, double hz)
{
    // Removing first leaves the file holding only the new tone, which the changed-sample case
    // relies on when it rewrites a stored file.
    fs::remove(file);
    return test::toneWav(file, frames, hz);
}

class QuillLibraryPanelReviewTest : public ::testing::Test
{
protected:
    // The device start is replaced by prepare at 44100 Hz, so no hardware opens and audio advances
    // only when renderUntilPlaying runs the callback. setView(true, false) is the instrument view,
    // where Performances expand into sample rows.
    QuillLibraryPanelReviewTest()
    {
        // Offline: the test is the device.
        panel.startPreviewDevice = [](Session& session) { session.prepare(44100.0); };
        panel.setView(true, false);
    }

    // Closes a review left open by a failed assertion and waits until neither it nor any modal
    // alert remains, so the next test starts with no modal state.
    ~QuillLibraryPanelReviewTest() override
    {
        if (auto* review = openReview())
            review->findParentComponentOfClass<juce::DialogWindow>()->exitModalState(0);
        test::pumpUntil([] { return openReview() == nullptr && test::modalAlert() == nullptr; }, 10s);
    }

    /** Keys: a zone that does not loop and one that does, stored as the workspace stores samples. */
    void storeKeys()
    {
        // Each zone's key triple is root, low and high: the low zone has root 48 over keys 0-59,
        // the high zone root 72 over keys 60-127.
        auto low = test::zoneItem(tone(folder / "keys48.wav", 4000, 441.0), {48, 0, 59}, 500, 3500);
        auto high = test::zoneItem(tone(folder / "keys72.wav", 4000, 661.5), {72, 60, 127}, 500, 3500);
        // Only the high zone loops, so the preview test can check that hasLoop follows each zone's
        // mapping.
        high.state.mapping->loopOn = true;
        panel.library->put("Keys", {low, high}, -1);
        // Cleared so that later checks on modified see only what the test itself does.
        panel.library->modified = false;
        // Refreshes the list so Keys shows as row 0.
        panel.update();
    }

    /** Selects a sample row of Keys, expanded. */
    void selectKeysSample(int sample)
    {
        // x 20 lies left of the name and expands Keys; it is skipped when Keys is already expanded
        // because a second such click would collapse it.
        if (panel.expanded != 0)
            test::clickRow(panel.list, 0, 20);
        // Sample rows follow the Performance row, so sample n sits at row 1 + n; x 60 is on the
        // name and only selects.
        test::clickRow(panel.list, 1 + sample, 60);
        ASSERT_EQ(panel.selectedSample().has_value(), true);
    }

    // Reads Keys straight from the library, so checks compare against what was stored, including
    // its source path.
    const ExportItem& keys(size_t sample) const { return panel.library->performances.at(0).samples.at(sample); }

    /** Two zones from files outside the library, as the workspace hands them over. */
    std::vector<ExportItem> workspaceSamples()
    {
        // Both files lie in the test folder, outside the library's assets folder, so storing them
        // has to copy them in.
        return {test::zoneItem(tone(folder / "str60.wav", 2000, 300.0), {60, 0, 63}),
                test::zoneItem(tone(folder / "str67.wav", 2000, 450.0), {67, 64, 127})};
    }

    /** Clicks the review's export button, then answers the name question. */
    void confirmReview(const juce::String& caption, const juce::String& nameTitle, const juce::String& proposed,
                       const juce::String& name, int button)
    {
        auto* review = openReview();
        ASSERT_NE(review, nullptr);
        auto* exportButton = buttonCaptioned(*review, caption);
        ASSERT_NE(exportButton, nullptr) << caption;
        // Clicking export closes the review before the name is asked for: the checks below expect
        // no review open and the panel not modal while the alert shows.
        exportButton->triggerClick();
        auto* alert = test::awaitAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), nameTitle);
        // The proposed name depends on the action: New Performance for Add, the selected
        // Performance's name for Replace.
        EXPECT_EQ(alert->getTextEditorContents("name"), proposed);
        EXPECT_EQ(openReview(), nullptr);
        EXPECT_FALSE(panel.isModal());
        alert->getTextEditor("name")->setText(name);
        // Button 1 accepts and 0 cancels; either way the panel must return to idle before the
        // checks that follow.
        test::answerAlert(*alert, button);
        ASSERT_TRUE(test::pumpUntil([&] { return panel.isIdle(); }, test::libraryWait));
        // One more pump lets the posted result reach the status line.
        test::pump();
    }

    test::TempFolder folder;
    QuillLibraryPanel panel{std::make_shared<QuillLibrary>()};
};
} // namespace

TEST_F(QuillLibraryPanelReviewTest, PreviewSampleLoadsOnceThenTogglesBetweenPlayingAndStopping)
{
    storeKeys();
    const auto before = panel.status.getText();
    const struct
    {
        int sample;
        bool loops; // the zone's mapping says it loops
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sample);
        selectKeysSample(c.sample);
        EXPECT_EQ(panel.previewButton.getButtonText(), "Preview Sample");
        panel.previewButton.triggerClick();
        // A short pump starts the load; the audition stays in the waiting phase until the Session
        // holds the file.
        test::pump(1ms);
        ASSERT_TRUE(test::pumpUntil([&] { return panel.auditionPhase() == Phase::playing; }, 10s));
        // The panel's own Session, prepared offline by the fixture.
        auto& preview = *panel.previewSession();
        const auto shown = preview.view();
        ASSERT_NE(shown.source, nullptr);
        // The Session shows the stored sample's path, its loop flag and its model, compared
        // against the library's copy.
        EXPECT_EQ(shown.source->path, keys(static_cast<size_t>(c.sample)).sourcePath);
        EXPECT_EQ(shown.hasLoop, c.loops);
        EXPECT_EQ(shown.model, keys(static_cast<size_t>(c.sample)).state.model);
        // playing turns true only once the callback runs, because no real device drives the
        // Session.
        ASSERT_TRUE(renderUntilPlaying(preview, true));

        // Clicked while it plays: it stops.
        panel.previewButton.triggerClick();
        test::pump(1ms);
        EXPECT_EQ(panel.auditionPhase(), Phase::idle);
        EXPECT_TRUE(renderUntilPlaying(preview, false));

        // The Session still holds the file: the next audition plays at once, without loading it again.
        panel.playNote(keys(static_cast<size_t>(c.sample)), 60, 100);
        EXPECT_EQ(panel.auditionPhase(), Phase::playing);
        ASSERT_TRUE(renderUntilPlaying(preview, true));

        // Selecting another row stops it.
        test::clickRow(panel.list, 0, 60);
        EXPECT_EQ(panel.auditionPhase(), Phase::idle);
        EXPECT_TRUE(renderUntilPlaying(preview, false));
    }
    // No step of a successful audition writes to the panel's status line.
    EXPECT_EQ(panel.status.getText(), before);
}

TEST_F(QuillLibraryPanelReviewTest, ASecondAuditionAskedWhileTheFirstLoadsPlaysTheSecond)
{
    storeKeys();
    const auto before = panel.status.getText();
    panel.playNote(keys(0), 48, 100);
    panel.playNote(keys(1), 72, 100); // the first sample is still loading
    // Waits out the loading phase; the later request must win, so the Session ends on the second
    // sample's file.
    ASSERT_TRUE(test::pumpUntil([&] { return panel.auditionPhase() != Phase::waiting; }, 10s));
    EXPECT_EQ(panel.auditionPhase(), Phase::playing);
    const auto shown = panel.previewSession()->view();
    ASSERT_NE(shown.source, nullptr);
    EXPECT_EQ(shown.source->path, keys(1).sourcePath);
    EXPECT_EQ(panel.status.getText(), before);
}

TEST_F(QuillLibraryPanelReviewTest, AChangedOrMissingSampleEndsTheAuditionWithTheReason)
{
    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> damage;
        bool sessionStatus; // the reason is the preview Session's own load error
    } cases[] = {
        {"changed", [](const fs::path& file) { tone(file, 4000, 900.0); }, false},
        {"missing", [](const fs::path& file) { fs::remove(file); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        *panel.library = QuillLibrary(); // a fresh working folder
        storeKeys();
        c.damage(keys(0).sourcePath);
        panel.playNote(keys(0), 48, 100);
        ASSERT_TRUE(test::pumpUntil([&] { return panel.auditionPhase() != Phase::waiting; }, 10s));
        EXPECT_EQ(panel.auditionPhase(), Phase::idle);
        // A changed file gives the panel's own message; a missing one gives the Session's load
        // error, which the panel copies.
        const auto expected = c.sessionStatus ? juce::String(panel.previewSession()->view().status)
                                              : juce::String("Library sample changed; reopen the project.");
        EXPECT_EQ(panel.status.getText(), expected);
        // Guards against the Session's status still being the loading text, which would make the
        // missing case pass without any load error.
        EXPECT_NE(expected, "Loading audio...");
        EXPECT_FALSE(panel.previewSession()->playing.load());
    }
}

TEST_F(QuillLibraryPanelReviewTest, WithoutAnOutputDeviceNothingPlaysAndThePanelSaysWhy)
{
    // The real device start replaces the offline prepare, so on a machine without output the
    // Session reports why.
    panel.startPreviewDevice = [](Session& session) { session.startDevice(); };
    storeKeys();
    panel.playNote(keys(0), 48, 100);
    const auto audio = panel.previewSession()->audioStatus();
    // A machine with an output device cannot reach this path, so the test skips there.
    if (! audio.startsWith("Audio unavailable"))
        GTEST_SKIP() << "this machine has an output device: " << audio;
    EXPECT_EQ(panel.status.getText(), audio);
    EXPECT_EQ(panel.auditionPhase(), Phase::idle);
    // The pump gives any queued load a chance to run before checking that nothing was loaded.
    test::pump();
    EXPECT_EQ(panel.previewSession()->view().source, nullptr); // nothing was even loaded
}

TEST_F(QuillLibraryPanelReviewTest, UnusableWorkspaceSamplesShowTheirReasonAndOpenNothing)
{
    storeKeys();
    const struct
    {
        const char* name;
        std::function<std::vector<ExportItem>()> current;
        juce::String status; // empty: unchanged
    } cases[] = {
        {"no workspace", nullptr, {}},
        {"workspace refuses",
         []() -> std::vector<ExportItem> { throw std::runtime_error("Wait for the current operation to finish."); },
         "Wait for the current operation to finish."},
        {"no samples", [] { return std::vector<ExportItem>{}; }, "Add samples in Multisamples first."},
        {"unreadable sample",
         [this]
         {
             auto samples = workspaceSamples();
             fs::remove(samples[1].sourcePath);
             return samples;
         },
         "Cannot read source mapping."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Add and Replace go through the same checks, so each case runs for both buttons.
        for (const bool replace : {false, true})
        {
            // A marker text shows whether the status line was touched.
            panel.status.setText("before", juce::dontSendNotification);
            // Selects Keys so Replace has a Performance to replace.
            test::clickRow(panel.list, 0, 60);
            panel.currentSamples = c.current;
            (replace ? panel.replaceButton : panel.addCurrentButton).triggerClick();
            test::pump();
            EXPECT_EQ(panel.status.getText(), c.status.isEmpty() ? "before" : c.status);
            EXPECT_TRUE(panel.isIdle());
            EXPECT_EQ(openReview(), nullptr);
        }
    }
    // Across all eight runs neither button stored or replaced anything.
    EXPECT_EQ(panel.library->performances.size(), 1u);
}

TEST_F(QuillLibraryPanelReviewTest, AddReplaceAndKeepMappingStoreThroughPut)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    storeKeys();
    // Kept to show that Replace gives the slot a new id even when the name stays.
    const auto keysId = panel.library->performances[0].id;
    panel.currentSamples = [this] { return workspaceSamples(); };
    // The assets folder path is the prefix each stored sample path must begin with; rfind from
    // position 0 returns 0 only on such a prefix.
    const auto assets = panel.library->assets->folder.getFullPathName().toStdString();

    // Add: the review, then the name, then the job.
    panel.addCurrentButton.triggerClick();
    auto* review = awaitReview();
    ASSERT_NE(review, nullptr);
    // While the review is open the panel is modal and its add button is disabled.
    EXPECT_TRUE(panel.isModal());
    EXPECT_FALSE(panel.addCurrentButton.isEnabled());
    EXPECT_EQ(windowTitle(*review), "Review Performance Mapping");
    confirmReview("Add Performance", "Add Performance", "New Performance", "Strings", 1);
    auto& library = *panel.library;
    ASSERT_EQ(library.performances.size(), 2u);
    EXPECT_EQ(library.performances[1].name, "Strings");
    ASSERT_EQ(library.performances[1].samples.size(), 2u);
    for (const auto& sample : library.performances[1].samples)
        EXPECT_EQ(sample.sourcePath.rfind(assets, 0), 0u) << sample.sourcePath; // copied into the library
    EXPECT_TRUE(library.modified);
    EXPECT_EQ(panel.status.getText(), "Performance stored in the library. Save the project to keep it.");

    // A cancelled name stores nothing and leaves the status alone.
    panel.status.setText("before", juce::dontSendNotification);
    panel.addCurrentButton.triggerClick();
    ASSERT_NE(awaitReview(), nullptr);
    confirmReview("Add Performance", "Add Performance", "New Performance", "Brass", 0);
    EXPECT_EQ(library.performances.size(), 2u);
    EXPECT_EQ(panel.status.getText(), "before");

    // Replace: the selected Performance's name is proposed and its slot gets the new Performance.
    test::clickRow(panel.list, 0, 60);
    panel.replaceButton.triggerClick();
    ASSERT_NE(awaitReview(), nullptr);
    confirmReview("Replace Performance", "Replace Performance", "Keys", "Keys", 1);
    ASSERT_EQ(library.performances.size(), 2u);
    EXPECT_EQ(library.performances[0].name, "Keys");
    EXPECT_NE(library.performances[0].id, keysId);
    ASSERT_EQ(library.performances[0].samples.size(), 2u);
    // Root 60 comes from the first workspace zone, so the old Keys samples (root 48) are gone.
    EXPECT_EQ(library.performances[0].samples[0].state.mapping->root, 60);

    // Keep Mapping: the dialog's edit is what put stores in place of the Performance.
    test::clickRow(panel.list, 1, 60);
    const auto stringsId = library.performances[1].id;
    panel.previewButton.triggerClick();
    review = awaitReview();
    ASSERT_NE(review, nullptr);
    // With a Performance row selected the preview button opens the review titled after the
    // Performance.
    EXPECT_EQ(windowTitle(*review), "Strings - Samples & Mapping");
    auto* high = test::findDescendant<juce::TextEditor>(*review, [](juce::TextEditor& e)
                                                        { return e.getName() == "Selected key range high"; });
    ASSERT_NE(high, nullptr);
    high->setText("61");
    high->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); // the first sample is selected
    auto* keep = buttonCaptioned(*review, "Keep Mapping");
    ASSERT_NE(keep, nullptr);
    keep->triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return panel.isIdle() && openReview() == nullptr; }, test::libraryWait));
    test::pump();
    EXPECT_EQ(panel.status.getText(), "Mapping kept. Save the project to keep the change on disk.");
    // Keep Mapping stores a whole new Performance: the id changes while the name stays.
    EXPECT_NE(library.performances[1].id, stringsId);
    EXPECT_EQ(library.performances[1].name, "Strings");
    // Only the edited zone changes: the first sample's high becomes 61 while the second keeps root
    // 67.
    EXPECT_EQ(library.performances[1].samples[0].state.mapping->high, 61);
    EXPECT_EQ(library.performances[1].samples[1].state.mapping->root, 67);
}

TEST_F(QuillLibraryPanelReviewTest, ASampleRemovedInTheReviewIsNotStored)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    panel.currentSamples = [this] { return workspaceSamples(); };
    panel.addCurrentButton.triggerClick();
    auto* review = awaitReview();
    ASSERT_NE(review, nullptr);
    auto* remove = buttonCaptioned(*review, "Remove from Export");
    ASSERT_NE(remove, nullptr);
    remove->triggerClick(); // the first sample is selected
    auto* question = test::awaitAlert();
    ASSERT_NE(question, nullptr);
    test::answerAlert(*question, 1); // "Remove from Export"
    confirmReview("Add Performance", "Add Performance", "New Performance", "Half", 1);
    // The Performance is stored with only the second workspace zone left.
    ASSERT_EQ(panel.library->performances.size(), 1u);
    ASSERT_EQ(panel.library->performances[0].samples.size(), 1u);
    EXPECT_EQ(fs::path(panel.library->performances[0].samples[0].sourcePath).filename(), "str67.wav");
}

TEST_F(QuillLibraryPanelReviewTest, ImportedAndYamahaPerformancesPreviewReadOnly)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    // Written once and shared by the case that retains native data; what the panel keeps of it is
    // the path and the fingerprint.
    const auto native = folder / "Native.X7L";
    std::ofstream(native) << "YAMAHA-YSFC stand-in";
    const struct
    {
        const char* name;
        bool native;
        std::string notes;
        juce::String status;
    } cases[] = {
        {"imported with notes", false, "Filters are not recreated.",
         "Imported sample mapping retained. Use Open in Multisamples to make changes."},
        {"retains Yamaha data", true, "",
         "Original Yamaha data retained. Open in Multisamples creates a sample-based replacement."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the list so each case's Performance lands at index 0.
        panel.library->performances.clear();
        YamahaPerformance performance;
        performance.name = "Imported";
        performance.importNotes = c.notes;
        performance.samples = workspaceSamples();
        for (auto& sample : performance.samples)
            sample.state.source.reset();
        if (c.native)
        {
            performance.native = native.string();
            performance.nativeSha256 = AudioFileService::fingerprint(native);
        }
        panel.library->storeImported(performance);
        panel.library->modified = false;
        panel.update();
        // A copy taken before the preview, compared afterwards to show that nothing changed.
        const auto before = panel.library->performances[0];

        test::clickRow(panel.list, 0, 60);
        panel.previewButton.triggerClick();
        auto* review = awaitReview();
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(windowTitle(*review), "Imported - Samples & Mapping");
        auto edited = *before.samples[0].state.mapping;
        edited.root = 40;
        // An edit to root 40 reported by the dialog must not reach the library, since these
        // Performances preview read-only.
        review->onMappingChanged(0, edited);
        auto* close = buttonCaptioned(*review, "Close Preview");
        ASSERT_NE(close, nullptr);
        close->triggerClick();
        ASSERT_TRUE(test::pumpUntil([&] { return panel.isIdle() && openReview() == nullptr; }, test::libraryWait));
        test::pump();
        // Each kind of Performance gets its own closing message.
        EXPECT_EQ(panel.status.getText(), c.status);
        const auto& after = panel.library->performances[0];
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.samples[0].state.mapping, before.samples[0].state.mapping);
        EXPECT_FALSE(panel.library->modified);
    }
}

TEST_F(QuillLibraryPanelReviewTest, ClosingTheReviewStoresNothingAndFreesThePanel)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    storeKeys();
    const auto id = panel.library->performances[0].id;
    test::clickRow(panel.list, 0, 60);
    panel.previewButton.triggerClick();
    auto* review = awaitReview();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(panel.isModal());
    EXPECT_FALSE(panel.previewButton.isEnabled());

    // An audition from the review plays through the panel's Session, and closing stops it.
    review->onNoteOn(1, 74, 100, {});
    ASSERT_TRUE(test::pumpUntil([&] { return panel.auditionPhase() == Phase::playing; }, 10s));
    ASSERT_TRUE(renderUntilPlaying(*panel.previewSession(), true));

    // Uses the window's close button rather than a button in the review.
    review->findParentComponentOfClass<juce::DialogWindow>()->closeButtonPressed();
    ASSERT_TRUE(test::pumpUntil([&] { return openReview() == nullptr; }, test::libraryWait));
    test::pump();
    EXPECT_TRUE(panel.isIdle());
    EXPECT_TRUE(panel.previewButton.isEnabled());
    // Closing the review stops the audition too.
    EXPECT_TRUE(renderUntilPlaying(*panel.previewSession(), false));
    EXPECT_EQ(panel.library->performances[0].id, id);
    EXPECT_FALSE(panel.library->modified);
}

TEST_F(QuillLibraryPanelReviewTest, WithoutAnOutputDeviceTheReviewSaysSoInItsOwnStatusLine)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    panel.startPreviewDevice = [](Session& session) { session.startDevice(); };
    storeKeys();
    test::clickRow(panel.list, 0, 60);
    const auto before = panel.status.getText();
    panel.previewButton.triggerClick();
    auto* review = awaitReview();
    ASSERT_NE(review, nullptr);
    // The audition comes from the review, so the reason goes to the review's status line and the
    // panel's status stays as it was.
    review->onNoteOn(0, 48, 100, {});
    const auto audio = panel.previewSession()->audioStatus();
    if (! audio.startsWith("Audio unavailable"))
        GTEST_SKIP() << "this machine has an output device: " << audio;
    EXPECT_EQ(statusOf(*review), audio);
    EXPECT_EQ(panel.status.getText(), before);
    EXPECT_EQ(panel.auditionPhase(), Phase::idle);
}

TEST(QuillLibraryPanelReviewLifetimeTest, APanelDestroyedWithItsReviewOpenClosesTheReview)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    test::TempFolder folder;
    auto library = std::make_shared<QuillLibrary>();
    library->put("Pad", {test::zoneItem(tone(folder / "pad.wav", 2000, 300.0), {60})}, -1);
    // Held in a unique_ptr so the panel can be destroyed while its review is still open.
    auto panel = std::make_unique<QuillLibraryPanel>(library);
    panel->startPreviewDevice = [](Session& session) { session.prepare(44100.0); };
    panel->previewButton.triggerClick();
    auto* review = awaitReview();
    ASSERT_NE(review, nullptr);
    // Starts an audition so the panel's Session is in use when the panel goes.
    review->onNoteOn(0, 60, 100, {});
    // Destroying the panel must take its review window with it.
    panel.reset();
    EXPECT_TRUE(test::pumpUntil([] { return openReview() == nullptr; }, 10s));
    // Closing the review this way stores nothing.
    EXPECT_EQ(library->performances.size(), 1u);
}
} // namespace quillmere
