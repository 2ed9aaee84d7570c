#include "WorkspaceProbe.h"

#include "editor/WindowTesting.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
struct WorkspaceTakesTest : testing::Test
{
    test::TempFolder folder;
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};

    std::filesystem::path tone(const std::string& name,
                               std::optional<std::pair<int64_t, int64_t>> loop = std::pair<int64_t, int64_t>{2000,
                                                                                                             20000})
    {
        return synth::writeWav(folder / name, {synth::sine(44100.0, 261.6, 22050, 0.5)}, 44100.0, 16, loop);
    }

    void add(const std::vector<std::filesystem::path>& files)
    {
        probe.addPaths(files);
        probe.settle();
    }

    /** The list line that shows row. */
    int lineOf(int row)
    {
        for (int line = 0; line < workspace.getNumRows(); ++line)
            if (workspace.getNameForRow(line).startsWith(probe.rows()[static_cast<size_t>(row)].source.getFileName()))
                return line;
        return -1;
    }

    /** The open "Sample assignment" dialog, or null. */
    static juce::AlertWindow* dialog()
    {
        return dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
    }

    /** Types into the open dialog and presses Apply (1) or Cancel (0); its outcome arrives asynchronously. */
    static void answer(const juce::String& root, const juce::String& velocity, int button)
    {
        auto* window = dialog();
        ASSERT_NE(window, nullptr);
        window->getTextEditor("root")->setText(root);
        window->getTextEditor("velocity")->setText(velocity);
        window->exitModalState(button);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(dialog(), nullptr);
    }
};

TEST_F(WorkspaceTakesTest, UseThisRecordingLeavesOneTakeOfANoteInTheInstrument)
{
    workspace.showBatch();
    // Rows in path order: 0 V100, 1 V100_b (the same note and velocity), 2 V40.
    add({tone("Piano_C3_V100.wav"), tone("Piano_C3_V100_b.wav"), tone("Piano_C3_V40.wav")});
    probe.clickLine(0, 200, 40); // expand C3
    ASSERT_EQ(workspace.getNumRows(), 4);
    EXPECT_EQ(workspace.getNameForRow(1), "Piano_C3_V40.wav - Not analyzed");
    EXPECT_TRUE(MultisamplePool::conflict(probe.pool(), 0));
    EXPECT_TRUE(MultisamplePool::conflict(probe.pool(), 1));

    const auto width = probe.list().getVisibleRowWidth();
    const auto box = Workspace::waveformBounds(width, 90);
    const auto statusX = static_cast<int>(box.getRight()) + 30;
    probe.markExportStepsDone();
    probe.clickLine(lineOf(1), statusX, 70); // "Use this recording" of V100_b
    EXPECT_EQ(probe.status(),
              "Chosen for instrument export. Other recordings remain available; WAV / AIFF exports all samples.");
    EXPECT_FALSE(probe.exportStepsDone());
    auto rows = probe.rows();
    EXPECT_FALSE(rows[0].inInstrument);
    EXPECT_TRUE(rows[1].inInstrument);
    EXPECT_TRUE(rows[2].inInstrument);
    EXPECT_FALSE(MultisamplePool::conflict(probe.pool(), 0));
    EXPECT_FALSE(MultisamplePool::conflict(probe.pool(), 1));
    EXPECT_EQ(workspace.getNameForRow(lineOf(0)), "Piano_C3_V100.wav - Not used in instrument");

    // A take without alternatives has nothing to choose; a click above the button is no choice either.
    probe.setStatus("kept");
    probe.clickLine(lineOf(2), statusX, 70);
    probe.clickLine(lineOf(0), statusX, 20);
    EXPECT_EQ(probe.status(), "kept");
    EXPECT_FALSE(probe.rows()[0].inInstrument);
}

