/*
 * Checks three things. FileDescriptor ownership must hand a descriptor on by moves.
 * retryInterrupted must repeat a call only while it fails with EINTR. writeAll and readAll must
 * move whole buffers, tried on a temporary file and on /dev/full. Whether a descriptor is open is
 * probed with fcntl, which fails on a number that is not open.
 */
#include "engine/io/FileDescriptor.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace quillmere
{
namespace
{
bool isOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// Moves hand the descriptor on without closing it; only third, its last owner, closes it when the
// block ends.
TEST(FileDescriptorTest, TheLastOwnerClosesTheDescriptor)
{
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first(raw);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.isOpen()); // NOLINT(bugprone-use-after-move): a moved-from owner holds none
        EXPECT_EQ(second.get(), raw);
        FileDescriptor third;
        third = std::move(second);
        EXPECT_TRUE(isOpenDescriptor(raw));
    }
    EXPECT_FALSE(isOpenDescriptor(raw));

    // A failed open handed in as it is, and a second close, are not errors.
    FileDescriptor none(::open("/nonexistent/quillmere", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.close(), 0);
}

TEST(FileDescriptorTest, AnInterruptedCallIsMadeAgainAndOtherFailuresAreNot)
{
    struct Case
    {
        const char* what;
        int failWith; // errno of the failures before the call succeeds
        int failures;
        int expectedCalls;
        int expectedResult;
    };
    // Three interruptions and then success take four calls and give 7; EIO ends the loop after one
    // call with -1.
    const Case cases[] = {
        {"succeeds at once", 0, 0, 1, 7},
        {"interrupted three times", EINTR, 3, 4, 7},
        {"fails for another reason", EIO, 1, 1, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int calls = 0;
        const auto result = retryInterrupted(
            [&]
            {
                if (calls++ < c.failures)
                {
                    errno = c.failWith;
                    return -1;
                }
                return 7;
            });
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(calls, c.expectedCalls);
    }
}

TEST(FileDescriptorTest, WholeReadsAndWritesStopAtTheEndOfTheFileOrTheDisk)
{
    test::TempFolder folder;
    const auto file = folder / "bytes";
    FileDescriptor out(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.isOpen());
    const std::string text = "0123456789";
    ASSERT_TRUE(writeAll(out.get(), text.data(), text.size()));
    ASSERT_TRUE(writeAll(out.get(), "AB", 2, 4)); // at an offset: the file position stays at 10
    ASSERT_TRUE(writeAll(out.get(), "!", 1));

    // Eleven bytes: the ten written first and the "!" appended at position 10.
    std::string back(11, '\0');
    EXPECT_TRUE(readAll(out.get(), back.data(), back.size(), 0));
    EXPECT_EQ(back, "0123AB6789!");
    // One byte more than the file holds from offset 8 on.
    EXPECT_FALSE(readAll(out.get(), back.data(), 4, 8));
    EXPECT_EQ(out.close(), 0);

    // Writes to /dev/full fail with ENOSPC; writeAll must return false and leave that errno for
    // its caller.
    FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (! full.isOpen())
        GTEST_SKIP() << "no /dev/full";
    errno = 0;
    EXPECT_FALSE(writeAll(full.get(), text.data(), text.size()));
    EXPECT_EQ(errno, ENOSPC);
}
} // namespace
} // namespace quillmere
