/*
 * Tests for the export pass: the export menu table, the ExportFlow step machine, and the helpers
 * that write confirmed names, mappings and envelopes back into rows. They also cover how naming
 * inputs are read, how a failed review is reported and where the save chooser starts. The flow
 * cases build an ExportFlow, replay a list of Events into it through apply, and then ask next once
 * for the step it reaches. The row states are the ExportCandidate constants below, and each data
 * table is checked entry by entry under SCOPED_TRACE.
 */
#include "workspace/ExportFlow.h"
#include "export/DestinationExport.h"
#include "workspace/ExportMenu.h"

#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace quillmere
{
namespace
{
using Kind = ExportStep::Kind;

/** A confirmation or reset that happens before the pass asks for its next step. */
struct Event
{
    // Each kind maps to exactly one ExportFlow call in apply.
    enum
    {
        naming,
        nordMapping,
        velocityPreview,
        restart,
        reviewAgain
    } kind;
    // Only the two mapping-dialog kinds use kept: it holds positions in the dialog's list, and
    // apply pairs them with identity rows so that position i means row i.
    std::vector<size_t> kept = {}; // indices the mapping dialog kept (dialogs opened on rows 0..n-1)
};

// Row states for the flow cases. in is the default. Judging by the cases below, out is left out of
// an instrument, taken makes an instrument pass stop with a conflict, previewing stops the pass,
// and previewingOut stops only a plain export.
const ExportCandidate in{};
const ExportCandidate out{false, false, false};
const ExportCandidate taken{true, true, false};
const ExportCandidate previewing{true, false, true};
const ExportCandidate previewingOut{false, false, true};

// identity(3) gives {0, 1, 2}. It serves as the list of rows a dialog was opened on.
std::vector<size_t> identity(size_t count)
{
    std::vector<size_t> rows(count);
    std::iota(rows.begin(), rows.end(), size_t{0});
    return rows;
}

// rows is the number of candidates, so every replayed confirmation sees a dialog that covered all
// of them.
void apply(ExportFlow& flow, const Event& event, size_t rows)
{
    switch (event.kind)
    {
    case Event::naming:
        flow.namingConfirmed();
        break;
    case Event::nordMapping:
        // For example, kept {2} with three rows becomes row 2.
        flow.nordMappingConfirmed(event.kept, identity(rows));
        break;
    case Event::velocityPreview:
        flow.velocityPreviewConfirmed(event.kept, identity(rows));
        break;
    case Event::restart:
        flow.restart();
        break;
    case Event::reviewAgain:
        flow.reviewAgain();
        break;
    }
}

// Wraps an EditorState as .state, the member the name, mapping and envelope helpers below read and
// write.
struct Row
{
    EditorState state;
};

// rowsNamed({"a", "b"}) gives two rows that differ only in their names.
std::vector<Row> rowsNamed(std::initializer_list<const char*> names)
{
    std::vector<Row> rows(names.size());
    size_t i = 0;
    for (const auto* name : names)
        rows[i++].state.name = name;
    return rows;
}
} // namespace

TEST(ExportFlowTest, MenuItemsCarryTheirDestinationNamingReviewAndTarget)
{
    using D = ExportDestination;
    using N = AudioNameTarget;
    using R = ExportReview;
    const struct
    {
        int id;
        const char* text;
        bool instrument;
        D destination;
        N naming;
        R review;
        const char* title;
        const char* extension;
    } cases[] = {
        {1, "WAV / AIFF", false, D::none, N::plain, R::none, "", ""},
        {2, "Nord Sample Editor", true, D::nord, N::plain, R::nordMapping, "Nord Export - Mapping Preview",
         ".nsmpproj"},
        {3, "SoundFont 2", true, D::soundFont2, N::plain, R::velocityPreview, "SoundFont Velocity Preview", ".sf2"},
        {4, "Update existing Nord project...", true, D::nord, N::plain, R::nordMapping, "Nord Export - Mapping Preview",
         ".nsmpproj"},
        {5, "MainStage / Logic Sampler", false, D::none, N::mainStage, R::none, "", ""},
        {6, "SampleRobot", false, D::none, N::sampleRobot, R::none, "", ""},
        {7, "Yamaha MONTAGE / MODX", true, D::yamaha, N::plain, R::velocityPreview, "Yamaha Library Preview", ".X7L"},
        {8, "Decent Sampler", true, D::decentSampler, N::plain, R::velocityPreview, "Decent Sampler Preview",
         ".dspreset"},
    };
    // The table must be exactly as long as the menu, so no menu item can go untested.
    ASSERT_EQ(exportMenuItems().size(), std::size(cases));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto* item = exportMenuItem(c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(static_cast<int>(item->id), c.id);
        EXPECT_STREQ(item->text, c.text);
        EXPECT_EQ(item->instrument, c.instrument);
        EXPECT_EQ(item->destination, c.destination);
        EXPECT_EQ(item->nameTarget, c.naming);
        EXPECT_EQ(item->review, c.review);
        EXPECT_STREQ(item->reviewTitle, c.title);
        // Each of these three flags must be set only on its own item: 7, 8 and 4 respectively.
        EXPECT_EQ(item->yamahaReview, c.id == 7);
        EXPECT_EQ(item->decentReview, c.id == 8);
        EXPECT_EQ(item->updatesProject, c.id == 4);
        // Only instrument destinations have a file extension to check. The plain, MainStage and
        // SampleRobot rows carry empty strings instead.
        if (c.instrument)
        {
            EXPECT_STREQ(DestinationExport::extensionOf(c.destination), c.extension);
        }
    }
    // Ids outside 1..8 find no item.
    EXPECT_EQ(exportMenuItem(0), nullptr);
    EXPECT_EQ(exportMenuItem(9), nullptr);

    // Both Nord items get their own guidance text. Other items get the generic "Export
    // destination:" prefix followed by their menu text.
    EXPECT_EQ(destinationChosenStatus(2),
              "Nord: review sample names, then edit the key mapping before exporting a new .nsmpproj.");
    EXPECT_EQ(destinationChosenStatus(4),
              "Nord update: choose an existing .nsmpproj, review its mapping, then save a separate copy.");
    EXPECT_EQ(destinationChosenStatus(3), "Export destination: SoundFont 2");
    EXPECT_EQ(destinationChosenStatus(6), "Export destination: SampleRobot");
}

TEST(ExportFlowTest, EachPassStandsAtTheFirstStepNotDone)
{
    using E = Event;
    const std::vector<ExportCandidate> three{in, in, in};
    const std::vector<ExportCandidate> oneOut{in, out, in};
    const struct
    {
        const char* label;
        int id;
        std::vector<ExportCandidate> rows;
        std::vector<Event> before;
        Kind kind;
        std::vector<size_t> exported;
        // Checked only when kind is conflict; the other cases leave it at 0.
        size_t conflictRow = 0;
    } cases[] = {
        {"plain files start with names", 1, three, {}, Kind::naming, {0, 1, 2}},
        {"plain files take rows outside the instrument", 1, oneOut, {}, Kind::naming, {0, 1, 2}},
        {"plain files after naming ask for a folder", 1, oneOut, {{E::naming}}, Kind::chooseFolder, {0, 1, 2}},
        {"note names after naming ask for a folder", 5, three, {{E::naming}}, Kind::chooseFolder, {0, 1, 2}},
        {"SampleRobot after naming asks for a folder", 6, three, {{E::naming}}, Kind::chooseFolder, {0, 1, 2}},
        {"an instrument takes only its rows", 2, oneOut, {}, Kind::naming, {0, 2}},
        {"Nord after naming maps keys", 2, oneOut, {{E::naming}}, Kind::nordMapping, {0, 2}},
        {"Nord after its mapping asks for the file",
         2,
         oneOut,
         {{E::naming}, {E::nordMapping, {2}}},
         Kind::chooseFile,
         {2}},
        {"SoundFont after naming previews velocities", 3, three, {{E::naming}}, Kind::velocityPreview, {0, 1, 2}},
        {"Yamaha after naming previews velocities", 7, three, {{E::naming}}, Kind::velocityPreview, {0, 1, 2}},
        {"Decent Sampler after naming previews velocities", 8, three, {{E::naming}}, Kind::velocityPreview, {0, 1, 2}},
        {"a Nord mapping does not stand for a velocity preview",
         3,
         three,
         {{E::naming}, {E::nordMapping, {0, 1, 2}}},
         Kind::velocityPreview,
         {0, 1, 2}},
        {"SoundFont after its preview asks for the file",
         3,
         three,
         {{E::naming}, {E::velocityPreview, {2, 0}}},
         Kind::chooseFile,
         {0, 2}},
        {"kept rows survive a corrected assignment",
         3,
         three,
         {{E::velocityPreview, {1}}, {E::reviewAgain}},
         Kind::naming,
         {1}},
        {"a restart forgets the kept rows",
         3,
         three,
         {{E::velocityPreview, {1}}, {E::restart}},
         Kind::naming,
         {0, 1, 2}},
        {"kept rows still have to be in the instrument",
         2,
         oneOut,
         {{E::nordMapping, {0, 1}}, {E::reviewAgain}},
         Kind::naming,
         {0}},
        {"a project update asks for the project first", 4, three, {}, Kind::chooseNordProject, {0, 1, 2}},
        {"an instrument stops at the first conflict", 3, {in, taken, taken}, {{E::naming}}, Kind::conflict, {}, 1},
        {"a conflict outside the kept rows still stops",
         8,
         {taken, taken, in},
         {{E::velocityPreview, {2}}},
         Kind::conflict,
         {},
         0},
        {"plain files ignore conflicts", 1, {in, taken, taken}, {}, Kind::naming, {0, 1, 2}},
        {"an empty batch", 1, {}, {}, Kind::noRows, {}},
        {"no row in the instrument", 7, {out, out}, {}, Kind::noRows, {}},
        {"every kept row is gone", 3, three, {{E::velocityPreview, {}}, {E::naming}}, Kind::noRows, {}},
        {"a Normalize preview stops a plain export", 1, {in, previewingOut}, {{E::naming}}, Kind::previewing, {}},
        {"a preview outside the instrument does not stop it", 3, {in, previewingOut}, {}, Kind::naming, {0}},
        {"a preview in the instrument stops it", 3, {previewing, in}, {}, Kind::previewing, {}},
        {"no destination chosen", 0, three, {}, Kind::none, {}},
    };
    // Every case starts from a fresh flow, so no state leaks from one case into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ExportFlow flow;
        for (const auto& event : c.before)
            apply(flow, event, c.rows.size());
        const auto step = flow.next(c.id, c.rows);
        EXPECT_EQ(step.kind, c.kind);
        // A conflict step reports a single row instead of a list, so only one of the two is
        // compared.
        if (c.kind == Kind::conflict)
            EXPECT_EQ(step.conflictRow, c.conflictRow);
        else
            EXPECT_EQ(step.rows, c.exported);

        // The three stop kinds have fixed status texts. chooseFolder depends on the row count.
        // Every other step, chooseFile included, must carry an empty status.
        const char* expectedStatus = c.kind == Kind::conflict     ? exportStatus::conflict
                                     : c.kind == Kind::noRows     ? exportStatus::noRows
                                     : c.kind == Kind::previewing ? exportStatus::previewing
                                                                  : "";
        if (c.kind == Kind::chooseFolder)
            EXPECT_EQ(step.status, exportStatus::chooseFolder(c.exported.size()));
        else
            EXPECT_EQ(step.status, expectedStatus);
    }
    // Exact wording for a count of 3; chooseFile's text, shown for 24, differs and says "all".
    EXPECT_EQ(exportStatus::chooseFolder(3), "Choose a folder for 3 samples.");
    EXPECT_EQ(exportStatus::chooseFile(24), "Choose a new export file for all 24 samples.");
}

