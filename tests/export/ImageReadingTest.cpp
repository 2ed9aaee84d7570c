/*
 * Checks the image decoder and the dimension reader against small pictures that ImageMagick's
 * convert makes at run time, and checks that damaged or oversized input gives a null image.
 * picture() builds and caches the bytes of a 3 x 2 single-colour picture, and decoded() decodes
 * them with a generous side limit. The first test runs every PNG layout, JPEG and GIF through
 * imageDimensions and decodeImage. The second feeds in truncated and corrupted bytes. The third
 * checks that the side limit refuses a picture whose width exceeds it.
 */
#include "export/ImageReading.h"

#include "support/FileBytes.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace quillmere
{
namespace
{
using test::readBytes;
using test::runCommand;
using test::shellQuoted;
using test::TempFolder;

/** A 3 x 2 picture of one colour written by ImageMagick in the given form; each form is made once
    per run. */
std::string picture(const std::string& colour, const std::string& options, const std::string& target)
{
    // Both statics live for the whole run. The key joins all three arguments, so each distinct
    // colour, option and target combination runs convert only once and later calls return the
    // cached bytes.
    static const TempFolder folder;
    static std::map<std::string, std::string> made;
    const auto key = colour + " " + options + " " + target;
    if (const auto found = made.find(key); found != made.end())
        return found->second;

    const auto file = folder / "picture";
    // The old file is removed first so that a failed convert cannot hand back the bytes of an
    // earlier picture; the exit status is checked as well.
    std::filesystem::remove(file);
    // The options are passed unquoted so that the shell splits them into separate flags, while the
    // colour and the "target:path" argument are quoted as single words.
    const auto run = runCommand("/usr/bin/convert -size 3x2 xc:" + shellQuoted(colour) + " " + options + " " +
                                shellQuoted(target + ":" + file.string()));
    EXPECT_EQ(run.status, 0) << run.output;
    // The bytes are cached even when convert failed, so a failure is reported once and later
    // lookups get whatever was read.
    return made[key] = readBytes(file);
}

juce::Image decoded(const std::string& bytes)
{
    // The third argument is the largest side accepted; 4096 is far above 3 x 2, so only damage can
    // make these pictures fail.
    return decodeImage(bytes.data(), bytes.size(), 4096);
}

TEST(ImageReadingTest, DecodesEveryPngLayoutJpegAndGif)
{
    struct Case
    {
        const char* name;
        std::string colour, options, target;
        juce::Colour expected;
        // Allowed difference per channel: lossy JPEG needs a few levels, and the half-transparent
        // PNG needs a couple; exact forms use 0.
        int tolerance;
    };
    const std::vector<Case> cases{
        {"palette", "#336699", "", "PNG8", juce::Colour(0xFF336699), 0},
        {"RGB", "#336699", "", "PNG24", juce::Colour(0xFF336699), 0},
        {"RGBA", "#33669980", "", "PNG32", juce::Colour(0x80336699), 2},
        {"16-bit RGB", "#336699", "", "PNG48", juce::Colour(0xFF336699), 0},
        {"16-bit RGBA", "#336699", "", "PNG64", juce::Colour(0xFF336699), 0},
        {"grey", "#808080", "-colorspace Gray", "PNG", juce::Colour(0xFF808080), 0},
        {"interlaced", "#336699", "-interlace PNG", "PNG24", juce::Colour(0xFF336699), 0},
        {"baseline JPEG", "#336699", "-quality 100", "JPG", juce::Colour(0xFF336699), 3},
        {"progressive JPEG", "#336699", "-quality 100 -interlace JPEG", "JPG", juce::Colour(0xFF336699), 3},
        {"GIF", "#336699", "", "GIF", juce::Colour(0xFF336699), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto bytes = picture(c.colour, c.options, c.target);
        EXPECT_EQ(imageDimensions(bytes.data(), bytes.size()), std::make_pair(3, 2));
        const auto image = decoded(bytes);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), 3);
        EXPECT_EQ(image.getHeight(), 2);
        // The bottom-right corner is the last pixel decoded, so truncated rows or misplaced
        // interlace passes show up there.
        const auto pixel = image.getPixelAt(2, 1);
        EXPECT_NEAR(pixel.getAlpha(), c.expected.getAlpha(), c.tolerance);
        EXPECT_NEAR(pixel.getRed(), c.expected.getRed(), c.tolerance);
        EXPECT_NEAR(pixel.getGreen(), c.expected.getGreen(), c.tolerance);
        EXPECT_NEAR(pixel.getBlue(), c.expected.getBlue(), c.tolerance);
    }
}

TEST(ImageReadingTest, DamagedPicturesGiveANullImage)
{
    const auto png = picture("#336699", "", "PNG24");
    const auto jpeg = picture("#336699", "", "JPG");
    const auto gif = picture("#336699", "", "GIF");
    // Eight bytes just after the "IDAT" type tag are flipped with XOR 0x5A, damaging the start of
    // the compressed stream while the chunk length stays intact.
    auto corruptPixels = png;
    const auto data = corruptPixels.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    for (size_t i = data + 4; i < data + 12; ++i)
        corruptPixels[i] = static_cast<char>(corruptPixels[i] ^ 0x5A);
    // Byte 29 is the first byte of the IHDR CRC: 8 signature bytes, plus 4 length, 4 type and 13
    // data bytes.
    auto badCrc = png;
    badCrc[29] = static_cast<char>(badCrc[29] ^ 1); // the header's checksum

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The cut JPEG ends just before its first DHT marker (FF C4), and the GIF keeps everything
    // before the first image separator ',' and then ends with the ';' trailer. The wider PNG swaps
    // the four bytes at offsets 16 to 19, where IHDR keeps the width.
    const std::vector<Case> cases{
        {"PNG cut after its header", png.substr(0, 40)},
        {"PNG with damaged pixel data", corruptPixels},
        {"PNG with a wrong header checksum", badCrc},
        {"PNG with extra bytes declared wider", png.substr(0, 16) + std::string("\0\0\x10\x01", 4) + png.substr(20)},
        {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() / 2)},
        {"JPEG cut after its frame header", jpeg.substr(0, jpeg.find("\xff\xc4"))},
        {"GIF without an image", gif.substr(0, gif.find(',')) + ";"},
        {"nothing", std::string()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case, including empty input, must come back invalid rather than throw or return a
        // partial image.
        EXPECT_FALSE(decoded(c.bytes).isValid());
    }
}

TEST(ImageReadingTest, SidesAboveTheLimitAreRefusedBeforeDecoding)
{
    const auto png = picture("#336699", "", "PNG24");
    // A limit of 3 admits the 3-wide picture; a limit of 2 refuses it because the width exceeds
    // it, although the height of 2 fits.
    EXPECT_TRUE(decodeImage(png.data(), png.size(), 3).isValid());
    EXPECT_FALSE(decodeImage(png.data(), png.size(), 2).isValid());
    const auto jpeg = picture("#336699", "", "JPG");
    EXPECT_TRUE(decodeImage(jpeg.data(), jpeg.size(), 3).isValid());
    EXPECT_FALSE(decodeImage(jpeg.data(), jpeg.size(), 2).isValid());
    const auto gif = picture("#336699", "", "GIF");
    // The GIF is only checked for refusal at the limit.
    EXPECT_FALSE(decodeImage(gif.data(), gif.size(), 2).isValid());
}
} // namespace
} // namespace quillmere
