/*
 * Checks how SampleFileScan recognises sample files by name and collects them from the files and
 * folders a user gives. Results are sorted by code point and list each file once. Other
 * extensions, pipes, missing paths and linked subfolders are left out, and nothing is returned
 * when the scan is cancelled.
 */
#include "workspace/SampleFileScan.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

// Creates the parent folders and a small text file; the scan is only asked to judge names here, so
// the content never needs to be audio.
fs::path touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "not decoded by the scan";
    return file;
}

juce::File jf(const fs::path& path)
{
    return juce::File(juce::String(path.string()));
}

/** The found paths relative to root, joined with spaces. */
std::string relative(const std::vector<juce::File>& files, const fs::path& root)
{
    // One string lets a single EXPECT_EQ check both the set of files and their order.
    juce::StringArray names;
    for (const auto& file : files)
        names.add(file.getRelativePathFrom(jf(root)));
    return names.joinIntoString(" ").toStdString();
}

TEST(SampleFileScanTest, ExtensionsMatchInAnyCase)
{
    struct Case
    {
        const char* name;
        bool sample;
    };
    // Only the last extension counts, so f.wav.txt is refused and h.tar.aiff accepted; a bare name
    // or a trailing dot has no extension.
    const Case cases[] = {{"a.wav", true},   {"A.WAV", true},      {"b.Aif", true}, {"c.aiff", true},
                          {"d.AIFC", true},  {"e.flac", false},    {"wav", false},  {"f.wav.txt", false},
                          {"g.wave", false}, {"h.tar.aiff", true}, {"i.", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SampleFileScan::isSampleFileName(c.name), c.sample);
    }
}

TEST(SampleFileScanTest, FolderWalkSortsByCodePointSkipsOtherFilesAndLinkedFolders)
{
    test::TempFolder temp;
    const auto root = temp / "Piano";
    touch(root / "b.wav");
    touch(root / "A.WAV");
    touch(root / "a.aif");
    touch(root / "notes.txt");
    touch(root / "take.flac");
    touch(root / "Deep" / "Deeper" / "c.aifc");
    touch(temp / "Elsewhere" / "linked.wav");
    fs::create_directory_symlink(temp / "Elsewhere", root / "Linked folder");
    fs::create_symlink(temp / "Elsewhere" / "linked.wav", root / "link to file.wav");
    // Its .wav name would pass the name check, so the walk has to tell it apart from a regular
    // file.
    ASSERT_EQ(mkfifo((root / "pipe.wav").c_str(), 0600), 0); // would block whoever opens it

    const std::atomic<bool> cancel{false};
    // Uppercase sorts before lowercase, and nested files sort by their full relative path. The
    // link to a file is kept, while the linked folder, the pipe and the other extensions are left
    // out.
    EXPECT_EQ(relative(SampleFileScan::collect({jf(root)}, cancel), root),
              "A.WAV Deep/Deeper/c.aifc a.aif b.wav link to file.wav");

    // The folder the user chose is walked even when it is a link.
    fs::create_directory_symlink(root, temp / "Chosen link");
    // Results are reported under the link's path, not under its target.
    EXPECT_EQ(relative(SampleFileScan::collect({jf(temp / "Chosen link")}, cancel), temp / "Chosen link"),
              "A.WAV Deep/Deeper/c.aifc a.aif b.wav link to file.wav");
}

TEST(SampleFileScanTest, EachFileOnceWhateverOrderItWasGivenIn)
{
    test::TempFolder temp;
    const auto b = touch(temp / "b.wav");
    const auto a = touch(temp / "sub" / "a.aif");
    touch(temp / "ignored.flac");

    const std::atomic<bool> cancel{false};
    // The list names b twice, a both directly and through its folder, a file of another type, a
    // missing file, and the folder holding all of them; each sample still comes out once, in
    // sorted order.
    const auto files = SampleFileScan::collect(
        {jf(b), jf(temp / "sub"), jf(a), jf(b), jf(temp / "ignored.flac"), jf(temp / "missing.wav"), jf(temp.path())},
        cancel);
    EXPECT_EQ(relative(files, temp.path()), "b.wav sub/a.aif");
    EXPECT_TRUE(SampleFileScan::collect({}, cancel).empty());
}

TEST(SampleFileScanTest, CancelStopsTheScan)
{
    test::TempFolder temp;
    touch(temp / "a.wav");
    // The flag is set before the call, so nothing is returned even for a folder holding a sample.
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(SampleFileScan::collect({jf(temp.path())}, cancel).empty());
}
} // namespace
} // namespace quillmere
