/*
 * Drives a shown SoundFontVelocityPreview dialog through the JUCE message loop. The fixture points
 * settings at a file in a temporary folder, writes short sine WAVs with explicit zones, and wires
 * every dialog callback to append a text to events. show publishes the mappings, launches the
 * window and clears events, so each test sees only what its own clicks, keys, mouse events and
 * MIDI messages cause. Tests check the order of callbacks on export and cancel, that fields commit
 * only on Return or on losing focus, undo of map drags, MIDI and keyboard audition, the stored
 * keyboard size, and the waveform drawn after its decode.
 */
#include "dialogs/SoundFontVelocityPreview.h"

#include "dialogs/DialogDriver.h"
#include "dialogs/MappingReviewViews.h"
#include "dialogs/UserSettings.h"
#include "dialogs/WindowDriver.h"
#include "support/KeyZones.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using Zone = test::KeyZone;
using Events = std::vector<std::string>;

class SoundFontVelocityPreviewTest : public testing::Test
{
protected:
    // Every test reads and writes a settings file in its own temporary folder. The destructor
    // closes any open window and then detaches settings from that file.
    SoundFontVelocityPreviewTest() { settings::useFile(settingsFile()); }

    ~SoundFontVelocityPreviewTest() override
    {
        close();
        settings::useFile({});
    }

    juce::File settingsFile() const { return juce::File(juce::String((folder / "Quillmere.settings").string())); }

    /** A short sine file with the zone as its explicit mapping; its audio is not loaded. */
    ExportItem item(const std::string& file, Zone zone)
    {
        const auto path = folder / file;
        // 2000 frames of a 440 Hz sine at 44100 Hz.
        synth::writeWav(path, {synth::sine(44100.0, 440.0, 2000)});
        ExportItem item;
        item.sourcePath = path.string();
        item.state.mapping = test::mappingOf(zone);
        return item;
    }

    /** The dialog with every callback recording into events. */
    std::unique_ptr<SoundFontVelocityPreview> make(std::vector<ExportItem> items, bool yamaha = false)
    {
        auto d = std::make_unique<SoundFontVelocityPreview>(std::move(items), yamaha);
        // Each published mapping is recorded both as an event naming its item and in mappings for
        // later checks.
        d->onMappingChanged = [this](size_t item, const SampleMapping& m)
        {
            events.push_back("mapping " + std::to_string(item));
            mappings.emplace_back(item, m);
        };
        d->onExportRetained = [this](std::vector<size_t> items)
        {
            events.push_back("retained");
            retained.push_back(items);
            // Records whether both SafePointers were already null when the retained items arrived,
            // meaning the window was gone by then.
            goneAtConfirmation = dialog == nullptr && window == nullptr;
        };
        d->onClosed = [this] { events.push_back("closed"); };
        d->onStop = [this] { events.push_back("stop"); };
        d->onNoteOn = [this](size_t item, int note, int velocity, InstrumentEnvelope) {
            events.push_back("noteOn " + std::to_string(item) + " " + std::to_string(note) + " " +
                             std::to_string(velocity));
        };
        d->onNoteOff = [this] { events.push_back("noteOff"); };
        d->onEnvelope = [this](InstrumentEnvelope e)
        { events.push_back(e == InstrumentEnvelope{} ? "envelope" : "unexpected envelope"); };
        d->onDecentTemplate = [this](DecentTemplate design)
        { events.push_back("design " + design.title.toStdString()); };
        return d;
    }

    /** Publishes and shows the dialog as the owners do; events start empty after that. */
    SoundFontVelocityPreview& show(std::unique_ptr<SoundFontVelocityPreview> d)
    {
        // Mappings are published before launch, as the owners do, and the events this causes are
        // then cleared with the rest.
        d->publishMappings();
        dialog = d.get();
        window = test::launchDialog(std::move(d), "SoundFont Velocity Preview");
        events.clear();
        mappings.clear();
        return *dialog;
    }

    void close()
    {
        if (auto* open = window.getComponent())
            open->exitModalState(0);
        // The SafePointer turns null once the window is deleted, so the loop runs until then.
        test::pumpUntil([this] { return window == nullptr; });
    }

