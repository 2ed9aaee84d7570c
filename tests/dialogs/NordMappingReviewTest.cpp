/*
 * Exercises NordMappingReview through NordFixture, which writes half-second WAV files into a
 * temporary folder and builds ExportItems and reviews over them. The tests cover where the
 * starting mapping comes from: the item's own zone, an existing .nsmpproj project, or a note in
 * the file name. They also check how export is gated and which row status wins, and how root and
 * range edits behave. Proposals must stay apart from the mapping until applied. Key-range
 * distribution, the bounded undo history, drags, summary texts, note names and waveform peaks are
 * covered too. Table-driven tests label each row through SCOPED_TRACE so that a failure points at
 * one case.
 */
#include "dialogs/NordMappingReview.h"

#include "NordReviewFixtures.h"
#include "export/NordProject.h"
#include "support/FailureText.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::KeyZone;
using test::NordFixture;
using test::Sample;
using test::Zones;
using test::zonesOf;
using Fixture = NordFixture;
} // namespace

TEST(NordMappingReviewTest, StartsFromTheFileThenTheProjectThenTheItemsOwnMapping)
{
    Fixture f;
    // The item's own zone is what it starts with; the file's note is where Reset returns.
    auto own = f.review({{"Pad_C3.wav", KeyZone{72, 70, 75}}, {"Pad_C4.wav"}, {"Pad_C2.wav"}});
    EXPECT_FALSE(own.importedRoots());
    EXPECT_EQ(own.mode(), NordKeyMode::oneShot);
    // Rows without a zone take the note in their file name and a range split between neighbouring
    // roots. With roots 48 and 72 (the own zone) the split falls at 60, so 48 gets 21-60 and 72
    // gets 61-108, and the outer ranges run to keys 21 and 108.
    EXPECT_EQ(zonesOf(own.mappings()), (Zones{{72, 70, 75}, {72, 61, 108}, {48, 21, 60}}));
    // Ranges filled in at the start are not edits.
    EXPECT_FALSE(own.mappings()[1].edited);
    EXPECT_TRUE(own.mappings()[1].hasRange);
    own.resetMapping();
    // After reset every row uses its file's note (60, 72, 48), and the splits move halfway between
    // neighbours: 54/55 between 48 and 60, and 66/67 between 60 and 72.
    EXPECT_EQ(zonesOf(own.mappings()), (Zones{{60, 55, 66}, {72, 67, 108}, {48, 21, 54}}));

    // Every item with its own mapping and a group: an imported instrument keeps its zones.
    auto imported = f.review({{"Pad_C3.wav", KeyZone{10, 0, 40}, false, "g"}});
    EXPECT_TRUE(imported.importedRoots());
    EXPECT_EQ(imported.mode(), NordKeyMode::pitched);
    EXPECT_EQ(imported.keyWindow(), std::make_pair(0, 127));
    imported.resetMapping();
    EXPECT_EQ(zonesOf(imported.mappings()), (Zones{{10, 0, 40}}));

    // An empty list reviews nothing and cannot export.
    auto empty = f.review({});
    // importedRoots holds for an empty list, while canExport stays false.
    EXPECT_TRUE(empty.importedRoots());
    EXPECT_FALSE(empty.canExport());

    // The loop switch starts from the item's loop; the length comes from the file's header.
    auto looped = f.review({{"Loop_C3.wav", std::nullopt, true}});
    EXPECT_TRUE(looped.mappings()[0].loopOn);
    // The fixture writes 22050 frames at 44100 Hz, so the header gives 0.5 seconds.
    EXPECT_DOUBLE_EQ(looped.lengths()[0], 0.5);
}

