/*
 * Checks DecentTemplate. save writes an XML file with seven attributes on the root and two
 * elements holding image text. load reads it back and refuses files that are too large, malformed,
 * of another kind or version, or whose colours or images are bad. The refusals include images
 * whose declared size exceeds 4096 on a side. render draws the 812 by 240 artwork, using a
 * fallback title when the title is empty and a narrower title box when a logo is present. The
 * messages checked here are the exact sentences the user sees.
 */
#include "export/DecentTemplate.h"

#include "support/CappedMemory.h"
#include "support/FailureText.h"
#include "support/FileBytes.h"
#include "support/PictureBytes.h"
#include "support/Repeated.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace quillmere
{
namespace
{
using test::failureOf;
using test::pngBytes;
using test::pngHeaderOnly;
using test::readBytes;
using test::repeated;
using test::samePixels;
using test::solid;
using test::TempFolder;

// Uses JUCE's own text encoding, which begins with the byte count and a dot. The image cases below
// build on that prefix.
juce::String base64(const std::string& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding();
}

/** A template file as this program writes one, with the logo's text given. */
std::string templateWithLogo(const juce::String& logoText)
{
    // Matches what save writes for a version 1 template, with fixed colours and an empty
    // background image. Only the logo element's text varies between cases.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuillmereDecentTemplate version=\"1\" title=\"T\" "
           "description=\"\" credit=\"\" background=\"ff000000\" text=\"ffffffff\" accent=\"ff00ff00\">"
           "<backgroundImage/><logo>" +
           logoText.toStdString() + "</logo></QuillmereDecentTemplate>\n";
}

// Names are sorted so a listing can be compared exactly. Any leftover temporary file would make
// the comparison fail.
std::vector<std::string> entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DecentTemplateTest, SaveThenLoadGivesEqualFieldsAndImages)
{
    TempFolder folder;
    DecentTemplate design;
    // A non-ASCII letter, an ampersand and angle brackets must survive escaping in the attribute
    // and come back equal.
    design.title = juce::String::fromUTF8("Flügel & <Strings>");
    design.description = "Two lines\nof \"description\"";
    design.credit = "by me";
    design.background = juce::Colour(0x0A123456); // alpha below 0x10 keeps its leading zero
    design.text = juce::Colour(0xFFABCDEF);
    // Alpha 0x80 checks that the alpha channel is stored and read, not forced opaque.
    design.accent = juce::Colour(0x80000001);
    design.backgroundImage = solid(30, 20, juce::Colours::red);
    design.logo = solid(7, 5, juce::Colour(0xFF00FF00));
    // One pixel of a different colour catches an image read back flipped or transposed, which a
    // uniform image would hide.
    design.logo.setPixelAt(3, 2, juce::Colour(0xFF102030));

    const auto file = folder / "Design.qmdstemplate";
    design.save(file);
    // Only the template is left in the folder after a successful save.
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"Design.qmdstemplate"});

    const auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(readBytes(file).c_str()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QuillmereDecentTemplate");
    const juce::StringArray order{"version", "title", "description", "credit", "background", "text", "accent"};
    ASSERT_EQ(xml->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ(xml->getAttributeName(i), order[i]);
    // Colours are written as eight lower-case hexadecimal digits in alpha, red, green, blue order.
    EXPECT_EQ(xml->getStringAttribute("background"), "0a123456");
    EXPECT_EQ(xml->getStringAttribute("text"), "ffabcdef");

    const auto loaded = DecentTemplate::load(file);
    EXPECT_EQ(loaded.title, design.title);
    EXPECT_EQ(loaded.description, design.description);
    EXPECT_EQ(loaded.credit, design.credit);
    EXPECT_EQ(loaded.background, design.background);
    EXPECT_EQ(loaded.text, design.text);
    EXPECT_EQ(loaded.accent, design.accent);
    EXPECT_TRUE(samePixels(loaded.backgroundImage, design.backgroundImage));
    EXPECT_TRUE(samePixels(loaded.logo, design.logo));
}

TEST(DecentTemplateTest, TemplateWithoutImagesHasEmptyElementsAndLoadsNullImages)
{
    TempFolder folder;
    const auto file = folder / "Plain.qmdstemplate";
    // A default template has null images, yet both image elements are still written, only empty.
    DecentTemplate().save(file);

    const auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(readBytes(file).c_str()));
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(xml->getChildByName("backgroundImage"), nullptr);
    ASSERT_NE(xml->getChildByName("logo"), nullptr);
    EXPECT_TRUE(xml->getChildByName("backgroundImage")->getAllSubText().isEmpty());
    EXPECT_TRUE(xml->getChildByName("logo")->getAllSubText().isEmpty());

    const auto loaded = DecentTemplate::load(file);
    EXPECT_FALSE(loaded.backgroundImage.isValid());
    EXPECT_FALSE(loaded.logo.isValid());
    // The default credit is written and read back. The later test shows a missing credit attribute
    // loads as empty instead.
    EXPECT_EQ(loaded.credit, "Prepared with Quillmere");
}

