/*
 * Table-driven checks for ExportNaming, which turns sample file names into export names and reads
 * MIDI notes back out of them. fileBase reduces a name to safe characters and must give the same
 * result when applied again. forTarget writes a root note into that base, and filenameRoot and
 * midiNote read notes back with middle C as C3 = 60. soundFontHeader fits a name into 19
 * characters, unique compares bases without ASCII case, and suggest derives a project and one
 * distinct name per input. One test bounds time on 100,000-character inputs.
 */
#include "instrument/ExportNaming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
ExportNameInput input(const std::string& source, const std::string& name = {})
{
    ExportNameInput in;
    in.source = source;
    in.name = name;
    return in;
}
} // namespace

TEST(ExportNamingTest, FileBaseKeepsOnlySafeCharacters)
{
    // Runs of separators collapse to one underscore, separators at either end vanish, and path,
    // control and bracket characters are removed. A '-' survives only inside a note token of
    // octave -1 or -2 that stands alone and lies on the keyboard. So "Bass-E-1.wav" keeps "E-1",
    // while "Pad-1", "PadA-1" and "Pad_Cb-2" (a note below 0) turn the dash into an underscore.
    const struct
    {
        std::string name;
        std::string base;
    } cases[] = {
        {"", ""},
        {"___", ""},
        {"...", ""},
        {"..", ""},
        {"()", ""},
        {"  Grand Piano (soft) - C#3.wav", "Grand_Piano_soft_C#3_wav"},
        {"Fl\xC3\xBCgel", "Fl\xC3\xBCgel"},
        {"../../etc/passwd", "etcpasswd"},
        {"a/b\\c:d\te\x01"
         "f\x7F",
         "abcdef"},
        {".hidden", "hidden"},
        {"Piano \xE2\x80\x93 Soft \xE2\x80\x94 Loud", "Piano_Soft_Loud"},
        {"x__-..y_", "x_y"},
        {"\xE2(\x80\x93Piano", "Piano"}, // a dash assembled from broken UTF-8 still counts as one
        {"\xE2(\x80\x93_C#_0", "C#_0"},
        // A '-' stays only as the sign of a note token's negative octave.
        {"Piano_A#-1_V032", "Piano_A#-1_V032"},
        {"Piano A-1", "Piano_A-1"},
        {"C-2", "C-2"},
        {"Bass-E-1.wav", "Bass_E-1_wav"},
        {"Pad Bb-1 soft", "Pad_Bb-1_soft"},
        {"Pad_H-2", "Pad_H-2"},
        {"Pad (b-1)", "Pad_b-1"}, // dropped brackets leave the token standing alone
        {"Pad-1", "Pad_1"},
        {"take-2", "take_2"},
        {"Pad_A-5", "Pad_A_5"},   // octaves below -2 are not keys
        {"Pad_Cb-2", "Pad_Cb_2"}, // below the keyboard
        {"Pad_A-12", "Pad_A_12"},
        {"Pad_A-1x", "Pad_A_1x"},
        {"PadA-1", "PadA_1"},
        {"Pad_A#b-1", "Pad_A#b_1"},
        {"Pad_A--1", "Pad_A_1"},
        {"Pad_A -1", "Pad_A_1"},
        {"Pad_A-\xC3\xA9"
         "1",
         "Pad_A_\xC3\xA9"
         "1"},
        {"Pad_A-1\xC3\xA9", "Pad_A_1\xC3\xA9"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportNaming::fileBase(c.name), c.base);
        // Each expected base is fed back in, so fileBase must leave its own output unchanged.
        EXPECT_EQ(ExportNaming::fileBase(c.base), c.base);
    }
}

