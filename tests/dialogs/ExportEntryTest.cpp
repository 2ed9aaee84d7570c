/*
 * Tests the editor's export entry: the rules of ExportEntry (when the menu and reviews are
 * available, menu ids to destinations, offered and final file names), how EditorExport and
 * UtilitiesMenu dispatch choices, and the audio settings window. The remaining tests drive a real
 * MainComponent on screen through the Editor fixture: they open the Export menu by keyboard, press
 * through each review dialog, answer the file chooser, then read the written file back with
 * external tools and check that a second export to the same name is refused and leaves the bytes
 * unchanged. Tests needing a display skip when DISPLAY is unset.
 */
#include "editor/ExportEntry.h"

#include "DialogDriver.h"
#include "dialogs/DecentTemplateEditor.h"
#include "dialogs/NordMappingPreview.h"
#include "dialogs/SoundFontVelocityPreview.h"
#include "editor/EditorMenus.h"
#include "editor/MainComponent.h"
#include "engine/session/Session.h"
#include "export/NordProject.h"
#include "support/RunCommand.h"
#include "support/SampleFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::pumpUntil;
using test::runCommand;
using test::shellQuoted;

// Only the source path and export name are set; every other field keeps its default, which the
// first test's "loaded" case expects to allow both the menu and the reviews.
EditorState loadedState(const std::string& path, const std::string& name)
{
    auto file = std::make_shared<AudioFileModel>();
    file->path = path;
    EditorState state;
    state.source = file;
    state.name = name;
    return state;
}

// Reads the whole file as raw bytes, so a refused second export can be shown to leave it byte for
// byte as it was.
std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/** The editor with a one-second sample "Pad_C3.wav" loaded, on screen, and a target chooser that
    answers with answer. */
struct Editor
{
    // The editor is declared after the session because it is built on it; members are destroyed in
    // reverse order, so the editor goes before the session and the folder last.
    test::TempFolder folder;
    Session session;
    MainComponent editor{session};
    // Every chooser request the editor made, in order; the tests read the first one.
    std::vector<FileChoice> asked;
    // The file handed back to every chooser request; left unset it is an empty File.
    juce::File answer;

    Editor()
    {
        // 44100 samples at 44100 Hz give one second of a mono sine at half amplitude, written as
        // 24-bit WAV.
        std::vector<float> tone(44100);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * float(std::sin(2.0 * juce::MathConstants<double>::pi * 261.63 * double(i) / 44100.0));
        test::writeSampleFile(folder / "Pad_C3.wav", {tone}, 44100.0, 24);
        session.open(folder / "Pad_C3.wav");
        // The wait covers a load that finishes later: the session must report a source and no
        // longer be busy before the editor is shown.
        pumpUntil([this] { return session.view().source != nullptr && ! session.view().busy; });
        editor.setVisible(true);
        // Put on the desktop as a temporary window of its own, then made active so that its pop-up
        // menus stay open.
        editor.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        test::makeActive(editor);
        // As exportMenu notes, buttons follow the state only on a refresh, so one is forced now
        // that the sample is loaded.
        editor.refresh();
        // Replaces the file chooser: each request is recorded and answered at once with answer, so
        // no real chooser appears.
        editor.chooseFile = [this](const FileChoice& choice, auto reply)
        {
            asked.push_back(choice);
            reply(answer);
        };
    }

    // Taken off the desktop before the members it uses are destroyed.
    ~Editor() { editor.removeFromDesktop(); }

    // The ID must name an existing child that is a Button; the reference dynamic_cast throws
    // std::bad_cast for any other type.
    void click(const char* button) { dynamic_cast<juce::Button&>(*editor.findChildWithID(button)).triggerClick(); }

