/*
 * Exercises QuillLibrary under GoogleTest: the name rules and the numbered free-name search,
 * putting exported items into a Performance, copying between libraries, storing imported
 * Performances, and the lifetime of the asset folder behind each library. Most tests write tone
 * WAVs into a per-test source folder, store them, then compare the asset folder's listing or the
 * failure text that failureOf returns, where an empty text means the call was accepted. The last
 * tests share one asset folder between copies, threads and a forked child, and check that the
 * folder is removed once its last owner lets go.
 */
#include "library/QuillLibrary.h"

#include "LibraryFixtures.h"
#include "engine/io/AudioFileService.h"
#include "library/AssetNames.h"
#include "support/FailureText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

namespace quillmere
{
namespace
{
using test::failureOf;
using test::KeyZone;

/** A library holding Performances of these names and no samples, without touching any file. */
void addNamed(QuillLibrary& library, std::initializer_list<const char*> names)
{
    // Only the name is set, so these Performances have no samples and copy no audio; tests use
    // them to take up names or slots.
    for (const auto* name : names)
    {
        YamahaPerformance performance;
        performance.name = name;
        library.performances.push_back(performance);
    }
}

// Turns the JUCE folder of the library's shared assets into a std::filesystem path, so tests can
// list it and compare parents.
std::filesystem::path folderOf(const QuillLibrary& library)
{
    return library.assets->folder.getFullPathName().toStdString();
}

// Each test gets a folder for source audio and a temporary folder; library asset folders are
// expected under the latter, and the lifetime tests expect it to be empty at the end.
class QuillLibraryTest : public testing::Test
{
protected:
    // Source WAVs written by toneWav live here, apart from any library's asset folder.
    test::TempFolder sources;
    // The parent folder expected for each library's asset folder.
    test::PrivateTemporaryFolder temporary;
};
} // namespace

// Length is checked before content: the empty name and the 21-byte name fail on length, while a
// tab, the DEL byte and bytes above 0x7F fail as not plain; a name of only spaces passes both
// checks and is refused as blank.
TEST(QuillLibraryNameTest, NamesAreOneToTwentyPlainBytesAndNotBlank)
{
    const struct
    {
        std::string name;
        const char* failure; // "" when accepted
    } cases[] = {
        {"Piano", ""},
        {"A", ""},
        {"ABCDEFGHIJKLMNOPQRST", ""},
        {" Pad ~!", ""},
        {"", "Use a name of 1-20 plain characters."},
        {"ABCDEFGHIJKLMNOPQRSTU", "Use a name of 1-20 plain characters."},
        {"Tab\tName", "Use plain letters/numbers for Yamaha names."},
        {"Del\x7F", "Use plain letters/numbers for Yamaha names."},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Use plain letters/numbers for Yamaha names."},
        {"   ", "Enter a name."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { QuillLibrary::checkName(c.name); }), c.failure);
    }
}

// rename compares the new name with the other Performances without regard to case but leaves out
// the one being renamed, and both rename and remove refuse an index equal to the size.
TEST_F(QuillLibraryTest, RenameIgnoresCaseAgainstOthersButNotItself)
{
    QuillLibrary library;
    addNamed(library, {"Piano", "Organ"});
    // Index 0 is left out of the clash check, so changing only the case of its own name is
    // accepted.
    library.rename(0, "PIANO");
    EXPECT_EQ(library.performances[0].name, "PIANO");
    EXPECT_TRUE(library.modified);
    // Against index 0, now "PIANO", the name "piano" clashes despite the different case.
    EXPECT_EQ(failureOf([&] { library.rename(1, "piano"); }), "A Performance with this name already exists.");
    EXPECT_EQ(failureOf([&] { library.rename(2, "Bass"); }), "Select a Performance");
    EXPECT_EQ(failureOf([&] { library.remove(2); }), "Select a Performance");
    // remove shifts later Performances down, so Organ moves to index 0.
    library.remove(0);
    ASSERT_EQ(library.performances.size(), 1u);
    EXPECT_EQ(library.performances[0].name, "Organ");
}