TEST_F(WorkspaceTakesTest, TheAssignmentDialogCorrectsRootAndVelocityOrRefusesWhatItCannotRead)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    workspace.showBatch();
    add({tone("Strings_C3_V100.wav"), tone("Strings_D3.wav", std::nullopt)});
    probe.editRows([](auto& rows) { rows[0].inInstrument = false; });

    probe.clickLine(lineOf(0), 200, 40, juce::ModifierKeys::rightButtonModifier);
    auto* window = dialog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Sample assignment");
    EXPECT_EQ(window->getTextEditorContents("root"), "C3");
    EXPECT_EQ(window->getTextEditorContents("velocity"), "100");
    WorkspaceProbe::shot(*window, "sample-assignment");
    probe.markExportStepsDone();
    answer(" D#3 ", "64", 1);
    // Names and mappings are asked again; the rows the mapping review kept stay kept.
    const auto& steps = std::as_const(probe.exportAll()).steps();
    EXPECT_FALSE(steps.namingDone() || steps.nordMappingDone() || steps.velocityPreviewDone());
    EXPECT_TRUE(steps.keptRows().has_value());

    auto rows = probe.rows();
    ASSERT_TRUE(rows[0].state.mapping.has_value());
    EXPECT_EQ(rows[0].state.mapping->root, 63);
    EXPECT_EQ(rows[0].state.mapping->low, 63);
    EXPECT_TRUE(rows[0].state.mapping->loopOn); // the file's loop
    EXPECT_TRUE(rows[0].state.velocityOverride);
    EXPECT_EQ(rows[0].state.recorded, 64);
    EXPECT_TRUE(rows[0].inInstrument);
    EXPECT_EQ(probe.status(),
              "Sample assignment updated. Open the mapping preview to review key zones and velocity ranges.");
    EXPECT_EQ(probe.pool()[0].root, 63);

    // Refused entries change nothing; Cancel delivers nothing.
    const struct
    {
        const char* root;
        const char* velocity;
    } refused[] = {{"20", ""}, {"C-2", ""}, {"D3", "0"}, {"D3", "128"}, {"D3", "9a"}, {"", "5"}};
    for (const auto& entry : refused)
    {
        SCOPED_TRACE(std::string(entry.root) + " / " + entry.velocity);
        probe.setStatus("");
        probe.editAssignment(1);
        answer(entry.root, entry.velocity, 1);
        EXPECT_EQ(probe.status(), TakeAssignment::invalidEntryMessage);
        EXPECT_FALSE(probe.rows()[1].state.mapping.has_value());
    }
    probe.setStatus("kept");
    probe.editAssignment(1);
    answer("E3", "", 0);
    EXPECT_EQ(probe.status(), "kept");

    // A blank velocity clears the recorded one; the row is found by its file even after rows moved.
    probe.editAssignment(1);
    probe.editRows([](auto& all) { std::swap(all[0], all[1]); });
    answer("E3", "", 1);
    rows = probe.rows();
    ASSERT_TRUE(rows[0].state.mapping.has_value());
    EXPECT_EQ(rows[0].source.getFileName(), "Strings_D3.wav");
    EXPECT_EQ(rows[0].state.mapping->root, 64);
    EXPECT_EQ(rows[0].state.mapping->vh, 127);
    EXPECT_FALSE(rows[0].state.mapping->loopOn);
    EXPECT_FALSE(rows[0].state.recorded.has_value());
}

TEST_F(WorkspaceTakesTest, AMappedNoteLoadsItsRowAndPlaysWithoutTheLoopItsZoneTurnsOff)
{
    workspace.showBatch();
    add({tone("a.wav"), tone("b.wav")});
    SampleMapping zone;
    zone.root = 48;
    zone.hasRoot = true;
    zone.loopOn = false;
    probe.editRows([&](auto& rows) { rows[1].state.mapping = zone; });

    probe.auditionMappedNote(1, 50, 100);
    EXPECT_TRUE(probe.loading());
    EXPECT_TRUE(probe.notePending());
    probe.settle();
    EXPECT_EQ(probe.loadedRow(), 1);
    EXPECT_FALSE(probe.notePending());
    EXPECT_EQ(session.view().source->path.filename(), "b.wav");
    EXPECT_FALSE(session.view().hasLoop);
    EXPECT_TRUE(probe.rows()[1].state.hasLoop); // the stored row keeps its loop

    // A note for another row while a load runs: that row loads next and the note plays there.
    probe.list().selectRow(lineOf(0));
    probe.button("Play")->onClick();
    ASSERT_TRUE(probe.loading());
    probe.auditionMappedNote(1, 50, 100);
    probe.settle();
    EXPECT_TRUE(probe.loading()); // the first load done, the note's row loading now
    probe.settle();
    EXPECT_EQ(probe.loadedRow(), 1);
    EXPECT_EQ(session.view().source->path.filename(), "b.wav");

    // Released before its load ends: nothing plays and nothing waits.
    probe.list().selectRow(lineOf(0));
    probe.button("Play")->onClick();
    probe.auditionMappedNote(0, 60, 90);
    probe.releaseMappedNote(false);
    EXPECT_FALSE(probe.notePending());
    EXPECT_FALSE(probe.playWhenLoaded());
    probe.settle();

    // A row that never loaded cannot play, and its note does not wait for a later load.
    ASSERT_EQ(probe.loadedRow(), 0);
    probe.editRows([](auto& rows) { rows[1].sourceSha256.clear(); });
    probe.auditionMappedNote(1, 60, 90);
    EXPECT_FALSE(probe.notePending());
    EXPECT_EQ(probe.status(), "This sample could not be loaded. Analyze it to retry.");
}
} // namespace
} // namespace quillmere