    void dismissAlertWith(const juce::String& button)
    {
        auto* alert = test::shownAlert();
        ASSERT_NE(alert, nullptr);
        auto* choice = test::findButton(*alert, button);
        ASSERT_NE(choice, nullptr);
        test::click(*choice);
        // Waits until the alert is gone so that the next step does not meet it.
        ASSERT_TRUE(test::pumpUntil([] { return test::shownAlert() == nullptr; }));
    }

    juce::TextEditor& textField(const juce::String& name)
    {
        // Fields are found by their component name.
        auto* field = dynamic_cast<juce::TextEditor*>(test::findNamed(*dialog, name));
        EXPECT_NE(field, nullptr) << name;
        return *field;
    }

    std::vector<Zone> zones() const
    {
        std::vector<Zone> all;
        for (const auto& layer : dialog->mappingReview().layers())
        {
            const auto& m = layer.mapping;
            // The velocity bounds vl and vh are included so that velocity layers are compared too.
            all.push_back({m.hasRoot ? m.root : -1, m.low, m.high, m.vl, m.vh});
        }
        return all;
    }

    /** The status line: the dialog's own label, not one inside a combo box. */
    juce::String statusText()
    {
        // Returns the first direct Label child. Labels inside combo boxes are not direct children
        // of the dialog, so they are never found.
        for (auto* child : dialog->getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label->getText();
        return {};
    }

    test::TempFolder folder;
    Events events;
    std::vector<std::pair<size_t, SampleMapping>> mappings;
    std::vector<std::vector<size_t>> retained;
    bool goneAtConfirmation = false;
    juce::Component::SafePointer<SoundFontVelocityPreview> dialog;
    juce::Component::SafePointer<juce::DialogWindow> window;
};

/** A mouse event on the component at the point, pressed at from, with the left button unless told otherwise. */
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> at, juce::Point<float> from, bool dragged = false,
                         int buttons = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    // The event is built by hand so tests can press, drag and release at exact points. from is the
    // mouse-down position that drags report.
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            juce::ModifierKeys(buttons),
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &c,
            &c,
            now,
            from,
            now,
            1,
            dragged};
}

void type(juce::TextEditor& field, const std::string& keys)
{
    // Keys go straight to keyPressed without moving focus, so the field cannot commit by losing
    // it.
    for (char key : keys)
        field.keyPressed(juce::KeyPress(key, 0, juce::juce_wchar(key)));
    test::pump(); // the posted text-change messages
}
} // namespace

TEST_F(SoundFontVelocityPreviewTest, RemovingOneOfFourSamplesDeliversTheRetainedItemsOnceAfterTheWindowIsGone)
{
    auto d = make({item("A.wav", {48, 48, 48}), item("B.wav", {50, 50, 50}), item("C.wav", {52, 52, 52}),
                   item("D.wav", {54, 54, 54})});
    int plainExports = 0;
    d->onExport = [&] { ++plainExports; };
    auto& shown = show(std::move(d));

    auto* list = dynamic_cast<juce::ListBox*>(test::findNamed(shown, "Performance samples"));
    ASSERT_NE(list, nullptr);
    list->selectRow(1);
    ASSERT_EQ(shown.mappingReview().selected(), 1u);
    // Removal asks first. Confirming drops item 1 from the retained list.
    test::click(*test::findButton(shown, "Remove from Export"));
    ASSERT_NE(test::shownAlert(), nullptr);
    EXPECT_EQ(test::shownAlert()->getName(), "Remove sample from export?");
    dismissAlertWith("Remove from Export");
    EXPECT_EQ(shown.retainedIndices(), (std::vector<size_t>{0, 2, 3}));
    EXPECT_TRUE(mappings.empty()); // the owner learns of removals only at the export

    events.clear();
    test::click(*test::findButton(shown, "Export SoundFont (.sf2)"));
    // Export completes through the message loop, so the test waits for retained and then pumps
    // longer to catch any late event.
    ASSERT_TRUE(test::pumpUntil([&] { return ! retained.empty(); }));
    test::pump(100);
    EXPECT_EQ(retained, (std::vector<std::vector<size_t>>{{0, 2, 3}}));
    // With onExportRetained set, the plain onExport is never called.
    EXPECT_EQ(plainExports, 0);
    EXPECT_TRUE(goneAtConfirmation);
    // The order is: the envelope, each retained item's mapping, stop, closed, and retained last.
    // By then the window is gone, as goneAtConfirmation shows.
    EXPECT_EQ(events, (Events{"envelope", "mapping 0", "mapping 2", "mapping 3", "stop", "closed", "retained"}));
    // Every published mapping carries both a key range and a velocity range.
    for (const auto& [item, mapping] : mappings)
        EXPECT_TRUE(mapping.hasRange && mapping.hasVelocity) << item;
}