TEST_F(QuillLibraryTest, CopiesArriveUnderTheFirstFreeNumberedName)
{
    const auto tone = test::toneWav(sources / "Tone.wav");
    QuillLibrary source;
    // A replace index of -1 makes put append a new Performance built from the zone items.
    source.put("Piano", {test::zoneItem(tone, {60})}, -1);
    source.put("ABCDEFGHIJKLMNOPQRST", {test::zoneItem(tone, {60})}, -1);

    QuillLibrary target;
    addNamed(target, {"Piano", "piano 2"});
    // "Piano" and "Piano 2" (held as "piano 2") are both taken without regard to case, so the copy
    // lands as "Piano 3".
    EXPECT_EQ(target.copyFrom(source, 0), "Piano 3");
    EXPECT_EQ(target.copyFrom(source, 1), "ABCDEFGHIJKLMNOPQRST");
    // The 20-byte name is now taken; to fit the two-byte suffix " 2", the name is cut to 18 bytes,
    // and 18 + 2 = 20.
    EXPECT_EQ(target.copyFrom(source, 1), "ABCDEFGHIJKLMNOPQR 2");
    EXPECT_EQ(target.performances.back().name, "ABCDEFGHIJKLMNOPQR 2");
    // The copy gets a fresh id rather than the source's.
    EXPECT_NE(target.performances.back().id, source.performances[1].id);

    // The copy's audio lives in the target's own folder.
    const auto& copied = target.performances[2].samples.at(0);
    // Three parents up from the sample file are its fingerprint folder, Audio, and then the target
    // library's own folder.
    EXPECT_EQ(std::filesystem::path(copied.sourcePath).parent_path().parent_path().parent_path(), folderOf(target));
    // A library cannot copy from itself.
    EXPECT_EQ(failureOf([&] { target.copyFrom(target, 0); }), "Drag to the other library");
    // Index 2 is past the source's two Performances.
    EXPECT_EQ(failureOf([&] { target.copyFrom(source, 2); }), "Source Performance no longer exists");
}