    /** The pop-up menu on screen, waiting for it at most timeoutMs. */
    juce::Component* shownMenu(int timeoutMs = 5000)
    {
        juce::Component* menu = nullptr;
        pumpUntil(
            [&]
            {
                auto& desktop = juce::Desktop::getInstance();
                // Scans from the topmost desktop component down and takes the first showing one
                // that is neither the editor nor a top-level window, which is how a pop-up menu
                // appears here; the loop ends at the first match.
                for (int i = desktop.getNumComponents(); --i >= 0 && menu == nullptr;)
                    if (auto* c = desktop.getComponent(i);
                        c != &editor && c->isShowing() && dynamic_cast<juce::TopLevelWindow*>(c) == nullptr)
                        menu = c;
                return menu != nullptr;
            },
            std::chrono::milliseconds(timeoutMs));
        // nullptr if none appeared before the timeout; callers pass a short timeout to check that
        // no menu is open.
        return menu;
    }

    /** Clicks "Export..." and picks the entry at position (from 1) of the menu by keyboard. */
    bool exportMenu(int position)
    {
        // After a job the editor enables its buttons again on its next refresh.
        pumpUntil([this] { return editor.findChildWithID("exportButton")->isEnabled(); });
        click("exportButton");
        auto* menu = shownMenu();
        if (menu == nullptr)
            return false;
        // With the order checked in the first test, one Down press reaches the audio file entry
        // and four reach Decent Sampler, whose id is 6.
        for (int i = 0; i < position; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        // Return triggers the highlighted entry.
        menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        return true;
    }

    /** The status once the export job has ended. */
    std::string exported()
    {
        // Waits at most 20 seconds for the job to stop being busy, then returns the status, which
        // carries success and failure messages alike.
        pumpUntil([this] { return ! session.view().busy; }, std::chrono::seconds(20));
        return session.view().status;
    }
};
} // namespace

TEST(ExportEntryTest, TheMenuOpensOnlyForAQuietLoadedSample)
{
    const auto loaded = loadedState("/samples/Pad.wav", "Pad");
    // Each case changes one field of the loaded state: a job, an analysis, an auditioned proposal
    // or a Normalize preview closes the menu, but the last two still leave the reviews available.
    const struct
    {
        const char* what;
        std::function<void(EditorState&)> change;
        bool menu;
        bool review;
    } cases[] = {
        {"loaded", {}, true, true},
        {"nothing loaded", [](EditorState& s) { s.source.reset(); }, false, false},
        {"busy", [](EditorState& s) { s.busy = true; }, false, false},
        {"analysing", [](EditorState& s) { s.analyzing = true; }, false, false},
        {"a proposal auditioned", [](EditorState& s) { s.candidateActive = true; }, false, true},
        {"a Normalize preview", [](EditorState& s) { s.normalize.previewing = true; }, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so no change carries over to the next one.
        auto state = loaded;
        // An empty std::function marks the unchanged case.
        if (c.change)
            c.change(state);
        EXPECT_EQ(ExportEntry::menuAvailable(state), c.menu);
        EXPECT_EQ(ExportEntry::reviewAvailable(state), c.review);
    }

    std::vector<std::pair<int, juce::String>> entries;
    const auto menu = ExportEntry::menu();
    // Every entry must be usable (enabled, a separator or a header); entries are listed in menu
    // order, so Decent Sampler (6) comes before Yamaha (5), and the header and separator both
    // carry id 0.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_TRUE(item.isEnabled || item.isSeparator || item.isSectionHeader) << item.text;
        // Separators have no text, so they are recorded as "---".
        entries.emplace_back(item.itemID, item.isSeparator ? juce::String("---") : item.text);
    }
    EXPECT_EQ(entries, (std::vector<std::pair<int, juce::String>>{{0, "Export current sample"},
                                                                  {1, "Audio File (WAV / AIFF)..."},
                                                                  {2, "Nord Project (.nsmpproj)..."},
                                                                  {3, "SoundFont 2 (.sf2)..."},
                                                                  {6, "Decent Sampler (.dspreset)..."},
                                                                  {5, "Yamaha Library (.X7L) - Experimental..."},
                                                                  {0, "---"},
                                                                  {4, "Add Current Sample to Multisample"}}));
}

