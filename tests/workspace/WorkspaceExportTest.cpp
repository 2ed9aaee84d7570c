#include "ExportDriver.h"
#include "WorkspaceProbe.h"

#include "dialogs/ExportNamingPreview.h"
#include "dialogs/NordMappingPreview.h"
#include "dialogs/SoundFontVelocityPreview.h"
#include "editor/WindowTesting.h"
#include "export/NordProject.h"
#include "instrument/ExportNaming.h"
#include "library/QuillLibrary.h"
#include "support/FileBytes.h"
#include "support/FluidSynthRender.h"
#include "support/RunCommand.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"
#include "workspace/ExportMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <tuple>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using Request = ExportAll::FileRequest;

juce::File fileOf(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

/** A workspace in the batch view whose Export All choosers are answered by the test. */
struct WorkspaceExportTest : testing::Test
{
    void SetUp() override
    {
        if (! test::haveDisplay())
            GTEST_SKIP() << "needs a display";
        fs::create_directories(sources);
        fs::create_directories(out);
        probe.exportAll().presentation.chooseFile = [this](const Request& request, ExportAll::FileAnswer answer)
        {
            requests.push_back(request);
            answers.push_back(std::move(answer));
        };
        workspace.showBatch();
    }

    void TearDown() override { test::closeDialogs(); }

    /** A 44.1 kHz tone of the given pitch with a sustain loop, written as a 16-bit WAV file. */
    fs::path tone(const std::string& name, double hz = 441.0, float amplitude = 0.5f)
    {
        std::vector<float> samples = synth::sine(44100.0, hz, frames, amplitude);
        return synth::writeWav(sources / name, {samples}, 44100.0, 16, std::pair{loopStart, loopEnd});
    }

    void addRows(const std::vector<fs::path>& files)
    {
        ASSERT_TRUE(probe.addFiles(files));
        probe.settle();
        ASSERT_EQ(probe.rows().size(), files.size());
    }

    /** Picks a destination and presses "Export All...". */
    void exportAll(ExportMenuId id)
    {
        probe.destination().setSelectedId(static_cast<int>(id), juce::sendNotificationSync);
        probe.button("Export All...")->onClick();
    }

    /** The chooser Export All asked for last, once it asked for count of them. */
    const Request* chooser(size_t count)
    {
        EXPECT_TRUE(test::pumpUntil([&] { return requests.size() >= count; }));
        return requests.size() >= count ? &requests[count - 1] : nullptr;
    }

    /** Answers the last chooser and waits for the export job the answer started. */
    void answer(const fs::path& chosen)
    {
        answers.back()(fileOf(chosen));
        probe.settle();
    }

    static constexpr int64_t frames = 11025;
    static constexpr int64_t loopStart = 2205;
    static constexpr int64_t loopEnd = 8820;

    test::TempFolder folder;
    fs::path sources = folder / "sources";
    fs::path out = folder / "out";
    Session session;
    Workspace workspace{session};
    WorkspaceProbe probe{workspace};
    std::vector<Request> requests;
    std::vector<ExportAll::FileAnswer> answers;
};

TEST_F(WorkspaceExportTest, PlainAudioExportsEveryRowIntoAFolderAndCountsItAsExported)
{
    addRows({tone("Pad_A.wav"), tone("Pad_B.wav"), tone("Pad_C.wav")});
    probe.editRows(
        [](auto& rows)
        {
            rows[1].inInstrument = false; // "Not used in instrument" still goes out as a file
            for (auto& row : rows)
                row.proposal = true;
        });
    EXPECT_TRUE(workspace.hasUnsavedWork());

    exportAll(ExportMenuId::wavAiff);
    EXPECT_EQ(test::acceptNames(), "Export Naming Preview");
    const auto* request = chooser(1);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->mode, Request::Mode::openFolder);
    EXPECT_EQ(probe.status(), "Choose a folder for 3 samples.");
    EXPECT_TRUE(workspace.isBusy()) << "the chooser is open";

    answer(out);
    EXPECT_FALSE(workspace.isBusy());
    EXPECT_EQ(probe.status(), "Exported 3 of 3 samples. Folder: " + fileOf(out).getFullPathName());
    for (const auto& row : probe.rows())
    {
        SCOPED_TRACE(row.source.getFileName());
        const auto name = row.source.getFileName();
        EXPECT_EQ(row.status, "Exported: " + name);
        EXPECT_TRUE(fs::is_regular_file(out / name.toStdString()));
    }
    EXPECT_FALSE(workspace.hasUnsavedWork());
}

