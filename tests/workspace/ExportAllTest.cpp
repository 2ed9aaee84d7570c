/*
 * Drives the whole Export All flow against a fake workspace: the naming preview, the mapping and
 * velocity reviews, the file or folder chooser, and the export job, across several destinations.
 * The fixture keeps a plain list of rows and implements the three workspace interfaces over it, so
 * the names, mappings and statuses the flow sends land in that list for checking. File choosers
 * never open: the chooser hook records each request with its answer callback, and a test answers
 * later by calling the stored callback. The export job is likewise stored rather than run, and
 * runJob runs it synchronously to get its final status.
 */
#include "workspace/ExportAll.h"

#include "ExportDriver.h"

#include "dialogs/ExportNamingPreview.h"
#include "dialogs/NordMappingPreview.h"
#include "dialogs/SoundFontVelocityPreview.h"
#include "editor/WindowTesting.h"
#include "export/DestinationExport.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"
#include "workspace/ExportMenu.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using Request = ExportAll::FileRequest;
using test::openDialog;
using test::pumpUntil;

// Converts a filesystem path to a JUCE file by way of its UTF-8 text.
juce::File fileOf(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

/** A batch as the workspace keeps it, and the workspace's side of Export All over it. */
class ExportAllTest : public ::testing::Test
{
protected:
    // One batch row as the fake workspace keeps it. By default it is mono, in the instrument, free
    // of conflict and showing Ready.
    struct Row
    {
        juce::File source;
        EditorState state;
        std::string sourceSha256;
        int channels = 1;
        bool inInstrument = true;
        bool conflict = false;
        juce::String status = "Ready";
    };

    // Dialogs need a display, so without one every test is skipped before any folders are made.
    void SetUp() override
    {
        if (! test::haveDisplay())
            GTEST_SKIP() << "needs a display";
        fs::create_directories(sources);
        fs::create_directories(out);

        // Records each chooser request and keeps its answer callback. Nothing is answered here, so
        // the flow waits until a test calls answers.back().
        exportAll.presentation.chooseFile = [this](const Request& request, ExportAll::FileAnswer answer)
        {
            requests.push_back(request);
            answers.push_back(std::move(answer));
        };
    }

    // Closes any dialogs still open so they do not carry over into the next test.
    void TearDown() override { test::closeDialogs(); }

    /** A row of a new looped tone file, fingerprinted, its decoded audio dropped, mapped to one key when
        root is given. */
    void addRow(const std::string& file, std::optional<int> root = std::nullopt)
    {
        // Writes 8000 frames of a 441 Hz sine as a 24-bit file at 44100 Hz, then reads it back
        // through loadedItem together with its fingerprint.
        const auto path = sources / file;
        test::writeSampleFile(path, {synth::sine(44100.0, 441.0, 8000, 0.5)}, 44100.0, 24);
        auto item = test::loadedItem(path, 1000, 3000);
        item.state.source.reset();
        if (root)
        {
            SampleMapping mapping{*root, *root, *root, 0, 127};
            mapping.hasRoot = mapping.hasRange = mapping.loopOn = true;
            item.state.mapping = mapping;
        }
        rows.push_back({fileOf(path), item.state, item.sourceSha256});
    }

    /** The chooser asked for last, after the message loop ran until one was asked for. */
    const Request* waitForChooser(size_t count)
    {
        // Pumps the message loop until at least count requests exist. count is 1-based, so the
        // result is the count-th request made, or null if pumping gave up first.
        EXPECT_TRUE(pumpUntil([&] { return requests.size() >= count; }));
        return requests.size() >= count ? &requests[count - 1] : nullptr;
    }

    juce::String runJob()
    {
        // Each run gets a fresh cancel flag and progress counter, and the body returns its final
        // status text.
        std::atomic<bool> cancel{false};
        std::atomic<int32_t> done{0};
        return job({cancel, done});
    }

    test::TempFolder folder;
    fs::path sources = folder / "sources";
    fs::path out = folder / "out";
    std::vector<Row> rows;
    // The export destination id the fake workspace reports; tests set it before calling
    // startExport.
    int destinationId = 1;
    juce::String status;
    std::vector<size_t> selected;
    // Counts of focusPlayback and stopAudition calls.
    int focused = 0;
    int stops = 0;
    std::vector<Request> requests;
    std::vector<ExportAll::FileAnswer> answers;
    // The total passed to startExportJob; it stays -1 until a job starts.
    int32_t jobTotal = -1;
    // Body of the last export job, kept for runJob. Tests clear it between passes so that a
    // missing job shows.
    std::function<juce::String(const ExportProgress&)> job;

    /** The workspace's side of Export All over the rows above. */
    struct FakeWorkspace : ExportRowSource, ExportRowStore, ExportHost
    {
        explicit FakeWorkspace(ExportAllTest& t) : test(t) {}

        // Reports each row's instrument membership, conflict flag and preview flag, in row order.
        std::vector<ExportCandidate> candidates() override
        {
            std::vector<ExportCandidate> candidates;
            for (const auto& row : test.rows)
                candidates.push_back({row.inInstrument, row.conflict, row.state.normalize.previewing});
            return candidates;
        }
        // Copies the requested rows in the order given, each marked as analysed.
        std::vector<ExportRowCopy> copyRows(const std::vector<size_t>& indices) override
        {
            std::vector<ExportRowCopy> copies;
            for (const auto index : indices)
            {
                const auto& row = test.rows[index];
                copies.push_back({{row.source, row.state, row.sourceSha256}, row.channels, true});
            }
            return copies;
        }
        juce::String performanceName() const override { return {}; }

        // Names and confirmed roots go back into the fixture's rows through the shared export
        // helpers.
        bool applyNames(const std::vector<size_t>& captured, const std::vector<std::string>& names,
                        const std::vector<int>& roots, AudioNameTarget target) override
        {
            return applyExportNames(test.rows, captured, names, roots, target);
        }
        void storeMapping(const std::vector<size_t>& captured, size_t item, const SampleMapping& mapping) override
        {
            storeExportMapping(test.rows, captured, item, mapping);
        }
        void storeEnvelope(const InstrumentEnvelope& envelope) override { storeExportEnvelope(test.rows, envelope); }
        // Mimics RowMatch: first stops at the first row with that source, and every sets all such
        // rows. The written file is ignored here.
        void rowStatus(const juce::File& source, const juce::String& text, RowMatch match, const juce::File&) override
        {
            for (auto& row : test.rows)
                if (row.source == source)
                {
                    row.status = text;
                    if (match == RowMatch::first)
                        break;
                }
        }

        // Never busy, so any refusal seen in these tests comes from the flow's own state.
        bool busy() const override { return false; }
        int destinationId() const override { return test.destinationId; }
        // Stores the job instead of running it, so the test decides when it runs and can check the
        // status shown while it waits.
        void startExportJob(int32_t total, const juce::String& text,
                            std::function<juce::String(const ExportProgress&)> body) override
        {
            test.jobTotal = total;
            test.status = text;
            test.job = std::move(body);
        }
        void showStatus(const juce::String& text) override { test.status = text; }
        void selectRow(size_t row) override { test.selected.push_back(row); }
        void focusPlayback() override { ++test.focused; }
        void stopAudition() override { ++test.stops; }
        void toggleRowPlayback(size_t) override {}
        void auditionNote(size_t, int, int, InstrumentEnvelope) override {}
        void releaseNote(bool) override {}

        ExportAllTest& test;
    };
    // Declared before exportAll, so it is constructed first; exportAll holds it in all three
    // roles.
    FakeWorkspace workspace{*this};
    ExportAll exportAll{workspace, workspace, workspace};
};

TEST_F(ExportAllTest, AnInstrumentPassesNamingAndTheVelocityReviewThenWritesTheChosenFile)
{
    // Three instrument destinations, each given with its review window title, export button
    // caption and file extension.
    const struct
    {
        int id;
        const char* title;
        const char* caption;
        const char* extension;
    } cases[] = {
        {3, "SoundFont Velocity Preview", "Export SoundFont (.sf2)", ".sf2"},
        {7, "Yamaha Library Preview", "Export Yamaha (.X7L)", ".X7L"},
        {8, "Decent Sampler Preview", "Export Decent Sampler", ".dspreset"},
    };
    addRow("Keys_C3.wav", 60);
    addRow("Keys_D3.wav", 62);
    addRow("Keys_E3.wav", 64);
    rows[1].inInstrument = false; // another take was chosen for this note
    // The template hook picks a design at once, standing in for the template dialog of destination
    // 8.
    exportAll.presentation.showDecentTemplate = [](const juce::String&, std::function<void(DecentTemplate)> onUse)
    {
        DecentTemplate design;
        design.title = "Chosen design";
        onUse(design);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        destinationId = c.id;
        requests.clear();
        answers.clear();
        exportAll.restart();
        exportAll.startExport();

        // Accepting the names writes each row's name from its file stem and marks the row edited.
        EXPECT_EQ(test::acceptNames(), "Export Naming Preview");
        EXPECT_TRUE(exportAll.steps().namingDone());
        EXPECT_EQ(rows[0].state.name, "Keys_C3");
        EXPECT_TRUE(rows[0].state.edited);

        ASSERT_TRUE(pumpUntil([] { return openDialog<SoundFontVelocityPreview>().second != nullptr; }));
        const auto [window, review] = openDialog<SoundFontVelocityPreview>();
        EXPECT_EQ(window->getName(), c.title);
        // Only the two rows still in the instrument reach the velocity review.
        EXPECT_EQ(review->mappingReview().retainedIndices().size(), 2u);
        auto* exportButton = test::buttonCaptioned(*review, c.caption);
        ASSERT_NE(exportButton, nullptr);
        exportButton->triggerClick();

        const auto* request = waitForChooser(1);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->title, "Export all samples");
        EXPECT_EQ(request->mode, Request::Mode::saveFile);
        EXPECT_EQ(request->pattern, juce::String("*") + c.extension);
        EXPECT_EQ(request->initial.getParentDirectory(), fileOf(sources));
        EXPECT_EQ(request->initial.getFileName(), exportAll.projectName() + c.extension);
        // While the chooser is open the pass counts as exporting, its steps are already reset, and
        // the status counts the 2 samples.
        EXPECT_EQ(status, "Choose a new export file for all 2 samples.");
        EXPECT_TRUE(exportAll.exporting());
        EXPECT_FALSE(exportAll.steps().namingDone());
        EXPECT_FALSE(exportAll.steps().velocityPreviewDone());
        if (c.id == 8)
        {
            ASSERT_TRUE(exportAll.decentTemplate().has_value());
            EXPECT_EQ(exportAll.decentTemplate()->title, "Chosen design");
        }

        // Whatever extension the user typed, the file gets the destination's.
        const auto target = fileOf(out / "Bank").withFileExtension(c.extension);
        // Answering with Bank.wav exports to Bank with the destination's extension instead. The
        // pass ends and a 2-sample job is queued.
        answers.back()(fileOf(out / "Bank.wav"));
        EXPECT_FALSE(exportAll.exporting());
        EXPECT_EQ(status, "Exporting all samples...");
        EXPECT_EQ(jobTotal, 2);
        ASSERT_TRUE(job);
        EXPECT_EQ(runJob(), "Exported all 2 samples: " + target.getFullPathName());
        EXPECT_TRUE(target.existsAsFile());
        // Both exported rows name the written file, while row 1, out of the instrument, keeps
        // Ready.
        EXPECT_EQ(rows[0].status, "Exported: " + target.getFileName());
        EXPECT_EQ(rows[1].status, "Ready");
        EXPECT_EQ(rows[2].status, "Exported: " + target.getFileName());
        // Cleared so that the next destination's ASSERT_TRUE(job) checks a new job.
        job = {};
    }
}