TEST(QuillLibraryNameTest, AnAvailableNameIsTheFirstFreeOfTheNameAndItsNumberedForms)
{
    // The rule as it reads: the name, else the name cut to make room for " 2", " 3", ..., the first that
    // no Performance has as juce::String compares names without regard to case.
    const auto reference = [](const QuillLibrary& library, const std::string& name)
    {
        // Both names are decoded from UTF-8 into juce::String before the case-blind compare, so
        // the cases with letters outside ASCII are judged against this reference alone.
        const auto taken = [&](const std::string& candidate)
        {
            return std::any_of(library.performances.begin(), library.performances.end(),
                               [&](const YamahaPerformance& performance)
                               {
                                   return juce::String::fromUTF8(performance.name.c_str())
                                       .equalsIgnoreCase(juce::String::fromUTF8(candidate.c_str()));
                               });
        };
        auto candidate = name;
        // Numbers start at 2 and rise until a candidate is free; each candidate is built from the
        // original name, never from the one before it.
        for (int n = 2; taken(candidate); ++n)
        {
            const auto suffix = " " + std::to_string(n);
            // At most 20 minus the suffix length bytes of the name are kept, e.g. " 10" is three
            // bytes, so 17 remain; a shorter name is kept whole, and the cut is by bytes, not
            // characters.
            candidate = name.substr(0, 20 - suffix.size()) + suffix;
        }
        return candidate;
    };

    // The 18-byte cut with " 2" to " 9" takes every one-digit form, so the answer needs " 10" and
    // a 17-byte cut.
    std::vector<std::string> nine{"ABCDEFGHIJKLMNOPQRST"}; // the 20-byte name and its forms " 2" to " 9"
    for (int n = 2; n <= 9; ++n)
        nine.push_back("abcdefghijklmnopqr " + std::to_string(n));
    // Varying the case across "pad 2" to "pad 1000" makes every form up to 1000 taken, so the
    // search probes a thousand names before reaching 1001.
    std::vector<std::string> thousand{"PAD"}; // "Pad" and "pad 2" to "pAD 1000"
    for (int n = 2; n <= 1000; ++n)
        thousand.push_back((n % 3 == 0 ? "pad " : n % 3 == 1 ? "Pad " : "pAD ") + std::to_string(n));

    const struct
    {
        std::vector<std::string> names; // the library's Performances
        std::string name;
        std::string available; // "" where only the reference tells (the case of letters outside ASCII)
    } cases[] = {
        {{}, "Piano", "Piano"},
        {{"Organ"}, "Piano", "Piano"},
        {{"Piano"}, "piano", "piano 2"},
        {{"Piano"}, "Piano", "Piano 2"},
        {{"Piano", "PIANO 2"}, "piano", "piano 3"},
        {{"Piano", "Piano 3"}, "Piano", "Piano 2"},
        {{"Pad 2"}, "Pad", "Pad"},
        {{"PAD 2"}, "Pad 2", "Pad 2 2"},
        {{"a-b_c.d 1"}, "A-B_C.D 1", "A-B_C.D 1 2"},
        {{"[x]", "`"}, "{X}", "{X}"},
        {{"[x]", "`"}, "@", "@"},
        {{"Pad", "Pad 02", "Pod 2", "Pad 999999999"}, "pad", "pad 2"},
        {{"12", "12 2"}, "12", "12 3"},
        {{"Pad 2", "PAD 2 2"}, "pad 2", "pad 2 3"},
        {{"ABCDEFGHIJKLMNOPQR 2"}, "abcdefghijklmnopqr 2", "abcdefghijklmnopqr 3"}, // its own form " 2"
        {{"Pad", "Pad\xC0\xA0"
                 "2"},
         "Pad",
         "Pad 3"}, // decoded for comparing, the bytes C0 A0 are a space
        {{"ABCDEFGHIJKLMNOPQRST"}, "abcdefghijklmnopqrst", "abcdefghijklmnopqr 2"},
        {nine, "AbcdefghijklmnopqrsT", "Abcdefghijklmnopq 10"},
        {thousand, "pad", "pad 1001"},
        {{"GR\xC3\x9C\xC3\x9F"}, "gr\xC3\xBC\xC3\x9F", ""},
        {{"ABCDEFGHIJKLMNOPQ\xC3\xA9X"}, "abcdefghijklmnopq\xC3\xA9x", ""},
        {{"ABCDEFGHIJKLMNOPQR", "abcdefghijklmnopq\xC3 2"}, "abcdefghijklmnopq\xC3\xA9x", ""},
    };
    // Each case builds a fresh library from bare names and checks availableName against the
    // reference and, where given, against the literal answer.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name + " among " + std::to_string(c.names.size()));
        QuillLibrary library;
        for (const auto& name : c.names)
        {
            YamahaPerformance performance;
            performance.name = name;
            library.performances.push_back(performance);
        }
        const auto available = library.availableName(c.name);
        EXPECT_EQ(available, reference(library, c.name));
        // An empty expectation leaves the result to the reference check above.
        if (! c.available.empty())
        {
            EXPECT_EQ(available, c.available);
        }
    }
}