TEST(ExportFlowTest, TheWriteStepAsksAgainNextTimeButKeepsTheKeptRows)
{
    const std::vector<ExportCandidate> rows{in, in, in};
    ExportFlow flow;
    flow.namingConfirmed();
    // Positions map through {4, 5, 6}: position 2 becomes 6, position 0 becomes 4, and position 7
    // is dropped. The kept rows therefore stay in the given order, {6, 4}.
    flow.velocityPreviewConfirmed({2, 0, 7}, {4, 5, 6}); // 7 lies beyond the dialog's list
    ASSERT_EQ(flow.keptRows(), (std::vector<size_t>{6, 4}));

    const std::vector<ExportCandidate> seven(7, in);
    // Reaching the file step clears both done flags, but the kept rows survive.
    EXPECT_EQ(flow.next(3, seven).kind, Kind::chooseFile);
    EXPECT_FALSE(flow.namingDone());
    EXPECT_FALSE(flow.velocityPreviewDone());
    EXPECT_EQ(flow.keptRows(), (std::vector<size_t>{6, 4}));

    // The next pass starts at naming again, and offers the kept rows sorted as {4, 6}.
    const auto again = flow.next(3, seven);
    EXPECT_EQ(again.kind, Kind::naming);
    EXPECT_EQ(again.rows, (std::vector<size_t>{4, 6}));
}