TEST_F(WorkspaceExportTest, EveryRowOfAnExportedFileShowsTheBank)
{
    addRows({tone("Keys.wav")});
    probe.editRows(
        [](auto& rows)
        {
            SampleMapping low{60, 0, 64, 0, 127};
            low.hasRoot = low.hasRange = low.loopOn = true;
            auto high = low;
            high.root = 72;
            high.low = 65;
            high.high = 127;
            rows[0].state.mapping = low;
            rows.push_back(rows[0]); // a second zone of the same recording
            rows[1].state.mapping = high;
        });

    exportAll(ExportMenuId::soundFont2);
    test::acceptNames();
    EXPECT_EQ(test::confirmVelocityReview("Export SoundFont (.sf2)"), "SoundFont Velocity Preview");
    ASSERT_NE(chooser(1), nullptr);
    answer(out / "Keys.sf2");

    EXPECT_EQ(probe.status(), "Exported all 2 samples: " + fileOf(out / "Keys.sf2").getFullPathName());
    for (const auto& row : probe.rows())
        EXPECT_EQ(row.status, "Exported: Keys.sf2");
}

TEST_F(WorkspaceExportTest, NoteNamedFilesLeaveTheLoopsOfLaterInstrumentExportsInPlace)
{
    // Two looped notes whose files declare their keys, exported as note-named files first: that export gives
    // each row a mapping of its own, which every later instrument export follows.
    std::vector<fs::path> files;
    for (const auto& [name, key] : {std::pair{"Pad_C2.wav", 48}, std::pair{"Pad_C3.wav", 60}})
    {
        juce::StringPairArray metadata;
        metadata.set("MidiUnityNote", juce::String(key));
        metadata.set("NumSampleLoops", "1");
        metadata.set("Loop0Start", juce::String(loopStart));
        metadata.set("Loop0End", juce::String(loopEnd - 1)); // inclusive in the file
        metadata.set("Loop0Type", "0");
        files.push_back(sources / name);
        test::writeSampleFile(files.back(), {synth::sine(44100.0, 441.0 * (key == 48 ? 0.5 : 1.0), frames, 0.5)},
                              44100.0, 16, metadata);
    }
    addRows(files);
    for (const auto& row : probe.rows())
        ASSERT_TRUE(row.state.hasLoop) << row.source.getFileName();

    exportAll(ExportMenuId::mainStage);
    ASSERT_EQ(test::acceptNames(), "Export Naming Preview") << probe.status();
    ASSERT_NE(chooser(1), nullptr);
    fs::create_directories(out / "named");
    answer(out / "named");
    ASSERT_EQ(probe.status(), "Exported 2 of 2 samples. Folder: " + fileOf(out / "named").getFullPathName());
    // Both zones span the keyboard now; the user splits it between them, as the mapping review asks.
    probe.editRows(
        [](auto& rows)
        {
            for (auto& row : rows)
            {
                ASSERT_TRUE(row.state.mapping.has_value());
                row.state.mapping->low = row.state.mapping->root == 48 ? 0 : 54;
                row.state.mapping->high = row.state.mapping->root == 48 ? 53 : 127;
                row.state.mapping->hasRange = true;
            }
        });

    // The SoundFont bank loops each zone: FluidSynth still sounds a note held four times as long as its sample.
    exportAll(ExportMenuId::soundFont2);
    ASSERT_EQ(test::acceptNames(), "Export Naming Preview") << probe.status();
    ASSERT_EQ(test::confirmVelocityReview("Export SoundFont (.sf2)"), "SoundFont Velocity Preview");
    ASSERT_NE(chooser(2), nullptr);
    const auto bank = out / "Pad.sf2";
    answer(bank);
    ASSERT_EQ(probe.status(), "Exported all 2 samples: " + fileOf(bank).getFullPathName()) << probe.status();
    for (const int key : {48, 60})
    {
        SCOPED_TRACE(key);
        const auto rendering = test::renderWithFluidSynth(folder, bank, key, 960);
        ASSERT_GT(rendering.left.size(), 40000u);
        double energy = 0.0;
        for (size_t i = 30000; i < 40000; ++i) // 0.68 to 0.91 s: the sample itself lasts 0.25 s
            energy += rendering.left[i] * rendering.left[i];
        EXPECT_GT(std::sqrt(energy / 10000.0), 0.002);
    }
    for (const auto& sample : QuillLibrary::importSf2(bank, -1).performances.at(0).samples)
    {
        EXPECT_TRUE(sample.state.hasLoop);
        EXPECT_EQ(sample.state.model.loopStart, loopStart);
        EXPECT_EQ(sample.state.model.loopEnd, loopEnd);
    }

    // The Decent Sampler preset loops them too.
    probe.exportAll().presentation.showDecentTemplate =
        [](const juce::String&, std::function<void(DecentTemplate)> onUse) { onUse(DecentTemplate{}); };
    exportAll(ExportMenuId::decentSampler);
    ASSERT_EQ(test::acceptNames(), "Export Naming Preview") << probe.status();
    ASSERT_EQ(test::confirmVelocityReview("Export Decent Sampler"), "Decent Sampler Preview");
    ASSERT_NE(chooser(3), nullptr);
    answer(out / "Pad.dspreset");
    const auto preset = fileOf(out / "Pad.dspreset").loadFileAsString();
    EXPECT_EQ(preset.indexOf("loopEnabled=\"false\""), -1) << preset;
    EXPECT_NE(preset.indexOf("loopEnabled=\"true\""), -1) << preset;
}

