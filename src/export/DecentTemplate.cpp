#include "export/DecentTemplate.h"

#include "engine/io/Utf8.h"
#include "engine/io/XmlScan.h"
#include "export/ImageReading.h"
#include "export/NewFile.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quillmere
{
namespace
{
constexpr auto rootName = "QuillmereDecentTemplate";
constexpr auto tooLarge = "Template is too large";
constexpr auto unsupported = "Unsupported Quillmere template";
constexpr auto invalidColour = "Invalid template colour";
constexpr auto invalidImage = "Invalid template image";
constexpr auto invalidDimensions = "Invalid template image dimensions";
constexpr auto cannotEncode = "Cannot encode template image";
constexpr auto cannotSave = "Cannot save template";

/** PNG bytes in juce::MemoryBlock's own size-prefixed base64 text; empty for a null image. */
juce::String encode(const juce::Image& image)
{
    if (! image.isValid())
        return {};

    juce::MemoryOutputStream stream(256);
    juce::PNGImageFormat png;
    if (! png.writeImageToStream(image, stream))
        throw std::runtime_error(cannotEncode);
    return stream.getMemoryBlock().toBase64Encoding();
}

/** The byte count that a size-prefixed base64 text declares, when it is one the text can carry.
    juce::MemoryBlock::fromBase64Encoding allocates whatever the prefix says (a negative prefix becomes
    an enormous size), so the prefix is checked against the characters that follow it. */
bool plausibleBase64(const juce::String& text)
{
    const auto dot = text.indexOfChar('.');
    if (dot < 1 || dot > 10)
        return false;
    const auto prefix = text.substring(0, dot);
    if (! prefix.containsOnly("0123456789"))
        return false;
    const auto declared = prefix.getLargeIntValue();
    const auto characters = static_cast<int64_t>(text.length() - dot - 1);
    return declared * 8 <= characters * 6;
}

/** A picture from its encoded text; a null image for an empty text. The size in the picture's
    header is checked before anything is decoded, so a small file cannot demand a huge image. */
juce::Image decode(const juce::String& text)
{
    if (text.isEmpty())
        return {};
    if (text.length() > DecentTemplate::maxImageText || ! plausibleBase64(text))
        throw std::runtime_error(invalidImage);

    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding(text))
        throw std::runtime_error(invalidImage);

    const auto size = imageDimensions(bytes.getData(), bytes.getSize());
    const auto fits = [](int width, int height) {
        return width > 0 && height > 0 && width <= DecentTemplate::maxImageSide &&
               height <= DecentTemplate::maxImageSide;
    };
    if (! size || ! fits(size->first, size->second))
        throw std::runtime_error(invalidDimensions);

    auto image = decodeImage(bytes.getData(), bytes.getSize(), DecentTemplate::maxImageSide);
    if (! image.isValid() || ! fits(image.getWidth(), image.getHeight()))
        throw std::runtime_error(invalidDimensions);
    return image;
}

juce::String colourText(juce::Colour colour)
{
    char digits[9]{};
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(colour.getARGB()));
    return digits;
}

juce::Colour colourFrom(const juce::String& text)
{
    if (text.length() != 8 || ! text.containsOnly("0123456789abcdefABCDEF"))
        throw std::runtime_error(invalidColour);
    return juce::Colour(static_cast<juce::uint32>(text.getHexValue32()));
}

/** Whether every '&' starts a well-formed reference: a predefined entity, or a decimal or hexadecimal
    character reference to a Unicode scalar value. */