TEST(ExportNamingTest, NamesWithNotesAreWrittenAsShownAndReadBackAsTheirKeys)
{
    // The naming review shows forTarget's name; every writer passes it through fileBase again, and
    // the root recognition reads it back from the file's name.
    for (const auto target : {AudioNameTarget::mainStage, AudioNameTarget::sampleRobot})
        for (const std::string name : {"Piano", "Piano_C3_V032", "Piano A#-1 V032", "Organ_A_1"})
            for (int note = 0; note <= 127; ++note)
            {
                SCOPED_TRACE(testing::Message() << name << " as " << note << " for target " << int(target));
                // For each note 0..127, the shown name must already be a valid base and must read
                // back as that same note once ".wav" is added.
                const auto shown = ExportNaming::forTarget(name, note, target);
                EXPECT_EQ(ExportNaming::fileBase(shown), shown);
                EXPECT_EQ(ExportNaming::filenameRoot(shown + ".wav"), note);
                if (target == AudioNameTarget::mainStage)
                {
                    const auto header = ExportNaming::soundFontHeader(shown, 0, false, 0);
                    // The token is '_' + note name + '_', so note 60 looks for "_C3_", and a match
                    // inside a longer token does not count.
                    const auto token = std::string(1, '_').append(ExportNaming::noteName(note, target)).append("_");
                    EXPECT_NE(header.find(token), std::string::npos) << header << " carries the same note";
                }
            }
}

TEST(ExportNamingTest, UniqueComparesFileBasesIgnoringCase)
{
    // Names clash when their bases are equal after folding ASCII letters only. A name whose base
    // is empty clashes even when alone, as "___" and "()" show.
    const struct
    {
        std::vector<std::string> names;
        bool unique;
    } cases[] = {
        {{}, true},
        {{"Piano", "Organ"}, true},
        {{"Piano", "piano"}, false},
        {{"Piano A", "Piano_A"}, false},
        {{"Piano", "()"}, false},
        {{"___"}, false},
        {{"Fl\xC3\xBCgel", "FL\xC3\xBCGEL"}, false},
        {{"Fl\xC3\xBCgel", "Fl\xC3\x9Cgel"}, true}, // only ASCII letters fold
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.names));
        EXPECT_EQ(ExportNaming::unique(c.names), c.unique);
    }
}