TEST_F(SoundFontVelocityPreviewTest, TheRemovalMenuOfTheListIsDrawnInTheDialogsLookWhereTheRowWasClicked)
{
    auto& shown = show(make({item("A.wav", {48, 48, 48}), item("B.wav", {60, 60, 60})}));
    auto* list = dynamic_cast<juce::ListBox*>(test::findNamed(shown, "Performance samples"));
    ASSERT_NE(list, nullptr);
    // A point 20 px into the second row.
    auto* row = list->getComponentAt(juce::Point<int>(20, list->getRowHeight() + 20)); // the second row
    ASSERT_NE(row, nullptr);
    const juce::Point<float> at(20.0f, 20.0f);
    // A right-button press on the row opens its menu.
    row->mouseDown(mouseAt(*row, at, at, false, juce::ModifierKeys::rightButtonModifier));

    ASSERT_TRUE(test::pumpUntil([] { return test::openMenu() != nullptr; }));
    // The menu uses the dialog's own look and feel.
    EXPECT_EQ(&test::openMenu()->getLookAndFeel(), &shown.getLookAndFeel());
    // At the row's height, not below the whole dialog (sideways the screen's edge may move it).
    const auto clicked = row->localPointToGlobal(at.toInt());
    EXPECT_LT(std::abs(test::openMenu()->getScreenBounds().getY() - clicked.y), 40)
        << test::openMenu()->getScreenBounds().toString() << " clicked at " << clicked.toString();
    juce::PopupMenu::dismissAllActiveMenus();
    test::pump(60);
    // Dismissing the menu without a choice removes nothing.
    EXPECT_EQ(shown.retainedIndices(), (std::vector<size_t>{0, 1}));
}

TEST_F(SoundFontVelocityPreviewTest, CancelDeliversStopThenClosedAndNoExport)
{
    show(make({item("A.wav", {48, 48, 48}), item("B.wav", {60, 60, 60})}));
    test::click(*test::findButton(*dialog, "Cancel"));
    ASSERT_TRUE(test::pumpUntil([&] { return window == nullptr; }));
    test::pump(100);
    // Cancel sends only stop and closed: no envelope, mapping or retained.
    EXPECT_EQ(events, (Events{"stop", "closed"}));
}

TEST_F(SoundFontVelocityPreviewTest, ABlockedExportShowsTheRepairAlertAndChangesNothing)
{
    // Both samples sit on key 60 with velocity layers 0-63 and 70-127, leaving 64-69 unused. The
    // status line reads Export blocked with two gaps.
    auto& shown = show(make({item("Soft.wav", {60, 60, 60, 0, 63}), item("Loud.wav", {60, 60, 60, 70, 127})}));
    const auto before = zones();
    // While export is blocked, the export button is labelled Review Mapping....
    auto* exportButton = test::findButton(shown, "Review Mapping...");
    ASSERT_NE(exportButton, nullptr);
    EXPECT_TRUE(statusText().startsWith("Export blocked - Review Mapping...  /  2 samples  /  gaps 2"));

    test::click(*exportButton);
    auto* alert = test::shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Review Mapping");
    auto* details = test::findDescendant<juce::TextEditor>(*alert);
    ASSERT_NE(details, nullptr);
    // The alert shows reviewMessage in a text editor.
    EXPECT_EQ(details->getText(), shown.mappingReview().reviewMessage());
    dismissAlertWith("Back to Mapping");

    // Backing out publishes nothing, keeps the zones and the window, and gives no layer a velocity
    // range.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(zones(), before);
    EXPECT_NE(window, nullptr);
    EXPECT_FALSE(shown.mappingReview().layers()[0].mapping.hasVelocity);
}