TEST(DecentTemplateTest, SaveNeverReplacesAnExistingEntry)
{
    TempFolder folder;
    test::writeBytes(folder / "file.qmdstemplate", "mine");
    std::filesystem::create_directory(folder / "folder.qmdstemplate");
    // The link points at nothing, so the save must treat the name as taken without following the
    // link.
    std::filesystem::create_symlink(folder / "nowhere", folder / "link.qmdstemplate");

    for (const auto* name : {"file.qmdstemplate", "folder.qmdstemplate", "link.qmdstemplate"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { DecentTemplate().save(folder / name); }),
                  "Choose a new template name; existing files are preserved.");
    }
    // After all three refusals, the original bytes and the three entries remain exactly as they
    // were.
    EXPECT_EQ(readBytes(folder / "file.qmdstemplate"), "mine");
    EXPECT_EQ(entries(folder.path()),
              (std::vector<std::string>{"file.qmdstemplate", "folder.qmdstemplate", "link.qmdstemplate"}));
}

TEST(DecentTemplateTest, SaveIntoAMissingFolderFailsAndLeavesNothing)
{
    TempFolder folder;
    // A missing parent folder gives its own message, and no partial file or folder is left behind.
    EXPECT_EQ(failureOf([&] { DecentTemplate().save(folder / "missing" / "a.qmdstemplate"); }), "Cannot save template");
    EXPECT_TRUE(entries(folder.path()).empty());
}

TEST(DecentTemplateTest, LoadRefusesWhatIsNotATemplate)
{
    // The colours here are valid, so in most cases the refusal has to come from the one part each
    // case breaks.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string colours = "background=\"ff0b1820\" text=\"fff0f6fa\" accent=\"ff00c6e8\"";
    struct Case
    {
        const char* name;
        std::string text;
        std::string message;
    };
    // The first twelve cases are refused as not being a template. The last three pass that stage
    // and fail on a colour.
    const std::vector<Case> cases{
        {"not XML", "just some words", "Unsupported Quillmere template"},
        // A damaged UTF-8 sequence let the XML parser read past the end of the text.
        {"damaged UTF-8", header + "<QuillmereDecentTemplate version=\"1\" title=\"a\xd3\" " + colours + "/>\xd3",
         "Unsupported Quillmere template"},
        // The parser never finished a processing instruction followed by text inside an element.
        {"processing instruction in the content",
         header + "<QuillmereDecentTemplate version=\"1\" " + colours +
             "><logo><?x?>y</logo></QuillmereDecentTemplate>",
         "Unsupported Quillmere template"},
        {"overlong UTF-8", header + "<QuillmereDecentTemplate version=\"1\" title=\"\xc0\xbf\" " + colours + "/>",
         "Unsupported Quillmere template"},
        // A damaged character reference let the XML parser read past the end of the text.
        {"unterminated character reference", header + "<QuillmereDecentTemplate version=\"1\">&#XCCCCCCC",
         "Unsupported Quillmere template"},
        {"unknown entity", header + "<QuillmereDecentTemplate version=\"1\" title=\"&nbsp;\" " + colours + "/>",
         "Unsupported Quillmere template"},
        // The XML parser recursed once per level and ran out of stack.
        {"deeply nested",
         header + "<QuillmereDecentTemplate version=\"1\" " + colours + ">" + repeated("<a>", 200000) +
             "</QuillmereDecentTemplate>",
         "Unsupported Quillmere template"},
        {"NUL byte", header + "<QuillmereDecentTemplate version=\"1\" " + colours + "/>" + std::string(1, '\0'),
         "Unsupported Quillmere template"},
        {"other root", header + "<DecentSampler version=\"1\" " + colours + "/>", "Unsupported Quillmere template"},
        {"no version", header + "<QuillmereDecentTemplate " + colours + "/>", "Unsupported Quillmere template"},
        {"version 2", header + "<QuillmereDecentTemplate version=\"2\" " + colours + "/>",
         "Unsupported Quillmere template"},
        {"entity declarations",
         header + "<!DOCTYPE t [<!ENTITY a \"&a;&a;\">]><QuillmereDecentTemplate version=\"1\" title=\"&a;\" " +
             colours + "/>",
         "Unsupported Quillmere template"},
        {"seven digits",
         header + "<QuillmereDecentTemplate version=\"1\" background=\"f0b1820\" text=\"fff0f6fa\" "
                  "accent=\"ff00c6e8\"/>",
         "Invalid template colour"},
        {"not hexadecimal",
         header + "<QuillmereDecentTemplate version=\"1\" background=\"ff0b1820\" "
                  "text=\"fff0f6fg\" accent=\"ff00c6e8\"/>",
         "Invalid template colour"},
        {"missing colour",
         header + "<QuillmereDecentTemplate version=\"1\" background=\"ff0b1820\" "
                  "text=\"fff0f6fa\"/>",
         "Invalid template colour"},
    };

    TempFolder folder;
    // A missing path and a folder give the same message as a malformed file.
    EXPECT_EQ(failureOf([&] { DecentTemplate::load(folder / "absent.qmdstemplate"); }),
              "Unsupported Quillmere template");
    EXPECT_EQ(failureOf([&] { DecentTemplate::load(folder.path()); }), "Unsupported Quillmere template");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder / "case.qmdstemplate";
        // Each case starts with nothing at that path before its bytes are written.
        std::filesystem::remove(file);
        test::writeBytes(file, c.text);
        EXPECT_EQ(failureOf([&] { DecentTemplate::load(file); }), c.message);
    }
}

