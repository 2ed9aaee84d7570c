// End to end on a display: an SFZ instrument, a SoundFont preset and a Yamaha library are imported through
// the library window into one library, saved as a project and reopened; one Performance is opened in
// Multisamples, a loop is changed and saved back; the library is exported to Yamaha and imported again.
#include "WorkspaceProbe.h"

#include "export/DestinationExport.h"
#include "library/QuillLibraryBrowser.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"
#include "support/windows/Driving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

/** What must survive of a zone: its keys and its loop. */
struct Zone
{
    int root = 0;
    int low = 0;
    int high = 0;
    bool loops = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;

    friend bool operator==(const Zone&, const Zone&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Zone& z)
    {
        return out << "root " << z.root << " keys " << z.low << "-" << z.high << " loop " << z.loops << " "
                   << z.loopStart << "-" << z.loopEnd;
    }
};

/** Every Performance of a library by name, with its zones in key order. */
std::map<std::string, std::vector<Zone>> contentOf(const QuillLibrary& library)
{
    std::map<std::string, std::vector<Zone>> content;
    for (const auto& performance : library.performances)
    {
        auto& zones = content[performance.name];
        for (const auto& sample : performance.samples)
        {
            const auto& state = sample.state;
            const auto& mapping = state.mapping.value_or(SampleMapping{});
            const bool loops = state.hasLoop && mapping.loopOn;
            zones.push_back({mapping.root, mapping.low, mapping.high, loops, loops ? state.model.loopStart : 0,
                             loops ? state.model.loopEnd : 0});
        }
        std::sort(zones.begin(), zones.end(), [](const Zone& a, const Zone& b) { return a.low < b.low; });
    }
    return content;
}

class LibraryRoundTripTest : public testing::Test
{
protected:
    LibraryRoundTripTest() { session.prepare(44100.0); }

    /** An 8000-frame mono sine at 44.1 kHz, written anew. */
    fs::path tone(const std::string& name, double hz)
    {
        test::writeSampleFile(folder / name, {synth::sine(44100.0, hz, 8000, 0.5)}, 44100.0, 16);
        return folder / name;
    }

    /** A looped zone as the workspace holds one, for the writers that make the fixtures. */
    ExportItem zone(const std::string& name, double hz, int root, int low, int high)
    {
        auto item = test::loadedItem(tone(name, hz), 1000, 7000);
        SampleMapping mapping;
        mapping.root = root;
        mapping.low = low;
        mapping.high = high;
        mapping.vl = 1;
        mapping.hasRoot = mapping.hasRange = mapping.hasVelocity = mapping.loopOn = true;
        item.state.mapping = mapping;
        return item;
    }

    /** Answers the panel's file requests with these files, in order. */
    void answerFiles(QuillLibraryPanel& panel)
    {
        panel.chooseFile = [this](const LibraryFileRequest&, QuillLibraryPanel::FileAnswer answer)
        {
            auto file = files.front();
            files.pop_front();
            answer(juce::File(file.string()));
        };
    }

    /** Clicks a panel's button and answers what it asks (discard the unsaved library; the SoundFont's
        first preset) until the panel reports the outcome in its status line. */
    juce::String act(QuillLibraryPanel& panel, juce::Button& button, std::vector<fs::path> chosen = {})
    {
        files.insert(files.end(), chosen.begin(), chosen.end());
        EXPECT_TRUE(button.isEnabled()) << button.getButtonText();
        panel.status.setText({}, juce::dontSendNotification);
        button.triggerClick();
        const auto reported = test::pumpUntil(
            [&]
            {
                if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()))
                {
                    if (auto* presets = alert->getComboBoxComponent("preset"))
                        presets->setSelectedId(2);
                    alert->exitModalState(1); // "Discard", "Import"
                }
                const auto text = panel.status.getText();
                return panel.isIdle() && text.isNotEmpty() && text != "Working..." &&
                       text != "Reading SoundFont presets...";
            },
            120s);
        EXPECT_TRUE(reported) << button.getButtonText();
        return panel.status.getText();
    }

    /** Drags the source panel's Performance at index onto the target panel, as the list's drag does. */
    void drag(QuillLibraryPanel& source, int index, QuillLibraryPanel& target)
    {
        const juce::DragAndDropTarget::SourceDetails details(juce::var("QuillmerePerformance:" + juce::String(index)),
                                                             &source.list, {});
        ASSERT_TRUE(target.isInterestedInDragSource(details));
        target.itemDropped(details);
        ASSERT_TRUE(test::pumpUntil([&] { return target.isIdle(); }, 120s));
        EXPECT_EQ(target.status.getText(),
                  "Performance copied with all samples and Yamaha data. Save this library to keep it.");
    }

    test::TempFolder folder;
    std::deque<fs::path> files;
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};
};
} // namespace