TEST_F(SoundFontVelocityPreviewTest, KeyboardSizeRoundTripsThroughTheSettingsFile)
{
    struct Case
    {
        std::optional<int> stored;
        int opened;
    };
    // A stored 50 is not an offered size, so it opens as 88, just as no stored value does. The
    // opened size is written back to settings.
    for (const auto& c : std::vector<Case>{{std::nullopt, 88}, {76, 76}, {61, 61}, {50, 88}})
    {
        SCOPED_TRACE(c.stored.value_or(0));
        settingsFile().deleteFile();
        if (c.stored)
            settings::setMappingKeyboardKeys(*c.stored);
        auto& shown = show(make({item("A.wav", {60, 60, 60})}));
        test::pump(60); // the keyboard size is applied asynchronously after construction
        EXPECT_EQ(shown.mappingReview().keyboardKeys(), c.opened);
        EXPECT_EQ(settings::mappingKeyboardKeys(), c.opened);
        close();
    }

    auto& shown = show(make({item("A.wav", {60, 60, 60})}));
    auto* sizes =
        test::findDescendant<juce::ComboBox>(shown, [](juce::ComboBox& box) { return box.indexOfItemId(61) >= 0; });
    ASSERT_NE(sizes, nullptr);
    sizes->setSelectedId(61, juce::sendNotificationSync);
    // 61 keys span MIDI 36 to 96.
    EXPECT_EQ(shown.mappingReview().keyboardRange(), (std::pair{36, 96}));
    EXPECT_EQ(settings::mappingKeyboardKeys(), 61);
    close();
    // A new dialog opens at the stored 61 even before it is shown.
    EXPECT_EQ(make({item("A.wav", {60, 60, 60})})->mappingReview().keyboardKeys(), 61);
}

TEST_F(SoundFontVelocityPreviewTest, FieldsCommitOnReturnOrWhenLeftNeverPerKeystroke)
{
    // Typing root 71 passes through 7: committed per keystroke, that would move C3's zone to key 7.
    // The message loop runs only while no field holds the focus: the test display may take the focus
    // from the window at any time, and a field that loses it commits.
    auto& shown = show(make({item("A.wav", {60, 55, 66}), item("B.wav", {72, 67, 84})}));
    auto& root = textField("Selected root key");
    root.selectAll();
    type(root, "7");
    // After 7, and again after 71, nothing is committed yet.
    EXPECT_EQ(zones(), (std::vector<Zone>{{60, 55, 66}, {72, 67, 84}}));
    type(root, "1");
    EXPECT_EQ(zones(), (std::vector<Zone>{{60, 55, 66}, {72, 67, 84}}));
    EXPECT_TRUE(events.empty());

    root.grabKeyboardFocus();
    ASSERT_TRUE(root.hasKeyboardFocus(false));
    // Return commits 71, shifting 55-66 by 11 to 66-77. Both mappings are published, row 1
    // included although it did not change.
    root.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(zones(), (std::vector<Zone>{{71, 66, 77}, {72, 67, 84}}));
    EXPECT_EQ(events, (Events{"mapping 0", "mapping 1"}));
    EXPECT_EQ(root.getText(), "71"); // the field being typed in is never rewritten
    shown.grabKeyboardFocus();
    // Once focus has left, the field shows 71 as the note name B3.
    EXPECT_EQ(root.getText(), "B3");

    // A key edge typed and left by clicking another sample applies to the sample it was typed for.
    auto& low = textField("Selected key range low");
    low.grabKeyboardFocus();
    low.selectAll();
    // The keys are typed without pumping, so nothing commits before the row change.
    for (char key : std::string("64"))
        low.keyPressed(juce::KeyPress(key, 0, juce::juce_wchar(key)));
    auto* list = dynamic_cast<juce::ListBox*>(test::findNamed(shown, "Performance samples"));
    list->grabKeyboardFocus();
    // Selecting row 1 takes focus from low, so 64 commits to row 0, the row it was typed for. The
    // field then shows row 1's low 67 as G3.
    list->selectRow(1);
    EXPECT_EQ(zones(), (std::vector<Zone>{{71, 64, 77}, {72, 67, 84}}));
    EXPECT_EQ(shown.mappingReview().selected(), 1u);
    EXPECT_EQ(low.getText(), "G3");
}