TEST_F(ExportAllTest, NoteNamedFilesTakeTheConfirmedRootsIntoTheirMappingsAndGoToAFolder)
{
    // These rows have no mapping, so their roots come from the note names in the file names.
    addRow("Pad_C3.wav");
    addRow("Pad_D3.wav");
    rows[1].inInstrument = false; // plain audio exports take every row
    destinationId = static_cast<int>(ExportMenuId::mainStage);
    // This destination writes one file per row into a folder, so naming leads straight to a folder
    // chooser with no review in between.
    exportAll.startExport();
    test::acceptNames();

    const auto* request = waitForChooser(1);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->title, "Export all samples - choose output folder");
    EXPECT_EQ(request->mode, Request::Mode::openFolder);
    EXPECT_EQ(status, "Choose a folder for 2 samples.");
    // Audition is stopped once before the chooser opens. The roots 60 and 62, confirmed from C3
    // and D3, are stored as mappings with low 0 and high 127.
    EXPECT_EQ(stops, 1);
    for (const auto& [row, root] : {std::pair{0, 60}, std::pair{1, 62}})
    {
        ASSERT_TRUE(rows[row].state.mapping.has_value());
        EXPECT_EQ(rows[row].state.mapping->root, root);
        EXPECT_TRUE(rows[row].state.mapping->hasRoot);
        EXPECT_EQ(rows[row].state.mapping->low, 0);
        EXPECT_EQ(rows[row].state.mapping->high, 127);
    }

    answers.back()(fileOf(out));
    EXPECT_EQ(status, "Exporting 2 samples...");
    // Each row is written as its confirmed name plus .wav, and that row's status names the file.
    EXPECT_EQ(runJob(), "Exported 2 of 2 samples. Folder: " + fileOf(out).getFullPathName());
    EXPECT_TRUE(fs::is_regular_file(out / (rows[0].state.name + ".wav")));
    EXPECT_TRUE(fs::is_regular_file(out / (rows[1].state.name + ".wav")));
    EXPECT_EQ(rows[1].status, "Exported: " + juce::String(rows[1].state.name) + ".wav");
}

