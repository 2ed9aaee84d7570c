/*
 * Tests the per-file and destination export jobs on real temporary files. The fixture writes tone
 * files, turns them into batch rows and runs a job with a shared cancel flag and done counter.
 * Every status the job reports is appended to `reports` in order. The tests then check the summary
 * text, the counter, the report sequence and the written files, some of them through the external
 * soxi and sndfile-info commands. In per-file runs each row reports twice, "Exporting..." and then
 * its outcome, so a row's outcome sits at reports[1], [3], [5] and so on.
 */
#include "workspace/ExportJobs.h"

#include "engine/io/AudioFileService.h"
#include "support/RunCommand.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

// Builds the juce::File from the path's narrow c_str(), so it relies on the native path string
// being char-based, as on POSIX.
juce::File fileOf(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

/** One status a job reported: the row's file name, the text and which rows it was meant for. */
struct Report
{
    // The source's file name only, not its full path, so expected reports need not mention the
    // temporary folder.
    std::string file;
    std::string status;
    RowMatch match;

    // Defaulted equality lets whole report vectors be compared in one EXPECT_EQ.
    friend bool operator==(const Report&, const Report&) = default;
};

class ExportJobsTest : public ::testing::Test
{
protected:
    /** A batch row of a new 8,000-frame tone file as the workspace keeps it after loading: fingerprinted,
        looped from loopStart to loopEnd (exclusive), its decoded audio dropped. */
    ExportJobRow row(const std::string& file, const std::string& name = {}, bool aiff = false)
    {
        // The sources folder is created on first use; later calls find it already there.
        fs::create_directories(sources);
        const auto path = sources / file;
        // Writes 8000 frames of a 441 Hz sine at 44.1 kHz in 24 bits; `aiff` picks the AIFF
        // container instead of WAV.
        test::writeSampleFile(path, {synth::sine(44100.0, 441.0, 8000, 0.5)}, 44100.0, 24, {}, aiff);
        auto item = test::loadedItem(path, 1000, 3000);
        item.state.name = name;
        // With the decoded audio dropped, the job has to read the file again. The stored
        // sourceSha256 is what lets it reject a file rewritten since loading.
        item.state.source.reset();
        return {fileOf(path), item.state, item.sourceSha256};
    }

    // Each report is stored before onReport runs, so the callback sees it as reports.back() and
    // can set `cancel` while the job is still running. The written-file argument is ignored here.
    juce::String perFile(std::vector<ExportJobRow> rows, std::function<void(const Report&)> onReport = {})
    {
        return runPerFileExport(
            {fileOf(out), std::move(rows)}, {cancel, done},
            [&](const juce::File& source, const juce::String& status, RowMatch match, const juce::File&)
            {
                reports.push_back({source.getFileName().toStdString(), status.toStdString(), match});
                if (onReport)
                    onReport(reports.back());
            });
    }

    juce::String folderText() const { return fileOf(out).getFullPathName(); }

    test::TempFolder folder;
    fs::path sources = folder / "sources";
    fs::path out = folder / "out";
    std::atomic<bool> cancel{false};
    // Counts rows the job finished, failed ones included: it reaches 3 after one export and two
    // failures, but cancelled rows are not counted.
    std::atomic<int32_t> done{0};
    std::vector<Report> reports;

    // Each test starts with an empty `out`; the cancel test counts its entries.
    void SetUp() override { fs::create_directories(out); }
};

TEST_F(ExportJobsTest, EachRowBecomesAFileInItsOwnContainerWithItsLoop)
{
    // Three ways to a name. "Soft Pad" becomes Soft_Pad. An empty name falls back to the source
    // stem, giving Bright_Keys. "***" on "%%.wav" leaves nothing usable, so the result is Sample.
    // Each file keeps its source's container.
    const auto summary = perFile({row("a.wav", "Soft Pad"), row("Bright Keys.aif", "", true), row("%%.wav", "***")});

    EXPECT_EQ(summary, "Exported 3 of 3 samples. Folder: " + folderText());
    EXPECT_EQ(done, 3);
    EXPECT_EQ(reports, (std::vector<Report>{{"a.wav", "Exporting...", RowMatch::first},
                                            {"a.wav", "Exported: Soft_Pad.wav", RowMatch::first},
                                            {"Bright Keys.aif", "Exporting...", RowMatch::first},
                                            {"Bright Keys.aif", "Exported: Bright_Keys.aif", RowMatch::first},
                                            {"%%.wav", "Exporting...", RowMatch::first},
                                            {"%%.wav", "Exported: Sample.wav", RowMatch::first}}));

    const auto quoted = [&](const char* name) { return test::shellQuoted((out / name).string()); };
    // soxi -t prints the container type, which shows the .aif row really became AIFF.
    EXPECT_EQ(test::runCommand("soxi -t " + quoted("Soft_Pad.wav")).output, "wav\n");
    EXPECT_EQ(test::runCommand("soxi -t " + quoted("Bright_Keys.aif")).output, "aiff\n");
    // The smpl chunk stores the loop's last frame: the loop 1000..3000 (exclusive) ends at 2999.
    const auto info = test::runCommand("sndfile-info " + quoted("Soft_Pad.wav")).output;
    EXPECT_NE(info.find("Start :  1000  End :  2999"), std::string::npos) << info;
    // Read back through the app's loader, the AIFF gives the loop in the same end-exclusive form
    // it was given, 1000..3000.
    const auto back = AudioFileService::load(out / "Bright_Keys.aif");
    ASSERT_TRUE(back->embeddedLoop.has_value());
    EXPECT_EQ(back->embeddedLoop->start, 1000);
    EXPECT_EQ(back->embeddedLoop->end, 3000);
}

TEST_F(ExportJobsTest, ATakenNameGetsTheNextBracketedNumber)
{
    // Both a foreign file and a directory hold names the job must skip without touching them.
    std::ofstream(out / "Pad.wav") << "theirs";
    fs::create_directories(out / "Pad(2).wav");

    const auto summary = perFile({row("one.wav", "Pad"), row("two.wav", "Pad")});

    EXPECT_EQ(summary, "Exported 2 of 2 samples. Folder: " + folderText());
    // The numbering skips the taken Pad and Pad(2), and the second row also skips the Pad(3) its
    // sibling has just written.
    EXPECT_EQ(reports[1].status, "Exported: Pad(3).wav");
    EXPECT_EQ(reports[3].status, "Exported: Pad(4).wav");
    std::ifstream theirs(out / "Pad.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
    EXPECT_TRUE(fs::is_directory(out / "Pad(2).wav"));
    EXPECT_TRUE(fs::is_empty(out / "Pad(2).wav"));
}

TEST_F(ExportJobsTest, AChangedOrNeverLoadedSourceFailsOnlyItsRow)
{
    auto changed = row("changed.wav", "Changed");
    auto unloaded = row("unloaded.wav", "Unloaded");
    // A row without a fingerprint counts as never loaded and fails without reading the file.
    unloaded.sourceSha256.clear();
    auto kept = row("kept.wav", "Kept");
    // Rewriting the file at 220 Hz after the row was built makes its hash differ from the stored
    // one.
    test::writeSampleFile(changed.source.getFullPathName().toStdString(), {synth::sine(44100.0, 220.0, 8000, 0.5)},
                          44100.0, 24);

    const auto summary = perFile({changed, unloaded, kept});

    // Failures appear in the summary with a pointer to the row status; the one good row still
    // exports.
    EXPECT_EQ(summary, "Exported 1 of 3 samples; 2 failed (see row status). Folder: " + folderText());
    EXPECT_EQ(done, 3);
    EXPECT_EQ(reports[1].status, "Error: Source changed; analyze again.");
    EXPECT_EQ(reports[3].status, "Error: Source could not be loaded; analyze again.");
    EXPECT_EQ(reports[5].status, "Exported: Kept.wav");
    EXPECT_FALSE(fs::exists(out / "Changed.wav"));
    EXPECT_FALSE(fs::exists(out / "Unloaded.wav"));
}

TEST_F(ExportJobsTest, CancelStopsBeforeTheNextRowAndKeepsWhatWasWritten)
{
    std::vector<ExportJobRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(row("take" + std::to_string(i) + ".wav", "Take " + std::to_string(i)));

    // The user presses Cancel while the fourth file is being written: it still finishes.
    int started = 0;
    const auto summary = perFile(rows,
                                 [&](const Report& report)
                                 {
                                     // The fourth "Exporting..." belongs to Take 3. The cancel
                                     // flag is set only after that row has started, so the row
                                     // completes and the job stops before Take 4.
                                     if (report.status == "Exporting..." && ++started == 4)
                                         cancel = true;
                                 });

    EXPECT_EQ(summary, "Exported 4 of 10 samples; 6 cancelled. Folder: " + folderText());
    EXPECT_EQ(done, 4);
    // Exactly the four finished files exist, with nothing partial left by the cancelled rows.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 4);
    EXPECT_TRUE(fs::exists(out / "Take_3.wav"));
}

TEST_F(ExportJobsTest, SummariesCountExportedFailedAndCancelledRows)
{
    const juce::File folder("/music/out");
    EXPECT_EQ(exportSummary::perFile(10, 0, 10, folder), "Exported 10 of 10 samples. Folder: /music/out");
    // The cancelled count is derived rather than passed in: 10 total − 3 exported − 1 failed = 6.
    EXPECT_EQ(exportSummary::perFile(3, 1, 10, folder),
              "Exported 3 of 10 samples; 1 failed (see row status); 6 cancelled. Folder: /music/out");
    // An empty batch still reports "0 of 0" rather than leaving out the counts.
    EXPECT_EQ(exportSummary::perFile(0, 0, 0, folder), "Exported 0 of 0 samples. Folder: /music/out");
    EXPECT_EQ(exportSummary::destination(24, juce::File("/music/Piano.sf2")),
              "Exported all 24 samples: /music/Piano.sf2");
    EXPECT_EQ(exportSummary::exportingCount(10), "Exporting 10 samples...");
    EXPECT_EQ(exportSummary::exportingAll(), "Exporting all samples...");
}

TEST_F(ExportJobsTest, AFileBaseNeverComesOutEmpty)
{
    const struct
    {
        const char* name;
        const char* source;
        const char* base;
    } cases[] = {
        {"Soft Pad", "/s/take.wav", "Soft_Pad"},
        {"", "/s/Bright Piano.wav", "Bright_Piano"},
        {"***", "/s/Bright Piano.wav", "Bright_Piano"},
        {"***", "/s/%%.wav", "Sample"},
        {"../../etc", "/s/take.wav", "etc"},
    };
    // Order of preference: a usable name, then the source stem, then "Sample". A name made of path
    // parts keeps only "etc", so the base carries no separators or dot segments.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " / " + c.source);
        EXPECT_EQ(exportFileBase(c.name, juce::File(c.source)), c.base);
    }
}

TEST_F(ExportJobsTest, AnInstrumentMarksEveryRowOfItsFilesOrPublishesNothing)
{
    auto low = row("low.wav", "Low");
    low.state.mapping = SampleMapping{60, 0, 64, 0, 127};
    // A copy shares low's source file and fingerprint, so both rows are rows of low.wav.
    auto high = low; // a second row of the same file, mapped higher
    high.state.name = "High";
    high.state.mapping = SampleMapping{72, 65, 127, 0, 127};
    const auto target = fileOf(out / "Keys.sf2");

    const auto run = [&](const juce::File& to)
    {
        reports.clear();
        done = 0;
        // A destination export writes one target for all rows. Unlike the per-file job, it sends
        // each row a single final status.
        return runDestinationExport(
            {to, ExportDestination::soundFont2, {}, std::nullopt, {low, high}}, {cancel, done},
            [&](const juce::File& source, const juce::String& status, RowMatch match, const juce::File&) {
                reports.push_back({source.getFileName().toStdString(), status.toStdString(), match});
            });
    };

    EXPECT_EQ(run(target), "Exported all 2 samples: " + target.getFullPathName());
    EXPECT_EQ(done, 2);
    // Each status goes to every row of low.wav, so both report entries name low.wav with
    // RowMatch::every.
    EXPECT_EQ(reports, (std::vector<Report>(2, {"low.wav", "Exported: Keys.sf2", RowMatch::every})));
    EXPECT_TRUE(target.existsAsFile());

    const auto bytes = target.getSize();
    // Exporting again onto an existing target must fail. Both rows get the error text, the file
    // keeps its size, and done stays 0.
    const auto again = run(target);
    EXPECT_TRUE(again.startsWith("Error: ")) << again;
    EXPECT_EQ(reports, (std::vector<Report>(2, {"low.wav", again.toStdString(), RowMatch::every})));
    EXPECT_EQ(target.getSize(), bytes);
    EXPECT_EQ(done, 0);

    cancel = true;
    const auto other = fileOf(out / "Other.sf2");
    // With cancel already set, nothing is published: Other.sf2 never appears and Keys.sf2 stays
    // the only entry in `out`.
    EXPECT_EQ(run(other), "Error: Export cancelled. No files published.");
    EXPECT_FALSE(other.exists());
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(ExportJobsTest, EachRowLearnsTheFileItsSampleWasWrittenTo)
{
    std::vector<std::pair<std::string, std::string>> written; // row file, written file (empty: none)
    // Only "Exported: " statuses may carry a written file; any other status must come with an
    // empty juce::File.
    const auto sink = [&](const juce::File& source, const juce::String& status, RowMatch, const juce::File& file)
    {
        if (status.startsWith("Exported: "))
            written.emplace_back(source.getFileName().toStdString(), file.getFullPathName().toStdString());
        else
            EXPECT_EQ(file, juce::File()) << status;
    };
    auto soft = row("soft.wav", "Pad Soft");
    soft.state.mapping = SampleMapping{60, 0, 66, 0, 127};
    auto loud = row("loud.wav", "Pad Loud");
    loud.state.mapping = SampleMapping{72, 67, 127, 0, 127};
    // Marks root and range as set on both zones; their velocity flags stay unset.
    for (auto* zone : {&soft, &loud})
        zone->state.mapping->hasRoot = zone->state.mapping->hasRange = true;

    const struct
    {
        const char* label;
        ExportDestination destination;
        const char* target;
        // Nord and Decent Sampler targets get a "<stem>_Media" folder beside them holding one file
        // per row, named from the row's name. The SoundFont bank embeds its samples, so each row
        // learns no file.
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {
        {"a project's media",
         ExportDestination::nord,
         "Pad.nsmpproj",
         {{"soft.wav", "Pad_Media/Pad_Soft.wav"}, {"loud.wav", "Pad_Media/Pad_Loud.wav"}}},
        {"a preset's media",
         ExportDestination::decentSampler,
         "Pad.dspreset",
         {{"soft.wav", "Pad_Media/Pad_Soft.wav"}, {"loud.wav", "Pad_Media/Pad_Loud.wav"}}},
        {"a bank keeps no file of its samples",
         ExportDestination::soundFont2,
         "Pad.sf2",
         {{"soft.wav", ""}, {"loud.wav", ""}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Emptying `out` per case keeps the earlier target and its Pad_Media folder from taking
        // the names the next case expects.
        fs::remove_all(out);
        fs::create_directories(out);
        written.clear();
        const auto summary = runDestinationExport(
            {fileOf(out / c.target), c.destination, {}, std::nullopt, {soft, loud}}, {cancel, done}, sink);
        ASSERT_TRUE(summary.startsWith("Exported all 2 samples")) << summary;
        auto expected = c.files;
        // Expected media paths are written relative to `out` and resolved here.
        for (auto& [from, to] : expected)
            if (! to.empty())
                to = (out / to).string();
        EXPECT_EQ(written, expected);
        for (const auto& [from, to] : written)
            EXPECT_TRUE(to.empty() || fs::is_regular_file(to)) << to;
    }

    written.clear();
    // The per-file job reports the file written straight into `out`. Pad_Soft.wav is free there
    // because the last case left only Pad.sf2.
    runPerFileExport({fileOf(out), {soft}}, {cancel, done}, sink);
    EXPECT_EQ(written,
              (std::vector<std::pair<std::string, std::string>>{{"soft.wav", (out / "Pad_Soft.wav").string()}}));
}
} // namespace
} // namespace quillmere