TEST(NordMappingReviewTest, AnExistingProjectsExactFileWinsOverANamesakeInAnotherFolder)
{
    Fixture f;
    const auto item = f.item({"Pad_C3.wav"});
    const auto namesake = f.item({"other/Pad_C3.wav"});

    // The namesake comes first in the project; the sample's own file is the second block.
    std::vector<ExportSampleInfo> blocks(2);
    blocks[0].media = namesake.sourcePath;
    blocks[0].mapping = test::mappingOf({40, 30, 50});
    blocks[1].media = item.sourcePath;
    blocks[1].mapping = test::mappingOf({70, 65, 80});
    for (auto& b : blocks)
        b.sampleRate = 44100.0;
    const auto project = f.folder / "Lib.nsmpproj";
    // The text from NordProject::create is written as the project file that the review then reads
    // back.
    std::ofstream(project, std::ios::binary) << NordProject::create(blocks, project);
    EXPECT_EQ(zonesOf(NordMappingReview({item}, project).mappings()), (Zones{{70, 65, 80}}));

    // A sample that only the file name of a block names takes that block.
    EXPECT_EQ(zonesOf(NordMappingReview({f.item({"third/Pad_C3.wav"})}, project).mappings()), (Zones{{40, 30, 50}}));
}

TEST(NordMappingReviewTest, UnreadableFilesReachTheCallerAsSentences)
{
    Fixture f;
    auto missing = f.item({"Pad_C3.wav"});
    missing.sourcePath = (f.folder / "gone.wav").string();
    missing.state.mapping = SampleMapping{}; // a mapping of its own does not spare the read
    // A missing source file makes construction fail with exactly this text, which failureOf
    // captures as a string.
    EXPECT_EQ(test::failureOf([&] { NordMappingReview({missing}, {}); }), "Cannot read source mapping.");

    const auto project = f.folder / "broken.nsmpproj";
    // A project holding only an empty top-level block makes construction fail. The only check is
    // that the text starts with the prefix "Nord: ", tested by rfind at position 0.
    std::ofstream(project) << "SMACEditorProject {\n}\n";
    EXPECT_NE(test::failureOf([&] { NordMappingReview({f.item({"Pad_C3.wav"})}, project); }).rfind("Nord: ", 0),
              std::string::npos);
}