TEST(ExportFlowTest, AProjectUpdateKeepsItsProjectUntilAnotherDestinationWrites)
{
    test::TempFolder folder;
    const juce::File project(juce::String((folder / "Live.nsmpproj").string()));
    // Writes a small text file so that a project exists at that path.
    ASSERT_TRUE(project.replaceWithText("SMACEditorProject"));
    const std::vector<ExportCandidate> rows{in};

    ExportFlow flow;
    EXPECT_EQ(flow.next(4, rows).kind, Kind::chooseNordProject);
    // A missing file and a folder are both refused, and the flow keeps asking for a project.
    EXPECT_FALSE(flow.chooseNordProject(project.getSiblingFile("Missing.nsmpproj")));
    EXPECT_FALSE(flow.chooseNordProject(juce::File(juce::String(folder.path().string()))));
    EXPECT_EQ(flow.next(4, rows).kind, Kind::chooseNordProject);

    ASSERT_TRUE(flow.chooseNordProject(project));
    flow.namingConfirmed();
    flow.nordMappingConfirmed({0}, {0});
    // The chosen project is still held when the pass reaches the file step.
    EXPECT_EQ(flow.next(4, rows).kind, Kind::chooseFile);
    EXPECT_EQ(flow.nordProject(), project);

    flow.restart();
    // After a restart, the held project lets id 4 skip the project choice.
    EXPECT_EQ(flow.next(4, rows).kind, Kind::naming) << "the next update goes straight to the names";

    flow.namingConfirmed();
    flow.nordMappingConfirmed({0}, {0});
    EXPECT_EQ(flow.next(2, rows).kind, Kind::chooseFile);
    EXPECT_EQ(flow.nordProject(), juce::File());
    flow.restart();
    EXPECT_EQ(flow.next(4, rows).kind, Kind::chooseNordProject);
}