TEST(ExportEntryTest, EachDestinationHasItsReviewAndItsFile)
{
    // Ids 1, 4 and 0 (audio file, add to multisample, the header) map to no destination; the
    // others map to a review with its title, one flag per special review and a file extension.
    const struct
    {
        int menuId;
        std::optional<ExportDestination> destination;
        const char* title;
        bool nord;
        bool yamaha;
        bool decent;
        const char* extension;
    } cases[] = {
        {2, ExportDestination::nord, "Nord Export - Mapping Preview", true, false, false, ".nsmpproj"},
        {3, ExportDestination::soundFont2, "SoundFont Velocity Preview", false, false, false, ".sf2"},
        {6, ExportDestination::decentSampler, "Decent Sampler Preview", false, false, true, ".dspreset"},
        {5, ExportDestination::yamaha, "Yamaha Library Preview", false, true, false, ".X7L"},
        {1, std::nullopt, "", false, false, false, ""},
        {4, std::nullopt, "", false, false, false, ""},
        {0, std::nullopt, "", false, false, false, ""},
    };
    const auto state = loadedState("/samples/Pad.wav", "Pad C3");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.menuId);
        EXPECT_EQ(ExportEntry::destinationOf(c.menuId), c.destination);
        // Entries without a destination stop after the id check.
        if (! c.destination)
            continue;
        const auto review = ExportEntry::reviewOf(*c.destination);
        EXPECT_EQ(review.title, c.title);
        EXPECT_EQ(review.nord, c.nord);
        EXPECT_EQ(review.yamaha, c.yamaha);
        EXPECT_EQ(review.decent, c.decent);
        EXPECT_EQ(ExportEntry::extensionOf(*c.destination), c.extension);
        // The offered target sits beside the source and uses the export name: "/samples/Pad.wav"
        // named "Pad C3" gives "/samples/Pad C3" plus, for SoundFont, ".sf2".
        EXPECT_EQ(ExportEntry::initialTarget(state, *c.destination).getFullPathName(),
                  juce::String("/samples/Pad C3") + c.extension);
        // A name typed with another extension exports to the destination's.
        EXPECT_EQ(ExportEntry::exportTarget(juce::File("/out/Bank.wav"), *c.destination).getFullPathName(),
                  juce::String("/out/Bank") + c.extension);
    }
    // ExportDestination::none still yields an extension, ".sf2".
    EXPECT_EQ(ExportEntry::extensionOf(ExportDestination::none), ".sf2");

    // Without an export name the source's stem is offered; names are made legal for the file system.
    EXPECT_EQ(ExportEntry::initialTarget(loadedState("/samples/Pad.wav", ""), ExportDestination::nord).getFileName(),
              "Pad.nsmpproj");
    // Characters illegal in file names are dropped: "A:B*C?" becomes "ABC".
    EXPECT_EQ(
        ExportEntry::initialTarget(loadedState("/samples/Pad.wav", "A:B*C?"), ExportDestination::nord).getFileName(),
        "ABC.nsmpproj");
    // A state with no source is offered no file at all.
    EXPECT_EQ(ExportEntry::initialTarget(EditorState{}, ExportDestination::nord), juce::File());
}

TEST(ExportEntryTest, MenuChoicesReachTheirCommands)
{
    Session session;
    std::optional<DecentTemplate> design;
    // An empty Session: nothing is loaded, so only actions that need no sample can fire.
    EditorExport exporter(session, design);
    int saves = 0;
    exporter.saveNew = [&] { ++saves; };
    exporter.choose(ExportEntry::addToMultisample); // the workspace has not set it: nothing happens
    // Id 0, the header, reaches nothing.
    exporter.choose(0);
    // saves ends at 1 because neither call before this one reached saveNew.
    exporter.choose(ExportEntry::audioFile);
    EXPECT_EQ(saves, 1);

    int added = 0;
    exporter.addToMultisample = [&] { ++added; };
    // Once the callback is set, the same id reaches it.
    exporter.choose(ExportEntry::addToMultisample);
    EXPECT_EQ(added, 1);

    // Without a loaded sample no review opens and no target is asked for.
    bool asked = false;
    // Records whether a target was asked for; both the menu id and the direct call must stop
    // before reaching it.
    exporter.chooseTarget = [&](const auto&, auto) { asked = true; };
    exporter.choose(ExportEntry::nordProject);
    exporter.chooseExportFile(ExportDestination::nord);
    EXPECT_EQ(test::openDialog<NordMappingPreview>(), nullptr);
    EXPECT_FALSE(asked);
}

