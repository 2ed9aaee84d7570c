/*
 * Checks the container layer byte for byte. assemble writes a 64-byte header, a six-pair block
 * directory, 0xFF fill and a zero byte, then the six blocks, with the counts taken from
 * payloads.performances and payloads.waveforms. entry, block and dataChunk frame records,
 * versionNumber parses the version text, and entryLayout and keybankRecordSize give the field
 * positions and keybank record size for each version. Expected bytes are built with the fixture
 * be32 and the local chars.
 */
#include "Container.h"

#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/LibraryFixtures.h"

#include <gtest/gtest.h>

using native::Bytes;
using yamahatest::be32;

namespace
{
// Appends the characters with no zero byte after them.
void chars(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}
} // namespace

TEST(Container, AssembledLibraryMatchesTheLayoutByteForByte)
{
    // EWFM and DWFM stay empty, which gives them header-only 12-byte blocks that still carry the
    // waveform count.
    native::LibraryPayloads payloads;
    payloads.epfm = {0xA1, 0xA2, 0xA3};
    payloads.ewim = {0xB1};
    payloads.dpfm = {0xC1, 0xC2};
    payloads.dwim = {0xD1, 0xD2, 0xD3, 0xD4};
    payloads.performances = 1;
    payloads.waveforms = 2;

    Bytes expected;
    chars(expected, "YAMAHA-YSFC");
    expected.insert(expected.end(), 5, 0);
    chars(expected, "4.0.5");
    expected.insert(expected.end(), 11, 0);
    be32(expected, 48);
    expected.insert(expected.end(), 12, 0xFF);
    be32(expected, 81);
    expected.insert(expected.end(), 8, 0xFF);
    be32(expected, 10006);
    ASSERT_EQ(expected.size(), 64u);

    // Blocks of 12 + payload bytes: 15, 12, 13, 14, 12, 16 from offset 193.
    for (const auto& [id, offset] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"EPFM", 193}, {"EWFM", 208}, {"EWIM", 220}, {"DPFM", 233}, {"DWFM", 247}, {"DWIM", 259}})
    {
        chars(expected, id);
        be32(expected, offset);
    }
    expected.insert(expected.end(), 80, 0xFF);
    expected.push_back(0);
    ASSERT_EQ(expected.size(), 193u);

    // Each block's length covers the 4-byte count plus the payload, e.g. 7 = 4 + 3 for EPFM; the E
    // and D blocks for performances carry 1, and the other four carry 2.
    chars(expected, "EPFM"), be32(expected, 7), be32(expected, 1), expected.insert(expected.end(), {0xA1, 0xA2, 0xA3});
    chars(expected, "EWFM"), be32(expected, 4), be32(expected, 2);
    chars(expected, "EWIM"), be32(expected, 5), be32(expected, 2), expected.push_back(0xB1);
    chars(expected, "DPFM"), be32(expected, 6), be32(expected, 1), expected.insert(expected.end(), {0xC1, 0xC2});
    chars(expected, "DWFM"), be32(expected, 4), be32(expected, 2);
    chars(expected, "DWIM"), be32(expected, 8), be32(expected, 2);
    expected.insert(expected.end(), {0xD1, 0xD2, 0xD3, 0xD4});
    ASSERT_EQ(expected.size(), 275u);

    EXPECT_EQ(native::assemble(payloads, "4.0.5", 10006), expected);
    EXPECT_EQ(native::assembledSize(payloads), 275u);
}