TEST(ExportFlowTest, ConfirmedNamesReachEveryRowOrNone)
{
    using N = AudioNameTarget;
    // Given to row 1 so the cases can show which mapping fields a note-name target keeps and which
    // it replaces.
    SampleMapping ranged;
    ranged.root = 50;
    ranged.low = 48;
    ranged.high = 52;
    ranged.vl = 10;
    ranged.vh = 90;
    ranged.hasRange = ranged.hasVelocity = true;

    const struct
    {
        const char* label;
        N target;
        std::vector<size_t> captured;
        std::vector<std::string> names;
        std::vector<int> roots;
        bool written;
    } cases[] = {
        {"plain names", N::plain, {2, 0}, {"Pad C", "Pad A"}, {-1, -1}, true},
        {"note names with roots", N::mainStage, {0, 1}, {"Pad_C3", "Pad_D3"}, {60, 62}, true},
        {"one name too few", N::plain, {0, 1}, {"Pad A"}, {-1}, false},
        {"one name too many", N::plain, {0}, {"Pad A", "Pad B"}, {-1, -1}, false},
        {"a row removed since the dialog opened", N::plain, {0, 3}, {"Pad A", "Pad D"}, {-1, -1}, false},
        {"a root key missing", N::sampleRobot, {0, 1}, {"Pad_C3", "Pad_D3"}, {60}, false},
        {"a root key outside the keyboard", N::sampleRobot, {0, 1}, {"Pad_C3", "Pad_D3"}, {60, -1}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto rows = rowsNamed({"a", "b", "c"});
        rows[1].state.mapping = ranged;
        const auto before = rows;

        // Writes all or nothing: on false, every row must still equal its copy taken before the
        // call.
        EXPECT_EQ(applyExportNames(rows, c.captured, c.names, c.roots, c.target), c.written);
        for (size_t row = 0; row < rows.size(); ++row)
        {
            const auto at = std::find(c.captured.begin(), c.captured.end(), row);
            const auto& state = rows[row].state;
            if (! c.written || at == c.captured.end())
            {
                EXPECT_EQ(state.name, before[row].state.name);
                EXPECT_EQ(state.edited, false);
                EXPECT_EQ(state.mapping, before[row].state.mapping);
                continue;
            }
            const auto index = static_cast<size_t>(at - c.captured.begin());
            EXPECT_EQ(state.name, c.names[index]);
            EXPECT_TRUE(state.edited);
            if (c.target == N::plain)
            {
                EXPECT_EQ(state.mapping, before[row].state.mapping);
                continue;
            }
            // A note-name target keeps the existing mapping, or a default one, replaces its root
            // and sets hasRoot and edited. For example, row 1 keeps low 48 and high 52 but gets
            // root 62.
            auto expected = before[row].state.mapping.value_or(SampleMapping{});
            expected.root = c.roots[index];
            expected.hasRoot = expected.edited = true;
            EXPECT_EQ(state.mapping, expected);
        }
    }
}

TEST(ExportFlowTest, ANoteNameGivesAnUnmappedRowAZoneThatLoopsAsTheRowDoes)
{
    // The mapping made here is explicit, so its loop flag decides every later instrument export of the row.
    SampleMapping unlooped;
    unlooped.hasRoot = true;
    const struct
    {
        const char* label;
        bool hasLoop;
        bool candidateActive;
        std::optional<SampleMapping> mapping;
        bool loopOn;
    } cases[] = {
        {"a loop", true, false, std::nullopt, true},
        {"an active proposal", false, true, std::nullopt, true},
        {"no loop", false, false, std::nullopt, false},
        {"a mapping of its own keeps its choice", true, false, unlooped, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        for (const auto target : {AudioNameTarget::mainStage, AudioNameTarget::sampleRobot})
        {
            EditorState state;
            state.hasLoop = c.hasLoop;
            state.candidateActive = c.candidateActive;
            state.mapping = c.mapping;
            nameState(state, "Pad_C3", 60, target);
            ASSERT_TRUE(state.mapping.has_value());
            EXPECT_EQ(state.mapping->loopOn, c.loopOn);
            EXPECT_EQ(state.mapping->root, 60);
        }
    }
}

TEST(ExportFlowTest, MappingEditsAndEnvelopeReachTheirRows)
{
    auto rows = rowsNamed({"a", "b", "c"});
    SampleMapping mapping;
    mapping.root = 64;
    mapping.hasRoot = true;
    // Position 0 of the list {2, 0} is row 2, so only row 2 is mapped and marked edited.
    storeExportMapping(rows, {2, 0}, 0, mapping);
    // Position 2 is past a two-entry list, and row 5 is past three rows; neither of these calls
    // changes anything.
    storeExportMapping(rows, {2, 0}, 2, mapping); // beyond the dialog's list
    storeExportMapping(rows, {5}, 0, mapping);    // the row is gone
    EXPECT_EQ(rows[2].state.mapping, mapping);
    EXPECT_TRUE(rows[2].state.edited);
    EXPECT_FALSE(rows[0].state.mapping.has_value());
    EXPECT_FALSE(rows[0].state.edited);

    InstrumentEnvelope envelope;
    envelope.attack = 0.5;
    envelope.release = 2.0;
    // The envelope goes to every row and marks each one edited.
    storeExportEnvelope(rows, envelope);
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.state.envelope.attack, 0.5);
        EXPECT_EQ(row.state.envelope.release, 2.0);
        EXPECT_TRUE(row.state.edited);
    }
}

