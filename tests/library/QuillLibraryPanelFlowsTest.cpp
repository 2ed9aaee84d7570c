// The library window's file flows driven through a panel, with the user's answers to its choosers
// and menus given by the test.
#include "library/QuillLibraryPanel.h"

#include "engine/io/AudioFileService.h"
#include "library/ExsBuilder.h"
#include "library/LibraryFixtures.h"
#include "library/PanelDriver.h"

#include "support/FluidSynthPresets.h"
#include "support/SoundFontBanks.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

juce::File fileOf(const fs::path& path)
{
    return juce::File(path.string());
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes. A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** Names and sample counts of a library's Performances. */
std::vector<std::pair<std::string, size_t>> summary(const QuillLibrary& library)
{
    // Keeps the library's order, so comparisons of summaries also check the order of the
    // Performances.
    std::vector<std::pair<std::string, size_t>> result;
    for (const auto& performance : library.performances)
        result.emplace_back(performance.name, performance.samples.size());
    return result;
}

class QuillLibraryPanelFlowsTest : public ::testing::Test
{
protected:
    QuillLibraryPanelFlowsTest() { panel.setView(true, false); }

    /** Lets a click, the chooser's posted answer and the job that follows run to their end. */
    void settle()
    {
        test::pump(30ms);
        ASSERT_TRUE(test::pumpUntil([&] { return panel.isIdle(); }, test::libraryWait));
        test::pump(30ms);
    }

    void click(juce::Button& button)
    {
        // triggerClick performs the click through a posted message, so settle has to pump before
        // the flow even starts.
        button.triggerClick();
        settle();
    }

    /** Keys (two looped zones) and Pad (one), stored as the workspace stores samples. */
    void storeTones()
    {
        auto& library = *panel.library;
        // Keys becomes row 0 and Pad row 1. The row clicks in the save and export tests rely on
        // that order.
        library.put("Keys",
                    {test::zoneItem(test::toneWav(folder / "keys48.wav", 2000, 441.0), {48, 0, 59}, 500, 1500),
                     test::zoneItem(test::toneWav(folder / "keys72.wav", 2000, 661.5), {72, 60, 127}, 500, 1500)},
                    -1);
        library.put("Pad", {test::zoneItem(test::toneWav(folder / "pad.wav", 2000, 300.0), {60}, 500, 1500)}, -1);
        // Cleared so nothing counts as unsaved, and open then shows its chooser at once.
        library.modified = false;
        panel.update();
    }

    /** A stand-in for the Yamaha helper that never ends by itself. */
    fs::path hangingHelper()
    {
        const auto script = folder / "HangingHelper";
        // The script replaces itself with a ten-minute sleep, so the process only ends early when
        // it is killed. owner_all makes it executable.
        std::ofstream(script) << "#!/bin/sh\nexec sleep 600\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    /** Files and folders left beside the targets, other than the test's own. */
    std::vector<std::string> stagingLeftovers()
    {
        std::vector<std::string> left;
        for (const auto& name : test::listing(folder.path()))
            if (name.rfind(".Quillmere", 0) == 0)
                left.push_back(name);
        return left;
    }

    test::TempFolder folder;
    QuillLibraryPanel panel{std::make_shared<QuillLibrary>()};
    test::ScriptedUser user{panel};
};

TEST_F(QuillLibraryPanelFlowsTest, OpensEachInstrumentFormatAndSavesAProjectThatReopens)
{
    const struct
    {
        const char* name;
        std::function<fs::path(const fs::path&)> write; // writes the file into a folder of its own
        std::vector<std::pair<std::string, size_t>> performances;
    } cases[] = {
        {"SFZ",
         [](const fs::path& at)
         {
             test::toneWav(at / "keys.wav");
             // One region spans the whole keyboard, so one Performance with one sample results,
             // named after the file.
             std::ofstream(at / "Keys.sfz") << "<region> sample=keys.wav lokey=0 hikey=127 pitch_keycenter=60\n";
             return at / "Keys.sfz";
         },
         {{"Keys", 1}}},
        {"Decent Sampler",
         [](const fs::path& at)
         {
             test::toneWav(at / "pads.wav");
             std::ofstream(at / "Soft Pads.dspreset")
                 << "<DecentSampler><groups><group><sample path=\"pads.wav\" rootNote=\"60\" loNote=\"0\" "
                    "hiNote=\"127\"/></group></groups></DecentSampler>";
             return at / "Soft Pads.dspreset";
         },
         {{"Soft Pads", 1}}},
        {"Logic EXS",
         [](const fs::path& at)
         {
             test::toneWav(at / "Harp.wav");
             test::Exs exs;
             // Two zones on one sample give the two samples expected for Stage Harp.
             exs.instrument().sample("Harp.wav").zone({}).zone({.low = 73, .high = 96});
             std::ofstream(at / "Stage Harp.EXS", std::ios::binary) << exs.bytes;
             return at / "Stage Harp.EXS";
         },
         {{"Stage Harp", 2}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto at = folder / c.name;
        fs::create_directories(at);
        // ScriptedUser answers the next chooser with these files and records each chooser request,
        // with its title, in requests.
        user.files = {fileOf(c.write(at))};
        click(panel.openButton);
        EXPECT_EQ(user.requests.back().title, "Import Instrument Library");
        EXPECT_EQ(panel.status.getText(), "Library opened. Select an instrument or expand it to select a sample.");
        EXPECT_EQ(summary(*panel.library), c.performances);
        // Opening a library selects its first row.
        EXPECT_EQ(panel.list.getSelectedRow(), 0);

        const auto project = at / "Saved.qmlibrary";
        user.files = {fileOf(project)};
        click(panel.saveAsButton);
        EXPECT_EQ(panel.status.getText(), "Project saved with all samples and edits.");
        EXPECT_EQ(panel.library->path, project);
        // Save As makes the target the library's path and clears modified.
        EXPECT_FALSE(panel.library->modified);

        user.files = {fileOf(project)};
        click(panel.openButton); // nothing unsaved: the chooser comes at once
        EXPECT_EQ(summary(*panel.library), c.performances);
        EXPECT_EQ(panel.library->path, project);
    }
}

TEST_F(QuillLibraryPanelFlowsTest, YamahaExportWritesALibraryThatOpensWithItsPerformances)
{
    storeTones();
    panel.setView(false, true);
    EXPECT_EQ(panel.yamahaButton.getButtonText(), "Export Yamaha Library (.X7L)...");
    const auto target = folder / "Stage Set.X7L";
    user.files = {fileOf(target)};
    click(panel.yamahaButton);

    ASSERT_EQ(user.requests.size(), 1u);
    EXPECT_EQ(user.requests[0].title, "Export Yamaha Library");
    EXPECT_EQ(user.requests[0].start.getFileName(), "My Library.X7L");
    EXPECT_EQ(panel.status.getText(), "Yamaha library exported. Save the .qmlibrary project to keep editing later.");
    // Compares the first 11 bytes of the exported file with the header string.
    EXPECT_EQ(contentOf(target).substr(0, 11), "YAMAHA-YSFC");
    // No staging entries are left beside the target after a successful export.
    EXPECT_EQ(stagingLeftovers(), std::vector<std::string>{});

    // The helper extracts it again: the Performances come back with their waveforms and the file retained.
    user.files = {fileOf(target)};
    click(panel.openButton);
    EXPECT_EQ(panel.status.getText(), "Library opened. Select an instrument or expand it to select a sample.");
    EXPECT_EQ(summary(*panel.library), (std::vector<std::pair<std::string, size_t>>{{"Keys", 2}, {"Pad", 1}}));
    // native is filled from the extracted file and kept with each Performance.
    EXPECT_FALSE(panel.library->performances[0].native.empty());

    const auto project = folder / "Stage Set.qmlibrary";
    user.files = {fileOf(project)};
    click(panel.saveAsButton);
    EXPECT_EQ(panel.status.getText(), "Project saved with all samples and edits.");
    user.files = {fileOf(project)};
    click(panel.openButton);
    EXPECT_EQ(summary(*panel.library), (std::vector<std::pair<std::string, size_t>>{{"Keys", 2}, {"Pad", 1}}));
    EXPECT_EQ(panel.library->path, project);
}

TEST_F(QuillLibraryPanelFlowsTest, AStuckYamahaHelperIsStoppedByItsLimitByCancelAndByClosing)
{
    storeTones();
    panel.setView(false, true);
    // With a one-second limit, the export is stopped by the limit, not by the user.
    panel.yamahaHelper.helper = hangingHelper();
    panel.yamahaHelper.buildTimeLimit = 1s;

    user.files = {fileOf(folder / "Hung.X7L")};
    click(panel.yamahaButton);
    EXPECT_EQ(panel.status.getText(),
              "Yamaha export helper did not finish in time and was stopped. No files published.");
    // A stopped export publishes nothing at the target path.
    EXPECT_FALSE(fs::exists(folder / "Hung.X7L"));

    // With a limit far away, the export's own button stops it.
    panel.yamahaHelper.buildTimeLimit = 10min;
    user.files = {fileOf(folder / "Hung.X7L")};
    // No settle here, so the job is still running when pumpUntil sees the panel become busy.
    panel.yamahaButton.triggerClick();
    ASSERT_TRUE(test::pumpUntil([&] { return panel.isBusy(); }, test::libraryWait));
    EXPECT_EQ(panel.yamahaButton.getButtonText(), "Cancel Yamaha Export");
    // While the export runs, its button turns into Cancel and stays enabled, and the other buttons
    // are disabled.
    EXPECT_TRUE(panel.yamahaButton.isEnabled());
    EXPECT_FALSE(panel.openButton.isEnabled());
    click(panel.yamahaButton);
    EXPECT_EQ(panel.status.getText(), "Export cancelled. No files published.");
    EXPECT_EQ(panel.yamahaButton.getButtonText(), "Export Yamaha Library (.X7L)...");

    // Closing the window while it runs stops it too, instead of waiting for the limit.
    {
        // This panel shares the library and copies the helper settings, including the ten-minute
        // limit, so only its destruction at the closing brace can stop the helper in time.
        QuillLibraryPanel closing(panel.library);
        closing.setView(false, true);
        closing.yamahaHelper = panel.yamahaHelper;
        test::ScriptedUser closingUser(closing);
        closingUser.files = {fileOf(folder / "Hung.X7L")};
        closing.yamahaButton.triggerClick();
        ASSERT_TRUE(test::pumpUntil([&] { return closing.isBusy(); }, test::libraryWait));
        test::pump(200ms); // the helper is running
    }
    // Lets any messages posted during destruction run before checking that nothing was published
    // or staged.
    test::pump();
    EXPECT_FALSE(fs::exists(folder / "Hung.X7L"));
    EXPECT_EQ(stagingLeftovers(), std::vector<std::string>{});
}

TEST(QuillLibraryPanelClosingTest, ClosingDuringALongImportSaveOrOpenStopsTheJobAndKeepsNothing)
{
    test::TempFolder folder;
    test::PrivateTemporaryFolder temporary; // from here on, only library working folders are made in it

    // Instruments whose 1,024 zones each decode a 1,048,576-frame sample again, and a project of eight
    // such samples: seconds of work each, where a stop is honoured between zones and pieces of a copy.
    const auto sample = test::toneWav(folder / "long.wav", int64_t(1) << 20);
    std::string sfz, decent = "<DecentSampler><groups><group>";
    test::Exs exs;
    exs.instrument().sample("long.wav");
    // Each of the three formats gets 1,024 zones that all use the same long sample.
    for (int zone = 0; zone < 1024; ++zone)
    {
        sfz += "<region> sample=long.wav\n";
        decent += R"(<sample path="long.wav" rootNote="60"/>)";
        exs.zone({});
    }
    std::ofstream(folder / "Long.sfz") << sfz;
    std::ofstream(folder / "Long.dspreset") << decent << "</group></groups></DecentSampler>";
    std::ofstream(folder / "Long.exs", std::ios::binary) << exs.bytes;

    // A bank of 3,855 presets of one name, each visiting 65,536 pairs of zones of which 16 play: a second
    // or more of work for the whole bank, where a stop is honoured between pairs.
    namespace sf = test::soundfont;
    // An extra zone is appended to the first instrument, and the first preset is then repeated to
    // fill 3,855 entries.
    auto wide = sf::crossedRangesBank(16, 4095);
    wide.instruments[0].zones.push_back({{{43, sf::rangeAmount(0, 127)}}, 0});
    wide.presets.assign(3855, wide.presets[0]);
    test::writeFile(folder / "Long.sf2", sf::bank(wide));

    auto library = std::make_shared<QuillLibrary>();
    YamahaPerformance eight;
    eight.name = "Eight";
    eight.importNotes = "Eight tones, every key."; // imported: its overlapping zones are kept as they are
    for (int i = 0; i < 8; ++i)
    {
        const auto file = folder / ("tone" + std::to_string(i) + ".wav");
        eight.samples.push_back(test::zoneItem(test::toneWav(file, int64_t(1) << 20, 200.0 + i), {60 + i}));
    }
    library->storeImported(eight);
    // Saving gives the library a path and an asset folder in the private temporary folder.
    // shownFolder names that folder, the one entry allowed to remain.
    library->save(folder / "Long.qmlibrary");
    const auto shownFolder = library->assets->folder.getFileName().toStdString();
    // Lists every entry of the private temporary folder, used to check that the job left no
    // library folder of its own.
    const auto libraryFolders = [&]
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temporary.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };

    const struct
    {
        const char* what;
        const char* file;
        bool save;
        bool presetChoice; // the SoundFont's preset dialog comes first: "All presets" is imported
    } cases[] = {
        {"SFZ import", "Long.sfz", false, false},         {"Decent Sampler import", "Long.dspreset", false, false},
        {"Logic EXS import", "Long.exs", false, false},   {"SoundFont import", "Long.sf2", false, true},
        {"project open", "Long.qmlibrary", false, false}, {"project save", "Saved.qmlibrary", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.presetChoice && ! test::haveDisplay())
            continue; // the preset dialog is a window of its own
        {
            QuillLibraryPanel panel(library);
            test::ScriptedUser user(panel);
            user.files = {fileOf(folder / c.file)};
            (c.save ? panel.saveAsButton : panel.openButton).triggerClick();
            if (c.presetChoice)
            {
                auto* dialog = test::awaitAlert();
                ASSERT_NE(dialog, nullptr);
                // Answer 1 accepts the dialog, with its default choice of all presets.
                test::answerAlert(*dialog, 1);
            }
            // The job must really be running before the scope ends and the panel is destroyed.
            ASSERT_TRUE(test::pumpUntil([&] { return panel.isBusy(); }, test::libraryWait));
        } // closing: the panel stops its job and waits for it

        // Nothing the job made is left: no library of its own (a finished import's would wait, with the
        // job's result, for the closed panel), no project file, no temporary file beside it.
        EXPECT_EQ(libraryFolders(), std::vector<std::string>{shownFolder});
        EXPECT_FALSE(fs::exists(folder / "Saved.qmlibrary"));
        for (const auto& name : test::listing(folder.path()))
            EXPECT_NE(name.rfind(".quillmere-", 0), 0u) << name;

        test::pump();
        // After each closed job, the shared library still holds only Eight with its eight samples,
        // at its original path.
        EXPECT_EQ(summary(*library), (std::vector<std::pair<std::string, size_t>>{{"Eight", 8}}));
        EXPECT_EQ(library->path, folder / "Long.qmlibrary");
    }
}

TEST_F(QuillLibraryPanelFlowsTest, SaveAsksOnceThenWritesToTheSameProject)
{
    storeTones();
    // A name without the extension is refused with a status message, and the library keeps no
    // path.
    user.files = {fileOf(folder / "Set")}; // typed without the extension
    click(panel.saveButton);
    ASSERT_EQ(user.requests.size(), 1u);
    EXPECT_EQ(user.requests[0].title, "Save Quillmere Library Project");
    EXPECT_EQ(user.requests[0].start.getFileName(), "My Library.qmlibrary");
    // Saving a project asks the chooser to warn before overwriting.
    EXPECT_TRUE(user.requests[0].warnOverwrite);
    EXPECT_EQ(panel.status.getText(), "Use .qmlibrary for editable Quillmere projects.");
    EXPECT_TRUE(panel.library->path.empty());

    user.files = {fileOf(folder / "Set.qmlibrary")};
    click(panel.saveButton);
    EXPECT_EQ(panel.status.getText(), "Project saved with all samples and edits.");

    // Row 1 is Pad. Removing it leaves only Keys.
    test::clickRow(panel.list, 1, 60);
    click(panel.removeButton);
    click(panel.saveButton);
    // The second save writes straight to the stored path, so the request count stays at two. Its
    // status text differs from the Save As message.
    EXPECT_EQ(user.requests.size(), 2u); // no chooser this time
    EXPECT_EQ(panel.status.getText(), "Project saved - includes all source audio and edits.");
    EXPECT_FALSE(panel.library->modified);
    // Reopening from disk confirms that the removal was written to the project.
    EXPECT_EQ(summary(QuillLibrary::open(folder / "Set.qmlibrary")),
              (std::vector<std::pair<std::string, size_t>>{{"Keys", 2}}));
}

TEST_F(QuillLibraryPanelFlowsTest, ExportsASampleAsWavOrAiffAndNeverOverAFile)
{
    storeTones();
    auto& keys = panel.library->performances[0];
    // One zone loops and the other does not, so the exports show whether the loop is carried over.
    keys.samples[0].state.mapping->loopOn = true;
    keys.samples[1].state.mapping->loopOn = false;
    // Expanding Keys makes rows 1 and 2 its two samples.
    test::clickRow(panel.list, 0, 20);

    const struct
    {
        int row;
        int menuItem; // 1 WAV, 2 AIFF
        const char* typed;
        const char* written;
        Container container;
        bool loop;
    } cases[] = {
        {1, 2, "Take.wav", "Take.aiff", Container::aiff, true},
        {2, 1, "Plain", "Plain.wav", Container::wav, false}, // a zone that does not loop is written without its loop
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.written);
        test::clickRow(panel.list, c.row, 60);
        // menuItem answers the format menu that comes before the chooser.
        user.menuItem = c.menuItem;
        user.files = {fileOf(folder / c.typed)};
        click(panel.exportButton);
        EXPECT_EQ(panel.status.getText(), juce::String("Exported sample: ") + c.written);
        const auto written = AudioFileService::load(folder / c.written);
        EXPECT_EQ(written->container, c.container);
        // Both stored tones have 2000 frames, and the export keeps that length.
        EXPECT_EQ(written->frameCount(), 2000);
        EXPECT_EQ(written->embeddedLoop.has_value(), c.loop);
    }
    // The chooser's pattern follows the chosen format (AIFF in the first case). It does not warn,
    // because the export itself refuses existing files.
    EXPECT_EQ(user.requests[0].title, "Export Sample");
    EXPECT_EQ(user.requests[0].pattern, "*.aiff");
    EXPECT_FALSE(user.requests[0].warnOverwrite);

    // An existing file is never replaced: the chooser does not warn, the export refuses.
    std::ofstream(folder / "Existing.wav") << "keep";
    user.menuItem = 1;
    user.files = {fileOf(folder / "Existing.wav")};
    click(panel.exportButton);
    EXPECT_EQ(panel.status.getText(), "Save New File requires a new filename; nothing was overwritten");
    EXPECT_EQ(contentOf(folder / "Existing.wav"), "keep");

    // A stored file that changed on disk is not exported.
    {
        // Overwrites one byte two bytes before the end of the stored file, so its content no
        // longer matches what the library holds.
        std::fstream stored(keys.samples[1].sourcePath, std::ios::binary | std::ios::in | std::ios::out);
        stored.seekp(-2, std::ios::end);
        stored.put('\x7f');
    }
    user.files = {fileOf(folder / "Changed.wav")};
    click(panel.exportButton);
    EXPECT_EQ(panel.status.getText(), "Library sample changed. Reopen the library.");
    EXPECT_FALSE(fs::exists(folder / "Changed.wav"));
}

TEST_F(QuillLibraryPanelFlowsTest, CancelledChoosersChangeNothing)
{
    storeTones();
    const auto before = summary(*panel.library);
    for (auto* button : {&panel.openButton, &panel.saveAsButton})
    {
        SCOPED_TRACE(button->getButtonText());
        const auto status = panel.status.getText();
        click(*button); // no file left to give: cancelled
        EXPECT_EQ(panel.status.getText(), status);
        EXPECT_EQ(summary(*panel.library), before);
        EXPECT_TRUE(panel.isIdle());
    }
}

TEST(QuillLibraryPanelChooserTest, TheRealChooserAsksAndACancelChangesNothing)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    QuillLibraryPanel panel(std::make_shared<QuillLibrary>());
    panel.saveAsButton.triggerClick();
    // Waits for the real modal file chooser, up to ten seconds.
    ASSERT_TRUE(test::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 10s));
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Save Quillmere Library Project");
    // While the chooser is shown, the panel counts as modal and disables its other buttons.
    EXPECT_TRUE(panel.isModal());
    EXPECT_FALSE(panel.openButton.isEnabled());

    // Exiting the modal state with 0 acts as a cancel.
    dialog->exitModalState(0);
    ASSERT_TRUE(test::pumpUntil([&] { return panel.isIdle(); }, 10s));
    EXPECT_TRUE(panel.openButton.isEnabled());
    EXPECT_TRUE(panel.library->path.empty());
}