TEST_F(ExportAllTest, GuardsAndCancelledStepsEndThePassWithoutWriting)
{
    addRow("Keys_C3.wav", 60);
    addRow("Keys_C3_take2.wav", 60);

    // A take in conflict: its line is selected, nothing opens.
    rows[0].conflict = rows[1].conflict = true;
    destinationId = static_cast<int>(ExportMenuId::soundFont2);
    exportAll.startExport();
    // The flow selects the first conflicting row and stops with the conflict status.
    EXPECT_EQ(selected, std::vector<size_t>{0});
    EXPECT_EQ(status, exportStatus::conflict);
    // Runs the message loop for 50 ms so that a dialog posted asynchronously would have had time
    // to appear.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(openDialog<ExportNamingPreview>().second, nullptr);

    // A naming dialog closed without confirming: nothing changes, the next pass asks again.
    destinationId = static_cast<int>(ExportMenuId::wavAiff);
    exportAll.startExport();
    ASSERT_TRUE(pumpUntil([] { return openDialog<ExportNamingPreview>().second != nullptr; }));
    // Closing the window does not confirm it, so the name stays empty and no chooser is asked for.
    openDialog<ExportNamingPreview>().first->closeButtonPressed();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_FALSE(exportAll.steps().namingDone());
    EXPECT_EQ(rows[0].state.name, "");
    EXPECT_TRUE(requests.empty());

    // A cancelled folder chooser writes nothing.
    exportAll.startExport();
    test::acceptNames();
    ASSERT_NE(waitForChooser(1), nullptr);
    EXPECT_TRUE(exportAll.exporting());
    exportAll.startExport(); // refused while the chooser is open
    EXPECT_EQ(requests.size(), 1u);
    // An empty file counts as a cancel. The pass ends with the cancelled status, playback gets
    // focus once, and no job is stored.
    answers.back()(juce::File());
    EXPECT_FALSE(exportAll.exporting());
    EXPECT_EQ(status, exportStatus::cancelled);
    EXPECT_EQ(focused, 1);
    EXPECT_FALSE(job);

    // The same for the save chooser of an instrument, and an answer arriving twice is ignored.
    rows[1].inInstrument = false;
    rows[0].conflict = rows[1].conflict = false;
    destinationId = static_cast<int>(ExportMenuId::nord);
    exportAll.restart();
    exportAll.startExport();
    test::acceptNames();
    // This destination shows its mapping preview after naming. Because requests was not cleared,
    // its save chooser is the second request overall.
    EXPECT_EQ(test::confirmNordMapping(), "Nord Export - Mapping Preview");
    ASSERT_NE(waitForChooser(2), nullptr);
    // The first answer cancels. The later one finds the pass already over, so it neither changes
    // the status nor queues a job.
    answers.back()(juce::File());
    answers.back()(fileOf(out / "Late.nsmpproj"));
    EXPECT_EQ(status, exportStatus::cancelled);
    EXPECT_FALSE(job);
}