TEST_F(WorkspaceExportTest, ANordProjectExportedFromTheBatchIsUpdatedFromItAgain)
{
    // Three takes renamed for export, so the project holds media named unlike their recordings.
    addRows({tone("take 1.wav"), tone("take 2.wav"), tone("take 3.wav")});
    probe.editRows(
        [](auto& rows)
        {
            for (int i = 0; i < 3; ++i)
            {
                auto& row = rows[static_cast<size_t>(i)];
                row.state.name = "Piano_" + ExportNaming::noteName(48 + i, AudioNameTarget::mainStage);
                SampleMapping key{48 + i, 48 + i, 48 + i, 0, 127};
                key.hasRoot = key.hasRange = key.loopOn = true;
                row.state.mapping = key;
            }
        });
    // Names and mapping as they come, then the project file asked for as the count-th chooser.
    const auto confirmAndSave = [&](size_t count, const fs::path& target)
    {
        ASSERT_EQ(test::acceptNames(), "Export Naming Preview") << probe.status();
        ASSERT_EQ(test::confirmNordMapping(), "Nord Export - Mapping Preview") << probe.status();
        ASSERT_NE(chooser(count), nullptr);
        answer(target);
        ASSERT_EQ(probe.status(), "Exported all 3 samples: " + fileOf(target).getFullPathName());
    };
    exportAll(ExportMenuId::nord);
    const auto first = out / "Piano.nsmpproj";
    ASSERT_NO_FATAL_FAILURE(confirmAndSave(1, first));
    EXPECT_TRUE(fs::is_regular_file(out / "Piano_Media" / "Piano_C2.wav"));

    // The same rows update that project into a new copy: each takes its own zone back, none is kept aside.
    probe.editRows([](auto& rows)
                   { rows[1].state.mapping->root = rows[1].state.mapping->low = rows[1].state.mapping->high = 60; });
    exportAll(ExportMenuId::updateNord);
    const auto* project = chooser(2);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->mode, Request::Mode::openFile);
    answer(first);
    const auto second = out / "Piano 2.nsmpproj";
    ASSERT_NO_FATAL_FAILURE(confirmAndSave(3, second));
    for (const auto& row : probe.rows())
        EXPECT_EQ(row.status, "Exported: Piano 2.nsmpproj");

    std::vector<std::pair<std::string, int>> zones;
    for (const auto& [media, mapping] : NordProject::readMappings(second))
        zones.emplace_back(fs::relative(media, out).string(), mapping.root);
    EXPECT_EQ(zones, (std::vector<std::pair<std::string, int>>{{"Piano 2_Media/Piano_C2.wav", 48},
                                                               {"Piano 2_Media/Piano_C#2.wav", 60},
                                                               {"Piano 2_Media/Piano_D2.wav", 50}}));
    EXPECT_FALSE(fs::exists(out / "Piano 2_Media" / "existing_1.wav"));

    // Once more: the next update takes the same project again, which the rows were written for two exports
    // ago; each row keeps every file it was written to.
    exportAll(ExportMenuId::updateNord);
    ASSERT_NO_FATAL_FAILURE(confirmAndSave(4, out / "Piano 3.nsmpproj"));
    EXPECT_EQ(probe.rows().front().exportedAs,
              (std::vector<juce::File>{fileOf(out / "Piano_Media" / "Piano_C2.wav"),
                                       fileOf(out / "Piano 2_Media" / "Piano_C2.wav"),
                                       fileOf(out / "Piano 3_Media" / "Piano_C2.wav")}));
}