TEST(ExportFlowTest, NamingInputsTakeTheExplicitRootThenTheFilesThenNone)
{
    test::TempFolder folder;
    const auto tone = synth::sine(44100.0, 440.0, 200);
    juce::StringPairArray unity;
    // Gives Pad.wav a unity note of 64 in its file metadata.
    unity.set("MidiUnityNote", "64");
    test::writeSampleFile(folder / "Pad.wav", {tone}, 44100.0, 16, unity);
    test::writeSampleFile(folder / "Keys_C#3.wav", {tone}, 44100.0, 16);
    test::writeSampleFile(folder / "Plain.wav", {tone}, 44100.0, 16);
    // Written as text, so the file cannot be read as audio.
    std::ofstream(folder / "Broken_D3.wav") << "not audio";

    SampleMapping explicitRoot;
    explicitRoot.root = 50;
    explicitRoot.hasRoot = true;
    SampleMapping rangeOnly;
    rangeOnly.root = 50;
    // Has root 50 but not hasRoot, so it does not count as an explicit root.
    rangeOnly.hasRange = true;

    const struct
    {
        const char* file;
        std::optional<SampleMapping> mapping;
        int root;
    } cases[] = {
        {"Pad.wav", explicitRoot, 50},   {"Pad.wav", rangeOnly, 64},          {"Keys_C#3.wav", std::nullopt, 61},
        {"Plain.wav", std::nullopt, -1}, {"Broken_D3.wav", std::nullopt, -1}, {"Missing.wav", std::nullopt, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EditorState state;
        state.name = "Name";
        state.mapping = c.mapping;
        const juce::File source(juce::String((folder / c.file).string()));
        // The name, channel count and analysed flag are expected to pass through unchanged.
        const auto input = exportNameInput(source, state, 2, true);
        EXPECT_EQ(input.root, c.root);
        EXPECT_EQ(input.source, (folder / c.file));
        EXPECT_EQ(input.name, "Name");
        EXPECT_EQ(input.channels, 2);
        EXPECT_TRUE(input.analysed);
    }
}

TEST(ExportFlowTest, AReviewThatCannotOpenNamesTheUnreadableSampleAndSelectsItsRow)
{
    test::TempFolder folder;
    test::writeSampleFile(folder / "Keys_C3.wav", {synth::sine(44100.0, 440.0, 200)}, 44100.0, 16);
    std::ofstream(folder / "Keys_D3.wav") << "not audio";
    const juce::File good(juce::String((folder / "Keys_C3.wav").string()));
    const juce::File bad(juce::String((folder / "Keys_D3.wav").string()));

    const struct
    {
        const char* title;
        bool unreadableSample; // else the existing project cannot be read
        std::vector<size_t> captured;
        std::vector<juce::File> sources;
        const char* status;
        // The row, when present, is the table row of the unreadable sample, found through
        // captured.
        std::optional<size_t> row;
    } cases[] = {
        {"a sample of the pass",
         true,
         {0, 2, 5},
         {good, bad, good},
         "Error: Cannot read source mapping. (Keys_D3.wav)",
         2},
        {"a file of two rows: the first",
         true,
         {1, 3, 4},
         {good, bad, bad},
         "Error: Cannot read source mapping. (Keys_D3.wav)",
         3},
        {"no sample", false, {0, 1}, {good, bad}, "Error: Nord: cannot read /gone/Live.nsmpproj", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        try
        {
            // Raises a failure that names no sample, so the status repeats the message after
            // "Error: " and no row is selected.
            if (! c.unreadableSample)
                throw std::runtime_error("Nord: cannot read /gone/Live.nsmpproj");
            AudioFileModel model;
            model.path = bad.getFullPathName().toStdString();
            // Expected to throw, because the file is not audio.
            DestinationExport::detectedMapping(model);
            // Reached only if the read did not throw.
            ADD_FAILURE() << "the sample was read";
        }
        catch (const std::exception& failure)
        {
            // For the first case, the bad file is at position 1 of sources, which maps through
            // captured {0, 2, 5} to row 2.
            const auto refusal = reviewRefusal(failure, c.captured, c.sources);
            EXPECT_EQ(refusal.status, c.status);
            EXPECT_EQ(refusal.row, c.row);
        }
    }
}

TEST(ExportFlowTest, TheSaveChooserStartsBesideTheFirstSampleAndForcesTheExtension)
{
    const juce::File first("/music/takes/Piano_C3.wav");
    const struct
    {
        const char* project;
        ExportDestination destination;
        const char* initial;
    } cases[] = {
        {"Grand Piano", ExportDestination::soundFont2, "/music/takes/Grand Piano.sf2"},
        {"", ExportDestination::nord, "/music/takes/Quillmere Samples.nsmpproj"},
        {"<|?>", ExportDestination::yamaha, "/music/takes/Quillmere Samples.X7L"},
        {"a/b:c", ExportDestination::decentSampler, "/music/takes/abc.dspreset"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.project);
        // The chooser starts in the first sample's folder, with the destination's extension added.
        EXPECT_EQ(initialExportFile(c.project, first, c.destination).getFullPathName(), c.initial);
    }

    // An existing extension is replaced, a missing one is added, and an empty file stays empty.
    EXPECT_EQ(exportTarget(juce::File("/out/Keys.wav"), ExportDestination::yamaha).getFullPathName(), "/out/Keys.X7L");
    EXPECT_EQ(exportTarget(juce::File("/out/Keys"), ExportDestination::decentSampler).getFullPathName(),
              "/out/Keys.dspreset");
    EXPECT_EQ(exportTarget(juce::File(), ExportDestination::soundFont2), juce::File());
}
} // namespace quillmere
