/*
 * Tests the list operations the batch performs over its rows: merging pending files, the check-box
 * and skip commands, removal, gathering export candidates and copies, routing export statuses,
 * replacing re-added samples, note assignment, batch normalize with its undo, and building library
 * samples. The operations take the row vector or a single row by reference and either edit it in
 * place or read it. Rows are matched to one another by their source file. The helper below sets
 * only a source and a status, so each test sets just the fields its operation reads.
 */
#include "workspace/BatchRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace quillmere
{
namespace
{
// Builds a row with only a source path and a status. Every other field keeps BatchRow's default,
// and by default the row is checked.
BatchRow rowOf(const juce::String& name, const juce::String& status = "Waiting")
{
    BatchRow row;
    row.source = juce::File("/samples/" + name);
    row.status = status;
    return row;
}

// Returns the file names of the rows in their current order, so whole lists can be compared at
// once.
std::vector<juce::String> namesOf(const std::vector<BatchRow>& rows)
{
    std::vector<juce::String> names;
    for (const auto& row : rows)
        names.push_back(row.source.getFileName());
    return names;
}

TEST(BatchRowsTest, PendingRowsJoinOncePerFile)
{
    std::vector<BatchRow> rows{rowOf("a.wav", "Ready")};
    std::vector<BatchRow> pending{rowOf("a.wav", "Waiting"), rowOf("b.wav", "First"), rowOf("b.wav", "Second"),
                                  rowOf("c.wav")};
    // a.wav is already present, so the existing row keeps its Ready status. Of the two b.wav rows
    // only the first joins, and c.wav is appended. The call returns true because rows joined, and
    // pending ends up empty.
    EXPECT_TRUE(BatchRows::mergePending(rows, pending));
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(namesOf(rows), (std::vector<juce::String>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(rows[0].status, "Ready");
    EXPECT_EQ(rows[1].status, "First");

    pending = {rowOf("c.wav")};
    // A pending list holding only duplicates joins nothing and returns false, yet pending is still
    // cleared.
    EXPECT_FALSE(BatchRows::mergePending(rows, pending));
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(rows.size(), 3u);
}

TEST(BatchRowsTest, CheckBoxCommands)
{
    // Row 0 plain and checked, row 1 unchecked with a proposal, row 2 skipped.
    const auto batch = []
    {
        std::vector<BatchRow> rows{rowOf("a.wav", "Ready"), rowOf("b.wav", "Skipped"), rowOf("c.wav", "Skipped")};
        rows[1].checked = false;
        rows[1].proposal = true;
        rows[2].checked = false;
        rows[2].skipped = true;
        return rows;
    };
    struct Case
    {
        const char* what;
        std::function<void(std::vector<BatchRow>&)> command;
        std::vector<bool> checked;
        std::vector<bool> skipped;
    };
    // Toggling a checked row unchecks it without skipping it, and toggling a skipped row checks it
    // and clears the skip. Skip both unchecks and skips. Analyze-all checks every row that is not
    // skipped. Select all checks and unskips every row. Select none unchecks every row but leaves
    // row 2 skipped.
    const Case cases[] = {
        {"toggle a checked row",
         [](auto& rows) { BatchRows::toggleChecked(rows[0]); },
         {false, false, false},
         {false, false, true}},
        {"toggle a skipped row",
         [](auto& rows) { BatchRows::toggleChecked(rows[2]); },
         {true, false, true},
         {false, false, false}},
        {"skip", [](auto& rows) { BatchRows::skip(rows[0]); }, {false, false, false}, {true, false, true}},
        {"analyze all",
         [](auto& rows) { BatchRows::checkForAnalysis(rows); },
         {true, true, false},
         {false, false, true}},
        {"select all", [](auto& rows) { BatchRows::checkAll(rows, true); }, {true, true, true}, {false, false, false}},
        {"select none",
         [](auto& rows) { BatchRows::checkAll(rows, false); },
         {false, false, false},
         {false, false, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case runs on a fresh batch, so commands never combine.
        auto rows = batch();
        c.command(rows);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].checked, c.checked[i]);
            EXPECT_EQ(rows[i].skipped, c.skipped[i]);
        }
    }

    auto rows = batch();
    BatchRows::skip(rows[0]);
    EXPECT_EQ(rows[0].status, "Skipped");
    // A skipped row checked again shows its analysis status, or "Not analyzed" without a proposal.
    BatchRows::checkAll(rows, true);
    EXPECT_EQ(rows[0].status, "Not analyzed");
}

TEST(BatchRowsTest, RemovingTheCheckedRowsKeepsTheOthersInOrder)
{
    std::vector<BatchRow> rows{rowOf("a.wav"), rowOf("b.wav"), rowOf("c.wav"), rowOf("d.wav")};
    rows[1].checked = false;
    rows[3].checked = false;
    // The checked rows go, and the unchecked b and d stay in order. The result is true here, where
    // rows remain, and false below, where removing the only row empties the list.
    EXPECT_TRUE(BatchRows::removeChecked(rows));
    EXPECT_EQ(namesOf(rows), (std::vector<juce::String>{"b.wav", "d.wav"}));
    EXPECT_FALSE(BatchRows::removeChecked(rows = {rowOf("a.wav")}));
    EXPECT_TRUE(rows.empty());
}

TEST(BatchRowsTest, UnsavedWorkIsAnUnexportedProposal)
{
    std::vector<BatchRow> rows{rowOf("a.wav"), rowOf("b.wav")};
    // Only row 1's proposal counts. Its Waiting status is not an export, so it is unsaved work. An
    // empty list holds none.
    EXPECT_FALSE(BatchRows::holdUnsavedWork(rows));
    rows[1].proposal = true;
    EXPECT_TRUE(BatchRows::holdUnsavedWork(rows));
    EXPECT_FALSE(BatchRows::holdUnsavedWork({}));
}

TEST(BatchRowsTest, ExportAllSeesEveryRowAndCopiesTheChosenOnes)
{
    // Two takes of one note and velocity, both in the instrument, and a third row being previewed.
    std::vector<BatchRow> rows{rowOf("C3_a.wav"), rowOf("C3_b.wav"), rowOf("D3.wav")};
    // Rows 0 and 1 share root 60 and velocity 100 while both are in the instrument. Row 2, at root
    // 62, stands alone but carries a preview flag and export facts to be copied.
    rows[0].recognition.root = rows[1].recognition.root = 60;
    rows[0].recognition.velocity = rows[1].recognition.velocity = 100;
    rows[2].recognition.root = 62;
    rows[2].state.normalize.previewing = true;
    rows[2].channels = 2;
    rows[2].proposal = true;
    rows[2].sourceSha256 = "feed";
    rows[2].exportedAs = {juce::File("/out/D3.wav")};

    // Candidates come out one per row, in row order. The pool is rebuilt from the current rows on
    // each call, so later row changes show.
    const auto candidates = BatchRows::exportCandidates(rows, BatchRows::pool(rows));
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_TRUE(candidates[0].conflict);
    EXPECT_TRUE(candidates[1].conflict);
    EXPECT_FALSE(candidates[2].conflict);
    EXPECT_TRUE(candidates[2].previewing);

    // With row 1 out of the instrument, row 0 no longer shares its note, and row 1's candidate
    // reports that it is outside.
    rows[1].inInstrument = false;
    EXPECT_FALSE(BatchRows::exportCandidates(rows, BatchRows::pool(rows))[0].conflict);
    EXPECT_FALSE(BatchRows::exportCandidates(rows, BatchRows::pool(rows))[1].inInstrument);

    // Copies follow the order of the requested indices, 2 then 0, and carry the source,
    // fingerprint, exported files and channel count. analysed is set for row 2, which holds a
    // proposal, and clear for row 0.
    const auto copies = BatchRows::exportCopies(rows, {2, 0});
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].row.source.getFileName(), "D3.wav");
    EXPECT_EQ(copies[0].row.sourceSha256, "feed");
    EXPECT_EQ(copies[0].row.exportedAs, rows[2].exportedAs);
    EXPECT_EQ(copies[0].channels, 2);
    EXPECT_TRUE(copies[0].analysed);
    EXPECT_EQ(copies[1].row.source.getFileName(), "C3_a.wav");
    EXPECT_FALSE(copies[1].analysed);
}

TEST(BatchRowsTest, AnExportStatusGoesToItsRowsAndAWrittenFileToThemAlone)
{
    const juce::File written("/out/Piano_C3.wav");
    // One file twice in the batch, and another row whose earlier export wrote the same file.
    const auto batch = [&]
    {
        std::vector<BatchRow> rows{rowOf("C3.wav"), rowOf("C3.wav"), rowOf("D3.wav")};
        rows[2].exportedAs = {written, juce::File("/out/D3.wav")};
        return rows;
    };

    auto rows = batch();
    // RowMatch::first gives the status only to the first of the two C3.wav rows. The written file
    // becomes that row's only export and is taken out of row 2's list, which keeps just D3.
    BatchRows::exportStatus(rows, rows[0].source, "Exported: Piano_C3.wav", RowMatch::first, written);
    EXPECT_EQ(rows[0].status, "Exported: Piano_C3.wav");
    EXPECT_EQ(rows[1].status, "Waiting");
    EXPECT_EQ(rows[0].exportedAs, std::vector<juce::File>{written});
    EXPECT_TRUE(rows[1].exportedAs.empty());
    EXPECT_EQ(rows[2].exportedAs, std::vector<juce::File>{juce::File("/out/D3.wav")});

    rows = batch();
    // RowMatch::every reaches both C3.wav rows. With an empty file nothing is added, and row 2
    // keeps both its exports.
    BatchRows::exportStatus(rows, rows[0].source, "Error: disk full", RowMatch::every, juce::File());
    EXPECT_EQ(rows[0].status, "Error: disk full");
    EXPECT_EQ(rows[1].status, "Error: disk full");
    EXPECT_EQ(rows[2].status, "Waiting");
    EXPECT_EQ(rows[2].exportedAs.size(), 2u);
}
TEST(BatchRowsTest, ASampleAddedAgainReplacesItsRowAndKeepsItsCheckBox)
{
    std::vector<BatchRow> rows{rowOf("a.wav"), rowOf("b.wav", "Ready")};
    rows[1].checked = false;
    // Re-adding b.wav replaces row 1 in place, reported as index 1 with true, and keeps the old
    // row's cleared check box. A new c.wav is appended at index 2 with false and keeps its own
    // default check.
    EXPECT_EQ(BatchRows::put(rows, rowOf("b.wav", "Added from Single")), (std::pair<size_t, bool>{1, true}));
    EXPECT_EQ(rows[1].status, "Added from Single");
    EXPECT_FALSE(rows[1].checked);
    EXPECT_EQ(BatchRows::put(rows, rowOf("c.wav", "Added from Single")), (std::pair<size_t, bool>{2, false}));
    EXPECT_EQ(namesOf(rows), (std::vector<juce::String>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_TRUE(rows[2].checked);
}

TEST(BatchRowsTest, AnAssignmentGoesToTheRowOfItsFileAndPutsItInTheInstrument)
{
    std::vector<BatchRow> rows{rowOf("a.wav"), rowOf("b.wav")};
    rows[1].inInstrument = false;
    // The assignment {63, 64} sets the mapping root to 63 and the recorded value to 64 on b.wav
    // only, and puts that row back in the instrument. A file with no row returns false.
    EXPECT_TRUE(BatchRows::assign(rows, rows[1].source, {63, 64}));
    EXPECT_TRUE(rows[1].inInstrument);
    ASSERT_TRUE(rows[1].state.mapping.has_value());
    EXPECT_EQ(rows[1].state.mapping->root, 63);
    EXPECT_EQ(rows[1].state.recorded, 64);
    EXPECT_FALSE(rows[0].state.mapping.has_value());
    EXPECT_FALSE(BatchRows::assign(rows, juce::File("/samples/gone.wav"), {60, std::nullopt}));
}

TEST(BatchRowsTest, NormalizeAllAndItsUndo)
{
    std::vector<BatchRow> rows{rowOf("a.wav"), rowOf("b.wav")};
    rows[0].peak = 0.5;
    rows[1].peak = 0.25;
    rows[1].state.normalize.gain = 2.0;
    // Each input pairs a row's peak with its current gain: 1.0 by default for row 0, and the 2.0
    // set for row 1.
    const auto inputs = BatchRows::normalizeInputs(rows);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].peak, 0.25);
    EXPECT_EQ(inputs[1].gain, 2.0);

    const auto plan = planNormalize(inputs, NormalizeMode::preserveRelative, -6.0);
    // applyNormalize writes the plan's gains and marks each row Normalized and as a proposal. It
    // returns the gains it replaced so the step can be undone.
    const auto before = BatchRows::applyNormalize(rows, plan, -6.0);
    EXPECT_EQ(before, (std::vector<double>{1.0, 2.0}));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].state.normalize.gain, plan.gains[i]);
        EXPECT_EQ(rows[i].status, "Normalized");
        EXPECT_TRUE(rows[i].proposal);
    }

    // Rows added since: the undo changes nothing.
    auto grown = rows;
    grown.push_back(rowOf("c.wav"));
    // The saved gains cover two rows while the list now has three, so the undo refuses, returns
    // false and leaves the statuses untouched.
    EXPECT_FALSE(BatchRows::undoNormalize(grown, before));
    EXPECT_EQ(grown[0].status, "Normalized");

    // With the counts matching, the old gains come back and the status reads Normalize undone.
    EXPECT_TRUE(BatchRows::undoNormalize(rows, before));
    EXPECT_EQ(rows[0].state.normalize.gain, 1.0);
    EXPECT_EQ(rows[1].state.normalize.gain, 2.0);
    EXPECT_EQ(rows[1].status, "Normalize undone");
}
TEST(BatchRowsTest, TheInstrumentsRowsBecomeLibrarySamplesOnlyWhenEachIsClearAndLoaded)
{
    // A loaded take of C3, another left out of the instrument, and a loaded D3.
    const auto batch = []
    {
        // Every row has a fingerprint and 4410 frames. C3_b shares C3_a's note and velocity but
        // sits outside the instrument, so the two do not conflict.
        std::vector<BatchRow> rows{rowOf("C3_a.wav"), rowOf("C3_b.wav"), rowOf("D3.wav")};
        for (auto& row : rows)
        {
            row.sourceSha256 = "5ca1ab1e";
            row.frames = 4410;
        }
        rows[0].recognition.root = rows[1].recognition.root = 60;
        rows[0].recognition.velocity = rows[1].recognition.velocity = 100;
        rows[1].inInstrument = false;
        rows[2].recognition.root = 62;
        return rows;
    };
    const auto samplesOf = [](const std::vector<BatchRow>& rows)
    { return BatchRows::librarySamples(rows, BatchRows::pool(rows)); };

    // Only rows in the instrument become samples, in row order, each carrying its full source path
    // and fingerprint.
    const auto items = samplesOf(batch());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].sourcePath, "/samples/C3_a.wav");
    EXPECT_EQ(items[0].sourceSha256, "5ca1ab1e");
    EXPECT_EQ(items[1].sourcePath, "/samples/D3.wav");

    struct Case
    {
        const char* what;
        std::function<void(std::vector<BatchRow>&)> change;
        const char* message;
    };
    // Each change breaks one rule: two in-instrument takes of one note and velocity, or an
    // in-instrument row with no fingerprint or with zero frames. The refusal is a runtime_error
    // carrying the message below.
    const Case cases[] = {
        {"two takes of one note", [](auto& rows) { rows[1].inInstrument = true; },
         "Choose one recording for each duplicate note and velocity first."},
        {"a row that never loaded", [](auto& rows) { rows[2].sourceSha256.clear(); },
         "A sample failed to load. Remove or reload it first."},
        {"a row without frames", [](auto& rows) { rows[2].frames = 0; },
         "A sample failed to load. Remove or reload it first."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto rows = batch();
        c.change(rows);
        // If no exception is thrown, the test itself fails.
        try
        {
            samplesOf(rows);
            ADD_FAILURE() << "no refusal";
        }
        catch (const std::runtime_error& refusal)
        {
            EXPECT_STREQ(refusal.what(), c.message);
        }
    }

    // A row left out of the instrument may be anything.
    auto rows = batch();
    // Row 1 is outside the instrument, so its missing fingerprint is not checked.
    rows[1].sourceSha256.clear();
    EXPECT_EQ(samplesOf(rows).size(), 2u);
}
} // namespace
} // namespace quillmere
