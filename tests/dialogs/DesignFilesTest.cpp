/*
 * Checks DesignFiles, the file work behind the design window: importing pictures and saving and
 * loading templates. readPicture refuses a file with a fixed sentence when it is over 20 MiB,
 * cannot be decoded, or declares more than 8192 pixels on a side. Otherwise it returns the image
 * scaled so its longer side is at most 2048 pixels, at the size pictureSize gives. saveTemplate
 * forces the template extension and returns a sentence rather than overwrite an existing file.
 * loadTemplate returns either a design or the reader's sentence.
 */
#include "dialogs/DesignFiles.h"

#include "support/CappedMemory.h"
#include "support/FileBytes.h"
#include "support/PictureBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace quillmere
{
namespace
{
using test::blackPng;
using test::pngBytes;
using test::pngHeaderOnly;
using test::readBytes;
using test::solid;
using test::TempFolder;
using test::writeBytes;

// The exact refusal sentences that readPicture returns, compared word for word.
constexpr auto tooLarge = "Choose an image smaller than 20 MB.";
constexpr auto unreadable = "Cannot read this image (maximum 8192 pixels per side).";

// Encodes with JUCE's JPEG writer so the JPEG decoder is also exercised. JPEG is lossy, so that
// case compares only the stored size.
std::string jpegBytes(const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::JPEGImageFormat().writeImageToStream(image, stream);
    return std::string(static_cast<const char*>(stream.getData()), stream.getDataSize());
}
} // namespace

TEST(DesignFilesTest, PicturesAreStoredAtMost2048PixelsOnTheLongerSide)
{
    const struct
    {
        int width, height, storedWidth, storedHeight;
    } cases[] = {
        {4000, 1000, 2048, 512}, {100, 100, 100, 100},     {2048, 7, 2048, 7},       {2049, 1, 2048, 1},
        {1000, 8192, 250, 2048}, {8192, 8192, 2048, 2048}, {3000, 2999, 2048, 2047}, {6000, 2, 2048, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(DesignFiles::pictureSize(c.width, c.height), std::make_pair(c.storedWidth, c.storedHeight));
    }
}

TEST(DesignFilesTest, ReadPictureDecodesAndDownscales)
{
    TempFolder folder;
    const struct
    {
        const char* name;
        std::string bytes;
        int width, height;
    } cases[] = {
        {"wide PNG", pngBytes(solid(4000, 1000, juce::Colours::orange)), 2048, 512},
        {"small PNG keeps its size", pngBytes(solid(100, 100, juce::Colours::orange)), 100, 100},
        {"JPEG", jpegBytes(solid(300, 2600, juce::Colours::orange)), 236, 2048},
        {"longest side accepted", blackPng(8192, 1), 2048, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder / "picture.png";
        writeBytes(file, c.bytes);
        const auto picture = DesignFiles::readPicture(file);
        EXPECT_EQ(picture.error, "");
        ASSERT_TRUE(picture.image.isValid());
        EXPECT_EQ(picture.image.getWidth(), c.width);
        EXPECT_EQ(picture.image.getHeight(), c.height);
    }

    writeBytes(folder / "orange.png", pngBytes(solid(3000, 20, juce::Colours::orange)));
    // The colour must survive the downscale; (1024, 6) lies inside the stored 2048-pixel-wide
    // picture.
    const auto centre = DesignFiles::readPicture(folder / "orange.png").image.getPixelAt(1024, 6);
    EXPECT_EQ(centre.getRed(), juce::Colours::orange.getRed());
    EXPECT_EQ(centre.getGreen(), juce::Colours::orange.getGreen());
}

TEST(DesignFilesTest, ReadPictureRefusesWithASentence)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "folder.png");
    // A FIFO blocks a plain read until a writer appears, so this case also checks that readPicture
    // returns on it instead of hanging.
    ASSERT_EQ(::mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    const struct
    {
        const char* name;
        std::optional<std::string> bytes; // none: the entry is made above or missing
        juce::String message;
    } cases[] = {
        {"missing.png", std::nullopt, unreadable},
        {"folder.png", std::nullopt, unreadable},
        {"fifo.png", std::nullopt, unreadable},
        {"empty.png", std::string(), unreadable},
        {"text.png", std::string("not a picture"), unreadable},
        {"wide.png", pngHeaderOnly(9000, 10), unreadable},
        {"tall.png", pngHeaderOnly(10, 8193), unreadable},
        {"header only.png", pngHeaderOnly(8192, 8192), unreadable},
        {"damaged.png", pngBytes(solid(40, 40, juce::Colours::red)).substr(0, 60), unreadable},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.bytes)
            writeBytes(folder / c.name, *c.bytes);
        const auto picture = DesignFiles::readPicture(folder / c.name);
        EXPECT_EQ(picture.error, c.message);
        EXPECT_FALSE(picture.image.isValid());
    }
}

TEST(DesignFilesTest, FilesUpTo20MiBAreRead)
{
    TempFolder folder;
    const auto file = folder / "padded.png";
    // A picture followed by padding: decoders stop at its end.
    auto bytes = pngBytes(solid(30, 20, juce::Colours::blue));
    // Padding brings the file to exactly 20 x 1024 x 1024 = 20,971,520 bytes, which shows the 20
    // MiB limit is inclusive.
    bytes.resize(size_t{20} * 1024 * 1024, '\0');
    writeBytes(file, bytes);
    ASSERT_EQ(std::filesystem::file_size(file), 20971520u);
    EXPECT_EQ(DesignFiles::readPicture(file).error, "");
    EXPECT_TRUE(DesignFiles::readPicture(file).image.isValid());

    // One more byte takes the file over the limit, and the size sentence replaces the decode.
    std::ofstream(file, std::ios::binary | std::ios::app) << '\0';
    EXPECT_EQ(DesignFiles::readPicture(file).error, tooLarge);
}

TEST(DesignFilesTest, PictureTooLargeForMemoryIsRefusedNotThrown)
{
    // The threadsafe style re-runs the test binary for the death-test child instead of forking a
    // process that may already have threads running.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    TempFolder folder;
    // 30,000 x 30,000 pixels would take 3.6 GB: refused by its header, in a file of 57 bytes.
    writeBytes(folder / "declared.png", pngHeaderOnly(30000, 30000));
    // Runs readPicture in a child process whose memory is capped at 128 MiB, so an attempt to
    // allocate the whole image fails there and not in the test process.
    const auto refusedIn128MiB = [](const std::filesystem::path& file) {
        test::exitWithCappedMemory(size_t{128} << 20,
                                   [&] { return DesignFiles::readPicture(file).error == unreadable; });
    };
    EXPECT_EXIT(refusedIn128MiB(folder / "declared.png"), testing::ExitedWithCode(0), "");

    // 8192 x 8192 passes the header check; decoding needs 256 MiB the child does not have.
    writeBytes(folder / "black.png", blackPng(8192, 8192));
    ASSERT_LT(std::filesystem::file_size(folder / "black.png"), 1u << 20);
#if ! defined(__SANITIZE_ADDRESS__) // AddressSanitizer leaves the child uncapped, so there the decode succeeds
    EXPECT_EXIT(refusedIn128MiB(folder / "black.png"), testing::ExitedWithCode(0), "");
#endif
}

TEST(DesignFilesTest, TemplateIsSavedUnderItsOwnExtensionAndNeverOverAFile)
{
    // templateFile replaces only the last extension, or adds one if there is none. My.Design keeps
    // its inner dot.
    EXPECT_EQ(DesignFiles::templateFile("/d/Foo.txt"), "/d/Foo.qmdstemplate");
    EXPECT_EQ(DesignFiles::templateFile("/d/Foo"), "/d/Foo.qmdstemplate");
    EXPECT_EQ(DesignFiles::templateFile("/d/My.Design.qmdstemplate"), "/d/My.Design.qmdstemplate");

    TempFolder folder;
    DecentTemplate design;
    design.title = "Keys";
    design.logo = solid(8, 6, juce::Colours::green);
    EXPECT_EQ(DesignFiles::saveTemplate(design, folder / "Foo.txt"), "");
    // The path as given is never created; only the file with the template extension is.
    EXPECT_FALSE(std::filesystem::exists(folder / "Foo.txt"));

    const auto loaded = DesignFiles::loadTemplate(folder / "Foo.qmdstemplate");
    ASSERT_TRUE(loaded.design);
    EXPECT_EQ(loaded.design->title, "Keys");
    // Pictures survive the save and load at their stored size.
    EXPECT_EQ(loaded.design->logo.getWidth(), 8);

    const auto before = readBytes(folder / "Foo.qmdstemplate");
    design.title = "Other";
    // A second save to an existing name is refused with this sentence, and the file's bytes stay
    // unchanged.
    EXPECT_EQ(DesignFiles::saveTemplate(design, folder / "Foo.qmdstemplate"),
              "Choose a new template name; existing files are preserved.");
    EXPECT_EQ(readBytes(folder / "Foo.qmdstemplate"), before);
}

TEST(DesignFilesTest, LoadTemplateReportsTheReadersSentence)
{
    TempFolder folder;
    writeBytes(folder / "x.qmdstemplate", "<NotATemplate/>");
    const auto loaded = DesignFiles::loadTemplate(folder / "x.qmdstemplate");
    EXPECT_FALSE(loaded.design);
    EXPECT_EQ(loaded.error, "Unsupported Quillmere template");
    // A missing file gets the same sentence as a file with the wrong root element.
    EXPECT_EQ(DesignFiles::loadTemplate(folder / "missing.qmdstemplate").error, "Unsupported Quillmere template");
}
} // namespace quillmere
