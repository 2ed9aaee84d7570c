/*
 * Tests the editor's file-name and file-list rules against real temporary folders. It covers which
 * drops count as one audio file and how save names are suggested and numbered past existing
 * entries. It checks that names are cut to the 255-byte limit without splitting UTF-8 characters,
 * and how the recent list, favourites, search, duration text and start folder behave. The helpers
 * build paths, files and minimal states, so each case states only its inputs and expected output.
 */
#include "editor/FileRules.h"

#include "editor/EditorReadouts.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillmere
{
namespace
{
// Builds a juce::File for a name inside the temporary folder without creating anything on disk.
juce::File fileIn(const test::TempFolder& folder, const char* name)
{
    return juce::File(juce::String((folder / name).string()));
}

// Writes one byte of text so that the file exists and its name counts as taken.
juce::File touch(const test::TempFolder& folder, const char* name)
{
    auto file = fileIn(folder, name);
    file.replaceWithText("x");
    return file;
}

/** A state holding a loaded file at path, with the given export name. */
EditorState loaded(const juce::File& path, const std::string& name)
{
    // The model carries only a path; none of these rules needs audio in it.
    auto model = std::make_shared<AudioFileModel>();
    model->path = path.getFullPathName().toStdString();
    EditorState state;
    state.source = model;
    state.name = name;
    return state;
}

// Returns count paths starting at take<first>.wav without creating them; first 1 and count 45 give
// take1.wav to take45.wav.
juce::Array<juce::File> numbered(const juce::File& folder, int first, int count)
{
    juce::Array<juce::File> files;
    for (int i = first; i < first + count; ++i)
        files.add(folder.getChildFile("take" + juce::String(i) + ".wav"));
    return files;
}

TEST(FileRulesTest, OnlyOneAudioFileIsADrop)
{
    const test::TempFolder folder;
    // A directory with an audio extension, so a case below can show that a folder is refused.
    std::filesystem::create_directory(folder / "loops.wav");
    const auto path = [&](const char* name) { return fileIn(folder, name).getFullPathName(); };
    struct Case
    {
        juce::StringArray paths;
        bool accepted;
    };
    // Extensions wav, aif, aiff and aifc match in any case. Two files, other extensions, a bare
    // name equal to an extension, a relative path and an empty list are refused.
    const Case cases[] = {
        {{path("take.wav")}, true},
        {{path("TAKE.WAV")}, true},
        {{path("pad.aif")}, true},
        {{path("pad.aiff")}, true},
        {{path("pad.AIFC")}, true},
        {{path("a.wav"), path("b.wav")}, false},
        {{path("song.mp3")}, false},
        {{path("notes.txt")}, false},
        {{path("wav")}, false},
        {{path("loops.wav")}, false}, // a folder, whatever its name
        {{"take.wav"}, false},        // not a full path
        {{}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.paths.joinIntoString(", "));
        EXPECT_EQ(isSingleAudioDrop(c.paths), c.accepted);
    }
}

TEST(FileRulesTest, FreeNamesCountUpPastTakenFilesAndLinks)
{
    const test::TempFolder folder;
    // Nothing exists yet, so the requested name comes back unchanged.
    EXPECT_EQ(unusedSaveFile(fileIn(folder, "take.wav")), fileIn(folder, "take.wav"));

    touch(folder, "take.wav");
    EXPECT_EQ(unusedSaveFile(fileIn(folder, "take.wav")), fileIn(folder, "take (2).wav"));
    touch(folder, "take (2).wav");
    // The link and the directory hold numbers 3 and 4 as well, so the first free number is 5.
    std::filesystem::create_symlink(folder / "gone.wav", folder / "take (3).wav"); // dangling, yet taken
    std::filesystem::create_directory(folder / "take (4).wav");
    EXPECT_EQ(unusedSaveFile(fileIn(folder, "take.wav")), fileIn(folder, "take (5).wav"));

    touch(folder, "v1.2.aif");
    // The number goes before the last dot only, so v1.2.aif becomes v1.2 (2).aif; a name with no
    // extension gets the number at the end.
    EXPECT_EQ(unusedSaveFile(fileIn(folder, "v1.2.aif")), fileIn(folder, "v1.2 (2).aif"));
    touch(folder, "README");
    EXPECT_EQ(unusedSaveFile(fileIn(folder, "README")), fileIn(folder, "README (2)"));
}

TEST(FileRulesTest, SuggestedNameComesFromTheExportNameBesideTheSource)
{
    const test::TempFolder folder;
    touch(folder, "take.wav");
    touch(folder, "take.aif");
    struct Case
    {
        const char* source;
        const char* name;
        const char* taken;
        const char* suggestion;
    };
    // An empty export name, or one equal to the source stem, gives stem_looped with the source
    // extension. Any other name is used whole and gets the source extension. Touched files stay,
    // so each numbered case sees the files taken before it.
    const Case cases[] = {
        {"take.wav", "", nullptr, "take_looped.wav"},
        {"take.wav", "take", nullptr, "take_looped.wav"}, // the export name is the stem
        {"take.aif", "Pad C3", nullptr, "Pad C3.aif"},
        {"take.wav", "", "take_looped.wav", "take_looped (2).wav"},
        {"take.wav", "", "take_looped (2).wav", "take_looped (3).wav"},
        {"take.aif", "take.aif", nullptr, "take.aif.aif"}, // a name with a dot is not its stem
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.source << " named '" << c.name << "'");
        if (c.taken != nullptr)
            touch(folder, c.taken);
        EXPECT_EQ(suggestedSaveFile(loaded(fileIn(folder, c.source), c.name)), fileIn(folder, c.suggestion));
    }
    // A state with no loaded source suggests an empty juce::File rather than a path.
    EXPECT_EQ(suggestedSaveFile(EditorState{}), juce::File());
}

TEST(FileRulesTest, SuggestedAndNumberedNamesFitTheFileSystemWithoutSplittingACharacter)
{
    const test::TempFolder folder;
    const juce::File here(juce::String(folder.path().string()));
    const auto times = [](const char* unit, int count)
    { return juce::String::repeatedString(juce::String(juce::CharPointer_UTF8(unit)), count); };
    const auto e = "\xc3\xa9"; // two bytes
    struct Case
    {
        const char* title;
        juce::String stem;
        juce::String name;
        juce::String suggestion;
    };
    // 255 bytes leave 244 bytes of stem beside _looped.wav (11 bytes), so 247 x are cut to 244.
    // "a" plus 121 two-byte characters is 243 bytes, and a 122nd would reach 245. A 300-byte
    // export name is cut to 251 plus .wav.
    const Case cases[] = {
        {"a stem of 247 bytes", times("x", 247), "", times("x", 244) + "_looped.wav"},
        {"a stem that just fits", times("x", 244), "", times("x", 244) + "_looped.wav"},
        {"two-byte characters are kept whole", "a" + times(e, 123), "", "a" + times(e, 121) + "_looped.wav"},
        {"a long export name", "take", times("x", 300), times("x", 251) + ".wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        const auto suggested = suggestedSaveFile(loaded(here.getChildFile(c.stem + ".wav"), c.name.toStdString()));
        EXPECT_EQ(suggested.getFileName(), c.suggestion);
        EXPECT_TRUE(nameFits(suggested));
    }

    // Taken, the longest name makes room for its number; the file system takes every name offered.
    const auto first = suggestedSaveFile(loaded(here.getChildFile(times("x", 247) + ".wav"), ""));
    ASSERT_TRUE(first.create().wasOk()) << "a name of " << first.getFileName().getNumBytesAsUTF8() << " bytes";
    const auto second = suggestedSaveFile(loaded(here.getChildFile(times("x", 247) + ".wav"), ""));
    // The stem stays at 244 bytes and the suffix shrinks instead: 244 + _lo (3) + " (2)" (4) +
    // .wav (4) = 255.
    EXPECT_EQ(second.getFileName(), times("x", 244) + "_lo (2).wav");
    EXPECT_TRUE(second.create().wasOk());

    // The limit is exact: 251 x plus .wav is 255 bytes and fits, while 252 is one byte over.
    EXPECT_TRUE(nameFits(here.getChildFile(times("x", 251) + ".wav")));
    EXPECT_FALSE(nameFits(here.getChildFile(times("x", 252) + ".wav")));
    EXPECT_FALSE(nameFits(here.getChildFile(times(e, 126) + ".wav"))); // 256 bytes, 130 characters
    // The message counts the bytes of the file name, here 296 + 4 = 300.
    EXPECT_EQ(longNameMessage(here.getChildFile(times("x", 296) + ".wav")),
              "The name of the new copy takes 300 bytes; a file name may take at most 255.\n\nChoose a shorter "
              "name. Nothing was saved.");
}

TEST(FileRulesTest, CopiesKeepTheSourceContainerAndTakenNamesAreExplained)
{
    // These paths need not exist; only the names are compared.
    const juce::File source("/samples/take.wav");
    // The copy's own extension is replaced by the source's, and a copy with none gets the
    // source's.
    EXPECT_EQ(withExtensionOf(juce::File("/samples/copy.aiff"), source), juce::File("/samples/copy.wav"));
    EXPECT_EQ(withExtensionOf(juce::File("/samples/copy"), juce::File("/samples/take.aif")),
              juce::File("/samples/copy.aif"));
    EXPECT_EQ(takenNameMessage(juce::File("/s/take_looped.wav"), juce::File("/s/take_looped (2).wav")),
              "\"take_looped.wav\" already exists.\n\nSave your changes as \"take_looped (2).wav\" in the same "
              "folder?\n\nThe existing file will be kept.");
}

TEST(FileRulesTest, PlacesAppendsAFoldersAudioWithoutLimit)
{
    const juce::File folder("/samples");
    // recent already holds take1.wav, so appending skips that duplicate and notes.txt and adds
    // take2 to take45 and Pad.AIFF: 1 + 44 + 1 = 46.
    juce::Array<juce::File> recent{folder.getChildFile("take1.wav")};
    auto listed = numbered(folder, 1, 45); // take1.wav is listed already
    listed.add(folder.getChildFile("notes.txt"));
    listed.add(folder.getChildFile("Pad.AIFF"));
    appendRecent(recent, listed);
    ASSERT_EQ(recent.size(), 46);
    EXPECT_EQ(recent[1], folder.getChildFile("take2.wav"));
    EXPECT_EQ(recent.getLast(), folder.getChildFile("Pad.AIFF"));

    // A file opened afterwards goes to the front, and only one file drops off the end.
    EXPECT_TRUE(rememberRecent(recent, juce::File("/other/new.wav")));
    EXPECT_EQ(recent.size(), 46);
    EXPECT_EQ(recent.getFirst(), juce::File("/other/new.wav"));
    EXPECT_EQ(recent.getLast(), folder.getChildFile("take45.wav"));
}

TEST(FileRulesTest, FavouritesToggleAndSearchFiltersByName)
{
    juce::Array<juce::File> favorites;
    const juce::File a("/s/Soft PAD.wav"), b("/s/Bass.wav"), c("/pads/Lead.aif");
    // Toggling a after adding three files removes it; toggling it again appends it at the end
    // instead of its first place.
    for (const auto& file : {a, b, c})
        toggleFavorite(favorites, file);
    toggleFavorite(favorites, a);
    EXPECT_EQ(favorites, (juce::Array<juce::File>{b, c}));
    toggleFavorite(favorites, a);
    EXPECT_EQ(favorites, (juce::Array<juce::File>{b, c, a}));

    // Matching ignores case, so Soft PAD matches pad, while /pads/Lead.aif does not; an empty
    // query returns the whole list.
    EXPECT_EQ(filesMatching(favorites, "pad"), (juce::Array<juce::File>{a})); // the folder name does not count
    EXPECT_EQ(filesMatching(favorites, ""), favorites);
    EXPECT_EQ(filesMatching(favorites, ".AIF"), (juce::Array<juce::File>{c}));
}

TEST(FileRulesTest, DurationsReadAsMinutesAndSeconds)
{
    struct Case
    {
        int64_t samples;
        double rate;
        const char* text;
    };
    // Seconds are floored, so 205.9 s reads 3:25. Minutes keep counting past 60, so 3700 s reads
    // 61:40. A zero rate or a negative count gives --.
    const Case cases[] = {
        {int64_t(205.9 * 44100), 44100.0, "3:25"}, // 3 minutes 25.9 seconds
        {7 * 48000, 48000.0, "0:07"},
        {3700 * 1000, 1000.0, "61:40"},
        {0, 44100.0, "0:00"},
        {1000, 0.0, "--"},
        {-1, 44100.0, "--"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(durationText(c.samples, c.rate), c.text);
    }
}

TEST(FileRulesTest, BrowserStartsInMusicOrElseAtHome)
{
    const test::TempFolder home;
    const auto music = fileIn(home, "Music");
    const juce::File homeFolder(juce::String(home.path().string()));
    // Music does not exist yet, so home is used. As a plain file it is still refused; only as a
    // directory is it chosen.
    EXPECT_EQ(libraryStartFolder(music, homeFolder), homeFolder);
    music.replaceWithText("a file named Music is no folder");
    EXPECT_EQ(libraryStartFolder(music, homeFolder), homeFolder);
    music.deleteFile();
    ASSERT_TRUE(music.createDirectory());
    EXPECT_EQ(libraryStartFolder(music, homeFolder), music);
}
} // namespace
} // namespace quillmere