TEST(Container, EntryRecordCarriesTheFixedFieldsTitleNameAndDependencies)
{
    Bytes expected;
    chars(expected, "Entr");
    be32(expected, 22 + 8 + 4 + 4); // title and name each with their zero byte
    be32(expected, 6746);
    be32(expected, 12);
    be32(expected, 0x3F2001);
    // Attribute 2 sits at body offset 15, between zero bytes, and only for Performance entries.
    expected.insert(expected.end(), {0, 0, 0, 2, 0, 0});
    be32(expected, 10002);
    chars(expected, "256:Pad"), expected.push_back(0);
    chars(expected, "Pad"), expected.push_back(0);
    be32(expected, 0x10001);

    // Dependencies are passed as ready-made big-endian bytes and appended after the name
    // unchanged.
    const Bytes dependencies{0, 1, 0, 1};
    EXPECT_EQ(native::entry(6746, 12, 0x3F2001, "256:Pad", "Pad", dependencies, native::EntryKind::performance, 10002),
              expected);

    const auto waveform = native::entry(68, 88, 0x10002, "256:Pad E2", "", {}, native::EntryKind::other, 10005);
    // 8 bytes of tag and length, 22 fixed bytes, 11 for the title with its zero byte and 1 for the
    // empty name.
    EXPECT_EQ(waveform.size(), 8u + 22 + 11 + 1);
    EXPECT_EQ(waveform[8 + 15], 0) << "only Performance entries carry attribute 2";
    EXPECT_EQ(waveform.back(), 0) << "an empty name is a single zero byte";
}

TEST(Container, BlockAndDataChunkFraming)
{
    Bytes block;
    chars(block, "DWIM"), be32(block, 6), be32(block, 3), block.insert(block.end(), {9, 8});
    // A block's length counts its count word and payload (6 = 4 + 2), while a Data chunk's length
    // counts only its payload (2).
    EXPECT_EQ(native::block("DWIM", {9, 8}, 3), block);

    Bytes chunk;
    chars(chunk, "Data"), be32(chunk, 2), chunk.insert(chunk.end(), {9, 8});
    EXPECT_EQ(native::dataChunk({9, 8}), chunk);
}

TEST(Container, VersionTextAndItsNumber)
{
    // The three digits are joined, so "4.0.5" gives 405. Texts with two parts, another separator,
    // a letter, trailing space or a trailing dot give no value.
    EXPECT_EQ(native::versionNumber("4.0.5"), 405);
    EXPECT_EQ(native::versionNumber("1.0.3"), 103);
    for (const auto* bad : {"4.0", "4-0-5", "a.0.5", "4.0.5 ", "40.5."})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(native::versionNumber(bad).has_value());
    }
}

TEST(Container, EntryLayoutPerVersion)
{
    struct Case
    {
        int version;
        std::uint64_t dataSize, dataOffset, resourceId, titleStart;
        bool serial;
    };
    // Versions 101 and 102 place the data fields 4 bytes later than 103 and newer. Only 403 and
    // 501 carry a serial, with titles at 22, while 410 starts titles at 27 without one.
    for (const auto& c : {Case{101, 4, 12, 16, 21, false}, Case{102, 4, 12, 16, 22, false},
                          Case{103, 0, 4, 8, 12, false}, Case{400, 0, 4, 8, 18, false}, Case{402, 0, 4, 8, 18, false},
                          Case{403, 0, 4, 8, 22, true}, Case{410, 0, 4, 8, 27, false}, Case{501, 0, 4, 8, 22, true}})
    {
        SCOPED_TRACE(c.version);
        const auto layout = native::entryLayout(c.version);
        EXPECT_EQ(layout.dataSize, c.dataSize);
        EXPECT_EQ(layout.dataOffset, c.dataOffset);
        EXPECT_EQ(layout.resourceId, c.resourceId);
        EXPECT_EQ(layout.titleStart, c.titleStart);
        EXPECT_EQ(layout.serial, c.serial);
    }
    // Records are 68 bytes for 101 and 102, 76 for 103 and 64 for 410, the 64-byte size BuildTest
    // walks.
    EXPECT_EQ(native::keybankRecordSize(101), 68u);
    EXPECT_EQ(native::keybankRecordSize(102), 68u);
    EXPECT_EQ(native::keybankRecordSize(103), 76u);
    EXPECT_EQ(native::keybankRecordSize(410), 64u);
}