TEST_F(QuillLibraryTest, PutStoresOneContentOnceAndNormalisesTheStates)
{
    const auto low = test::toneWav(sources / "Low.wav", 1000, 300.0);
    const auto high = test::toneWav(sources / "High.wav", 1000, 600.0);
    auto first = test::zoneItem(low, {60, 0, 63, 0, 63}, 100, 900);
    // This envelope edit is expected to be gone once put stores the item.
    first.state.envelope.attack = 1.0;
    first.state.status = "edited";
    auto second = test::zoneItem(low, {60, 0, 63, 64, 127});
    second.state.name = "Second";
    auto third = test::zoneItem(high, {72, 64, 127});

    QuillLibrary library;
    library.put("Keys", {first, second, third}, -1);
    ASSERT_EQ(library.performances.size(), 1u);
    const auto& samples = library.performances[0].samples;
    ASSERT_EQ(samples.size(), 3u);

    // Two items of one file share one asset file; two files make two.
    EXPECT_EQ(samples[0].sourcePath, samples[1].sourcePath);
    EXPECT_NE(samples[0].sourcePath, samples[2].sourcePath);
    const auto lowSha = AudioFileService::fingerprint(low);
    // The stored path is the library's entry for that fingerprint and file name, not the source
    // file's path.
    EXPECT_EQ(samples[0].sourcePath, library.assets->file(AssetNames::media(lowSha, "Low.wav")).string());
    const auto highSha = AudioFileService::fingerprint(high);
    // Only the Audio folder, one folder per fingerprint and one entry in each should exist; the
    // list is sorted to match the listing's order.
    std::vector<std::string> expected{"Audio", "Audio/" + highSha, "Audio/" + highSha + "/High.wav", "Audio/" + lowSha,
                                      "Audio/" + lowSha + "/Low.wav"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::listing(folderOf(library)), expected);

    const auto& state = samples[0].state;
    EXPECT_EQ(samples[0].sourceSha256, lowSha);
    // The stored state no longer carries a source.
    EXPECT_FALSE(state.source);
    EXPECT_EQ(state.name, "Low"); // the stem, as the name was empty
    EXPECT_EQ(samples[1].state.name, "Second");
    EXPECT_EQ(state.envelope, InstrumentEnvelope{});
    EXPECT_TRUE(state.velocityOverride);
    ASSERT_TRUE(state.mapping);
    EXPECT_TRUE(state.mapping->hasVelocity);
    // The model's first field is the position and the last the end; the loop 100 to 900 passed to
    // zoneItem for the first item is kept.
    EXPECT_EQ(state.model, (LoopModel{0, 100, 900, 1000}));
    EXPECT_TRUE(library.modified);
}

// With candidateActive set, put moves the selected candidate's loop and the candidate crossfade
// into the model and crossfade, marks a loop, and drops the proposals.
TEST_F(QuillLibraryTest, PutAppliesTheActiveProposal)
{
    const auto tone = test::toneWav(sources / "Tone.wav");
    auto item = test::zoneItem(tone, {60});
    auto proposals = std::make_shared<LoopAnalysisResult>();
    LoopCandidate candidate;
    candidate.loopStart = 200;
    candidate.loopEnd = 800;
    proposals->candidates.push_back(candidate);
    item.state.proposals = proposals;
    item.state.candidateActive = true;
    item.state.candidateCrossfade = {50, CrossfadeCurve::equalPower, 1};

    QuillLibrary library;
    library.put("Loop", {item}, -1);
    const auto& state = library.performances[0].samples[0].state;
    // Loop 200 to 800 comes from the candidate, while the position 0 and end 1000 stay as they
    // were.
    EXPECT_EQ(state.model, (LoopModel{0, 200, 800, 1000}));
    EXPECT_EQ(state.crossfade, (CrossfadeSettings{50, CrossfadeCurve::equalPower, 1}));
    EXPECT_TRUE(state.hasLoop);
    EXPECT_FALSE(state.candidateActive);
    EXPECT_FALSE(state.proposals);

    // With a single candidate, selection 3 points past the list, so put refuses.
    item.state.selected = 3;
    EXPECT_EQ(failureOf([&] { library.put("Gone", {item}, -1); }), "The selected loop proposal no longer exists.");
}