TEST_F(SoundFontVelocityPreviewTest, ReturnOnTheShownValueConfirmsItAndLeavingAnUntouchedFieldDoesNot)
{
    auto& shown = show(make({item("A.wav", {60, 55, 66}), item("B.wav", {72, 67, 84})}));
    auto& high = textField("Selected key range high");
    high.grabKeyboardFocus();
    ASSERT_TRUE(high.hasKeyboardFocus(false));
    // Focus in and out without typing publishes nothing and leaves undo disabled.
    shown.grabKeyboardFocus();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(test::findButton(shown, "Undo Mapping")->isEnabled());

    high.grabKeyboardFocus();
    // Return on the unchanged value confirms it. Both mappings are published, row 0 gains edited
    // and velocity flags, and undo becomes enabled.
    high.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    shown.grabKeyboardFocus();
    EXPECT_EQ(events, (Events{"mapping 0", "mapping 1"}));
    EXPECT_EQ(zones(), (std::vector<Zone>{{60, 55, 66}, {72, 67, 84}}));
    const auto& confirmed = shown.mappingReview().layers()[0].mapping;
    EXPECT_TRUE(confirmed.hasRange && confirmed.edited && confirmed.hasVelocity);
    EXPECT_TRUE(test::findButton(shown, "Undo Mapping")->isEnabled());
}

TEST_F(SoundFontVelocityPreviewTest, AMidiNoteKeepsTheValueTypedInAFieldBeforeItSelectsItsZone)
{
    auto& shown = show(make({item("Low.wav", {48, 36, 54}), item("Mid.wav", {60, 55, 66})}));
    auto& root = textField("Selected root key");
    root.selectAll();
    type(root, "D2"); // typed for Low.wav, neither confirmed nor left
    EXPECT_TRUE(events.empty());

    // Note 60 falls in Mid's zone 55-66. The pending D2 is first committed to row 0, moving root
    // 48 to 50 and range 36-54 to 38-56.
    shown.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 60, juce::uint8(90)));
    ASSERT_TRUE(test::pumpUntil([&] { return ! events.empty() && events.back().rfind("noteOn", 0) == 0; }));
    EXPECT_EQ(zones(), (std::vector<Zone>{{50, 38, 56}, {60, 55, 66}}));
    EXPECT_EQ(events, (Events{"mapping 0", "mapping 1", "noteOn 1 60 90"}));
    EXPECT_EQ(shown.mappingReview().selected(), 1u);
    // The field now shows Mid's root C3.
    EXPECT_EQ(root.getText(), "C3");
}

TEST_F(SoundFontVelocityPreviewTest, DecentSamplerExportPublishesNothingUntilADesignIsChosen)
{
    std::vector<juce::String> titles;
    std::function<void(DecentTemplate)> use;
    auto d = make({item("Cello_C3.wav", {60, 55, 66}), item("Cello_C4.wav", {72, 67, 84})});
    d->setDecentSamplerDestination();
    // Captures the design dialog's title and its use callback instead of showing the dialog.
    d->showDecentTemplate = [&](const juce::String& title, std::function<void(DecentTemplate)> onUse)
    {
        titles.push_back(title);
        use = std::move(onUse);
    };
    auto& shown = show(std::move(d));

    test::click(*test::findButton(shown, "Export Decent Sampler"));
    // The title comes from the first sample's file name.
    ASSERT_EQ(titles, (std::vector<juce::String>{"Cello_C3"}));
    use = nullptr; // the design dialog was cancelled
    test::pump(60);
    EXPECT_TRUE(events.empty());
    // The cancelled design publishes nothing and leaves velocity ranges unset.
    EXPECT_FALSE(shown.mappingReview().layers()[0].mapping.hasVelocity);

    test::click(*test::findButton(shown, "Export Decent Sampler"));
    ASSERT_EQ(titles.size(), 2u);
    DecentTemplate design;
    design.title = "Cello";
    use(design);
    ASSERT_TRUE(test::pumpUntil([&] { return ! retained.empty(); }));
    // A chosen design publishes the mappings, then the design, then stop, closed and retained.
    EXPECT_EQ(events, (Events{"envelope", "mapping 0", "mapping 1", "design Cello", "stop", "closed", "retained"}));
}