TEST_F(LibraryRoundTripTest, PerformancesKeyRangesAndLoopsSurviveProjectAndYamahaRoundTrips)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";

    // The three sources, written by the test: an SFZ instrument, a SoundFont bank, a Yamaha library.
    tone("strings48.wav", 220.0);
    tone("strings60.wav", 330.0);
    std::ofstream(folder / "Strings.sfz") << "<group> loop_mode=loop_continuous loop_start=1000 loop_end=6999\n"
                                             "<region> sample=strings48.wav pitch_keycenter=48 lokey=0 hikey=59\n"
                                             "<region> sample=strings60.wav pitch_keycenter=60 lokey=60 hikey=127\n";
    DestinationExport::write(ExportDestination::soundFont2,
                             {zone("bell60.wav", 523.0, 60, 0, 71), zone("bell84.wav", 784.0, 84, 72, 127)},
                             folder / "Bells.sf2", {}, nullptr, std::nullopt);
    YamahaPerformance keys;
    keys.name = "Keys";
    keys.samples = {zone("keys48.wav", 441.0, 48, 0, 59), zone("keys72.wav", 661.5, 72, 60, 127)};
    DestinationExport::writeYamahaLibrary({keys}, folder / "Stage.X7L", nullptr);

    workspace.showLibrary();
    auto* browser = probe.libraryBrowser();
    ASSERT_NE(browser, nullptr);
    auto& source = browser->importPanel;
    auto& yamaha = browser->yamahaPanel;
    answerFiles(source);
    answerFiles(yamaha);
    browser->buildButton.triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return browser->isYamahaView(); }, 120s));

    // Each source opens in the source panel and is dragged into the Yamaha library.
    const juce::String opened = "Library opened. Select an instrument or expand it to select a sample.";
    EXPECT_EQ(act(source, source.openButton, {folder / "Strings.sfz"}), opened);
    drag(source, 0, yamaha);
    EXPECT_EQ(act(source, source.openButton, {folder / "Bells.sf2"}),
              "SoundFont imported. Preview / Samples to listen; Open in Multisamples to adjust. Import Details lists "
              "conversion limits.");
    drag(source, 0, yamaha);
    EXPECT_EQ(act(source, source.openButton, {folder / "Stage.X7L"}), opened);
    EXPECT_FALSE(source.library->performances[0].native.empty());
    drag(source, 0, yamaha);
    ASSERT_EQ(yamaha.library->performances.size(), 3u);

    // Saved as a project and opened again.
    EXPECT_EQ(act(yamaha, yamaha.saveAsButton, {folder / "Set.qmlibrary"}),
              "Project saved with all samples and edits.");
    const auto saved = contentOf(*yamaha.library);
    EXPECT_EQ(act(yamaha, yamaha.openButton, {folder / "Set.qmlibrary"}), opened);
    ASSERT_EQ(contentOf(*yamaha.library), saved);
    ASSERT_EQ(saved.size(), 3u);

    // The SFZ instrument in Multisamples: its first zone's loop changes in the editor and is saved back.
    const auto strings =
        static_cast<int>(std::find_if(yamaha.library->performances.begin(), yamaha.library->performances.end(),
                                      [](const YamahaPerformance& p) {
                                          return p.importNotes.find("SFZ") != std::string::npos || p.name == "Strings";
                                      }) -
                         yamaha.library->performances.begin());
    ASSERT_LT(strings, 3);
    const auto name = yamaha.library->performances[static_cast<size_t>(strings)].name;
    yamaha.list.selectRow(strings);
    yamaha.openInMultisamplesButton.triggerClick();
    ASSERT_TRUE(
        test::pumpUntil([&] { return probe.rows().size() == 2 && ! probe.worker().busy && probe.batchView(); }, 120s));
    EXPECT_FALSE(probe.libraryWindow()->isVisible());
    workspace.listBoxItemDoubleClicked(0, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                           0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &probe.list(), &probe.list(),
                                                           {}, {}, {}, 2, false));
    ASSERT_TRUE(test::pumpUntil([&] { return probe.reviewRow() == 0 && ! session.view().busy; }, 120s));
    session.edit([](LoopModel& model) { model.loopStart = 2000; });
    workspace.showBatch();
    ASSERT_EQ(probe.rows()[0].status, "Edited");
    probe.tick();
    probe.button("Save & Return to Library")->triggerClick();
    ASSERT_TRUE(
        test::pumpUntil([&] { return probe.status() == "Saved " + juce::String(name) + " to the library."; }, 120s))
        << probe.status();
    EXPECT_TRUE(probe.libraryWindow()->isVisible());
    auto expected = saved;
    const auto changed = contentOf(*yamaha.library);
    ASSERT_EQ(changed.count(name), 1u);
    expected[name][0].loopStart = 2000;
    ASSERT_EQ(changed, expected);

    // Exported to Yamaha and imported again: every Performance with its key ranges and loops.
    ASSERT_EQ(act(yamaha, yamaha.yamahaButton, {folder / "Out.X7L"}),
              "Yamaha library exported. Save the .qmlibrary project to keep editing later.");
    EXPECT_EQ(act(source, source.openButton, {folder / "Out.X7L"}), opened);
    EXPECT_EQ(contentOf(*source.library), expected);
}
} // namespace quillmere