TEST(DecentTemplateTest, MissingCreditLoadsEmptyNotTheDefault)
{
    TempFolder folder;
    // There is no XML declaration, and the colour uses upper-case digits. Both are accepted.
    test::writeBytes(folder / "t.qmdstemplate", "<QuillmereDecentTemplate version=\"1\" background=\"FF0B1820\" "
                                                "text=\"fff0f6fa\" accent=\"ff00c6e8\"/>");
    const auto loaded = DecentTemplate::load(folder / "t.qmdstemplate");
    EXPECT_TRUE(loaded.credit.isEmpty());
    EXPECT_TRUE(loaded.title.isEmpty());
    EXPECT_EQ(loaded.background, juce::Colour(0xFF0B1820));
}

TEST(DecentTemplateTest, FileSizeLimitIsInclusive)
{
    // Sparse files of zeros: one at the limit passes the size check and is refused as no template;
    // one byte more is refused unread.
    TempFolder folder;
    for (const auto extra : {0, 1})
    {
        SCOPED_TRACE(extra);
        const auto file = folder / ("sized" + std::to_string(extra) + ".qmdstemplate");
        std::ofstream(file).close();
        // The sizes are exactly maxFileBytes, then one byte more.
        std::filesystem::resize_file(file, static_cast<uintmax_t>(DecentTemplate::maxFileBytes + extra));
        EXPECT_EQ(failureOf([&] { DecentTemplate::load(file); }),
                  extra == 0 ? "Unsupported Quillmere template" : "Template is too large");
    }
}

