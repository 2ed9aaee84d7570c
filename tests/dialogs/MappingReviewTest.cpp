/*
 * Exercises MappingReview, the model that checks and edits the key and velocity zones of samples
 * before export. Each test builds a review with reviewOf from parallel ExportItem and
 * VelocityLayer lists, or builds those lists directly. It then drives the review the way the
 * editor does: setFieldText followed by commitField, edge resizes bracketed by beginMappingEdit
 * and endMappingEdit, removals, undo and read-only mode. Reads of ready, statusLine and
 * reviewMessage come after refresh, which recomputes the issues those reads report. zonesOf
 * flattens the layers back into zones so that whole lists can be compared.
 */
#include "dialogs/MappingReview.h"

#include "support/KeyZones.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillmere
{
namespace test
{
// Sits in the same namespace as KeyZone so that googletest finds it by argument-dependent lookup
// and prints a failing zone as root, keys and velocities.
void PrintTo(const KeyZone& z, std::ostream* out)
{
    *out << "{root " << z.root << ", keys " << z.low << ".." << z.high << ", vel " << z.vl << ".." << z.vh << "}";
}
} // namespace test

namespace
{
using Zone = test::KeyZone;

/** One sample of a review: its zone, sample group and a velocity split made by recognition. */
struct Sample
{
    // Root, low key, high key, low velocity and high velocity, in the order PrintTo prints them; a
    // zone written with three values reaches the review with velocities 0..127, as the review
    // message test shows.
    Zone zone;
    // Every sample shares group "g" unless a test names another one, so most reviews hold a single
    // sample group.
    std::string group = "g";
    // Only the first sample of a group needs a name for the label; an unnamed group is listed as
    // "Samples".
    std::string groupName = {};
    // Becomes the layer's velocitySplit mark, which the status line counts as suggested.
    bool split = false;
    bool explicitRanges = false; // hasRange, edited and hasVelocity already set
};

/** A review of samples named Take1.wav, Take2.wav, ... in the order given. */
MappingReview reviewOf(const std::vector<Sample>& samples, bool yamaha = false)
{
    // Items and layers are built in step: layer i points at item i through layer.item.
    std::vector<ExportItem> items;
    std::vector<VelocityLayer> layers;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        ExportItem item;
        // The file names Take1.wav, Take2.wav and so on are what the review message and titles
        // show for each sample.
        item.sourcePath = "/samples/Take" + std::to_string(i + 1) + ".wav";
        item.state.sampleGroupId = samples[i].group;
        item.state.sampleGroupName = samples[i].groupName;
        items.push_back(item);

        VelocityLayer layer;
        layer.item = i;
        layer.mapping = test::mappingOf(samples[i].zone);
        layer.velocitySplit = samples[i].split;
        // One chained assignment sets all three flags, so the layer counts as already confirmed
        // and a commit of an unchanged value records nothing.
        if (samples[i].explicitRanges)
            layer.mapping.hasRange = layer.mapping.edited = layer.mapping.hasVelocity = true;
        layers.push_back(layer);
    }
    // The last argument enables the Yamaha limit of eight velocity layers checked by the gate.
    return MappingReview(items, layers, yamaha);
}

// Wraps each zone in a Sample with group "g", no split and no confirmed ranges.
MappingReview reviewOf(const std::vector<Zone>& zones, bool yamaha = false)
{
    std::vector<Sample> samples;
    for (const auto& zone : zones)
        samples.push_back({zone});
    return reviewOf(samples, yamaha);
}

/** Root, keys and velocities of every layer, for comparing whole lists. */
std::vector<Zone> zonesOf(const MappingReview& review)
{
    std::vector<Zone> zones;
    for (const auto& layer : review.layers())
    {
        const auto& m = layer.mapping;
        // A layer without a root is written as -1, the same way the tests write rootless zones, so
        // expected lists compare directly.
        zones.push_back({m.hasRoot ? m.root : -1, m.low, m.high, m.vl, m.vh});
    }
    return zones;
}

/** Two velocity layers (0..63, 64..127) over three roots whose zones split keys 36..84. */
std::vector<Sample> sixLayers()
{
    std::vector<Sample> samples;
    // Neighbouring zones 36..54, 55..66 and 67..84 meet without gaps or overlaps, and both
    // velocity halves cover 0..127 at each root.
    for (const auto& [root, low, high] : {std::tuple{48, 36, 54}, {60, 55, 66}, {72, 67, 84}})
    {
        samples.push_back({{root, low, high, 0, 63}});
        samples.push_back({{root, low, high, 64, 127}});
    }
    return samples;
}

/** Nine velocity layers at one key, covering 0..127 without gaps. */
std::vector<Zone> nineVelocityLayers()
{
    std::vector<Zone> zones;
    for (int k = 0; k < 9; ++k)
        zones.push_back({60, 60, 60, k * 14, k == 8 ? 127 : k * 14 + 13});
    return zones;
}
} // namespace