TEST_F(SoundFontVelocityPreviewTest, ReadOnlyPreviewKeepsItsNoteAndConfirmsWithoutTouchingTheMapping)
{
    auto d = make({item("A.wav", {72, 74, 80}), item("B.wav", {60, 60, 60})}, true);
    int plainExports = 0;
    // With onExportRetained cleared, finishing goes through the plain onExport.
    d->onExportRetained = nullptr;
    d->onExport = [&] { events.push_back("export"); };
    d->setExportActionText("Close Preview");
    d->setMappingReadOnly();
    auto& shown = show(std::move(d));
    // The status line shows the read-only note.
    EXPECT_EQ(statusText(), MappingReview::readOnlyNote());
    EXPECT_FALSE(test::findButton(shown, "Remove from Export")->isEnabled());
    EXPECT_TRUE(textField("Selected root key").isReadOnly());
    // Its root lies outside its keys: imported zones are drawn all the same, reviewed ones are not.
    EXPECT_FALSE(shown.mappedZoneBounds(0).isEmpty());
    // Without setMappingReadOnly the same zone is not drawn.
    EXPECT_TRUE(SoundFontVelocityPreview({item("C.wav", {72, 74, 80})}, true).mappedZoneBounds(0).isEmpty());

    test::click(*test::findButton(shown, "Close Preview"));
    ASSERT_TRUE(test::pumpUntil([&] { return ! events.empty() && events.back() == "export"; }));
    // Closing the read-only preview publishes no mappings.
    EXPECT_EQ(events, (Events{"envelope", "stop", "closed", "export"}));
    EXPECT_EQ(plainExports, 0);
}

TEST_F(SoundFontVelocityPreviewTest, WaveformIsDecodedOffTheMessageThreadAndStaleLoopsStayInsideTheAudio)
{
    auto stale = item("Stale.wav", {60, 60, 60});
    stale.state.model = {0, 500, 5'000'000, 6'000'000}; // made for a longer file than the 2000 frames on disk
    stale.state.hasLoop = true;
    auto d = make({stale});
    auto* waveform = test::findDescendant<SoundFontVelocityPreview::SampleWaveform>(*d);
    ASSERT_NE(waveform, nullptr);
    EXPECT_FALSE(waveform->settled()); // construction only started the decode
    auto& shown = show(std::move(d));
    // Waits until the decode has finished.
    ASSERT_TRUE(test::pumpUntil([&] { return waveform->settled(); }));

    for (const auto* tab : {"Sample", "Loop"})
    {
        test::click(*test::findButton(shown, tab));
        const auto image = waveform->createComponentSnapshot(waveform->getLocalBounds());
        // Some column of the plot is drawn in the waveform's cyan, so the audio was shown.
        bool drawn = false;
        for (int x = 0; x < image.getWidth() && ! drawn; ++x)
            drawn = image.getPixelAt(x, 8 + (image.getHeight() - 40) / 2) == quillui::design::cyan;
        EXPECT_TRUE(drawn) << tab;
    }
}