TEST(ExportEntryTest, UtilityEntriesMirrorAndClickTheirButtons)
{
    juce::TextButton resetMarkers, resetEmbedded, revert, clearRecent, removeFile, fitFile, fitLoop, snapZero, back,
        forward;
    std::map<juce::String, int> clicks;
    const std::pair<juce::TextButton*, const char*> named[] = {
        {&resetMarkers, "reset"}, {&resetEmbedded, "embedded"}, {&revert, "revert"},   {&clearRecent, "clear"},
        {&removeFile, "remove"},  {&fitFile, "fitFile"},        {&fitLoop, "fitLoop"}, {&snapZero, "snap"},
        {&back, "back"},          {&forward, "forward"}};
    // Each button counts its clicks under its own name, so the map later shows exactly which
    // clicks arrived.
    for (auto [button, name] : named)
        button->onClick = [&clicks, name = juce::String(name)] { ++clicks[name]; };
    // Two buttons disabled, so the menu's states and the clicks show which entries mirror a
    // button's state.
    removeFile.setEnabled(false);
    clearRecent.setEnabled(false); // "Clear recent files" stays available all the same
    const UtilityButtons buttons{&resetMarkers, &resetEmbedded, &revert,   &clearRecent, &removeFile,
                                 &fitFile,      &fitLoop,       &snapZero, &back,        &forward};

    // Built with and without a file: ids 5, 13 and 9 follow that flag, id 7 stays disabled in
    // both, and the rest stay enabled.
    for (const bool fileLoaded : {true, false})
    {
        SCOPED_TRACE(fileLoaded);
        std::map<int, bool> enabled;
        const auto menu = UtilitiesMenu::build(buttons, fileLoaded);
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (! it.getItem().isSeparator)
                enabled[it.getItem().itemID] = it.getItem().isEnabled;
        EXPECT_EQ(enabled, (std::map<int, bool>{{1, true},
                                                {2, true},
                                                {3, true},
                                                {5, fileLoaded},
                                                {6, true},
                                                {7, false},
                                                {13, fileLoaded},
                                                {9, fileLoaded},
                                                {10, true},
                                                {11, true},
                                                {12, true}}));
    }

    int favourites = 0;
    // Every menu id plus 4, 8 and 0, which the built menu never shows; exactly one of them calls
    // the favourites callback.
    for (const int id : {1, 2, 3, 5, 6, 7, 13, 9, 10, 11, 12, 4, 8, 0})
        UtilitiesMenu::perform(id, buttons, [&] { ++favourites; });
    // triggerClick delivers its click through the message loop, so the loop runs before clicks are
    // counted.
    test::settle(50);
    EXPECT_EQ(favourites, 1);
    // The disabled "clear" and "remove" buttons are absent; every other button was clicked once.
    EXPECT_EQ(clicks, (std::map<juce::String, int>{{"reset", 1},
                                                   {"embedded", 1},
                                                   {"revert", 1},
                                                   {"fitFile", 1},
                                                   {"fitLoop", 1},
                                                   {"snap", 1},
                                                   {"back", 1},
                                                   {"forward", 1}})); // disabled buttons ignore the click
}