bool wellFormedReferences(const juce::String& text)
{
    static const juce::StringArray named{"amp;", "lt;", "gt;", "quot;", "apos;"};
    for (auto at = text.indexOfChar('&'); at >= 0; at = text.indexOfChar(at + 1, '&'))
    {
        const auto rest = text.substring(at + 1, at + 12);
        bool known = false;
        for (const auto& name : named)
            known = known || rest.startsWith(name);
        if (known)
            continue;

        const bool hex = rest.startsWith("#x");
        if (! hex && ! rest.startsWith("#"))
            return false;
        const auto digits = rest.substring(hex ? 2 : 1).upToFirstOccurrenceOf(";", false, false);
        if (digits.isEmpty() || digits.length() > (hex ? 6 : 7) || ! rest.containsChar(';') ||
            ! digits.containsOnly(hex ? "0123456789abcdefABCDEF" : "0123456789"))
            return false;
        const auto code = hex ? digits.getHexValue32() : digits.getIntValue();
        if (code < 1 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

/** Whether JUCE's XML parser may see the text. It expands entities declared in a document type
    recursively and without limit, never finishes a processing instruction followed by text inside
    an element, and reads past the end of a damaged reference. A template has none of these: only its
    leading XML declaration begins with "<?", and it writes only well-formed references. */
bool withinParserLimits(const juce::String& text)
{
    if (text.containsIgnoreCase("<!DOCTYPE"))
        return false;
    auto rest = text.trimStart();
    if (rest.startsWith("<?xml"))
    {
        const auto end = rest.indexOf("?>");
        if (end < 0)
            return false;
        rest = rest.substring(end + 2);
    }
    return ! rest.contains("<?") && wellFormedReferences(rest);
}

juce::String readText(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        throw std::runtime_error(unsupported);
    if (size > static_cast<uintmax_t>(DecentTemplate::maxFileBytes))
        throw std::runtime_error(tooLarge);

    std::ifstream input(file, std::ios::binary);
    std::string bytes(size, '\0');
    if (! input || ! input.read(bytes.data(), static_cast<std::streamsize>(size)))
        throw std::runtime_error(unsupported);
    // JUCE's text and XML code walks UTF-8 by its lead bytes; damaged sequences would lead it past the
    // end of the text, so only well-formed UTF-8 without NUL bytes reaches it.
    if (! isWellFormedUtf8(bytes.data(), bytes.size()))
        throw std::runtime_error(unsupported);
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}
} // namespace

juce::Image DecentTemplate::render(const juce::String& fallbackTitle) const
{
    juce::Image image(juce::Image::ARGB, artworkWidth, artworkHeight, true);
    juce::Graphics g(image);
    g.fillAll(background);

    if (backgroundImage.isValid())
        g.drawImage(backgroundImage, juce::Rectangle<float>(0.0f, 0.0f, artworkWidth, artworkHeight),
                    juce::RectanglePlacement::fillDestination);
    if (logo.isValid())
        g.drawImage(logo, juce::Rectangle<float>(628.0f, 24.0f, 160.0f, 100.0f), juce::RectanglePlacement::centred);

    g.setColour(text);
    g.setFont(juce::Font(30.0f));
    g.drawFittedText(title.isEmpty() ? fallbackTitle : title, {24, 26, logo.isValid() ? 580 : 764, 68},
                     juce::Justification::centredLeft, 2);
    g.setFont(juce::Font(16.0f));
    g.drawFittedText(description, {24, 108, 764, 72}, juce::Justification::topLeft, 3);

    g.setColour(accent);
    g.setFont(juce::Font(13.0f));
    g.drawFittedText(credit, {24, 202, 764, 22}, juce::Justification::centredLeft, 1);
    return image;
}

void DecentTemplate::save(const std::filesystem::path& file) const
{
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found)
        throw std::runtime_error("Choose a new template name; existing files are preserved.");

    juce::XmlElement root(rootName);
    root.setAttribute("version", 1);
    root.setAttribute("title", title);
    root.setAttribute("description", description);
    root.setAttribute("credit", credit);
    root.setAttribute("background", colourText(background));
    root.setAttribute("text", colourText(text));
    root.setAttribute("accent", colourText(accent));
    root.createNewChildElement("backgroundImage")->addTextElement(encode(backgroundImage));
    root.createNewChildElement("logo")->addTextElement(encode(logo));

    juce::MemoryOutputStream document;
    root.writeTo(document);

    const auto hidden = file.parent_path() / (".Quillmere-template-" + juce::Uuid().toString().toStdString());
    try
    {
        writeNewFile(hidden, document.getData(), document.getDataSize(), cannotSave, cannotSave);
        std::filesystem::create_hard_link(hidden, file);
    }
    catch (...)
    {
        std::filesystem::remove(hidden, error);
        throw;
    }
    std::filesystem::remove(hidden, error);
}

DecentTemplate DecentTemplate::load(const std::filesystem::path& file)
{
    const auto text = readText(file);
    if (! withinParserLimits(text) || scanXml(text) != XmlScan::parsable)
        throw std::runtime_error(unsupported);

    const auto root = juce::XmlDocument::parse(text);
    if (root == nullptr || ! root->hasTagName(rootName) || root->getIntAttribute("version", 0) != 1)
        throw std::runtime_error(unsupported);

    DecentTemplate design;
    design.title = root->getStringAttribute("title");
    design.description = root->getStringAttribute("description");
    design.credit = root->getStringAttribute("credit");
    design.background = colourFrom(root->getStringAttribute("background"));
    design.text = colourFrom(root->getStringAttribute("text"));
    design.accent = colourFrom(root->getStringAttribute("accent"));
    if (const auto* element = root->getChildByName("backgroundImage"))
        design.backgroundImage = decode(element->getAllSubText());
    if (const auto* element = root->getChildByName("logo"))
        design.logo = decode(element->getAllSubText());
    return design;
}
} // namespace quillmere