TEST(ExportNamingTest, SuggestNamesFromNotesVelocitiesAndIdentifiers)
{
    // When a note token is found, text up to the last spaced dash and any leading counter are
    // dropped, and note and velocity tokens are normalised (v100 becomes V100). A trailing
    // identifier is dropped only if every file has one; a lone file also reads V100 as both
    // velocity and identifier. Without a note, the stem is kept whole. Twins get _2, _3 by
    // position, skipping names already taken.
    const struct
    {
        const char* title;
        std::vector<ExportNameInput> inputs;
        std::string project;
        std::vector<std::string> names;
    } cases[] = {
        {"single file keeps its identifier",
         {input("/lib/Acme/03 Acme Keys - Grand Piano_C3_v100_AB12CD.wav")},
         "Grand Piano",
         {"Grand_Piano_C3_V100_AB12CD"}},
        {"identifiers on every file are dropped",
         {input("/lib/Acme/03 Acme Keys - Grand Piano_C3_v100_AB12CD.wav"),
          input("/lib/Acme/04 Acme Keys - Grand Piano_D3_V064_ZZ99YY01.wav")},
         "Grand Piano",
         {"Grand_Piano_C3_V100", "Grand_Piano_D3_V064"}},
        {"identifiers kept when one file lacks one",
         {input("/lib/Keys/Piano_C3_AB12.wav"), input("/lib/Keys/Piano_D3.wav")},
         "Piano",
         {"Piano_C3_AB12", "Piano_D3"}},
        {"a velocity token is also an identifier",
         {input("/lib/Keys/Piano_C3_V100.wav")},
         "Piano",
         {"Piano_C3_V100_V100"}},
        {"note tokens normalised",
         {input("/x/Organ c_3.wav"), input("/x/organ db3.wav"), input("/x/ORGAN-A-1.wav")},
         "Organ",
         {"Organ_C3", "organ_Db3", "ORGAN_A-1"}},
        {"dashes and counters", {input("/x/12 - Keys \xE2\x80\x93 Piano_C3.wav")}, "Piano", {"Piano_C3"}},
        {"no note: the stem unchanged, no velocity or identifier parsing",
         {input("/x/Pad_v100_ABCD1234.wav")},
         "Pad v100 ABCD1234",
         {"Pad_v100_ABCD1234"}},
        {"project from the folder when bases differ",
         {input("/x/01 - Grand_Piano--Soft./Kick.wav"), input("/x/01 - Grand_Piano--Soft./Snare.wav")},
         "01 Grand Piano Soft",
         {"Kick", "Snare"}},
        {"project falls back to Samples", {input("Kick.wav"), input("Snare.wav")}, "Samples", {"Kick", "Snare"}},
        {"twins get counters", {input("/a/X.wav"), input("/b/X.wav"), input("/c/x.wav")}, "X", {"X", "X_2", "x_3"}},
        {"counters skip names already taken",
         {input("/a/X.wav"), input("/a/X_2.wav"), input("/b/X.wav")},
         "a",
         {"X", "X_2", "X_3"}},
        {"the user's name wins; a name equal to the stem does not count",
         {input("/x/Piano_C3.wav", "My Pad"), input("/x/Piano_D3.wav", "Piano_D3")},
         "Piano",
         {"My_Pad", "Piano_D3"}},
        {"unusable names become Sample_ and the position",
         {input("/x/Kick.wav"), input("/x/().wav")},
         "x",
         {"Kick", "Sample_2"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        // The project is the shared note-free name in spaced form, else a folder name, else
        // "Samples" when there is no folder.
        const auto plan = ExportNaming::suggest(c.inputs);
        EXPECT_EQ(plan.project, c.project);
        EXPECT_EQ(plan.names, c.names);
    }
}

TEST(ExportNamingTest, SuggestOfNothingIsEmpty)
{
    // An empty list gives an empty project, not the "Samples" fallback.
    const auto plan = ExportNaming::suggest({});
    EXPECT_EQ(plan.project, "");
    EXPECT_TRUE(plan.names.empty());
}

TEST(ExportNamingTest, FilenameRootReadsTheNoteOfTheStem)
{
    // Only a stand-alone note token in the stem counts, so "PianoC3", "Piano_C3x" and a folder
    // name give -1. Worked value: A-1 is 60 - 4*12 + 9 = 21. An underscore is a separator, not a
    // sign, so A#_1 reads as octave 1 (46) while A#-1 reads as 22.
    const struct
    {
        const char* file;
        int root;
    } cases[] = {
        {"Piano_C#3.wav", 61},
        {"Bass-E2.aif", 52},
        {"Pad_A-1.wav", 21},
        {"Pad_C 3.wav", 60},
        {"Piano_H2.wav", 59},
        {"Piano_Bb2.wav", 58},
        {"G8.wav", 127},
        {"Piano_C3.take2.wav", 60},
        {"Piano.wav", -1},
        {"PianoC3.wav", -1},
        {"Piano_C123.wav", -1},
        {"Piano_C10.wav", -1},
        {"Piano_C3x.wav", -1},
        {"/folder_C3/Piano.wav", -1},
        // The lowest octaves read with their sign; names with a dash that are no notes stay as they were.
        {"Piano_A#-1_V032.wav", 22},
        {"Piano_Bb-1.wav", 22},
        {"Piano_H-2.wav", 11},
        {"Piano_A#_1_V032.wav", 46},
        {"Pad-1.wav", -1},
        {"take-2.wav", -1},
        {"Pad_A-5.wav", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ExportNaming::filenameRoot(c.file), c.root);
    }
}

TEST(ExportNamingTest, MidiNoteReadsNumbersAndNoteNames)
{
    // midiNote reads a whole text. Separators may surround and split the note, bare numbers 0..127
    // count as notes, a flat must be a lowercase b, and a result outside 0..127, a missing octave
    // or an extra token gives -1. A leading '-' is read as a separator, so "-5" is 5.
    const struct
    {
        std::string text;
        int note;
    } cases[] = {
        {"C3", 60},
        {"c#-1", 13},
        {"H2", 59},
        {"Cb-2", -1},
        {"C-2", 0},
        {"G8", 127},
        {"G#8", -1},
        {"Bb2", 58},
        {"C 3", 60},
        {"C_3", 60},
        {"C# _3", 61},
        {" C3 ", 60},
        {"_C3.", 60},
        {"127", 127},
        {"128", -1},
        {"0", 0},
        {"12345678901234567890", -1},
        {"C99999999999999", -1},
        {"", -1},
        {"-", -1},
        {"-5", 5},
        {"X3", -1},
        {"C#", -1},
        {"CB3", -1},
        {"C3 4", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExportNaming::midiNote(c.text), c.note);
    }
}

TEST(ExportNamingTest, NoteNamesHaveMiddleCAsC3)
{
    // Octave is note / 12 - 2. sampleRobot writes B as H, and notes outside 0..127 give an empty
    // string.
    const struct
    {
        int note;
        AudioNameTarget target;
        std::string name;
    } cases[] = {
        {60, AudioNameTarget::plain, "C3"},       {59, AudioNameTarget::mainStage, "B2"},
        {59, AudioNameTarget::sampleRobot, "H2"}, {70, AudioNameTarget::sampleRobot, "A#3"},
        {0, AudioNameTarget::plain, "C-2"},       {21, AudioNameTarget::mainStage, "A-1"},
        {127, AudioNameTarget::plain, "G8"},      {128, AudioNameTarget::plain, ""},
        {-1, AudioNameTarget::sampleRobot, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(ExportNaming::noteName(c.note, c.target), c.name);
    }
}

TEST(ExportNamingTest, ForTargetPutsTheRootIntoTheName)
{
    // An existing note token is replaced in place ("AB3" counts too); otherwise the note is
    // appended. An out-of-range root leaves only the base, and an empty base leaves only the note.
    const struct
    {
        std::string name;
        int root;
        AudioNameTarget target;
        std::string result;
    } cases[] = {
        {"Kick", 0, AudioNameTarget::mainStage, "Kick_C-2"},
        {"Piano C3", 62, AudioNameTarget::mainStage, "Piano_D3"},
        {"Piano c3 soft", 60, AudioNameTarget::mainStage, "Piano_C3_soft"},
        {"Piano_C3_V64", 61, AudioNameTarget::sampleRobot, "Piano_C#3_V64"},
        {"Piano", 59, AudioNameTarget::sampleRobot, "Piano_H2"},
        {"Piano", 59, AudioNameTarget::mainStage, "Piano_B2"},
        {"X_AB3_Y", 60, AudioNameTarget::mainStage, "X_C3_Y"},
        {"Piano (soft)", 60, AudioNameTarget::plain, "Piano_soft"},
        {"Piano", 128, AudioNameTarget::mainStage, "Piano"},
        {"Piano", -1, AudioNameTarget::sampleRobot, "Piano"},
        {"()", 60, AudioNameTarget::mainStage, "C3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportNaming::forTarget(c.name, c.root, c.target), c.result);
    }
}

TEST(ExportNamingTest, SoundFontHeadersFitNineteenCharacters)
{
    // A header keeps the first word plus note and velocity tokens, then '_' and index + 1, and for
    // stereo L on channel 0 and R on any other channel. Worked value: "Harpsichord_C3_V64_1" is 20
    // characters, so the word is cut to "Harpsichor". Larger indices shrink the word to "P" and
    // then leave only "S" and the number. Non-ASCII bytes become underscores, and an empty base
    // becomes "Sample".
    const struct
    {
        std::string name;
        size_t index;
        bool stereo;
        int channel;
        std::string header;
    } cases[] = {
        {"Harpsichord C3 V64", 0, false, 0, "Harpsichor_C3_V64_1"},
        {"Grand Piano", 4, true, 0, "Grand_5L"},
        {"Grand Piano", 4, true, 1, "Grand_5R"},
        {"Grand Piano", 4, true, 7, "Grand_5R"},
        {"Fl\xC3\xBCgel", 0, false, 0, "Fl__gel_1"},
        {"", 0, false, 0, "Sample_1"},
        {"()", 2, true, 1, "Sample_3R"},
        {"Organ_c3_v127", 9, false, 0, "Organ_c3_v127_10"},
        {"Organ C3x V64x", 0, false, 0, "Organ_1"},
        {"Piano C#3 V127", 123456789, false, 0, "S123456790"},
        {"Piano C#3 V127", 12345678, true, 0, "S12345679L"},
        {"Piano C#3 V127", 1234567, true, 0, "P_C#3_V127_1234568L"},
        {"Piano_A#-1_V032", 0, false, 0, "Piano_A#-1_V032_1"},
        {"Piano A-1", 2, true, 0, "Piano_A-1_3L"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto header = ExportNaming::soundFontHeader(c.name, c.index, c.stereo, c.channel);
        EXPECT_EQ(header, c.header);
        EXPECT_LE(header.size(), 19u);
    }
}

TEST(ExportNamingTest, HostileLongNamesAreHandledInOnePass)
{
    // Each of these would make a backtracking matcher recurse once per character or retry from
    // every position; here they must all be answered, correctly, within a bound so generous that
    // only quadratic work could miss it.
    constexpr size_t length = 100'000;
    const auto repeat = [&](const std::string& unit)
    {
        std::string text;
        while (text.size() + unit.size() <= length)
            text += unit;
        return text;
    };
    const auto start = std::chrono::steady_clock::now();

    const auto separators = repeat("_-. ");
    EXPECT_EQ(ExportNaming::fileBase(separators), "");
    // 50,000 units of "a " give 100,000 characters; the trailing separator is dropped, leaving one
    // fewer.
    EXPECT_EQ(ExportNaming::fileBase(repeat("a ")).size(), length - 1);
    EXPECT_EQ(ExportNaming::midiNote(separators + "C3" + separators), 60);
    EXPECT_EQ(ExportNaming::midiNote(std::string(length, '7')), -1);
    EXPECT_EQ(ExportNaming::midiNote("C " + std::string(length, ' ') + "3"), 60);

    const auto nearNotes = repeat("_C#_-x");
    EXPECT_EQ(ExportNaming::filenameRoot(nearNotes + "_D3.wav"), 62);
    // No "C#" here has an octave, so forTarget appends "_C3" for root 60, three characters more
    // than the base.
    EXPECT_EQ(ExportNaming::forTarget(nearNotes, 60, AudioNameTarget::mainStage).size(),
              ExportNaming::fileBase(nearNotes).size() + 3);
    EXPECT_EQ(ExportNaming::soundFontHeader(repeat("_V1x_Cb") + "_V12", 0, false, 0), "V1x_V12_1");
    EXPECT_TRUE(ExportNaming::unique({repeat("ab"), repeat("ba")}));

    // The first name must begin with the leading "V1x" runs. The second stem is digits with no
    // note and is kept whole.
    const auto plan =
        ExportNaming::suggest({input("/x/" + repeat("_V1x") + "_C3" + repeat("_v1_A")), input("/x/" + repeat("7"))});
    ASSERT_EQ(plan.names.size(), 2u);
    EXPECT_EQ(plan.names[0].substr(0, 7), "V1x_V1x");
    EXPECT_EQ(plan.names[1].size(), repeat("7").size());

    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
}

TEST(ExportNamingTest, ManyTwinsGetDistinctNames)
{
    std::vector<ExportNameInput> inputs(5000, input("/x/Kick.wav"));
    const auto plan = ExportNaming::suggest(inputs);
    ASSERT_EQ(plan.names.size(), inputs.size());
    // Counters follow position, so the last of 5000 identical stems becomes Kick_5000.
    EXPECT_EQ(plan.names[4999], "Kick_5000");
    EXPECT_TRUE(ExportNaming::unique(plan.names));
}
} // namespace quillmere