TEST_F(QuillLibraryPanelFlowsTest, SoundFontOpensThroughThePresetChoice)
{
    const fs::path bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (! test::haveDisplay() || ! fs::exists(bank) || ! test::haveFluidSynth())
        GTEST_SKIP() << "needs a display, TimGM6mb.sf2 and fluidsynth";
    storeTones();
    const auto before = summary(*panel.library);

    // Clicks Open with the bank as the answer and returns the preset dialog that follows, or null
    // if none appears.
    const auto offered = [&]
    {
        user.files = {fileOf(bank)};
        panel.openButton.triggerClick();
        return test::awaitAlert();
    };

    // Cancelled: the previous library stays, with no row selected.
    auto* dialog = offered();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Import SoundFont");
    auto* presets = dialog->getComboBoxComponent("preset");
    ASSERT_NE(presets, nullptr);
    std::vector<std::string> labels;
    // Item 0 is the "All presets" entry, so the preset labels start at index 1.
    for (int i = 1; i < presets->getNumItems(); ++i)
        labels.push_back(presets->getItemText(i).toStdString());
    EXPECT_EQ(presets->getItemText(0), "All presets (" + juce::String(labels.size()) + ")");
    // Id 1, the "All presets" entry, is selected by default.
    EXPECT_EQ(presets->getSelectedId(), 1);
    // The labels must describe the same presets fluidsynth reports for the bank.
    EXPECT_EQ(test::presetsOfLabels(labels), test::fluidSynthPresets(bank));
    // Answer 0 cancels, which leaves the library as it was and no row selected.
    test::answerAlert(*dialog, 0);
    EXPECT_EQ(panel.status.getText(), "SoundFont import cancelled. Library unchanged.");
    EXPECT_EQ(summary(*panel.library), before);
    EXPECT_EQ(panel.list.getSelectedRow(), -1);

    // The piano, wherever the bank keeps it.
    const auto piano =
        std::find_if(labels.begin(), labels.end(),
                     [](const std::string& label) { return label.find("bank 0, program 0") != std::string::npos; });
    ASSERT_NE(piano, labels.end());
    const auto presetIndex = static_cast<int>(piano - labels.begin());
    dialog = offered();
    ASSERT_NE(dialog, nullptr);
    // Id 1 is "All presets" and ids count from 1, so the preset at label index i has id i + 2. A
    // piano at index 0 gets id 2.
    dialog->getComboBoxComponent("preset")->setSelectedId(presetIndex + 2);
    test::answerAlert(*dialog, 1);
    settle();
    EXPECT_EQ(panel.status.getText(), "SoundFont imported. Preview / Samples to listen; Open in Multisamples to "
                                      "adjust. Import Details lists conversion limits.");
    // Importing through the dialog must match a direct importSf2 of the same preset index.
    EXPECT_EQ(summary(*panel.library), summary(QuillLibrary::importSf2(bank, presetIndex)));

    user.files = {fileOf(folder / "Bank.qmlibrary")};
    click(panel.saveAsButton);
    EXPECT_EQ(panel.status.getText(), "Project saved with all samples and edits.");
    // The saved project reopens with the same Performances and sample counts.
    EXPECT_EQ(summary(QuillLibrary::open(folder / "Bank.qmlibrary")), summary(*panel.library));
}
} // namespace
} // namespace quillmere