TEST(DecentTemplateTest, ImageSidesUpTo4096AreAcceptedAndLargerOnesRefused)
{
    TempFolder folder;
    const auto file = folder / "t.qmdstemplate";
    struct Case
    {
        int width, height;
        bool accepted;
    };
    // 4096 is accepted as either the width or the height, and 4097 on either side is refused.
    for (const auto c : {Case{4096, 1, true}, Case{1, 4096, true}, Case{4097, 1, false}, Case{1, 4097, false}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::filesystem::remove(file);
        // A solid blue picture of the case's size, encoded as PNG and then in JUCE's encoding,
        // becomes the logo's text.
        test::writeBytes(file, templateWithLogo(base64(pngBytes(solid(c.width, c.height, juce::Colours::blue)))));
        if (c.accepted)
        {
            // An accepted logo keeps its exact width and height.
            const auto logo = DecentTemplate::load(file).logo;
            EXPECT_EQ(logo.getWidth(), c.width);
            EXPECT_EQ(logo.getHeight(), c.height);
        }
        else
        {
            EXPECT_EQ(failureOf([&] { DecentTemplate::load(file); }), "Invalid template image dimensions");
        }
    }
}

TEST(DecentTemplateTest, DamagedImageTextsAreRefusedWithASentence)
{
    TempFolder folder;
    const auto file = folder / "t.qmdstemplate";
    const auto notAnImage = base64("these bytes are no picture at all");
    // The system's PNG decoder, driven through JUCE's own error handler, crashed on damaged data.
    auto damagedPng = pngBytes(solid(16, 16, juce::Colours::red));
    // Eight bytes just after the "IDAT" tag are XORed with 0x5A, damaging the picture data but not
    // the PNG signature.
    const auto data = damagedPng.find("IDAT");
    for (size_t i = data + 4; i < data + 12 && i < damagedPng.size(); ++i)
        damagedPng[i] = static_cast<char>(damagedPng[i] ^ 0x5A);
    struct Case
    {
        const char* name;
        juce::String text;
        std::string message;
    };
    // Text that fails the encoding's size prefix gets the plain image message. Bytes that decode
    // but give no usable picture get the dimensions message, including the GIF and JPEG headers
    // whose names say they declare 65535 by 65535.
    const std::vector<Case> cases{
        {"no size prefix", "abcdef", "Invalid template image"},
        {"negative size prefix", "-1.AAAA", "Invalid template image"},
        {"size prefix beyond the text", "2000000000.AAAA", "Invalid template image"},
        {"bytes that are no image", notAnImage, "Invalid template image dimensions"},
        {"PNG with damaged pixel data", base64(damagedPng), "Invalid template image dimensions"},
        {"GIF declaring 65535 x 65535",
         base64(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00,\x00\x00\x00\x00\xff\xff\xff\xff\x00", 23)),
         "Invalid template image dimensions"},
        {"JPEG declaring 65535 x 65535",
         base64(std::string("\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                            "\xff\xd9",
                            23)),
         "Invalid template image dimensions"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        test::writeBytes(file, templateWithLogo(c.text));
        EXPECT_EQ(failureOf([&] { DecentTemplate::load(file); }), c.message);
    }
}

TEST(DecentTemplateTest, OversizedImageIsRefusedBeforeAnythingIsDecoded)
{
    TempFolder folder;
    const auto file = folder / "t.qmdstemplate";
    // 30,000 x 30,000 pixels would take 3.6 GB; the whole file is under 200 bytes.
    test::writeBytes(file, templateWithLogo(base64(pngHeaderOnly(30000, 30000))));
    // The small file size shows the size claim comes only from the header, not from the data.
    ASSERT_LT(std::filesystem::file_size(file), 400u);

    // A decoder that allocated the declared picture would fail in a child with 256 MiB to spare.
    const auto refused = [&]
    { return failureOf([&] { DecentTemplate::load(file); }) == "Invalid template image dimensions"; };
    // 256 << 20 is 256 MiB. The child is expected to exit with code 0, and the lambda reports
    // whether the dimensions refusal came back under that memory cap.
    EXPECT_EXIT(test::exitWithCappedMemory(size_t{256} << 20, refused), ::testing::ExitedWithCode(0), "");
}

TEST(DecentTemplateTest, RenderDrawsTheFallbackTitleAndNarrowsTheTitleForALogo)
{
    DecentTemplate design;
    // An empty title falls back to the argument, and the artwork is 812 by 240 with the background
    // colour in the corner.
    const auto image = design.render("Fallback");
    EXPECT_EQ(image.getWidth(), 812);
    EXPECT_EQ(image.getHeight(), 240);
    EXPECT_EQ(image.getPixelAt(0, 0), design.background);

    DecentTemplate titled = design;
    titled.title = "Fallback";
    // A set title wins over the render argument, so "Other" is ignored and both images match pixel
    // for pixel.
    EXPECT_TRUE(samePixels(image, titled.render("Other")));

    // Text pixels right of the narrowed title box (x 604 and beyond) in the title rows, with and
    // without a fully transparent logo that draws nothing itself.
    const auto inkRightOfLogoEdge = [](const juce::Image& artwork, juce::Colour background)
    {
        int ink = 0;
        // The scan covers rows 26 to 93 and columns 606 to 627, just right of the narrowed box's
        // edge at 604.
        for (int y = 26; y < 94; ++y)
            for (int x = 606; x < 628; ++x)
                ink += artwork.getPixelAt(x, y) != background ? 1 : 0;
        return ink;
    };
    DecentTemplate wide = design;
    wide.title = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    // Sixty W's overflow past column 604 when there is no logo.
    EXPECT_GT(inkRightOfLogoEdge(wide.render({}), design.background), 0);
    wide.logo = solid(4, 4, juce::Colours::transparentBlack);
    // A fully transparent logo draws nothing, so any ink in that strip would have to come from the
    // title. None is allowed.
    EXPECT_EQ(inkRightOfLogoEdge(wide.render({}), design.background), 0);
}
} // namespace
} // namespace quillmere
