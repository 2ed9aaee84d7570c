/*
 * Tests the byte and file helpers by their results and by the messages they throw, captured
 * through failureOf. number appends the low bytes of a value in either order. The readers, put32,
 * name, slice, tag and string reject offsets and lengths that fall outside the input, including
 * ones near the top of the 64-bit range. load and readWholeFile enforce size bounds. save refuses
 * to touch any existing path, and replaceFile swaps in a new file without leaving temporary files
 * behind. File tests work inside a TempFolder.
 */
#include "Bytes.h"

#include "support/TempFolder.h"
#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using native::Bytes;
using native::Order;
using yamahatest::failureOf;

namespace fs = std::filesystem;

TEST(Bytes, NumberAppendsTheLowBytesInEitherOrder)
{
    Bytes bytes;
    native::number(bytes, 0x010203, 3, Order::bigEndian);
    native::number(bytes, 0x010203, 3, Order::littleEndian);
    // Counts of 0 and -2 append nothing. A count of 9 on a 64-bit value writes nine bytes, the
    // first a zero, so the expected total is 3 + 3 + 9 = 15 bytes.
    native::number(bytes, 0xFFFF, 0, Order::bigEndian);
    native::number(bytes, 0xFFFF, -2, Order::littleEndian);
    native::number(bytes, 0x8877665544332211ull, 9, Order::bigEndian);
    EXPECT_EQ(bytes, (Bytes{1, 2, 3, 3, 2, 1, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

TEST(Bytes, Read32NeedsFourBytesWithinTheInput)
{
    const Bytes bytes{0, 1, 2, 3, 4, 5};
    EXPECT_EQ(native::read32(bytes, 2, Order::bigEndian), 0x02030405u);
    EXPECT_EQ(native::read32(bytes, 2, Order::littleEndian), 0x05040302u);
    // Offset 3 in six bytes leaves only three, one short of a word.
    EXPECT_EQ(failureOf([&] { native::read32(bytes, 3, Order::bigEndian); }), "Truncated input");
    // An offset near the 64-bit maximum must fail instead of wrapping around when the four bytes
    // are added.
    EXPECT_EQ(failureOf([&] { native::read32(bytes, ~0ull - 1, Order::bigEndian); }), "Truncated input");
    EXPECT_EQ(failureOf([&] { native::read16(bytes, 5, Order::bigEndian); }), "Truncated input");
}

TEST(Bytes, Put32OverwritesOnlyWithinTheBytes)
{
    Bytes bytes(6, 0);
    native::put32(bytes, 2, 0xA1B2C3D4, Order::bigEndian);
    EXPECT_EQ(bytes, (Bytes{0, 0, 0xA1, 0xB2, 0xC3, 0xD4}));
    // put32 reports the template-offset message rather than growing the vector or writing a
    // partial word.
    EXPECT_EQ(failureOf([&] { native::put32(bytes, 3, 1, Order::bigEndian); }), "Invalid template offset");
    EXPECT_EQ(failureOf([&] { native::put32(bytes, ~0ull, 1, Order::bigEndian); }), "Invalid template offset");
}

TEST(Bytes, NameWritesATwentyOneByteZeroEndedField)
{
    Bytes bytes(23, 0xEE);
    // A 25-character name is cut to 20 characters plus a zero byte in bytes 1 to 21; the bytes on
    // either side stay 0xEE.
    native::name(bytes, 1, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 21), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(bytes[21], 0);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes[22], 0xEE);

    // An empty name zero-fills the whole 21-byte field, clearing the earlier text.
    native::name(bytes, 1, "");
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 22), Bytes(21, 0));

    // Offset 3 in 23 bytes leaves only 20, one short of the field.
    EXPECT_EQ(failureOf([&] { native::name(bytes, 3, "x"); }), "Invalid name offset");
}

TEST(Bytes, SliceAndTagStayWithinTheBytes)
{
    const Bytes bytes{'E', 'n', 't', 'r', 9};
    EXPECT_EQ(native::tag(bytes, 0), "Entr");
    EXPECT_EQ(native::slice(bytes, 4, 1), Bytes{9});
    // A zero-length slice exactly at the end is allowed and empty; one byte further fails, as does
    // a length that would overflow.
    EXPECT_EQ(native::slice(bytes, 5, 0), Bytes{});
    EXPECT_EQ(failureOf([&] { native::tag(bytes, 2); }), "Yamaha field outside file");
    EXPECT_EQ(failureOf([&] { native::slice(bytes, 6, 0); }), "Yamaha field outside file");
    EXPECT_EQ(failureOf([&] { native::slice(bytes, 1, ~0ull); }), "Yamaha field outside file");
}

TEST(Bytes, StringNeedsItsZeroByteWithinTheLimit)
{
    const Bytes bytes{0x41, 0x42, 0x00};
    std::uint64_t offset = 0;
    // The limit counts the zero byte, and on success the offset moves past it, to 3 here.
    EXPECT_EQ(native::string(bytes, offset, 3), "AB");
    EXPECT_EQ(offset, 3u);

    offset = 0;
    // With limit 2 the zero byte lies out of reach, so reading fails and the offset stays
    // unchanged.
    EXPECT_EQ(failureOf([&] { native::string(bytes, offset, 2); }), "Invalid Yamaha text");
    EXPECT_EQ(offset, 0u);

    offset = 0;
    const Bytes unterminated{0x41, 0x42};
    EXPECT_EQ(failureOf([&] { native::string(unterminated, offset, 100); }), "Invalid Yamaha text");

    offset = 3;
    // Starting at the end of the input, or beyond it, also fails.
    EXPECT_EQ(failureOf([&] { native::string(bytes, offset, 100); }), "Invalid Yamaha text");
    offset = 9;
    EXPECT_EQ(failureOf([&] { native::string(bytes, offset, 100); }), "Invalid Yamaha text");
}

TEST(Bytes, LoadTakesNinetySixBytesToOneGibibyte)
{
    quillmere::test::TempFolder folder;
    const auto sized = [&](const char* name, std::uintmax_t size)
    {
        const auto path = folder / name;
        yamahatest::writeFile(path, {});
        fs::resize_file(path, size); // sparse: no real gibibyte is written
        return path.string();
    };

    // load accepts 96 bytes up to 1073741824 bytes, rejects one byte below or above those bounds,
    // and gives the open message for a missing path or a directory.
    EXPECT_EQ(native::load(sized("min.X7L", 96)).size(), 96u);
    EXPECT_EQ(failureOf([&] { native::load(sized("short.X7L", 95)); }),
              "Invalid or oversized Yamaha library (maximum 1 GiB)");
    EXPECT_EQ(failureOf([&] { native::load(sized("big.X7L", 1073741825)); }),
              "Invalid or oversized Yamaha library (maximum 1 GiB)");
    EXPECT_EQ(failureOf([&] { native::load((folder / "missing.X7L").string()); }), "Cannot open Yamaha library");
    EXPECT_EQ(failureOf([&] { native::load(folder.path().string()); }), "Cannot open Yamaha library");

    // The upper bound itself is accepted (shown on a small bound: reading a real gibibyte takes seconds here).
    const native::ReadMessages messages{"open", "size", "read"};
    // The bounds are given as 1 and 200: exactly 200 bytes pass, while 201 bytes and an empty file
    // fail with the caller's size message.
    EXPECT_EQ(native::readWholeFile(sized("at.bin", 200), 1, 200, messages).size(), 200u);
    EXPECT_EQ(failureOf([&] { native::readWholeFile(sized("over.bin", 201), 1, 200, messages); }), "size");
    EXPECT_EQ(failureOf([&] { native::readWholeFile(sized("empty.bin", 0), 1, 200, messages); }), "size");
}

TEST(Bytes, SaveNeverReplacesAnything)
{
    quillmere::test::TempFolder folder;
    const Bytes content{1, 2, 3};

    const auto fresh = folder / "fresh.bin";
    native::save(fresh.string(), content);
    EXPECT_EQ(yamahatest::readFile(fresh), content);

    EXPECT_EQ(failureOf([&] { native::save(fresh.string(), Bytes{9}); }), "Output already exists");
    // The failed save leaves the existing content as it was.
    EXPECT_EQ(yamahatest::readFile(fresh), content);

    fs::create_directory(folder / "dir");
    EXPECT_EQ(failureOf([&] { native::save((folder / "dir").string(), content); }), "Output already exists");

    // A link, dangling or not, is neither followed nor replaced.
    fs::create_symlink(folder / "target.bin", folder / "dangling");
    EXPECT_EQ(failureOf([&] { native::save((folder / "dangling").string(), content); }), "Output already exists");
    EXPECT_FALSE(fs::exists(folder / "target.bin"));

    // A missing parent folder fails with the write message instead of being created.
    EXPECT_EQ(failureOf([&] { native::save((folder / "no" / "such.bin").string(), content); }),
              "Cannot write imported library assets");
}

TEST(Bytes, ReplaceFileLeavesNoPartialFileBehind)
{
    quillmere::test::TempFolder folder;
    const auto target = folder / "out.X7L";
    yamahatest::writeFile(target, Bytes{7, 7});

    // The last two arguments are the messages thrown on failure, as the directory and
    // missing-parent cases below show.
    native::replaceFile(target.string(), Bytes{1, 2}, "create", "write");
    EXPECT_EQ(yamahatest::readFile(target), (Bytes{1, 2}));

    // A link at the path is replaced itself; the file it pointed at keeps its content.
    const auto other = folder / "other.bin";
    yamahatest::writeFile(other, Bytes{5});
    fs::create_symlink(other, folder / "link.X7L");
    native::replaceFile((folder / "link.X7L").string(), Bytes{6}, "create", "write");
    EXPECT_EQ(yamahatest::readFile(other), Bytes{5});
    // The path now holds a regular file rather than the link.
    EXPECT_FALSE(fs::is_symlink(folder / "link.X7L"));

    fs::create_directory(folder / "dir");
    EXPECT_EQ(failureOf([&] { native::replaceFile((folder / "dir").string(), Bytes{1}, "create", "write"); }),
              "create");
    EXPECT_EQ(failureOf([&] { native::replaceFile((folder / "no" / "x").string(), Bytes{1}, "create", "write"); }),
              "create");

    // After both successful and failed replacements, only the expected names remain in the folder;
    // no temporary file is left.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{"dir", "link.X7L", "other.bin", "out.X7L"}));
}