TEST(ExportEntryTest, AudioSettingsOfferStereoOutputsOnly)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";

    // Every call opens a new window on the same device manager.
    juce::AudioDeviceManager devices;
    // Two rounds show that each call opens a new window on the same device manager after the
    // previous one was closed.
    for (int i = 0; i < 2; ++i)
    {
        AudioSettings::show(devices);
        juce::DialogWindow* window = nullptr;
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                // The new window is found as the active top-level window once it is showing.
                window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getActiveTopLevelWindow());
                return window != nullptr && window->isShowing();
            }));
        EXPECT_EQ(window->getName(), "Quillmere Audio Output");
        auto* content = window->getContentComponent();
        EXPECT_EQ(content->getWidth(), 520);
        EXPECT_EQ(content->getHeight(), 370);
        EXPECT_NE(test::findDescendant<juce::AudioDeviceSelectorComponent>(*content), nullptr);
        // Closed before the next round, so the active window found there is the new one.
        test::closeAllWindows();
    }
}

TEST(ExportEntryTest, EveryDestinationEndsInAFileItsReaderAccepts)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    // QUILLMERE_BIN_DIR must expand to a string literal, as it is joined to one here.
    const juce::String helper = QUILLMERE_BIN_DIR "/QuillmereYamaha";
    // Each case pairs a destination with its menu position (the Down presses exportMenu sends),
    // the caption of the review's export button, and a check that reads the written file with that
    // format's reader and returns text compared with expected.
    const struct
    {
        ExportDestination destination;
        int menuPosition;
        const char* exportCaption;
        std::function<std::string(const fs::path& target, const fs::path& scratch)> check;
    } cases[] = {
        {ExportDestination::nord, 2, "Export Nord Project (.nsmpproj)",
         [](const fs::path& target, const fs::path&)
         {
             // Lists each mapped media file with its root, giving "Pad_C3.wav root 60;" for the
             // one-sample bank.
             const auto pairs = NordProject::readMappings(target);
             std::string found;
             for (const auto& [media, mapping] : pairs)
                 found += media.filename().string() + " root " + std::to_string(mapping.root) + ";";
             return found;
         }},
        {ExportDestination::soundFont2, 3, "Export SoundFont (.sf2)",
         [](const fs::path& target, const fs::path&)
         {
             // fluidsynth loads the file, lists its instruments on "inst 1" and writes audio to
             // /dev/null; grep keeps only whole lines starting with 000-, here "000-000 Bank".
             return runCommand("echo 'inst 1' | fluidsynth -n -q -a file -o audio.file.name=/dev/null " +
                               shellQuoted(target.string()) + " 2>&1 | grep -x '000-.*'")
                 .output;
         }},
        {ExportDestination::decentSampler, 4, "Export Decent Sampler",
         [](const fs::path& target, const fs::path&)
         {
             // The exit status of the well-formedness check followed by the sample path, so a
             // valid file gives "0Bank_Media/Pad_C3.wav".
             return std::to_string(runCommand("xmllint --noout " + shellQuoted(target.string())).status) +
                    runCommand("xmllint --xpath 'string(//sample/@path)' " + shellQuoted(target.string())).output;
         }},
        {ExportDestination::yamaha, 5, "Export Yamaha (.X7L)",
         [helper](const fs::path& target, const fs::path& scratch)
         {
             // The helper's exit status, a space, then how many extracted WAV files sndfile-info
             // reports at 44100 Hz; "0 1" means one waveform came back.
             fs::create_directories(scratch);
             const auto run = runCommand(shellQuoted(helper.toStdString()) + " --waveforms " +
                                         shellQuoted(target.string()) + " " + shellQuoted(scratch.string()));
             return std::to_string(run.status) + " " +
                    runCommand("for f in " + shellQuoted(scratch.string()) +
                               "/*.wav; do sndfile-info \"$f\"; done | grep -c 'Sample Rate : 44100'")
                        .output;
         }},
    };
    const std::map<ExportDestination, std::string> expected{
        {ExportDestination::nord, "Pad_C3.wav root 60;"},
        {ExportDestination::soundFont2, "000-000 Bank\n"},
        {ExportDestination::decentSampler, "0Bank_Media/Pad_C3.wav\n"},
        {ExportDestination::yamaha, "0 1\n"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.exportCaption);
        Editor editor;
        // The chooser answers "Bank.txt", yet the file must appear as Bank plus the destination's
        // extension, since the typed extension is replaced.
        const auto target = editor.folder / ("Bank" + ExportEntry::extensionOf(c.destination).toStdString());
        editor.answer = juce::File((editor.folder / "Bank.txt").string());
        ASSERT_TRUE(editor.exportMenu(c.menuPosition));

        const auto review = ExportEntry::reviewOf(c.destination);
        juce::DialogWindow* window = nullptr;
        // Waits for the review dialog whose window name is the destination's review title.
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && window == nullptr; ++i)
                    if (auto* w = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
                        if (w->getName() == review.title && w->isShowing())
                            window = w;
                return window != nullptr;
            }));
        // The dialog published its mapping to the Session at once.
        EXPECT_TRUE(editor.session.view().mapping.has_value());

        auto* exportButton = test::buttonCaptioned(*window, c.exportCaption);
        ASSERT_NE(exportButton, nullptr);
        // The export button may start disabled, so the click waits until it is enabled.
        ASSERT_TRUE(pumpUntil([&] { return exportButton->isEnabled(); }));
        exportButton->triggerClick();
        // Decent Sampler adds a design step: its template editor must be confirmed with "Use
        // Design" before the target is asked for.
        if (review.decent)
        {
            ASSERT_TRUE(pumpUntil([] { return test::openDialog<DecentTemplateEditor>() != nullptr; }));
            test::buttonCaptioned(*test::openDialog<DecentTemplateEditor>(), "Use Design")->triggerClick();
        }
        // The chooser request comes after the review; it offers the source stem Pad_C3 with the
        // destination's extension and only saves new files.
        ASSERT_TRUE(pumpUntil([&] { return ! editor.asked.empty(); }));
        EXPECT_EQ(editor.asked[0].title, "Export current sample");
        EXPECT_EQ(editor.asked[0].initial.getFileName(), "Pad_C3" + ExportEntry::extensionOf(c.destination));
        EXPECT_EQ(editor.asked[0].patterns, "*" + ExportEntry::extensionOf(c.destination));
        EXPECT_EQ(editor.asked[0].flags,
                  juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles);
        // The status names the rewritten target, not Bank.txt.
        EXPECT_EQ(editor.exported(), "Exported: " + target.string());
        EXPECT_EQ(c.check(target, editor.folder / "extracted"), expected.at(c.destination));
        // Only the Decent Sampler path leaves a design in the export entry.
        EXPECT_EQ(editor.editor.exportEntry().design().has_value(), review.decent);
        // No dialog window of any kind may remain open after the export.
        EXPECT_EQ(test::openDialog<juce::Component>(), nullptr);

        // The same target again: the existing file is never replaced.
        const auto before = bytesOf(target);
        // chooseExportFile reuses the same answer, so the target already exists this time.
        editor.editor.chooseExportFile(c.destination);
        EXPECT_EQ(editor.exported(), "Save failed: Export requires a new file. Existing files are never overwritten.");
        EXPECT_EQ(bytesOf(target), before);
        // Closed so the next case starts with no windows open.
        test::closeAllWindows();
    }
}
TEST(ExportEntryTest, AReviewThatCannotReadItsSampleOpensNothing)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    Editor editor;
    // Removing the sample after it loaded makes each review fail to read it.
    fs::remove(editor.folder / "Pad_C3.wav");
    for (const auto destination : {ExportDestination::nord, ExportDestination::soundFont2})
    {
        SCOPED_TRACE(ExportEntry::reviewOf(destination).title);
        editor.editor.previewExport(destination);
        // The failure shows as an alert named after the review's title, with neither preview
        // dialog open.
        ASSERT_TRUE(pumpUntil([] { return test::openAlert() != nullptr; }));
        EXPECT_EQ(test::openAlert()->getName(), ExportEntry::reviewOf(destination).title);
        EXPECT_EQ(test::openDialog<NordMappingPreview>(), nullptr);
        EXPECT_EQ(test::openDialog<SoundFontVelocityPreview>(), nullptr);
        test::closeAllWindows();
    }
    // No failed review went on to ask for a target.
    EXPECT_TRUE(editor.asked.empty());
}
TEST(ExportEntryTest, TheEditorsButtonsOpenTheirMenusAndWindows)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    Editor editor;

    // While a Normalize preview is pending nothing opens, whatever asks.
    editor.session.previewNormalize(true, -1.0);
    editor.editor.refresh();
    editor.editor.showExportMenu();
    // shownMenu waits up to 300 ms and must find nothing.
    EXPECT_EQ(editor.shownMenu(300), nullptr);
    // Ending the preview and refreshing makes the editor's buttons usable again for the clicks
    // below.
    editor.session.previewNormalize(false, -1.0);
    editor.editor.refresh();

    editor.click("moreButton");
    ASSERT_NE(editor.shownMenu(), nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    // A timeout of 0 checks for a menu without waiting for one to appear.
    ASSERT_TRUE(pumpUntil([&] { return editor.shownMenu(0) == nullptr; }));

    editor.click("settingsButton");
    // The settings button opens the same audio output window that AudioSettings::show titles.
    ASSERT_TRUE(pumpUntil(
        [] { return dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getActiveTopLevelWindow()) != nullptr; }));
    EXPECT_EQ(juce::TopLevelWindow::getActiveTopLevelWindow()->getName(), "Quillmere Audio Output");
    test::closeAllWindows();
}
TEST(ExportEntryTest, TheMenusOfTheEditorsButtonsAreDrawnInTheEditorsLook)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    Editor editor;
    for (const auto* button : {"exportButton", "moreButton", "removeSilenceButton"})
    {
        SCOPED_TRACE(button);
        editor.click(button);
        auto* menu = editor.shownMenu();
        ASSERT_NE(menu, nullptr);
        // The menu must use the editor's LookAndFeel object itself, compared by address.
        EXPECT_EQ(&menu->getLookAndFeel(), &editor.editor.getLookAndFeel());
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(pumpUntil([&] { return editor.shownMenu(0) == nullptr; }));
    }
}