TEST_F(WorkspaceExportTest, ATakeInConflictStopsAnInstrumentExport)
{
    addRows({tone("Pad_C3_V100.wav"), tone("Pad_C3_V100_take2.wav"), tone("Pad_D3_V100.wav")});

    exportAll(ExportMenuId::decentSampler);
    EXPECT_EQ(probe.status(), exportStatus::conflict);
    // The first take of the conflict is selected, its group opened.
    const auto line = probe.list().getSelectedRow();
    ASSERT_GE(line, 0);
    EXPECT_TRUE(workspace.getNameForRow(line).startsWith("Pad_C3_V100.wav - ")) << workspace.getNameForRow(line);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(test::openDialog<ExportNamingPreview>().second, nullptr);
    EXPECT_TRUE(requests.empty());
}

TEST_F(WorkspaceExportTest, AnUnreadableSampleStopsAnInstrumentExportNamingItsFile)
{
    // Bytes that no reader takes for audio, under a sample's name, between two good samples.
    const auto unreadable = sources / "Bad.wav";
    std::mt19937 random(20000);
    std::string bytes(20000, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    test::writeBytes(unreadable, bytes);
    addRows({tone("Piano_C3.wav", 261.6), unreadable, tone("Piano_E3.wav", 329.6)});

    const struct
    {
        ExportMenuId id;
        const char* name;
    } cases[] = {
        {ExportMenuId::soundFont2, "SoundFont 2"},
        {ExportMenuId::decentSampler, "Decent Sampler"},
        {ExportMenuId::yamaha, "Yamaha"},
        {ExportMenuId::nord, "Nord"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        probe.list().deselectAllRows();
        exportAll(c.id);
        EXPECT_EQ(test::acceptNames(), "Export Naming Preview");

        EXPECT_EQ(probe.status(), "Error: Cannot read source mapping. (Bad.wav)");
        const auto selected = workspace.getNameForRow(probe.list().getSelectedRow()); // empty when none is
        EXPECT_TRUE(selected.startsWith("Bad.wav - ")) << selected;

        // No review opens, nothing is asked for and nothing is written.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(test::openDialog<SoundFontVelocityPreview>().second, nullptr);
        EXPECT_EQ(test::openDialog<NordMappingPreview>().second, nullptr);
        EXPECT_TRUE(requests.empty());
        EXPECT_FALSE(workspace.isBusy());
        EXPECT_EQ(std::distance(fs::directory_iterator(sources), fs::directory_iterator()), 3);
    }
}

TEST_F(WorkspaceExportTest, TheVelocityReviewPlaysItsNotesThroughTheRowsTheyBelongTo)
{
    addRows({tone("Pad_C3_V100.wav"), tone("Pad_D3_V100.wav")});
    probe.editRows(
        [](auto& rows)
        {
            SampleMapping zone{50, 50, 51, 0, 127};
            zone.hasRoot = zone.hasRange = true;
            zone.loopOn = false;
            rows[1].state.mapping = zone;
        });

    exportAll(ExportMenuId::soundFont2);
    ASSERT_EQ(test::acceptNames(), "Export Naming Preview") << probe.status();
    ASSERT_TRUE(test::pumpUntil([] { return test::openDialog<SoundFontVelocityPreview>().second != nullptr; }));
    auto* review = test::openDialog<SoundFontVelocityPreview>().second;

    // A key of the second sample's zone loads its row and plays there, without the loop its zone turns off.
    review->onNoteOn(1, 52, 100, {});
    EXPECT_TRUE(probe.loading());
    EXPECT_TRUE(probe.notePending());
    probe.settle();
    EXPECT_EQ(probe.loadedRow(), 1);
    EXPECT_FALSE(probe.notePending());
    ASSERT_NE(session.view().source, nullptr);
    EXPECT_EQ(session.view().source->path.filename(), "Pad_D3_V100.wav");
    EXPECT_FALSE(session.view().hasLoop);

    // Stop while a note waits for its row: nothing plays when the load ends.
    review->onNoteOn(0, 60, 100, {});
    EXPECT_TRUE(probe.notePending());
    review->onStop();
    EXPECT_FALSE(probe.notePending());
    EXPECT_FALSE(probe.playWhenLoaded());
    probe.settle();
}

/** What a zone must keep through a round trip: keys, velocities and loop (end exclusive). */
using Zone = std::tuple<int, int, int, int, int, int64_t, int64_t>;

std::vector<Zone> sorted(std::vector<Zone> zones)
{
    std::sort(zones.begin(), zones.end());
    return zones;
}

std::vector<Zone> zonesOf(const std::vector<ExportItem>& items)
{
    std::vector<Zone> zones;
    for (const auto& item : items)
    {
        const auto& state = item.state;
        const auto mapping = state.mapping.value_or(SampleMapping{});
        zones.emplace_back(mapping.root, mapping.low, mapping.high, mapping.vl, mapping.vh,
                           state.hasLoop ? state.model.loopStart : -1, state.hasLoop ? state.model.loopEnd : -1);
    }
    return sorted(zones);
}

/** A workspace of 24 generated notes: twelve keys two semitones apart from C2 (48), each recorded soft
    ("_V40") and loud ("_V100") as a tone at its pitch with a sustain loop, each mapped to its two keys and
    its half of the playable velocities (1 to 63, 64 to 127). */
struct TwentyFourNotes : WorkspaceExportTest
{
    void SetUp() override
    {
        WorkspaceExportTest::SetUp();
        if (IsSkipped())
            return;
        std::vector<fs::path> files;
        for (int key = 48; key < 72; key += 2)
            for (const bool loud : {false, true})
            {
                const auto note = ExportNaming::noteName(key, AudioNameTarget::mainStage);
                files.push_back(tone("Keys_" + note + (loud ? "_V100.wav" : "_V40.wav"),
                                     440.0 * std::pow(2.0, (key - 69) / 12.0), loud ? 0.6f : 0.25f));
                expected.emplace_back(key, key, key + 1, loud ? 64 : 1, loud ? 127 : 63, loopStart, loopEnd);
            }
        expected = sorted(expected);
        addRows(files);
        probe.editRows(
            [](auto& rows)
            {
                for (auto& row : rows)
                {
                    // The test tone's loop chunk names C3 as its unity note; the file name names the key.
                    const auto root = ExportNaming::filenameRoot(row.source.getFullPathName().toStdString());
                    const bool loud = row.recognition.velocity.value_or(0) > 63;
                    SampleMapping mapping{root, root, root + 1, loud ? 64 : 1, loud ? 127 : 63};
                    mapping.hasRoot = mapping.hasRange = mapping.hasVelocity = mapping.loopOn = true;
                    row.state.mapping = mapping;
                }
            });
    }

    /** Exports the batch to target through Export All, confirming each review as it comes: the velocity
        review by its export button's caption, or else the Nord mapping. */
    void exportTo(ExportMenuId id, const fs::path& target, const char* reviewCaption)
    {
        exportAll(id);
        ASSERT_EQ(test::acceptNames(), "Export Naming Preview") << probe.status();
        const auto title =
            reviewCaption != nullptr ? test::confirmVelocityReview(reviewCaption) : test::confirmNordMapping();
        EXPECT_EQ(title, exportMenuItem(static_cast<int>(id))->reviewTitle) << probe.status();
        const auto* request = chooser(1);
        ASSERT_NE(request, nullptr) << probe.status();
        EXPECT_EQ(request->mode, Request::Mode::saveFile);
        EXPECT_EQ(request->initial.getParentDirectory(), fileOf(sources));
        EXPECT_EQ(probe.status(), "Choose a new export file for all 24 samples.");
        answer(target);
        ASSERT_EQ(probe.status(), "Exported all 24 samples: " + fileOf(target).getFullPathName());
        for (const auto& row : probe.rows())
            EXPECT_EQ(row.status, "Exported: " + fileOf(target).getFileName());
    }

    /** A Nord program maps keys, not velocities: the 24 notes become 24 neighbouring keys from C2, each
        over the whole velocity range. */
    void oneNotePerKey()
    {
        expected.clear();
        probe.editRows(
            [&](auto& rows)
            {
                int key = 48;
                for (auto& row : rows)
                {
                    SampleMapping mapping{key, key, key, 0, 127};
                    mapping.hasRoot = mapping.hasRange = mapping.loopOn = true;
                    row.state.mapping = mapping;
                    expected.emplace_back(key, key, key, 0, 127, loopStart, loopEnd);
                    ++key;
                }
            });
        expected = sorted(expected);
    }

    std::vector<Zone> expected;
};

TEST_F(TwentyFourNotes, TheSoundFontBankPlaysInFluidSynthAndImportsWithTheSameZones)
{
    const auto bank = out / "Keys.sf2";
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportMenuId::soundFont2, bank, "Export SoundFont (.sf2)"));

    for (const int velocity : {40, 100})
    {
        SCOPED_TRACE(velocity);
        const auto rendering = test::renderWithFluidSynth(folder, bank, 60, 480, velocity);
        EXPECT_EQ(rendering.messages, "");
        ASSERT_GT(rendering.left.size(), 20000u);
        double energy = 0.0;
        for (size_t i = 2000; i < 20000; ++i)
            energy += rendering.left[i] * rendering.left[i];
        EXPECT_GT(std::sqrt(energy / 18000.0), 0.002); // silence would be 0
    }

    const auto library = QuillLibrary::importSf2(bank, -1);
    ASSERT_EQ(library.performances.size(), 1u);
    EXPECT_EQ(zonesOf(library.performances[0].samples), expected);
}