TEST_F(SoundFontVelocityPreviewTest, TheWaveformMarksAndZoomsToTheLoopTheSampleIsExportedWith)
{
    // Silence, then a steady level: the file's own loop lies in the silence, the selected proposal (the
    // loop that plays and is exported after Analyze All) in the level.
    std::vector<float> audio(1000, 0.0f);
    audio.resize(2000, 0.9f);
    ExportItem analysed;
    // The file's own loop, 200-600, is written into the WAV, inside the silence.
    analysed.sourcePath = synth::writeWav(folder / "Analysed.wav", {audio}, 44100.0, 16, {{200, 600}}).string();
    analysed.state.mapping = test::mappingOf({60, 60, 60});
    analysed.state.model = {0, 200, 600, 2000};
    analysed.state.hasLoop = true;
    auto proposals = std::make_shared<LoopAnalysisResult>();
    proposals->candidates.resize(2);
    proposals->candidates[0].loopStart = 100;
    proposals->candidates[0].loopEnd = 300;
    proposals->candidates[1].loopStart = 1200;
    proposals->candidates[1].loopEnd = 1800;
    analysed.state.proposals = proposals;
    // Candidate 1 (1200-1800) is selected and active, so it is the loop shown and exported.
    analysed.state.selected = 1;
    analysed.state.candidateActive = true;

    auto d = make({analysed});
    auto* waveform = test::findDescendant<SoundFontVelocityPreview::SampleWaveform>(*d);
    ASSERT_NE(waveform, nullptr);
    auto& shown = show(std::move(d));
    ASSERT_TRUE(test::pumpUntil([&] { return waveform->settled(); }));
    const int width = waveform->getWidth();
    const int plotHeight = waveform->getHeight() - 40;
    const int middle = 8 + plotHeight / 2;

    // The whole sample: the loop's two markers are the only full-cyan columns just below the plot's top.
    test::click(*test::findButton(shown, "Sample"));
    auto image = waveform->createComponentSnapshot(waveform->getLocalBounds());
    std::vector<int> markers;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt(x, 9) == quillui::design::cyan)
            markers.push_back(x);
    // The markers sit at 1200/2000 = 0.6 and 1800/2000 = 0.9 of the width.
    EXPECT_EQ(markers, (std::vector<int>{int(0.6f * float(width)), int(0.9f * float(width))}));

    // The loop: the plot spans the proposal, so every column shows the level, none the silence.
    test::click(*test::findButton(shown, "Loop"));
    image = waveform->createComponentSnapshot(waveform->getLocalBounds());
    int levelColumns = 0;
    for (int x = 1; x + 1 < image.getWidth(); ++x)
        levelColumns += image.getPixelAt(x, middle - plotHeight * 3 / 10) == quillui::design::cyan ? 1 : 0;
    EXPECT_EQ(levelColumns, image.getWidth() - 2);
}

TEST_F(SoundFontVelocityPreviewTest, MapDragsAnEdgeAsOneUndoStepAndItsKeysAudition)
{
    auto& shown = show(make({item("Low.wav", {48, 36, 54}), item("Mid.wav", {60, 55, 66})}));
    auto* map = test::findDescendant<SoundFontVelocityPreview::VelocityMap>(shown);
    ASSERT_NE(map, nullptr);

    // Drag C2's upper key edge right by a few columns, through several intermediate positions.
    const auto zone = map->zone(0);
    const auto geometry = map->geometry();
    // Grabs zone 0's right edge at its vertical centre.
    const juce::Point<float> edge(zone.getRight(), zone.getCentreY());
    map->mouseDown(mouseAt(*map, edge, edge));
    for (int key = 55; key <= 58; ++key)
        map->mouseDrag(mouseAt(*map, {geometry.noteX(key + 1), edge.y}, edge, true));
    map->mouseUp(mouseAt(*map, {geometry.noteX(59), edge.y}, edge, true));
    // Ending at key 59 gives Low 36-58 and moves Mid's low to 59.
    EXPECT_EQ(zones(), (std::vector<Zone>{{48, 36, 58}, {60, 59, 66}}));

    auto* undo = test::findButton(shown, "Undo Mapping");
    ASSERT_TRUE(undo->isEnabled());
    test::click(*undo);
    EXPECT_EQ(zones(), (std::vector<Zone>{{48, 36, 54}, {60, 55, 66}}));
    // A single undo restores both zones and empties the history.
    EXPECT_FALSE(undo->isEnabled());

    // Holding a piano key plays the zone under it at the test velocity; releasing it stops.
    events.clear();
    // 30 px above the bottom lands on the piano key for 62.
    const auto key = geometry.pianoKey(62).getCentre().withY(geometry.height() - 30.0f);
    map->mouseDown(mouseAt(*map, key, key));
    map->mouseUp(mouseAt(*map, key, key));
    // Key 62 lies in Mid's zone, so item 1 plays at the test velocity 100.
    EXPECT_EQ(events, (Events{"noteOn 1 62 100", "noteOff"}));
}

