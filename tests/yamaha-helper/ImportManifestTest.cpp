/*
 * Checks that importManifest turns a list of ImportPerformance values into bytes. The output is an
 * eight-byte magic, then for each performance its texts and little-endian words in declaration
 * order, followed by its samples. The first test compares the output with bytes built by hand from
 * the wire fixtures. The second reads the output back with a separate parser from the fixtures, so
 * the layout is checked from both sides.
 */
#include "ImportManifest.h"

#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

using native::Bytes;

TEST(ImportManifest, WritesFieldsInOrderAsLittleEndianWordsAndTexts)
{
    native::ImportSample sample{"P0_W65537_S0.wav", "256:Pad E1", 60, 48, 72, 1, 127, 0, 10, 20, 30, 1};
    native::ImportPerformance performance{"Pad", "Source.X7L", 2, "4.0.5", "n", {sample}};

    Bytes expected;
    yamahatest::magic(expected, "QMX7I002");
    // The first word is the number of performances; the word just before the samples is the sample
    // count of this performance.
    yamahatest::le32(expected, 1);
    yamahatest::wireText(expected, "Pad");
    yamahatest::wireText(expected, "Source.X7L");
    yamahatest::le32(expected, 2);
    yamahatest::wireText(expected, "4.0.5");
    yamahatest::wireText(expected, "n");
    yamahatest::le32(expected, 1);
    yamahatest::wireText(expected, "P0_W65537_S0.wav");
    yamahatest::wireText(expected, "256:Pad E1");
    // The ten numbers of the sample follow its two texts as consecutive 32-bit little-endian
    // words, in the same order as in the sample's initializer.
    yamahatest::le32(expected, {60, 48, 72, 1, 127, 0, 10, 20, 30, 1});

    EXPECT_EQ(native::importManifest({performance}), expected);
}

TEST(ImportManifest, RoundTripsThroughAnIndependentReader)
{
    // No samples and an empty notes text check that zero counts and empty texts survive the round
    // trip.
    native::ImportPerformance empty{"Waveform 65537", "-", 0, "1.0.3", "", {}};
    native::ImportPerformance full{"B", "Source.X7L", 1, "5.0.1", "notes", {}};
    for (std::uint32_t i = 0; i < 3; ++i)
        full.samples.push_back({"P0_W65538_S" + std::to_string(i) + ".wav", "", i, 0, 127, 0, 127, i, i, 9, 9, 0});

    const auto read = yamahatest::ImportManifestParser(native::importManifest({empty, full})).parse();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "Waveform 65537");
    EXPECT_TRUE(read[0].samples.empty());
    ASSERT_EQ(read[1].samples.size(), 3u);
    EXPECT_EQ(read[1].samples[2].wavName, "P0_W65538_S2.wav");
    EXPECT_EQ(read[1].samples[2].root, 2u);
    EXPECT_EQ(read[1].notes, "notes");
}
