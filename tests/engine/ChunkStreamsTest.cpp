/*
 * Tests the byte-level helpers that container writers use. writeChunk emits a four-character id, a
 * 32-bit size and a pad byte when the payload length is odd. copyRange and compareRange work on a
 * byte range of a stream and throw std::runtime_error with fixed messages when data is short or
 * differs. writeBytes and writeBytesAt report system errors. ForwardReader serves reads at
 * arbitrary offsets of a file.
 */
#include "engine/io/ChunkStreams.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace quillmere;

namespace
{
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the runtime_error's message, or "<accepted>" when the call does not throw.
template <typename Call> std::string refusal(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "<accepted>";
}
} // namespace

TEST(ChunkStreamsTest, ChunksAndRangesAreWrittenWithHeaderAndPad)
{
    quillmere::test::TempFolder folder;
    const auto file = folder / "out";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The flag selects byte order for the size: acid stores 3 little-endian, MARK stores 2
    // big-endian. The odd 3-byte payload gains one zero pad byte, while even and empty payloads
    // gain none.
    writeChunk(fd, "acid", {1, 2, 3}, false);
    writeChunk(fd, "MARK", {0, 0}, true);
    writeChunk(fd, "none", {}, false);
    // The 'z' at 150000 makes any block copied out of order or dropped show up in the comparison.
    std::string big(200000, 'q');
    big[150000] = 'z';
    std::istringstream source("head" + big);
    // Copying starts at offset 4, which skips "head".
    copyRange(source, fd, 4, big.size());
    ::close(fd);

    const std::string expected = std::string("acid\x03\0\0\0\x01\x02\x03\0", 12) +
                                 std::string("MARK\0\0\0\x02\0\0", 10) + std::string("none\0\0\0\0", 8) + big;
    EXPECT_EQ(contents(file), expected);

    std::istringstream shortSource("head");
    // Offset 2 plus length 3 needs 5 bytes from a 4-byte stream. The call reports truncation
    // rather than a write failure on descriptor -1.
    EXPECT_EQ(refusal([&] { copyRange(shortSource, -1, 2, 3); }), "Truncated or unreadable audio container");
}

TEST(ChunkStreamsTest, CompareFindsTheFirstDifferenceAndShortStreams)
{
    std::string left(150000, 'a');
    std::string right = "xx" + left;
    std::istringstream a(left), b(right);
    // The second stream is offset by 2 so it lines up with the first.
    EXPECT_EQ(refusal([&] { compareRange(a, b, 0, 2, left.size()); }), "<accepted>");
    // Index 140000 of right corresponds to index 139998 of left. Stream a is reused, so
    // compareRange must position each stream itself.
    right[140000] = 'b';
    std::istringstream c(right);
    EXPECT_EQ(refusal([&] { compareRange(a, c, 0, 2, left.size()); }),
              "Validation failed: audio or unrelated metadata changed");
    // A length of 150002 from offset 2 runs past both streams, and this is reported as truncation,
    // not as the difference.
    EXPECT_EQ(refusal([&] { compareRange(a, c, 0, 2, right.size()); }), "Truncated or unreadable audio container");
}

TEST(ChunkStreamsTest, FailedWriteCarriesTheSystemReason)
{
    // The message ends with the system's text for EBADF.
    EXPECT_EQ(refusal([] { writeBytes(-1, "x", 1); }), "Temporary file write failed: Bad file descriptor");
    EXPECT_EQ(refusal([] { writeBytesAt(-1, "x", 1, 8); }), "Temporary file write failed: Bad file descriptor");
    // A zero-length write succeeds even on an invalid descriptor.
    EXPECT_NO_THROW(writeBytes(-1, "", 0));
}

TEST(ChunkStreamsTest, WriteAtAnOffsetLeavesThePositionAlone)
{
    quillmere::test::TempFolder folder;
    const auto file = folder / "out.bin";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    writeBytes(fd, "head", 4);
    // The write lands at offset 8, but the next plain write still goes to offset 4. The file reads
    // head, next, tail.
    writeBytesAt(fd, "tail", 4, 8);
    writeBytes(fd, "next", 4);
    ::close(fd);
    EXPECT_EQ(contents(file), std::string("headnexttail"));
}

TEST(ChunkStreamsTest, ForwardReaderReadsAtAnyOffset)
{
    test::TempFolder folder;
    const auto file = folder / "bytes.bin";
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 256);
    std::ofstream(file, std::ios::binary) << bytes;

    ForwardReader reader(file);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.size(), 300000);
    // Forward in small steps, within and beyond a buffer, backward, and up to the end.
    for (const int64_t offset : {0, 8, 9, 100, 65636, 65637, 200000, 50, 299992})
    {
        SCOPED_TRACE(offset);
        char read[8] = {};
        // The last offset, 299992, reads exactly the final 8 bytes of the 300000.
        ASSERT_TRUE(reader.read(offset, read, sizeof read));
        EXPECT_EQ(std::string(read, sizeof read), bytes.substr(size_t(offset), sizeof read));
    }
    char past[8] = {};
    // 299993 + 8 overruns the file by one byte, so the read fails.
    EXPECT_FALSE(reader.read(299993, past, sizeof past));
    EXPECT_TRUE(reader.read(0, past, 1)); // a failed read leaves the reader usable
    EXPECT_FALSE(ForwardReader(folder / "missing.bin").isOpen());
}