// Each case runs against a library that holds only "Piano"; after a refusal, the Performance count
// must be what it was.
TEST_F(QuillLibraryTest, PutRefusesWhatCannotBeStoredOrSavedAndChangesNothing)
{
    const auto tone = test::toneWav(sources / "Tone.wav");
    const auto good = test::zoneItem(tone, {60});
    // Copies the accepted item and applies one change, so each case differs from an accepted item
    // in one respect only.
    const auto edited = [&](auto change)
    {
        auto item = good;
        change(item);
        return item;
    };
    // Paired with a zone of other values that does not overlap it, so in that case the normalize
    // preview is the only fault.
    auto previewing = test::zoneItem(tone, {72, 64, 127});
    previewing.state.normalize.previewing = true;
    std::vector<ExportItem> nineLayers;
    for (int layer = 0; layer < 9; ++layer)
        nineLayers.push_back(test::zoneItem(tone, {60, 0, 127, layer * 14, layer == 8 ? 127 : layer * 14 + 13}));

    const struct
    {
        const char* what;
        std::string name;
        std::vector<ExportItem> items;
        int replaceIndex;
        const char* failure;
    } cases[] = {
        {"replace index -2", "New", {good}, -2, "Select a Performance to replace"},
        {"replace index past the end", "New", {good}, 1, "Select a Performance to replace"},
        {"name taken", "piano", {good}, -1, "A Performance with this name already exists."},
        {"no items", "New", {}, -1, "Add 1-1024 samples per Performance."},
        {"overlapping zones",
         "New",
         {good, good},
         -1,
         "Review keys and velocity layers before adding this Performance."},
        {"nine velocity layers", "New", nineLayers, -1, "Use at most 8 velocity layers per Performance."},
        {"normalize preview",
         "New",
         {test::zoneItem(tone, {60, 0, 63}), previewing},
         -1,
         "Finish editing and apply Normalize first."},
        {"no fingerprint",
         "New",
         {edited([](ExportItem& i) { i.sourceSha256.clear(); })},
         -1,
         "Source changed; analyze it again."},
        {"stale fingerprint",
         "New",
         {edited([](ExportItem& i) { i.sourceSha256 = std::string(64, '0'); })},
         -1,
         "Source changed; analyze it again."},
        {"loop past the file",
         "New",
         {edited(
             [](ExportItem& i) {
                 // Loop end and end of 1001 run one past the end of 1000 that the other cases use.
                 i.state.model = {0, 10, 1001, 1001};
             })},
         -1,
         "Invalid project sample bounds"},
        {"empty loop",
         "New",
         {edited(
             [](ExportItem& i) {
                 // Loop start equal to loop end leaves a loop of no length.
                 i.state.model = {0, 500, 500, 1000};
             })},
         -1,
         "Invalid project sample bounds"},
        {"negative gain",
         "New",
         {edited([](ExportItem& i) { i.state.normalize.gain = -1.0; })},
         -1,
         "Invalid project gain/tempo"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuillLibrary library;
        addNamed(library, {"Piano"});
        const auto before = library.performances.size();
        // The failure text must match exactly; an accepted call would give the empty text and fail
        // the check.
        EXPECT_EQ(failureOf([&] { library.put(c.name, c.items, c.replaceIndex); }), c.failure);
        EXPECT_EQ(library.performances.size(), before);
    }
}

TEST_F(QuillLibraryTest, CrossfadeLimitsFollowTheMethod)
{
    // Overlap fades may take half the loop (101 frames allow 50); sustain fades at most Loop Start.
    const auto tone = test::toneWav(sources / "Tone.wav");
    // With method 0 the limit is half the loop length rounded down, (201 - 100) / 2 = 50; with
    // method 1 it is the loop start, so a loop from 0 allows no fade and one from 300 allows 300.
    const struct
    {
        LoopModel model;
        CrossfadeSettings crossfade;
        bool accepted;
    } cases[] = {
        {{0, 100, 201, 1000}, {50, CrossfadeCurve::linear, 0}, true},
        {{0, 100, 201, 1000}, {51, CrossfadeCurve::linear, 0}, false},
        {{0, 0, 500, 1000}, {0, CrossfadeCurve::linear, 1}, true},
        {{0, 0, 500, 1000}, {1, CrossfadeCurve::linear, 1}, false},
        {{0, 300, 900, 1000}, {300, CrossfadeCurve::equalPower, 1}, true},
        {{0, 300, 900, 1000}, {301, CrossfadeCurve::equalPower, 1}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.model.loopStart << ".." << c.model.loopEnd << " fade "
                                          << c.crossfade.fade << " method " << c.crossfade.method);
        auto item = test::zoneItem(tone, {60});
        item.state.model = c.model;
        item.state.crossfade = c.crossfade;
        QuillLibrary library;
        // An accepted case must give no failure at all, so only the fade length varies between
        // each pair.
        EXPECT_EQ(failureOf([&] { library.put("Fade", {item}, -1); }), c.accepted ? "" : "Invalid project crossfade");
    }
}

TEST_F(QuillLibraryTest, FullLibraryRefusesAppendingButNotReplacing)
{
    const auto tone = test::toneWav(sources / "Tone.wav");
    QuillLibrary library;
    // Filled with bare named Performances up to maxPerformances, the limit the message gives as
    // 4096.
    for (size_t i = 0; i < QuillLibrary::maxPerformances; ++i)
        library.performances.emplace_back().name = std::to_string(i);
    EXPECT_EQ(failureOf([&] { library.put("One more", {test::zoneItem(tone, {60})}, -1); }),
              "Maximum 4096 Performances in this project.");

    YamahaPerformance imported;
    imported.name = "Imported";
    imported.native = tone.string();
    imported.nativeSha256 = AudioFileService::fingerprint(tone);
    // storeImported also appends, so it meets the same limit, with its own message.
    EXPECT_EQ(failureOf([&] { library.storeImported(imported); }), "Library import exceeds limits");

    // Setting native on the first entry shows that replacing starts the entry afresh rather than
    // merging into it.
    library.performances[0].native = "kept";
    const auto oldId = library.performances[0].id;
    // Replace index 0 overwrites in place, so the count stays at the limit while the entry gets a
    // new id.
    library.put("Replaced", {test::zoneItem(tone, {60})}, 0);
    EXPECT_EQ(library.performances[0].name, "Replaced");
    EXPECT_TRUE(library.performances[0].native.empty());
    EXPECT_NE(library.performances[0].id, oldId);
    EXPECT_EQ(library.performances.size(), QuillLibrary::maxPerformances);
}

// storeImported copies each sample under its fingerprint and the native file under its own
// fingerprint, yet keeps the Performance's id, nativeIndex and notes as given.
TEST_F(QuillLibraryTest, StoreImportedCopiesAudioAndNativeFileAndKeepsTheId)
{
    const auto tone = test::toneWav(sources / "P0_W1_S1.wav");
    const auto native = sources / "Bank.x7u";
    std::ofstream(native) << "YAMAHA-YSFC stand-in";

    YamahaPerformance performance;
    performance.name = "Imported";
    performance.importNotes = "notes";
    performance.nativeIndex = 3;
    performance.native = native.string();
    // The fingerprint is taken after the file is written, so it describes the bytes storeImported
    // will read.
    performance.nativeSha256 = AudioFileService::fingerprint(native);
    auto zone = test::zoneItem(tone, {60});
    performance.samples.push_back(zone);

    QuillLibrary library;
    library.storeImported(performance);
    const auto& stored = library.performances.at(0);
    EXPECT_EQ(stored.id, performance.id);
    EXPECT_EQ(stored.native, library.assets->file(AssetNames::native(performance.nativeSha256)).string());
    EXPECT_EQ(stored.samples[0].sourcePath,
              library.assets->file(AssetNames::media(zone.sourceSha256, "P0_W1_S1.wav")).string());
    EXPECT_FALSE(stored.samples[0].state.source);
    EXPECT_EQ(stored.nativeIndex, 3);
    EXPECT_EQ(stored.importNotes, "notes");
    EXPECT_TRUE(library.modified);

    // Only a retained native file lets a Performance have no samples.
    auto nativeOnly = performance;
    // A new name avoids a clash; with its samples cleared, the native file alone makes it
    // acceptable.
    nativeOnly.name = "Native only";
    nativeOnly.samples.clear();
    library.storeImported(nativeOnly);
    EXPECT_EQ(library.performances.size(), 2u);
}

// Each case changes one field of a valid one-sample Performance; a refusal must leave the library
// empty and unmodified.
TEST_F(QuillLibraryTest, StoreImportedRefusesWhatTheReaderWouldRefuse)
{
    const auto tone = test::toneWav(sources / "Tone.wav");
    const auto zone = test::zoneItem(tone, {60});
    const auto performanceWith = [&](auto change)
    {
        YamahaPerformance performance;
        performance.name = "Imported";
        performance.samples.push_back(zone);
        change(performance);
        return performance;
    };
    const struct
    {
        const char* what;
        YamahaPerformance performance;
        const char* failure;
    } cases[] = {
        {"no samples, no native file", performanceWith([](YamahaPerformance& p) { p.samples.clear(); }),
         "Invalid sample list"},
        {"native index 128", performanceWith([](YamahaPerformance& p) { p.nativeIndex = 128; }),
         "Project field out of range: nativeIndex"},
        {"changed audio", performanceWith([](YamahaPerformance& p) { p.samples[0].sourceSha256[0] ^= 1; }),
         "Imported audio changed"},
        {"end past the file", performanceWith([](YamahaPerformance& p) { p.samples[0].state.model.end = 1001; }),
         "Invalid project sample bounds"},
        {"negative position",
         performanceWith(
             [](YamahaPerformance& p) {
                 // Only the first field is out of range; the loop 0 to 10 within an end of 1000 is
                 // otherwise within bounds.
                 p.samples[0].state.model = {-1, 0, 10, 1000};
             }),
         "Invalid sample position"},
        {"root 128", performanceWith([](YamahaPerformance& p) { p.samples[0].state.mapping->root = 128; }),
         "Project field out of range: root"},
        {"level 10", performanceWith([](YamahaPerformance& p) { p.samples[0].state.mapping->level = 10; }),
         "Project field out of range: level"},
        {"recorded -2", performanceWith([](YamahaPerformance& p) { p.samples[0].state.recorded = -2; }),
         "Project field out of range: recorded"},
        {"infinite tempo",
         performanceWith([](YamahaPerformance& p)
                         { p.samples[0].state.bpm = std::numeric_limits<double>::infinity(); }),
         "Invalid project gain/tempo"},
        {"native file changed",
         performanceWith(
             [&](YamahaPerformance& p)
             {
                 // The native path names a real file, but the recorded fingerprint does not match
                 // its content.
                 p.native = tone.string();
                 p.nativeSha256 = std::string(64, 'f');
             }),
         "Native Yamaha asset changed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuillLibrary library;
        EXPECT_EQ(failureOf([&] { library.storeImported(c.performance); }), c.failure);
        EXPECT_TRUE(library.performances.empty());
        EXPECT_FALSE(library.modified);
    }
}

// An entry already sitting where the content would go, but holding other bytes, makes put fail
// rather than reuse it.
TEST_F(QuillLibraryTest, AnEntryThatDoesNotHoldItsContentIsNeverUsed)
{
    const auto tone = test::toneWav(sources / "Tone.wav");
    const auto item = test::zoneItem(tone, {60});
    QuillLibrary library;
    // The entry's path comes from the item's fingerprint and file name, the same place put would
    // store the audio.
    const auto entry = library.assets->file(AssetNames::media(item.sourceSha256, "Tone.wav"));
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << "other content";
    EXPECT_EQ(failureOf([&] { library.put("Keys", {item}, -1); }), "Sample changed while being copied");
    EXPECT_TRUE(library.performances.empty());
}

TEST_F(QuillLibraryTest, CopiesStoringOneFileAtOnceEndWithOneVerifiedEntry)
{
    // Large enough that a copy is still being written while the others look for the entry.
    const auto tone = test::toneWav(sources / "Long.wav", 2000000);
    const auto item = test::zoneItem(tone, {60});
    QuillLibrary library;
    // Copies of a library share its assets, so all eight copies and the original use one folder.
    std::vector<QuillLibrary> copies(8, library);
    std::vector<std::string> failures(copies.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < copies.size(); ++i)
        threads.emplace_back([&, i] { failures[i] = failureOf([&] { copies[i].put("Long", {item}, -1); }); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "");
    const auto entry = AssetNames::media(item.sourceSha256, "Long.wav");
    // Exactly one fingerprint folder and one entry remain, with no other files left behind by the
    // concurrent copies.
    EXPECT_EQ(test::listing(folderOf(library)),
              (std::vector<std::string>{"Audio", "Audio/" + item.sourceSha256, entry}));
}

TEST_F(QuillLibraryTest, TheAssetFolderIsPrivateAndLivesAsLongAsItsLastOwner)
{
    std::filesystem::path folder;
    {
        auto library = std::make_unique<QuillLibrary>();
        folder = folderOf(*library);
        EXPECT_EQ(folder.parent_path(), temporary.path());
        EXPECT_EQ(folder.filename().string().rfind("Quillmere-library-", 0), 0u);
        // The folder name is the 18-character prefix followed by 32 more characters.
        EXPECT_EQ(folder.filename().string().size(), 18u + 32u);
        struct stat status = {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        // Only the owner may read, write or enter the folder.
        EXPECT_EQ(status.st_mode & 0777, 0700u);

        QuillLibrary copy(*library);
        // A copy shares the same Assets object rather than making a folder of its own.
        EXPECT_EQ(copy.assets, library->assets);
        library.reset();
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << "a copy still uses it";

        // A committed copy releases the folder it replaces.
        QuillLibrary other;
        const auto otherFolder = folderOf(other);
        // Move-assigning drops the target's old share, which removes its folder since nothing else
        // holds it.
        other = std::move(copy);
        EXPECT_FALSE(std::filesystem::exists(otherFolder));
        EXPECT_FALSE(copy.assets); // NOLINT(bugprone-use-after-move): the moved-from library is left without assets
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
    // Leaving the scope drops the last owner, so the folder is removed and nothing remains under
    // the temporary path.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(test::listing(temporary.path()).empty());
}

TEST_F(QuillLibraryTest, ReplacingLeavesTheReplacedFolderToAnotherThread)
{
    std::thread::id releasedOn;
    QuillLibrary shown;
    // A share of its own folder whose last release tells on which thread it happened.
    shown.assets = std::shared_ptr<QuillLibrary::Assets>(new QuillLibrary::Assets,
                                                         [&releasedOn](QuillLibrary::Assets* assets)
                                                         {
                                                             releasedOn = std::this_thread::get_id();
                                                             delete assets;
                                                         });
    const auto replacedFolder = folderOf(shown);
    QuillLibrary imported;
    addNamed(imported, {"Piano"});
    imported.modified = true;
    const auto importedFolder = folderOf(imported);

    // replaceWith takes the source's Performances, modified flag and assets, and leaves the old
    // assets to be released on another thread.
    shown.replaceWith(std::move(imported));
    EXPECT_EQ(folderOf(shown), importedFolder);
    EXPECT_EQ(shown.performances.size(), 1u);
    EXPECT_TRUE(shown.modified);
    EXPECT_FALSE(imported.assets); // NOLINT(bugprone-use-after-move): the source is left without assets

    // Waits for background releases to finish, so the deleter has run and recorded its thread by
    // this point.
    QuillLibrary::awaitReleasedAssets();
    EXPECT_NE(releasedOn, std::thread::id()) << "released by then";
    EXPECT_NE(releasedOn, std::this_thread::get_id());
    EXPECT_FALSE(std::filesystem::exists(replacedFolder));

    // A folder that a copy still uses stays.
    const QuillLibrary copy(shown);
    shown.replaceWith(QuillLibrary());
    QuillLibrary::awaitReleasedAssets();
    EXPECT_TRUE(std::filesystem::is_directory(importedFolder));
}

TEST_F(QuillLibraryTest, TheProgramsExitDeletesTheFoldersLeftToBeReleased)
{
    QuillLibrary::awaitReleasedAssets(); // the child starts with no release under way
    // Flushes stdio buffers so that output buffered before the fork is not written twice, once by
    // each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        // A release that takes half a second is still under way when the exit begins.
        QuillLibrary::releaseInBackground(std::shared_ptr<QuillLibrary::Assets>(new QuillLibrary::Assets,
                                                                                [](QuillLibrary::Assets* assets)
                                                                                {
                                                                                    std::this_thread::sleep_for(
                                                                                        std::chrono::milliseconds(500));
                                                                                    delete assets;
                                                                                }));
        // std::exit runs static destructors and exit handlers; the test expects these to see the
        // slow release through and remove its folder.
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Polls without blocking every 50 ms, so 1200 polls make the one-minute limit.
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited)
    {
        if (waited == 1200) // a minute: the child is stuck
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the exit did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child shared this temporary path, so its released folder must be gone once the child has
    // ended.
    EXPECT_TRUE(test::listing(temporary.path()).empty());
}
} // namespace quillmere
