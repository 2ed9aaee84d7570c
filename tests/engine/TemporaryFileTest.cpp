/*
 * Tests TemporaryFile, which creates a file in a given folder and removes it when the object is
 * destroyed unless it has been released. The first test checks the name pattern, owner-only
 * permissions, that flush closes the descriptor and keeps the written bytes, and that nothing is
 * left behind. The other two check that a released, renamed file survives and that a folder
 * without write permission leads to an exception and no leftover files.
 */
#include "engine/io/TemporaryFile.h"

#include "support/NoFileOverride.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using quillmere::TemporaryFile;

namespace
{
// Counts the entries directly in the folder, hidden files included, to show whether anything was
// left behind.
size_t entries(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}
} // namespace

TEST(TemporaryFileTest, IsAHiddenPrivateFileInTheFolderAndGoesAwayWithItsOwner)
{
    quillmere::test::TempFolder folder;
    fs::path made;
    {
        TemporaryFile file(folder.path());
        made = file.path;
        EXPECT_EQ(made.parent_path(), folder.path());
        EXPECT_EQ(made.filename().string().rfind(".quillmere-", 0), 0u);
        // The name has the same length as the dotted prefix plus six placeholder characters, so
        // exactly six characters follow the prefix.
        EXPECT_EQ(made.filename().string().size(), std::string(".quillmere-XXXXXX").size());
        struct stat status
        {
        };
        ASSERT_EQ(::fstat(file.fd, &status), 0);
        // Only the permission bits are compared; 0600 gives the owner read and write and no one
        // else any access.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        ASSERT_EQ(::write(file.fd, "abc", 3), 3);
        file.flush();
        // After flush the descriptor is closed and set to -1, yet the file stays on disk and holds
        // what was written.
        EXPECT_EQ(file.fd, -1);
        std::ifstream in(made, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(entries(folder.path()), 0u);
}

TEST(TemporaryFileTest, ReleasedFileIsLeftToItsNewName)
{
    quillmere::test::TempFolder folder;
    {
        TemporaryFile file(folder.path());
        file.flush();
        // The rename happens after flush, and release then stops the destructor from deleting
        // anything, so the renamed file is the folder's only entry.
        ASSERT_EQ(::rename(file.path.c_str(), (folder / "take.wav").c_str()), 0);
        file.release();
    }
    EXPECT_TRUE(fs::exists(folder / "take.wav"));
    EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(TemporaryFileTest, ReadOnlyFolderIsRefusedWithNothingLeftBehind)
{
    quillmere::test::TempFolder folder;
    // With owner read and execute but no write, no file can be created in the folder.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        quillmere::test::NoFileOverride asAnOrdinaryUser;
        try
        {
            TemporaryFile file(folder.path());
            FAIL() << "a read-only folder accepted a temporary file";
        }
        catch (const std::runtime_error& error)
        {
            // The constructor throws std::runtime_error with this exact text instead of handing
            // back an object.
            EXPECT_STREQ(error.what(), "Cannot create temporary output in destination folder");
        }
    }
    // Gives write permission back before counting, so the folder can be cleaned up once the test
    // ends.
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(entries(folder.path()), 0u);
}