TEST(NordMappingReviewTest, TheGateOpensOnlyForAnExportableMapping)
{
    Fixture f;
    const struct
    {
        const char* what;
        std::vector<KeyZone> zones;
        std::function<void(NordMappingReview&)> change;
        bool ready;
    } cases[] = {
        {"adjoining zones", {{48, 21, 54}, {60, 55, 108}}, {}, true},
        {"a gap does not block", {{48, 21, 50}, {60, 55, 108}}, {}, true},
        {"overlap", {{48, 21, 56}, {60, 55, 108}}, {}, false},
        {"missing root", {{48, 21, 54}, {-1, 55, 108}}, {}, false},
        {"inverted range", {{48, 54, 21}}, {}, false},
        {"root outside its zone", {{60, 21, 54}}, {}, false},
        {"zone beyond the 88 keys", {{60, 10, 70}}, {}, false},
        {"loop without loop points", {{60, 21, 108}}, [](auto& r) { r.editLoop(0, true); }, false},
        {"a proposal is pending", {{60, 21, 108}}, [](auto& r) { r.previewMapping(true, 36, 1); }, false},
        {"a typed root that is no key", {{60, 21, 108}}, [](auto& r) { r.editRoot(0, "C9"); }, false},
        {"every row removed", {{60, 21, 108}}, [](auto& r) { r.removeFromExport(0); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto r = f.zones(c.zones);
        if (c.change)
            c.change(r);
        EXPECT_EQ(r.canExport(), c.ready);
        // The target line gains the Verified suffix exactly when canExport is true.
        EXPECT_EQ(r.target(), c.ready ? "Target: Nord Sample Editor (.nsmpproj)  |  Verified"
                                      : "Target: Nord Sample Editor (.nsmpproj)");
    }
}

TEST(NordMappingReviewTest, RowStatusNamesTheFirstProblem)
{
    Fixture f;
    using Tone = NordMappingReview::Tone;
    // The table fixes which problem a row reports. A refused typed root is shown even though the
    // stored zone is fine. An inverted zone 70-50 around root 60 reads as Root outside zone. A
    // loop without loop points outranks an otherwise fine zone. Overlap and Gap are warnings, root
    // and range faults are errors, and an imported root outside its zone passes as OK.
    const struct
    {
        const char* what;
        std::vector<Sample> samples;
        NordKeyMode mode;
        std::function<void(NordMappingReview&)> change;
        juce::String text;
        Tone tone;
    } cases[] = {
        {"fine", {{"a.wav", KeyZone{60, 21, 108}}}, NordKeyMode::pitched, {}, "OK", Tone::ok},
        {"no root", {{"a.wav", KeyZone{-1, 21, 108}}}, NordKeyMode::pitched, {}, "Choose key first", Tone::warning},
        {"typed root refused",
         {{"a.wav", KeyZone{60, 21, 108}}},
         NordKeyMode::pitched,
         [](auto& r) { r.editRoot(0, "20"); },
         "Invalid root key",
         Tone::error},
        {"root outside", {{"a.wav", KeyZone{60, 21, 50}}}, NordKeyMode::pitched, {}, "Root outside zone", Tone::error},
        {"beyond the keys", {{"a.wav", KeyZone{60, 10, 70}}}, NordKeyMode::pitched, {}, "Invalid range", Tone::error},
        {"inverted around the root",
         {{"a.wav", KeyZone{60, 70, 50}}},
         NordKeyMode::pitched,
         {},
         "Root outside zone",
         Tone::error},
        {"overlap",
         {{"a.wav", KeyZone{48, 21, 60}}, {"b.wav", KeyZone{60, 60, 108}}},
         NordKeyMode::pitched,
         {},
         "Overlap",
         Tone::warning},
        {"gap in Pitched mode",
         {{"a.wav", KeyZone{48, 21, 50}}, {"b.wav", KeyZone{60, 60, 108}}},
         NordKeyMode::pitched,
         {},
         "Gap",
         Tone::warning},
        {"gap in One-shot mode",
         {{"a.wav", KeyZone{48, 48, 48}}, {"b.wav", KeyZone{60, 60, 60}}},
         NordKeyMode::oneShot,
         {},
         "OK",
         Tone::ok},
        {"custom range in One-shot mode",
         {{"a.wav", KeyZone{48, 40, 50}}},
         NordKeyMode::oneShot,
         {},
         "Custom range",
         Tone::ok},
        {"imported root outside its zone",
         {{"a.wav", KeyZone{10, 30, 40}, false, "g"}},
         NordKeyMode::pitched,
         {},
         "Imported root retained",
         Tone::ok},
        {"loop without loop points beats a fine zone",
         {{"a.wav", KeyZone{60, 21, 108}}},
         NordKeyMode::pitched,
         [](auto& r) { r.editLoop(0, true); },
         "No loop points",
         Tone::error},
        {"loop with loop points",
         {{"a.wav", KeyZone{60, 21, 108}, true}},
         NordKeyMode::pitched,
         [](auto& r) { r.editLoop(0, true); },
         "OK",
         Tone::ok},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto r = f.review(c.samples);
        // The mode is set before the change so that mode-dependent checks apply: gaps warn only in
        // Pitched mode, and Custom range appears in One-shot mode.
        r.setMode(c.mode);
        if (c.change)
            c.change(r);
        // Only row 0 is inspected. In the two-row cases row 0 shares the overlap or gap with row
        // 1.
        EXPECT_EQ(r.status(0).text, c.text);
        EXPECT_EQ(r.status(0).tone, c.tone);
    }
}

TEST(NordMappingReviewTest, RootEditsMoveOrReplaceTheZone)
{
    Fixture f;
    // In Pitched mode a new root shifts the whole zone by the same distance: 50 in 48-55 moved to
    // 72 gives 70-77. A shift that would leave 21-108 keeps the width and is pushed back inside,
    // so 60 in 50-70 moved to 21 becomes 21-41. One-shot replaces the zone with the single root
    // key. H3 and b3 both give 71, and plain numbers are MIDI keys.
    const struct
    {
        const char* what;
        KeyZone zone;
        NordKeyMode mode;
        bool imported;
        const char* text;
        std::vector<int> result; // root, low, high
        bool valid;
    } cases[] = {
        {"H is B", {60, 60, 60}, NordKeyMode::oneShot, false, "H3", {71, 71, 71}, true},
        {"flat below C", {60, 60, 60}, NordKeyMode::oneShot, false, "b3", {71, 71, 71}, true},
        {"a MIDI number", {60, 60, 60}, NordKeyMode::oneShot, false, "64", {64, 64, 64}, true},
        {"below the 88 keys", {60, 55, 66}, NordKeyMode::pitched, false, "20", {60, 55, 66}, false},
        {"empty text", {60, 55, 66}, NordKeyMode::pitched, false, "", {60, 55, 66}, false},
        {"One-shot replaces the zone", {50, 48, 55}, NordKeyMode::oneShot, false, "C4", {72, 72, 72}, true},
        {"Pitched moves the zone", {50, 48, 55}, NordKeyMode::pitched, false, "C4", {72, 70, 77}, true},
        {"moved zone held at the top", {104, 100, 108}, NordKeyMode::pitched, false, "C3", {60, 56, 64}, true},
        {"moved zone held at the bottom", {60, 50, 70}, NordKeyMode::pitched, false, "A-1", {21, 21, 41}, true},
        {"an inverted zone becomes the root", {60, 70, 50}, NordKeyMode::pitched, false, "C3", {60, 60, 60}, true},
        {"imported root above the keys keeps its zone",
         {50, 48, 55},
         NordKeyMode::pitched,
         true,
         "G8",
         {127, 48, 55},
         true},
        {"imported wide zone narrows to 88 keys", {60, 0, 127}, NordKeyMode::pitched, true, "C3", {60, 21, 108}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto r = f.review({{"a.wav", c.zone, false, c.imported ? "g" : ""}});
        r.setMode(c.mode);
        // editRoot returns the rows it changed: row 0 on success, or none when the text is
        // refused. A refused text leaves the zone as it was and turns rootValid false.
        const auto rows = r.editRoot(0, c.text);
        EXPECT_EQ(zonesOf(r.mappings()), (Zones{c.result}));
        EXPECT_EQ(r.rootValid(0), c.valid);
        EXPECT_EQ(rows, c.valid ? std::vector<size_t>{0} : std::vector<size_t>{});
    }

    // A valid key after a refused one clears the refusal.
    auto r = f.zones({{60, 21, 108}});
    // 20 lies below the 88 keys and is refused. The refusal alone closes export until a valid key
    // replaces it.
    r.editRoot(0, "20");
    EXPECT_FALSE(r.canExport());
    r.editRoot(0, "C3");
    EXPECT_TRUE(r.rootValid(0));
    EXPECT_TRUE(r.canExport());
}

TEST(NordMappingReviewTest, KeyRangeEditsAreStoredAsChosen)
{
    Fixture f;
    auto r = f.zones({{60, 55, 66}, {-1, 67, 108}});
    // Setting the high edge to 50 under root 60 is stored as 55-50, not swapped into order.
    EXPECT_EQ(r.editKeyRange(0, true, 50), std::vector<size_t>{0});
    EXPECT_EQ(zonesOf(r.mappings())[0], (std::vector<int>{60, 55, 50}));
    EXPECT_EQ(r.status(0).text, "Root outside zone"); // the status reports it, nothing reorders it
    EXPECT_EQ(r.editKeyRange(0, false, 40), std::vector<size_t>{0});
    EXPECT_EQ(r.editKeyRange(0, true, 70), std::vector<size_t>{0});
    EXPECT_EQ(zonesOf(r.mappings())[0], (std::vector<int>{60, 40, 70}));
    EXPECT_TRUE(r.mappings()[0].edited);
    EXPECT_TRUE(r.editKeyRange(1, false, 70).empty()); // no root: the range boxes are off
    // Each of the three accepted edge edits is its own undo step. The refused edit on the rootless
    // row adds none.
    EXPECT_EQ(r.undoDepth(), 3u);
}

TEST(NordMappingReviewTest, ProposalsDistributeKeysWithoutTouchingTheMappingUntilApplied)
{
    Fixture f;
    // One-shot from 36 with spacing 1 gives 36, 37, 38. From 100 with spacing 6 the third key
    // would be 112, past 108, so there is no proposal. In Pitched mode rooted rows keep their
    // roots, and ranges are split between them but end at the outer roots (48-54, 55-66, 67-72). A
    // rootless row takes the next key at the spacing that no root holds: 72 after the taken 60.
    const struct
    {
        const char* what;
        std::vector<KeyZone> zones;
        bool oneShot;
        int start;
        int spacing;
        std::optional<Zones> proposal;
    } cases[] = {
        {"one key each", {{-1}, {-1}, {-1}}, true, 36, 1, Zones{{36, 36, 36}, {37, 37, 37}, {38, 38, 38}}},
        {"past the 88 keys", {{-1}, {-1}, {-1}}, true, 100, 6, std::nullopt},
        {"rooted samples keep their roots",
         {{48, 48, 48}, {60, 60, 60}, {72, 72, 72}},
         false,
         36,
         1,
         Zones{{48, 48, 54}, {60, 55, 66}, {72, 67, 72}}},
        {"a taken key is skipped", {{60, 60, 60}, {-1}}, false, 60, 12, Zones{{60, 60, 66}, {72, 67, 72}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto r = f.zones(c.zones);
        const auto before = r.mappings();
        EXPECT_EQ(r.previewMapping(c.oneShot, c.start, c.spacing), c.proposal.has_value());
        // previewMapping must leave the stored mappings untouched. The proposal shows only through
        // active().
        EXPECT_EQ(r.mappings(), before);
        EXPECT_EQ(r.hasProposal(), c.proposal.has_value());
        if (! c.proposal)
            continue;
        EXPECT_EQ(zonesOf(r.active()), *c.proposal);
        // A pending proposal keeps export closed.
        EXPECT_FALSE(r.canExport());
        r.applyProposal();
        EXPECT_FALSE(r.hasProposal());
        EXPECT_EQ(zonesOf(r.mappings()), *c.proposal);
    }

    // Row edits while a proposal is pending change the proposal; a new start key drops it.
    auto r = f.zones({{-1}, {-1}});
    ASSERT_TRUE(r.previewMapping(true, 36, 1));
    // A level edit while previewing lands in the proposal, not in the mapping, and records no undo
    // step.
    r.editLevel(0, 6);
    EXPECT_EQ(r.active()[0].level, 6);
    EXPECT_EQ(r.mappings()[0].level, 0);
    EXPECT_FALSE(r.canUndo());
    // With a proposal pending, setDistribution drops it and returns true.
    EXPECT_TRUE(r.setDistribution(36, 1));
    EXPECT_FALSE(r.hasProposal());
    EXPECT_FALSE(r.setDistribution(40, 2)); // nothing left to drop

    // Applying asks first only when it would replace a row the user edited.
    auto edited = f.zones({{50, 50, 50}, {-1}});
    ASSERT_TRUE(edited.previewMapping(true, 36, 1));
    EXPECT_FALSE(edited.applyNeedsConfirmation()); // nothing edited yet
    // Dropping the proposal first lets the root edit reach the mapping and mark row 0 as edited.
    edited.setDistribution(36, 1);
    edited.editRoot(0, "D3");
    ASSERT_TRUE(edited.previewMapping(true, 36, 1));
    // Applying would now replace an edited row, so confirmation is required.
    EXPECT_TRUE(edited.applyNeedsConfirmation());
}

TEST(NordMappingReviewTest, DistributingKeyRangesSplitsBetweenRoots)
{
    Fixture f;
    // Ranges are split halfway between roots in key order, while the outermost low and high are
    // kept: roots 48, 60, 72 give 36-54, 55-66, 67-84. A duplicate root, a missing root, or a root
    // outside its own range makes distribution refuse without adding an undo step.
    const struct
    {
        const char* what;
        std::vector<KeyZone> zones;
        std::optional<Zones> result;
    } cases[] = {
        {"three roots", {{60, 55, 65}, {48, 36, 50}, {72, 70, 84}}, Zones{{60, 55, 66}, {48, 36, 54}, {72, 67, 84}}},
        {"one root keeps its range", {{60, 40, 80}}, Zones{{60, 40, 80}}},
        {"two samples share a root", {{60, 40, 60}, {60, 61, 80}}, std::nullopt},
        {"a sample without root", {{60, 40, 60}, {-1, 61, 80}}, std::nullopt},
        {"a root outside the outer keys", {{60, 61, 80}}, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto r = f.zones(c.zones, NordKeyMode::oneShot);
        const auto rows = r.distributeKeyRanges();
        EXPECT_EQ(rows.has_value(), c.result.has_value());
        EXPECT_EQ(r.canUndo(), c.result.has_value());
        if (! c.result)
            continue;
        EXPECT_EQ(zonesOf(r.mappings()), *c.result);
        EXPECT_TRUE(r.mappings()[0].edited);
        // A successful distribution also switches the mode from the One-shot start to Pitched.
        EXPECT_EQ(r.mode(), NordKeyMode::pitched);
    }
}

TEST(NordMappingReviewTest, UndoStepsBackOneMappingChangeAtATime)
{
    Fixture f;
    auto r = f.zones({{48, 21, 54}, {60, 55, 66}, {72, 67, 108}});
    r.select(1);
    // After removing the selected row 1, the selection stays at index 1, which now holds source 2.
    ASSERT_TRUE(r.removeFromExport(1));
    EXPECT_EQ(r.sourceIndices(), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(r.selected(), 1u);
    r.applyLevelToAll(6);

    // The level change goes first, without losing the removal ...
    ASSERT_TRUE(r.undo());
    EXPECT_EQ(r.sourceIndices(), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(r.mappings()[0].level, 0);
    // ... then the removed row comes back with its zone.
    ASSERT_TRUE(r.undo());
    EXPECT_EQ(r.sourceIndices(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(zonesOf(r.mappings()), (Zones{{48, 21, 54}, {60, 55, 66}, {72, 67, 108}}));
    EXPECT_FALSE(r.undo());

    // Row edits, a reset and an applied proposal are steps too; a change that changes nothing is not.
    r.editLevel(0, 3);
    // Setting the same level again changes nothing and so adds no step.
    r.editLevel(0, 3);
    r.editLoop(1, true);
    EXPECT_EQ(r.undoDepth(), 2u);
    r.resetMapping();
    r.previewMapping(true, 36, 1);
    r.applyProposal();
    // The reset and the applied proposal add one step each, bringing the depth to 4.
    EXPECT_EQ(r.undoDepth(), 4u);
    r.undo();
    r.undo();
    EXPECT_TRUE(r.mappings()[1].loopOn);
    // Two undos took back the apply and the reset; this third one takes back the loop edit and
    // keeps the level 3.
    r.undo();
    EXPECT_FALSE(r.mappings()[1].loopOn);
    EXPECT_EQ(r.mappings()[0].level, 3);

    // Only the last 32 changes can be undone.
    for (int i = 0; i < 33; ++i)
        r.editLevel(0, i % 2 == 0 ? 9 : 0);
    // Each of the 33 edits changes the level because the values alternate, yet the depth stops at
    // undoLimit.
    EXPECT_EQ(r.undoDepth(), NordMappingReview::undoLimit);
}

TEST(NordMappingReviewTest, RemovingTheLastRowLeavesAnEmptyReviewThatUndoRefills)
{
    Fixture f;
    auto r = f.zones({{60, 21, 108}});
    r.editLevel(0, 9);
    ASSERT_TRUE(r.removeFromExport(0));
    // A review can hold zero rows. Then export is closed, the selected line is empty, and a
    // further removal fails.
    EXPECT_EQ(r.size(), 0u);
    EXPECT_FALSE(r.canExport());
    EXPECT_TRUE(r.selectedLine().isEmpty());
    EXPECT_FALSE(r.removeFromExport(0));
    ASSERT_TRUE(r.undo());
    EXPECT_EQ(r.size(), 1u);
    // Undo restores the row with its edited level 9 and selects it again.
    EXPECT_EQ(r.mappings()[0].level, 9);
    EXPECT_EQ(r.selected(), 0u);
}

TEST(NordMappingReviewTest, AKeyboardDragIsOneUndoStep)
{
    Fixture f;
    auto r = f.zones({{48, 21, 54}, {60, 55, 108}});
    r.beginDrag();
    // Raising row 0's top to 56 passes row 1's low of 55, so both rows change.
    EXPECT_EQ(r.dragEdge(0, true, 56), (std::vector<size_t>{0, 1}));
    // Past the neighbour's root the edge stops one key below it; the neighbour follows.
    EXPECT_EQ(r.dragEdge(0, true, 64), (std::vector<size_t>{0, 1}));
    // 64 lies past row 1's root 60, so row 0 stops at 59 and row 1 starts at its root.
    EXPECT_EQ(zonesOf(r.mappings()), (Zones{{48, 21, 59}, {60, 60, 108}}));
    EXPECT_TRUE(r.dragEdge(0, true, 70).empty()); // no further room
    r.endDrag();
    // Every dragEdge call between beginDrag and endDrag counts as a single undo step.
    EXPECT_EQ(r.undoDepth(), 1u);
    r.undo();
    EXPECT_EQ(zonesOf(r.mappings()), (Zones{{48, 21, 54}, {60, 55, 108}}));

    r.beginDrag();
    // Row 0's low is already 21, so the drag changes nothing and endDrag records no step.
    EXPECT_TRUE(r.dragEdge(0, false, 21).empty());
    r.endDrag();
    EXPECT_FALSE(r.canUndo());
}

TEST(NordMappingReviewTest, TextsFollowTheModeAndTheIssues)
{
    Fixture f;
    auto r = f.zones({{48, 21, 50}, {60, 55, 108}});
    // The keys 51-54, between the high 50 and the next low 55, count as one internal gap in
    // Pitched mode.
    EXPECT_EQ(r.summary(), "Internal gaps 1   Overlaps 0   Missing keys 0   Invalid ranges 0");
    EXPECT_TRUE(r.summaryWarns());
    EXPECT_EQ(r.warning(), "Check highlighted gaps before export.");
    EXPECT_EQ(r.selectedLine(), "Root: C2    Range: A-1 - D2    Loop: Off    Nord Level: 0 dB");

    // In One-shot mode gaps are allowed, so the summary neither warns nor asks for a check.
    r.setMode(NordKeyMode::oneShot);
    EXPECT_EQ(r.summary(), "One-shot gaps allowed   Overlaps 0   Missing keys 0   Invalid ranges 0");
    EXPECT_FALSE(r.summaryWarns());
    EXPECT_TRUE(r.warning().isEmpty());
    EXPECT_EQ(r.hint(), "Choose a mode, preview the keys, then apply the mapping.");

    // Roots -1 and 200 both show as '-'. Row 1's range 30-300 is shown as F#0 to G8, its high held
    // at the top MIDI key.
    auto odd = f.zones({{-1, 21, 40}, {200, 30, 300}});
    EXPECT_EQ(odd.warning(), "Resolve keys, ranges and overlaps before export.");
    EXPECT_EQ(odd.selectedLine(), "Root: -    Range: Choose key first    Loop: Off    Nord Level: 0 dB");
    odd.select(1);
    EXPECT_EQ(odd.selectedLine(), "Root: -    Range: F#0 - G8    Loop: Off    Nord Level: 0 dB");
    ASSERT_TRUE(odd.previewMapping(true, 36, 1));
    EXPECT_EQ(odd.hint(), "PROPOSED - Apply Mapping to keep these keys");
    // With a proposal pending, selectedLine shows row 1's proposed key 37 (C#1) instead of its
    // stored zone.
    EXPECT_EQ(odd.selectedLine(), "Root: C#1    Range: C#1 - C#1    Loop: Off    Nord Level: 0 dB");
}

TEST(NordMappingReviewTest, NoteNamesCoverTheMidiKeysOnly)
{
    // Key 60 is C3 and key 0 is C-2, so octave numbers start at -2. Keys outside 0-127 name '-'.
    const std::pair<int, const char*> cases[] = {{-1, "-"},  {0, "C-2"},  {21, "A-1"}, {36, "C1"},
                                                 {60, "C3"}, {108, "C7"}, {127, "G8"}, {128, "-"}};
    for (const auto& [key, name] : cases)
        EXPECT_EQ(NordMappingReview::noteName(key), name) << key;
}

TEST(NordMappingReviewTest, ColumnPeaksReadAboutThirtyTwoSamplesAColumn)
{
    // Fewer frames than columns: empty columns stay 0, the others hold one sample each.
    const auto few = NordMappingReview::columnPeaks(3, [](int64_t i) { return -0.5f * float(i + 1); });
    std::vector<float> filled;
    std::copy_if(few.begin(), few.end(), std::back_inserter(filled), [](float peak) { return peak != 0.0f; });
    // Peaks are magnitudes: the samples -0.5, -1.0 and -1.5 give 0.5, 1.0 and 1.5.
    EXPECT_EQ(filled, (std::vector<float>{0.5f, 1.0f, 1.5f}));
    // The last frame lands in the last column.
    EXPECT_EQ(few.back(), 1.5f);

    // 64 samples a column: every second one is read.
    std::vector<int64_t> reads;
    // 240 × 64 frames over 240 columns is 64 frames a column. Reading every second frame gives 32
    // reads a column (7680 in all), and reads[1] is frame 2.
    const auto many = NordMappingReview::columnPeaks(240 * 64,
                                                     [&](int64_t i)
                                                     {
                                                         reads.push_back(i);
                                                         return i % 2 == 1 ? 1.0f : float(i % 64) / 64.0f;
                                                     });
    EXPECT_EQ(reads.size(), 240u * 32u);
    EXPECT_EQ(reads[1], 2);
    // Odd frames would return 1.0 but are never read. Column 5's peak is therefore its frame 5 ×
    // 64 + 62, whose value is 62/64.
    EXPECT_FLOAT_EQ(many[5], 62.0f / 64.0f);
    // With no frames, all 240 columns stay at 0.
    EXPECT_TRUE(NordMappingReview::columnPeaks(0, [](int64_t) { return 1.0f; }) == std::vector<float>(240, 0.0f));
}

TEST(NordMappingReviewTest, FilePeaksAreTheDecodedPeaksWithoutDecodingTheFile)
{
    test::TempFolder folder;
    std::vector<float> audio(50000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = float(i % 1000) / 1000.0f - 0.5f;
    const auto file = folder / "ramp.wav";
    // Two channels of a ramp repeating every 1000 samples, written at 32 bits.
    test::writeSampleFile(file, {audio, audio}, 44100.0, 32);
    const auto loaded = test::loadedItem(file);
    // The peaks read from the path must equal the peaks of the same file loaded as an asset.
    EXPECT_EQ(NordMappingReview::filePeaks(file), NordMappingReview::assetPeaks(*loaded.state.source->asset));

    std::ofstream(folder / "text.wav") << "not audio";
    // Non-audio content, a missing file and a folder each give an empty result rather than a
    // failure.
    EXPECT_TRUE(NordMappingReview::filePeaks(folder / "text.wav").empty());
    EXPECT_TRUE(NordMappingReview::filePeaks(folder / "gone.wav").empty());
    EXPECT_TRUE(NordMappingReview::filePeaks(folder.path()).empty());
}
} // namespace quillmere