TEST_F(SoundFontVelocityPreviewTest, MidiNotesAuditionTheZoneUnderThemAndOnlyTheirOwnNoteOffReleases)
{
    auto& shown = show(make({item("Soft.wav", {60, 55, 66, 0, 63}), item("Loud.wav", {60, 55, 66, 64, 127}),
                             item("High.wav", {72, 67, 84})}));
    const auto send = [&](const juce::MidiMessage& message) { shown.handleIncomingMidiMessage(nullptr, message); };
    send(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)));
    // A note-off for 61 does not release the held note 60.
    send(juce::MidiMessage::noteOff(1, 61));
    ASSERT_TRUE(test::pumpUntil([&] { return ! events.empty(); }));
    test::pump(100);
    EXPECT_EQ(events, (Events{"noteOn 1 60 100"}));
    // Velocity 100 selects Loud (64-127), row 1.
    EXPECT_EQ(shown.mappingReview().selected(), 1u);

    send(juce::MidiMessage::noteOn(1, 60, juce::uint8(0))); // a note-on at velocity 0 is a note-off
    send(juce::MidiMessage::noteOn(1, 100, juce::uint8(90)));
    test::pump(100);
    EXPECT_EQ(events, (Events{"noteOn 1 60 100", "noteOff", "noteOff"}));
    // Key 100 is E6, and no zone covers it, so nothing plays.
    EXPECT_EQ(statusText(), "No sample at E6 / velocity 90");

    // A full FIFO drops notes but never leaves one hanging.
    events.clear();
    for (int i = 0; i < 130; ++i)
        send(juce::MidiMessage::noteOn(1, 72, juce::uint8(80)));
    test::pump(100);
    // 127 queued notes, each releasing the one before as it selects its zone, then the release.
    EXPECT_EQ(std::count(events.begin(), events.end(), "noteOn 2 72 80"), 127);
    EXPECT_EQ(std::count(events.begin(), events.end(), "noteOff"), 127);
    EXPECT_EQ(events.back(), "noteOff");
}

TEST_F(SoundFontVelocityPreviewTest, ShortcutsLeaveTextFieldsAloneAndSpaceIgnoresAutoRepeat)
{
    auto& shown = show(make({item("Soft.wav", {60, 55, 66, 1, 64}), item("High.wav", {72, 67, 84})}));
    auto& root = textField("Selected root key");
    const juce::KeyPress space(juce::KeyPress::spaceKey);
    // When the key comes from a text field, every shortcut returns false and leaves the key to the
    // field.
    EXPECT_FALSE(shown.keyPressed(space, &root));
    EXPECT_FALSE(shown.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey), &root));
    EXPECT_FALSE(shown.keyPressed(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z'), &root));
    test::pump();
    EXPECT_EQ(test::shownAlert(), nullptr);

    EXPECT_TRUE(shown.keyPressed(space));
    EXPECT_TRUE(shown.keyPressed(space));          // auto-repeat while held
    EXPECT_EQ(events, (Events{"noteOn 0 60 64"})); // test velocity 100 held inside 1..64
    test::pump(100);                               // Space is not held: the latch clears
    EXPECT_TRUE(shown.keyPressed(space));
    EXPECT_EQ(events, (Events{"noteOn 0 60 64", "noteOff"}));

    // Backspace asks before removing; Cancel keeps both items.
    EXPECT_TRUE(shown.keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey)));
    ASSERT_TRUE(test::pumpUntil([] { return test::shownAlert() != nullptr; }));
    dismissAlertWith("Cancel");
    EXPECT_EQ(shown.retainedIndices(), (std::vector<size_t>{0, 1}));
}
} // namespace quillmere