TEST(ExportEntryTest, TheAudioFileEntrySavesANewCopyThatSndfileReads)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    Editor editor;
    const auto target = editor.folder / "Pad copy.wav";
    editor.answer = juce::File(target.string());
    // Position 1 is the audio file entry.
    ASSERT_TRUE(editor.exportMenu(1));
    ASSERT_TRUE(pumpUntil([&] { return ! editor.asked.empty(); }));
    EXPECT_EQ(editor.asked[0].title, "Save a new audio copy (original format)");
    // rfind from position 0 tests a prefix: the status must start with "SAVED v2".
    EXPECT_EQ(editor.exported().rfind("SAVED v2", 0), 0u);
    const auto info = runCommand("sndfile-info " + shellQuoted(target.string()));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.output.find("Sample Rate : 44100"), std::string::npos) << info.output;
    // 44100 frames at 44100 Hz is the one second the fixture wrote.
    EXPECT_NE(info.output.find("Frames      : 44100"), std::string::npos) << info.output;

    // Offered the same name again, the editor asks for another and leaves the file as it was.
    const auto before = bytesOf(target);
    ASSERT_TRUE(editor.exportMenu(1));
    // The same target again yields an alert titled "Save a new copy" instead of a write.
    ASSERT_TRUE(pumpUntil([] { return test::openAlert() != nullptr; }));
    EXPECT_EQ(test::openAlert()->getName(), "Save a new copy");
    test::closeAllWindows();
    EXPECT_EQ(bytesOf(target), before);
}
} // namespace quillmere