TEST_F(TwentyFourNotes, TheDecentSamplerPresetIsValidXmlAndImportsWithTheSameZones)
{
    probe.exportAll().presentation.showDecentTemplate =
        [](const juce::String&, std::function<void(DecentTemplate)> onUse)
    {
        DecentTemplate design;
        design.title = "Keys";
        onUse(design);
    };
    const auto preset = out / "Keys.dspreset";
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportMenuId::decentSampler, preset, "Export Decent Sampler"));

    const auto lint = test::runCommand("xmllint --noout " + test::shellQuoted(preset.string()));
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output, "");

    const auto library = QuillLibrary::importDecentSampler(preset);
    ASSERT_EQ(library.performances.size(), 1u);
    EXPECT_EQ(zonesOf(library.performances[0].samples), expected);
}

TEST_F(TwentyFourNotes, TheNordProjectReadsBackWithTheSameMappings)
{
    oneNotePerKey();
    const auto project = out / "Keys.nsmpproj";
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportMenuId::nord, project, nullptr));

    // The project keeps each loop as its start and length in frames.
    const auto text = fileOf(project).loadFileAsString();
    const auto occurrences = [&](const char* line)
    {
        int found = 0;
        for (auto at = text.indexOf(line); at >= 0; at = text.indexOf(at + 1, line))
            ++found;
        return found;
    };
    EXPECT_EQ(occurrences("m_loopEnabled = 1\n"), 24);
    EXPECT_EQ(occurrences("m_loopStart = 2205.000000\n"), 24);
    EXPECT_EQ(occurrences("m_loopLengthLong = 6615.000000\n"), 24);

    std::vector<Zone> zones;
    for (const auto& [media, mapping] : NordProject::readMappings(project))
    {
        EXPECT_TRUE(fs::is_regular_file(media.is_absolute() ? media : out / media)) << media;
        zones.emplace_back(mapping.root, mapping.low, mapping.high, mapping.vl, mapping.vh, loopStart, loopEnd);
    }
    EXPECT_EQ(sorted(zones), expected);
}

TEST_F(TwentyFourNotes, TheYamahaLibraryExtractsThroughTheHelperWithTheSameZones)
{
    const auto library = out / "Keys.X7L";
    ASSERT_NO_FATAL_FAILURE(exportTo(ExportMenuId::yamaha, library, "Export Yamaha (.X7L)"));

    const auto back = QuillLibrary::importYamaha(library, false);
    ASSERT_EQ(back.performances.size(), 1u);
    EXPECT_EQ(zonesOf(back.performances[0].samples), expected);
}
} // namespace
} // namespace quillmere