TEST_F(ExportAllTest, AReviewThatCannotReadItsSamplesSaysWhyInsteadOfOpening)
{
    addRow("Keys_C3.wav", 60);
    rows[0].source.deleteFile(); // the sample vanished since it was added
    destinationId = static_cast<int>(ExportMenuId::soundFont2);
    exportAll.startExport();
    EXPECT_EQ(test::acceptNames(), "Export Naming Preview");
    // The failure shows only after naming, when the review reads the sources. The status names the
    // file, its row is selected, and neither the review nor a chooser opens.
    EXPECT_EQ(status, "Error: Cannot read source mapping. (Keys_C3.wav)");
    EXPECT_EQ(selected, std::vector<size_t>{0});
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(openDialog<SoundFontVelocityPreview>().second, nullptr);
    EXPECT_TRUE(requests.empty());
}

TEST_F(ExportAllTest, AProjectUpdateAsksForTheProjectThenMapsAgainstIt)
{
    addRow("Keys_C3.wav", 60);
    addRow("Keys_D3.wav", 62);
    // The project to update: these two samples as a Nord project made earlier.
    const auto project = fileOf(sources / "Live.nsmpproj");
    // Writes an earlier project from these rows; it is the file the update pass will ask for.
    std::vector<ExportItem> earlier;
    for (const auto& row : rows)
        earlier.push_back(exportItemOf({row.source, row.state, row.sourceSha256}));
    DestinationExport::write(ExportDestination::nord, earlier, project.getFullPathName().toStdString(), {}, nullptr,
                             std::nullopt);

    destinationId = static_cast<int>(ExportMenuId::updateNord);
    // An update pass asks for the existing project before naming.
    exportAll.startExport();
    const auto* request = waitForChooser(1);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->title, "Choose Nord project to update into a new copy");
    EXPECT_EQ(request->pattern, "*.nsmpproj");
    // A project that does not exist ends the pass, so no naming dialog follows.
    answers.back()(project.getSiblingFile("Missing.nsmpproj"));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(openDialog<ExportNamingPreview>().second, nullptr) << "a missing project ends the pass";

    exportAll.startExport();
    // Requests were not cleared, so the second pass's project chooser is request 2.
    ASSERT_NE(waitForChooser(2), nullptr);
    answers.back()(project);
    test::acceptNames();

    // The dialog publishes its mappings into the rows; it keeps only the second sample.
    ASSERT_TRUE(pumpUntil([] { return openDialog<NordMappingPreview>().second != nullptr; }));
    const auto* nord = openDialog<NordMappingPreview>().second;
    ASSERT_EQ(nord->model().size(), 2u);
    for (size_t row = 0; row < 2; ++row)
    {
        // Each row's mapping matches the dialog model's entry at the same index, and each row is
        // marked edited.
        EXPECT_EQ(rows[row].state.mapping, nord->model().mappings()[row]);
        EXPECT_TRUE(rows[row].state.edited);
    }
    // Confirming with {0} leaves only row 1 kept. The steps report that row along with the project
    // chosen for updating.
    EXPECT_EQ(test::confirmNordMapping({0}), "Nord Export - Mapping Preview");
    const auto* save = waitForChooser(3);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->pattern, "*.nsmpproj");
    EXPECT_EQ(exportAll.steps().keptRows(), std::vector<size_t>{1});
    EXPECT_EQ(exportAll.steps().nordProject(), project);

    // Only the kept row is exported, so the job totals 1 and row 0 keeps Ready.
    answers.back()(fileOf(out / "Live copy.nsmpproj"));
    EXPECT_EQ(jobTotal, 1);
    EXPECT_EQ(runJob(), "Exported all 1 samples: " + fileOf(out / "Live copy.nsmpproj").getFullPathName());
    EXPECT_EQ(rows[1].status, "Exported: Live copy.nsmpproj");
    EXPECT_EQ(rows[0].status, "Ready");
}
} // namespace
} // namespace quillmere