TEST(MappingReviewTest, GateAndStatusLineFollowTheIssuesOfEveryLayer)
{
    struct Case
    {
        const char* name;
        std::function<MappingReview()> make;
        bool ready;
        const char* status;
    };
    // Each case pairs a review with the expected gate and the full status line, so a change in
    // wording or counting shows up here.
    const std::vector<Case> cases{
        {"clean, two of them suggested",
         []
         {
             auto samples = sixLayers();
             // Two recognised splits add the trailing "2 suggested" field without blocking export.
             samples[0].split = samples[1].split = true;
             return reviewOf(samples);
         },
         true,
         "Ready to export  /  6 samples  /  gaps 0  /  overlaps 0  /  unresolved takes 0  /  invalid 0  /  2 "
         "suggested"},
        {"velocities 64..69 missing at one root",
         [] {
             // Velocities 64..69 belong to neither layer at key 60; both samples are counted, so
             // the gap count is 2.
             return reviewOf({Zone{60, 60, 60, 0, 63}, {60, 60, 60, 70, 127}});
         },
         false,
         "Export blocked - Review Mapping...  /  2 samples  /  gaps 2  /  overlaps 0  /  unresolved takes 0  /  "
         "invalid 0"},
        {"two takes of one key, both ambiguous",
         []
         {
             // Default-built items with two identical full-range zones at key 60: each sample
             // counts as an overlap and, being marked ambiguous, as an unresolved take.
             std::vector<ExportItem> items(2);
             std::vector<VelocityLayer> layers(2);
             for (size_t i = 0; i < 2; ++i)
             {
                 layers[i].item = i;
                 layers[i].mapping = test::mappingOf({60, 60, 60, 0, 127});
                 layers[i].ambiguous = true;
             }
             return MappingReview(items, layers, false);
         },
         false,
         "Export blocked - Review Mapping...  /  2 samples  /  gaps 0  /  overlaps 2  /  unresolved takes 2  /  "
         "invalid 0"},
        {"root outside its own keys",
         [] {
             // Root 72 lies outside keys 74..80, which counts as invalid.
             return reviewOf({Zone{72, 74, 80}});
         },
         false,
         "Export blocked - Review Mapping...  /  1 samples  /  gaps 0  /  overlaps 0  /  unresolved takes 0  /  "
         "invalid 1"},
        {"nine velocity ranges for a SoundFont", [] { return reviewOf(nineVelocityLayers()); }, true,
         "Ready to export  /  9 samples  /  gaps 0  /  overlaps 0  /  unresolved takes 0  /  invalid 0"},
        {"nine velocity ranges for Yamaha", [] { return reviewOf(nineVelocityLayers(), true); }, false,
         "Export blocked - Review Mapping...  /  9 samples  /  gaps 0  /  overlaps 0  /  unresolved takes 0  /  "
         "invalid 0  /  Yamaha: maximum 8 layers"},
        {"every sample removed",
         []
         {
             // Removing the only sample leaves every count at zero, and the gate still stays
             // closed.
             auto review = reviewOf({Zone{60, 60, 60}});
             review.remove(0);
             return review;
         },
         false,
         "Export blocked - Review Mapping...  /  0 samples  /  gaps 0  /  overlaps 0  /  unresolved takes 0  /  "
         "invalid 0"},
        {"letters in the low velocity field",
         []
         {
             // Text that does not parse closes the gate while every count stays at zero.
             auto review = reviewOf({Zone{60, 60, 60}});
             review.setFieldText(MappingField::lowVelocity, "abc");
             return review;
         },
         false,
         "Export blocked - Review Mapping...  /  1 samples  /  gaps 0  /  overlaps 0  /  unresolved takes 0  /  "
         "invalid 0"},
        {"read-only keeps imported zones whatever they hold",
         []
         {
             // In read-only mode the gate opens even though both zones are invalid: root 72
             // outside 74..80, and no root at all.
             auto review = reviewOf({Zone{72, 74, 80}, {-1, 0, 127}});
             review.setReadOnly();
             return review;
         },
         true, "Ready to export  /  2 samples  /  gaps 0  /  overlaps 0  /  unresolved takes 0  /  invalid 2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto review = c.make();
        // The cases never refresh on their own, so ready and statusLine are read only after this
        // recompute.
        review.refresh();
        EXPECT_EQ(review.ready(), c.ready);
        EXPECT_EQ(review.statusLine(), juce::String(c.status));
    }
}

TEST(MappingReviewTest, ReviewMessageNamesEachAffectedSampleWithWhatToRepair)
{
    // Take1 is selected by default, so the unparsable low velocity "x" adds the field correction
    // line under its name, ahead of the per-sample paragraphs.
    auto review = reviewOf({Zone{60, 60, 60, 0, 63}, {60, 60, 60, 70, 127}, {72, 74, 80}});
    review.setFieldText(MappingField::lowVelocity, "x");
    review.refresh();

    // CharPointer_UTF8 makes juce read the en dashes and bullets in the literal as UTF-8 rather
    // than as single bytes.
    const juce::String expected = juce::String(juce::CharPointer_UTF8(
        "Export is blocked. Fix the affected samples below, then export again.\n\n"
        "Take1.wav: Correct the selected root/key fields (MIDI 0\u2013127 or note names) and velocity fields "
        "(0\u2013127).\n\n"
        "Take1.wav (root 60, keys 60\u201360, velocity 0\u201363)\n"
        "\u2022 Restore the missing velocity layer or explicitly adjust its ranges to cover velocities 1\u2013127 "
        "across the key zone. Gaps are not filled automatically.\n\n"
        "Take2.wav (root 60, keys 60\u201360, velocity 70\u2013127)\n"
        "\u2022 Restore the missing velocity layer or explicitly adjust its ranges to cover velocities 1\u2013127 "
        "across the key zone. Gaps are not filled automatically.\n\n"
        "Take3.wav (root 72, keys 74\u201380, velocity 0\u2013127)\n"
        "\u2022 Correct the root and ranges: MIDI 0\u2013127, low <= high, root inside the key range.\n\n"));
    EXPECT_EQ(review.reviewMessage(), expected);
}

TEST(MappingReviewTest, ReviewMessageNamesAMissingRootInsteadOfItsStandIn)
{
    // Take2 has no root (its record holds the stand-in 60); Take3 has none and keys out of order too.
    auto review = reviewOf({Zone{72, 67, 84}, {-1, 60, 60}, {-1, 64, 62}});
    review.refresh();

    const juce::String expected = juce::String(juce::CharPointer_UTF8(
        "Export is blocked. Fix the affected samples below, then export again.\n\n"
        "Take2.wav (no root key, keys 60\u201360, velocity 0\u2013127)\n"
        "\u2022 Set the root key in the Root key field: MIDI 0\u2013127 or a note name such as C3.\n\n"
        "Take3.wav (no root key, keys 64\u201362, velocity 0\u2013127)\n"
        "\u2022 Set the root key in the Root key field: MIDI 0\u2013127 or a note name such as C3.\n"
        "\u2022 Correct the root and ranges: MIDI 0\u2013127, low <= high, root inside the key range.\n\n"));
    EXPECT_EQ(review.reviewMessage(), expected);
}

TEST(MappingReviewTest, ReviewMessageForAnEmptyListAndForTooManyYamahaLayers)
{
    // Removing the only sample yields the one-line empty-list paragraph instead of per-sample
    // entries.
    auto empty = reviewOf({Zone{60, 60, 60}});
    empty.remove(0);
    empty.refresh();
    EXPECT_EQ(empty.reviewMessage(), "Export is blocked. Fix the affected samples below, then export again.\n\n"
                                     "No samples remain. Undo a removal or add samples to the export.\n");

    auto yamaha = reviewOf(nineVelocityLayers(), true);
    yamaha.refresh();
    const auto message = yamaha.reviewMessage();
    // indexOf returns -1 when the paragraph is absent, which the assertion below rejects before
    // the bullets are checked.
    const auto paragraph = message.indexOf("Yamaha supports at most 8 velocity layers. Reduce or combine layers "
                                           "explicitly, or export separate instruments. Affected samples:\n");
    ASSERT_GE(paragraph, 0);
    // Every one of the nine samples must appear as its own bullet after that paragraph.
    for (int i = 1; i <= 9; ++i)
        EXPECT_GT(
            message.indexOf(juce::String(juce::CharPointer_UTF8("\u2022 ")) + "Take" + juce::String(i) + ".wav\n"),
            paragraph)
            << i;
}

TEST(MappingReviewTest, SampleGroupsAreListedOnceWithTheirCountsAndSelectTheirFirstSample)
{
    // Groups are listed in order of first appearance; "a" takes its name from its first sample and
    // "b" has none, giving "Piano (3)" and "Samples (2)".
    auto review = reviewOf({Sample{{48, 48, 48}, "a", "Piano"}, Sample{{50, 50, 50}, "b"}, Sample{{60, 60, 60}, "a"},
                            Sample{{62, 62, 62}, "b"}, Sample{{72, 72, 72}, "a"}});
    EXPECT_EQ(review.groupLabels(), (std::vector<juce::String>{"Piano (3)", "Samples (2)"}));
    // The first group starts out selected, so only its three samples are visible.
    EXPECT_EQ(review.selectedGroup(), 0u);
    EXPECT_EQ(review.visibleSampleCount(), 3u);

    // Choosing group b selects its first sample, Take2 at index 1, and hides Take3 from group a.
    EXPECT_TRUE(review.selectSampleGroup(1));
    EXPECT_EQ(review.selected(), 1u);
    EXPECT_EQ(review.selectedGroup(), 1u);
    EXPECT_TRUE(review.sampleVisible(3));
    EXPECT_FALSE(review.sampleVisible(2));

    // Removing group b's samples leaves its entry and count as built; choosing it then changes nothing.
    review.remove(3);
    // Removal indices are positions in the current list, so removing index 3 before index 1 keeps
    // index 1 pointing at Take2.
    review.remove(1);
    review.select(0);
    EXPECT_EQ(review.groupLabels(), (std::vector<juce::String>{"Piano (3)", "Samples (2)"}));
    EXPECT_FALSE(review.selectSampleGroup(1));
    EXPECT_EQ(review.selected(), 0u);
    EXPECT_EQ(review.selectedGroup(), 0u);
}

TEST(MappingReviewTest, SelectionStaysWhileAFieldHoldsTextThatDoesNotParse)
{
    auto review = reviewOf({Zone{60, 60, 60}, {62, 62, 62}});
    // "1o" holds a letter o, so the selection is refused and stays on sample 0.
    review.setFieldText(MappingField::lowVelocity, "1o");
    EXPECT_FALSE(review.select(1));
    EXPECT_EQ(review.selected(), 0u);

    // Once the text parses, the selection moves and the fields reload from sample 1: root 62 shows
    // as D3 and its low velocity as 0.
    review.setFieldText(MappingField::lowVelocity, "10");
    EXPECT_TRUE(review.select(1));
    EXPECT_EQ(review.fieldText(MappingField::root), "D3");
    EXPECT_EQ(review.fieldText(MappingField::lowVelocity), "0");

    // Imported zones cannot be typed over, so an empty root never holds the selection.
    auto imported = reviewOf({Zone{-1, 60, 60}, {62, 62, 62}});
    imported.setReadOnly();
    // A rootless imported sample shows an empty root field, and selection still moves on.
    EXPECT_EQ(imported.fieldText(MappingField::root), "");
    EXPECT_TRUE(imported.select(1));
}

TEST(MappingReviewTest, CommittedFieldsApplyOnlyTextThatParsesAndDiffers)
{
    struct Case
    {
        const char* name;
        std::vector<Zone> zones;
        size_t selected;
        MappingField field;
        std::string text;
        std::vector<Zone> expected;
    };
    // Every case starts from confirmed layers, and only commitField applies the typed text.
    const std::vector<Case> cases{
        {"a root moves its root-key group, zones and all",
         {{60, 55, 66, 0, 63}, {60, 55, 66, 64, 127}, {72, 67, 84}},
         0,
         MappingField::root,
         "55",
         {{55, 50, 61, 0, 63}, {55, 50, 61, 64, 127}, {72, 67, 84}}},
        {"a root move that pushes a zone below key 0 is refused",
         {{60, 20, 66}},
         0,
         MappingField::root,
         "30",
         {{60, 20, 66}}},
        {"the root it already has changes nothing", {{60, 55, 66}}, 0, MappingField::root, "C3", {{60, 55, 66}}},
        {"a sample without a root takes no other sample along",
         {{-1, 60, 60}, {60, 55, 66}},
         0,
         MappingField::root,
         "D3",
         {{62, 62, 62}, {60, 55, 66}}},
        {"a low key moves the facing edge of the root below",
         {{48, 36, 54}, {60, 55, 66}, {72, 67, 84}},
         1,
         MappingField::lowKey,
         "50",
         {{48, 36, 49}, {60, 50, 66}, {72, 67, 84}}},
        {"a high velocity moves the layer above along",
         {{60, 60, 60, 0, 63}, {60, 60, 60, 64, 127}},
         0,
         MappingField::highVelocity,
         "80",
         {{60, 60, 60, 0, 80}, {60, 60, 60, 81, 127}}},
        {"text that does not parse changes nothing", {{60, 55, 66}}, 0, MappingField::highKey, "Q9", {{60, 55, 66}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Layers the user already confirmed, so that only a change of value is an edit.
        std::vector<Sample> samples;
        for (const auto& zone : c.zones)
            samples.push_back({zone, "g", "", false, true});
        auto review = reviewOf(samples);
        if (c.selected != 0)
        {
            ASSERT_TRUE(review.select(c.selected));
        }
        review.setFieldText(c.field, c.text);
        const auto published = review.commitField(c.field);
        EXPECT_EQ(zonesOf(review), c.expected);
        // An undo entry exists exactly when the zones changed, and a change publishes every layer,
        // three for the first case.
        const bool changed = zonesOf(review) != c.zones;
        EXPECT_EQ(review.canUndo(), changed);
        EXPECT_EQ(published.size(), changed ? c.zones.size() : 0u);
    }
}

TEST(MappingReviewTest, KeystrokesBeforeTheCommitNeverMoveALayerAtAnIntermediateRoot)
{
    // Typing "72" passes through "7", the root of another sample; only the confirmed text counts.
    auto review = reviewOf({Zone{7, 0, 10}, {60, 55, 66}});
    ASSERT_TRUE(review.select(1));
    review.setFieldText(MappingField::root, "7");
    // A refresh between keystrokes, as a repaint would cause, must not apply the partial text
    // either.
    review.refresh();
    review.setFieldText(MappingField::root, "72");
    EXPECT_EQ(zonesOf(review), (std::vector<Zone>{{7, 0, 10}, {60, 55, 66}}));

    review.commitField(MappingField::root);
    // The commit shifts the zone by +12: keys 55..66 become 67..78.
    EXPECT_EQ(zonesOf(review), (std::vector<Zone>{{7, 0, 10}, {72, 67, 78}}));
    review.undo();
    EXPECT_EQ(zonesOf(review), (std::vector<Zone>{{7, 0, 10}, {60, 55, 66}}));
    EXPECT_FALSE(review.canUndo());
}

TEST(MappingReviewTest, ACommitMarksTheLayerExplicitAndClearsTheRecognitionMarks)
{
    std::vector<ExportItem> items(2);
    std::vector<VelocityLayer> layers(2);
    for (size_t i = 0; i < 2; ++i)
    {
        layers[i].item = i;
        // Layer 0 covers 0..63 and layer 1 covers 64..127 at key 60, both marked as a recognised
        // split and ambiguous.
        layers[i].mapping = test::mappingOf({60, 60, 60, i == 0 ? 0 : 64, i == 0 ? 63 : 127});
        layers[i].velocitySplit = true;
        layers[i].ambiguous = true;
    }
    MappingReview review(items, layers, false);
    review.setFieldText(MappingField::highVelocity, "70");
    review.commitField(MappingField::highVelocity);

    const auto& own = review.layers()[0];
    EXPECT_TRUE(own.mapping.hasRoot && own.mapping.hasRange && own.mapping.edited && own.mapping.hasVelocity);
    EXPECT_FALSE(own.velocitySplit);
    EXPECT_FALSE(own.ambiguous);
}

TEST(MappingReviewTest, ConfirmingTheValueAFieldShowsRecordsAndPublishesTheFlagChangeAlone)
{
    struct Case
    {
        const char* name;
        Sample sample;
        MappingField field;
        bool recorded;
    };
    // Each case confirms the value already shown, so the zones must stay the same while the flags
    // may change.
    const Zone zone{60, 55, 66, 0, 127};
    const std::vector<Case> cases{
        {"a recognised velocity split, its high velocity",
         {zone, "g", "", true, true},
         MappingField::highVelocity,
         true},
        {"a range never confirmed, its low key", {zone}, MappingField::lowKey, true},
        {"a range never confirmed, its root", {zone}, MappingField::root, true},
        {"a layer the user already confirmed", {zone, "g", "", false, true}, MappingField::root, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto review = reviewOf({c.sample, Sample{{72, 67, 84}, "g", "", false, true}});
        const auto before = review.layers()[0];
        review.setFieldText(c.field, review.displayText(c.field)); // Return on the text the field shows
        const auto published = review.commitField(c.field);

        const auto& layer = review.layers()[0];
        // Confirming leaves both zones as they were, including the second confirmed sample at root
        // 72.
        EXPECT_EQ(zonesOf(review), (std::vector<Zone>{zone, {72, 67, 84}}));
        EXPECT_TRUE(layer.mapping.hasRoot && layer.mapping.hasRange && layer.mapping.edited &&
                    layer.mapping.hasVelocity);
        EXPECT_FALSE(layer.velocitySplit);
        EXPECT_EQ(review.canUndo(), c.recorded);
        // A recorded confirmation publishes both layers of the review; an unrecorded one publishes
        // none.
        EXPECT_EQ(published.size(), c.recorded ? 2u : 0u);
        if (c.recorded)
        {
            // Undo must restore the flags as well as the zone, velocitySplit included.
            review.undo();
            EXPECT_EQ(review.layers()[0].mapping, before.mapping);
            EXPECT_EQ(review.layers()[0].velocitySplit, before.velocitySplit);
        }
    }
}

TEST(MappingReviewTest, EveryEditIsUndoneInOneStep)
{
    struct Case
    {
        const char* name;
        std::function<void(MappingReview&)> edit;
    };
    const std::vector<Case> cases{
        {"root field",
         [](MappingReview& r)
         {
             r.setFieldText(MappingField::root, "50");
             r.commitField(MappingField::root);
         }},
        {"key edge", [](MappingReview& r) { r.resizeKeyEdge(0, true, 57); }},
        {"velocity edge", [](MappingReview& r) { r.resizeVelocityEdge(0, true, 40); }},
        {"a whole drag",
         [](MappingReview& r)
         {
             // The bracket turns the four resizes to keys 56..59 into a single undo entry.
             r.beginMappingEdit();
             for (int key = 56; key <= 59; ++key)
                 r.resizeKeyEdge(0, true, key);
             r.endMappingEdit();
         }},
        {"Expand Full Range", [](MappingReview& r) { r.expandFullRange(); }},
        {"Distribute Key Ranges", [](MappingReview& r) { r.distributeKeyRanges(); }},
        {"removal", [](MappingReview& r) { r.remove(1); }},
    };
    // Two velocity layers at root 48 over keys 48..54, then roots 60 and 72, so every kind of edit
    // has something to change.
    const std::vector<Zone> zones{{48, 48, 54, 0, 63}, {48, 48, 54, 64, 127}, {60, 55, 66}, {72, 70, 72}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto review = reviewOf(zones);
        c.edit(review);
        ASSERT_NE(zonesOf(review), zones);
        ASSERT_TRUE(review.canUndo());
        // Undo returns one index per layer, four here, even after a removal.
        EXPECT_EQ(review.undo().size(), zones.size());
        EXPECT_EQ(zonesOf(review), zones);
        EXPECT_EQ(review.retainedIndices(), (std::vector<size_t>{0, 1, 2, 3}));
        EXPECT_FALSE(review.canUndo());
    }
}

TEST(MappingReviewTest, UndoKeepsTheLast32Changes)
{
    auto review = reviewOf({Zone{60, 60, 60, 0, 127}});
    // The 33 changes alternate the low velocity between 10 and 20, starting from 0; only 32 are
    // kept, so the first change, 0 to 10, drops out of history.
    for (int change = 0; change < 33; ++change)
        review.resizeVelocityEdge(0, false, change % 2 == 0 ? 10 : 20);
    int undone = 0;
    while (review.canUndo())
    {
        review.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 32);
    EXPECT_EQ(zonesOf(review), (std::vector<Zone>{{60, 60, 60, 10, 127}})); // the first change stays
}

TEST(MappingReviewTest, ADragThatEndsWhereItBeganLeavesNoUndoEntry)
{
    const std::vector<Zone> start{{48, 36, 54}, {60, 55, 66}};
    // Confirmed layers, so the drag changes only values and never flags.
    auto review = reviewOf({Sample{start[0], "g", "", false, true}, Sample{start[1], "g", "", false, true}});
    review.beginMappingEdit();
    // The drag really moves both facing edges on its way, and takes them back before it ends.
    EXPECT_FALSE(review.resizeKeyEdge(0, true, 58).empty());
    ASSERT_EQ(zonesOf(review), (std::vector<Zone>{{48, 36, 58}, {60, 59, 66}}));
    EXPECT_FALSE(review.resizeKeyEdge(0, true, 54).empty());
    ASSERT_EQ(zonesOf(review), start);
    review.endMappingEdit();
    // The net change is nothing, so closing the bracket records no entry.
    EXPECT_FALSE(review.canUndo());
}

TEST(MappingReviewTest, DistributeKeyRangesSplitsEachGroupBetweenItsRoots)
{
    struct Case
    {
        const char* name;
        std::vector<Zone> zones;
        std::optional<std::vector<Zone>> expected; // nullopt: refused
    };
    // With expected left empty, the call must be refused and the zones left as they were.
    const std::vector<Case> cases{
        {"three roots over keys 36..84",
         {{48, 36, 48, 0, 63}, {60, 60, 60}, {72, 72, 84, 5, 90}},
         {{{48, 36, 54, 0, 63}, {60, 55, 66}, {72, 67, 84, 5, 90}}}},
        {"neighbouring roots leave no gap", {{60, 60, 60}, {61, 61, 61}}, {{{60, 60, 60}, {61, 61, 61}}}},
        {"velocity layers at one root",
         {{60, 50, 60, 1, 64}, {60, 60, 70, 65, 127}},
         {{{60, 50, 70, 1, 64}, {60, 50, 70, 65, 127}}}},
        {"intersecting velocities at one root", {{60, 60, 60, 1, 64}, {60, 60, 60, 64, 127}}, std::nullopt},
        {"a sample without a root", {{60, 60, 60}, {-1, 62, 62}}, std::nullopt},
        {"a root outside the group's keys", {{60, 62, 70}}, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto review = reviewOf(c.zones);
        const auto published = review.distributeKeyRanges();
        EXPECT_EQ(published.has_value(), c.expected.has_value());
        EXPECT_EQ(zonesOf(review), c.expected.value_or(c.zones));
        for (const auto& layer : review.layers())
            EXPECT_EQ(layer.mapping.hasRange && layer.mapping.edited, published.has_value());
    }

    // Each sample group is split on its own.
    auto groups = reviewOf({Sample{{48, 48, 48}, "a"}, Sample{{60, 60, 72}, "a"}, Sample{{55, 40, 80}, "b"}});
    ASSERT_TRUE(groups.distributeKeyRanges());
    EXPECT_EQ(zonesOf(groups), (std::vector<Zone>{{48, 48, 54}, {60, 55, 72}, {55, 40, 80}}));
}

TEST(MappingReviewTest, ExpandFullRangeStretchesTheOuterRootsToTheKeyboard)
{
    // A 61-key keyboard spans 36..96, as the note window test shows.
    auto review = reviewOf({Zone{40, 38, 45}, {60, 55, 65}, {90, 85, 92}});
    ASSERT_TRUE(review.setKeyboardKeys(61));
    EXPECT_EQ(review.expandFullRange().size(), 3u);
    // Only the outer edges move, low 38 to 36 and high 92 to 96; each of the three layers is
    // published.
    EXPECT_EQ(zonesOf(review), (std::vector<Zone>{{40, 36, 45}, {60, 55, 65}, {90, 85, 96}}));

    // A lowest root below the keyboard's first key keeps its low edge.
    auto below = reviewOf({Zone{30, 30, 40}, {60, 55, 96}});
    below.setKeyboardKeys(61);
    below.expandFullRange();
    EXPECT_EQ(zonesOf(below), (std::vector<Zone>{{30, 30, 40}, {60, 55, 96}}));
}

TEST(MappingReviewTest, RemovalKeepsTheOwnersIndicesAndMovesTheSelectionToTheNextSample)
{
    auto review = reviewOf({Zone{48, 48, 48}, {50, 50, 50}, {52, 52, 52}, {54, 54, 54}});
    // After removing position 1, the selection stays at position 1, which now holds root 52, shown
    // as E2.
    ASSERT_TRUE(review.select(1));
    ASSERT_TRUE(review.remove(1));
    EXPECT_EQ(review.retainedIndices(), (std::vector<size_t>{0, 2, 3}));
    EXPECT_EQ(review.selected(), 1u);
    EXPECT_EQ(review.fieldText(MappingField::root), "E2");

    // Position 2 is now the last sample, root 54, so the selection falls back to the new last
    // position 1.
    ASSERT_TRUE(review.remove(2));
    EXPECT_EQ(review.selected(), 1u); // the new last sample
    EXPECT_FALSE(review.remove(5));

    // Undoing the removal of the only sample restores index 0 and selects it again.
    auto single = reviewOf({Zone{60, 60, 60}});
    single.remove(0);
    EXPECT_FALSE(single.refresh().ready);
    single.undo();
    EXPECT_EQ(single.retainedIndices(), (std::vector<size_t>{0}));
    EXPECT_EQ(single.selected(), 0u);
    EXPECT_EQ(single.fieldText(MappingField::root), "C3");
}

TEST(MappingReviewTest, ReadOnlyRefusesEveryEditAndKeepsTheFlagsForExport)
{
    // Not confirmed, so hasRange starts false; read-only must keep it false even through
    // markExplicitForExport.
    auto review = reviewOf({Zone{60, 55, 66, 0, 63}, {60, 55, 66, 64, 127}});
    review.setReadOnly();
    review.setFieldText(MappingField::root, "D3");
    EXPECT_TRUE(review.commitField(MappingField::root).empty());
    EXPECT_TRUE(review.resizeKeyEdge(0, true, 70).empty());
    EXPECT_TRUE(review.resizeVelocityEdge(0, true, 70).empty());
    EXPECT_TRUE(review.expandFullRange().empty());
    EXPECT_FALSE(review.distributeKeyRanges());
    EXPECT_FALSE(review.remove(0));
    EXPECT_TRUE(review.markExplicitForExport().empty());
    EXPECT_FALSE(review.layers()[0].mapping.hasRange);
    EXPECT_FALSE(review.canUndo());
}

TEST(MappingReviewTest, ExportMarksRangesExplicitOutsideTheUndoHistory)
{
    // Both layers are marked and returned, and no undo entry is created.
    auto review = reviewOf({Zone{60, 55, 66}, {72, 67, 84}});
    EXPECT_EQ(review.markExplicitForExport(), (std::vector<size_t>{0, 1}));
    for (const auto& layer : review.layers())
        EXPECT_TRUE(layer.mapping.hasRange && layer.mapping.hasVelocity);
    EXPECT_FALSE(review.canUndo());
}

TEST(MappingReviewTest, NoteWindowFollowsKeyboardSizeZoomAndFit)
{
    struct Case
    {
        const char* name;
        std::vector<Zone> zones;
        int keys;
        int zoomSteps;
        bool fitted;
        std::pair<int, int> window;
    };
    // Without zoom or fit, the window is the keyboard itself: 88 keys give 21..108, 76 give
    // 28..103 and 61 give 36..96.
    const std::vector<Case> cases{
        {"88 keys", {{60, 60, 60}}, 88, 0, false, {21, 108}},
        {"76 keys", {{60, 60, 60}}, 76, 0, false, {28, 103}},
        {"61 keys", {{60, 60, 60}}, 61, 0, false, {36, 96}},
        {"zoom 6 shows 12 keys around the selected root", {{60, 60, 60}}, 88, 6, false, {54, 65}},
        {"zoom near the top stays on the keyboard", {{125, 120, 127}}, 61, 3, false, {113, 127}},
        {"a narrow span is fitted into 24 keys", {{60, 60, 62}}, 88, 0, true, {50, 73}},
        {"a narrow span at the bottom stays at key 0", {{1, 0, 2}}, 88, 0, true, {0, 23}},
        {"a wide span gets four keys on each side", {{40, 40, 50}, {70, 51, 80}}, 88, 0, true, {36, 84}},
        {"no usable zone fits the whole keyboard", {{60, 70, 50}}, 76, 0, true, {28, 103}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto review = reviewOf(c.zones);
        ASSERT_TRUE(review.setKeyboardKeys(c.keys));
        for (int step = 0; step < c.zoomSteps; ++step)
            review.zoomIn();
        if (c.fitted)
            review.toggleFitted();
        EXPECT_EQ(review.noteWindow(), c.window);
    }
}

TEST(MappingReviewTest, AuditionFindsTheZoneOfTheShownGroupAndHoldsTheTestVelocityInsideTheLayer)
{
    // Layer 0 is key 60 at 110..127, layers 1 and 2 are keys 55..66 split at 64/65, layer 3 is in
    // group "other", and layer 4 has no root.
    auto review = reviewOf({Sample{{60, 60, 60, 110, 127}}, Sample{{60, 55, 66, 1, 64}}, Sample{{60, 55, 66, 65, 127}},
                            Sample{{72, 67, 84}, "other"}, Sample{{-1, 60, 60}}});
    struct Case
    {
        int note;
        int velocity;
        std::optional<size_t> layer;
    };
    // Note 60 at velocity 127 lies in layers 0 and 2 and gives layer 0; note 70 lies only in the
    // hidden group; key 54 lies outside every zone; velocity 0 at key 60 lies only in the rootless
    // layer 4, and none of these finds a zone.
    for (const auto& c : std::vector<Case>{{60, 30, 1},
                                           {55, 100, 2},
                                           {60, 127, 0},
                                           {70, 100, std::nullopt},
                                           {54, 100, std::nullopt},
                                           {60, 0, std::nullopt}})
    {
        SCOPED_TRACE(std::to_string(c.note) + " / " + std::to_string(c.velocity));
        EXPECT_EQ(review.zoneFor(c.note, c.velocity), c.layer);
    }

    struct Velocity
    {
        size_t layer;
        int test;
        int expected;
    };
    // The test velocity is clamped into the selected layer: 100 becomes 64 in layer 1 and 110 in
    // layer 0, and 0 becomes 1 in layer 1.
    for (const auto& c : std::vector<Velocity>{{1, 100, 64}, {0, 100, 110}, {2, 100, 100}, {1, 0, 1}})
    {
        SCOPED_TRACE(c.layer);
        ASSERT_TRUE(review.select(c.layer));
        EXPECT_EQ(review.auditionVelocity(c.test), c.expected);
    }
    auto silent = reviewOf({Zone{60, 60, 60, 0, 0}});
    // A layer of velocity 0 alone still auditions at 1.
    EXPECT_EQ(silent.auditionVelocity(100), 1);
}

TEST(MappingReviewTest, VelocityFieldsTakeDecimalDigitsBelow128)
{
    // Leading zeros are accepted; spaces, signs, letters, empty text, 128 and values too long to
    // fit all give -1.
    const std::vector<std::pair<std::string, int>> cases{
        {"0", 0},    {"127", 127}, {"0127", 127}, {"128", -1}, {"", -1},
        {"12a", -1}, {" 5", -1},   {"-1", -1},    {"+5", -1},  {"99999999999999999999", -1}};
    for (const auto& [text, value] : cases)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(MappingReview::velocityValue(text), value);
    }
}

TEST(MappingReviewTest, TitlesFallBackToTheFileName)
{
    std::vector<ExportItem> items(2);
    // layers[0] keeps its default item, so both titles below come from the first file.
    items[0].sourcePath = "/samples/Cello_C3.wav";
    items[1].sourcePath = "/samples/Viola_D3.wav";
    items[1].state.name = "Viola soft";
    std::vector<VelocityLayer> layers(2);
    layers[1].item = 1;
    const MappingReview review(items, layers, false);
    // The design title and a sample title without a name take the file stem; removalName prefers
    // the state name and otherwise keeps the extension.
    EXPECT_EQ(review.designTitle(), "Cello_C3");
    EXPECT_EQ(review.title(0), "Cello_C3");
    EXPECT_EQ(review.removalName(0), "Cello_C3.wav");
    EXPECT_EQ(review.removalName(1), "Viola soft");
    // A review without any items falls back to "My Instrument".
    EXPECT_EQ(MappingReview({}, {}, false).designTitle(), "My Instrument");
}
} // namespace quillmere
