#include "ExportDriver.h"
#include "WorkspaceProbe.h"

#include "dialogs/ExportNamingPreview.h"
#include "editor/WindowTesting.h"
#include "engine/io/AudioFileService.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"
#include "workspace/ExportMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

/** The workspace of a test in the batch view, with its folder chooser answered by the test. */
struct Batch
{
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};
    ExportAll::FileAnswer answer;

    Batch()
    {
        probe.exportAll().presentation.chooseFile = [this](const ExportAll::FileRequest&, ExportAll::FileAnswer a)
        { answer = std::move(a); };
        workspace.showBatch();
    }

    ~Batch() { test::closeDialogs(); }
};

/** The names the naming review shows, as its "Continue" hands them on, after confirming it. */
std::vector<std::string> confirmNamesShown()
{
    std::vector<std::string> shown;
    if (! test::pumpUntil([] { return test::openDialog<ExportNamingPreview>().second != nullptr; }))
        return shown;
    auto* naming = test::openDialog<ExportNamingPreview>().second;
    naming->onAccept = [&shown, pass = naming->onAccept](std::string project, std::vector<std::string> names,
                                                         std::vector<int> rootKeys)
    {
        shown = names;
        pass(std::move(project), std::move(names), std::move(rootKeys));
    };
    naming->accept();
    test::pumpUntil([&] { return ! shown.empty(); });
    return shown;
}

TEST(NamedAudioExportTest, TheLowestKeysReadBackFromTheNamesTheyAreExportedUnder)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display";
    const test::TempFolder folder;
    const auto sources = folder / "sources";
    fs::create_directories(sources);

    // An 88-key piano's three lowest keys, A-1, A#-1 and B-1 with MIDI 60 as C3, in files whose names
    // say nothing of their notes; the user's mapping gives each its key.
    std::vector<fs::path> takes;
    for (int key = 21; key <= 23; ++key)
        takes.push_back(synth::writeWav(sources / ("Grand take " + std::to_string(key - 20) + ".wav"),
                                        {synth::sine(44100.0, 440.0 * std::pow(2.0, (key - 69) / 12.0), 22050)}));

    const struct
    {
        ExportMenuId destination;
        std::vector<std::string> shown;
    } cases[] = {
        {ExportMenuId::mainStage, {"Grand_take_1_A-1", "Grand_take_2_A#-1", "Grand_take_3_B-1"}},
        {ExportMenuId::sampleRobot, {"Grand_take_1_A-1", "Grand_take_2_A#-1", "Grand_take_3_H-1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(exportMenuItem(static_cast<int>(c.destination))->text);
        const auto out = folder / ("out " + std::to_string(static_cast<int>(c.destination)));
        fs::create_directories(out);

        Batch batch;
        ASSERT_TRUE(batch.probe.addFiles(takes));
        batch.probe.settle();
        batch.probe.editRows(
            [](auto& rows)
            {
                for (size_t i = 0; i < rows.size(); ++i)
                {
                    const auto key = 21 + static_cast<int>(i);
                    SampleMapping mapping{key, key, key, 0, 127};
                    mapping.hasRoot = mapping.hasRange = true;
                    rows[i].state.mapping = mapping;
                }
            });
        batch.probe.destination().setSelectedId(static_cast<int>(c.destination), juce::sendNotificationSync);
        batch.probe.button("Export All...")->onClick();
        EXPECT_EQ(confirmNamesShown(), c.shown);
        ASSERT_TRUE(test::pumpUntil([&] { return batch.answer != nullptr; })) << batch.probe.status();
        batch.answer(juce::File(juce::String::fromUTF8(out.c_str())));
        batch.probe.settle();

        // The files are named as the review showed them. Each is copied without its note metadata, so
        // that only its name can tell its key, and the copies are added to a new batch.
        const auto plain = out / "plain";
        fs::create_directories(plain);
        std::vector<fs::path> copies;
        for (size_t i = 0; i < c.shown.size(); ++i)
        {
            const auto exported = out / (c.shown[i] + ".wav");
            ASSERT_TRUE(fs::is_regular_file(exported)) << c.shown[i] << "; " << batch.probe.status();
            EXPECT_EQ(AudioFileService::declaredZone(exported)->root, 21 + static_cast<int>(i));
            const auto audio = AudioFileService::load(exported)->asset;
            copies.push_back(plain / exported.filename());
            test::writeSampleFile(copies.back(), audio->channels, audio->sampleRate, 16);
            ASSERT_FALSE(AudioFileService::declaredZone(copies.back())->root);
        }

        Batch again;
        ASSERT_TRUE(again.probe.addFiles(copies));
        again.probe.settle();
        const auto rows = again.probe.rows();
        ASSERT_EQ(rows.size(), copies.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE(rows[i].source.getFileName());
            EXPECT_EQ(rows[i].recognition.root, 21 + static_cast<int>(i));
        }
    }
}
} // namespace
} // namespace quillmere
