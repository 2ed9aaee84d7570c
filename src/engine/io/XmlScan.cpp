#include "engine/io/XmlScan.h"

#include <string_view>
#include <unordered_set>

namespace quillmere
{
namespace
{
using Text = juce::String::CharPointerType;
using juce::CharacterFunctions;
using juce::CharPointer_ASCII;
using juce::juce_wchar;

// The parser's own test of the characters of tag and attribute names.
bool isIdentifierChar(juce_wchar c) noexcept
{
    static const juce::uint32 legalChars[] = {0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0};
    if (static_cast<size_t>(c) < std::size(legalChars) * 32)
        return (legalChars[c >> 5] & (juce::uint32(1) << (c & 31))) != 0;
    return CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Text endOfToken(Text p) noexcept
{
    while (isIdentifierChar(*p))
        ++p;
    return p;
}

/** Follows XmlDocument's reading position step by step: the same character pointer operations in the
    same order, with its recursion replaced by a depth count. It stops at the first point from which
    the parser's result is certain to be a failure (an error that stops it, or the end of the text
    inside an element), so nothing it skips can make the parser go deeper. */
class Scanner
{
public:
    Scanner(Text text, XmlLimits given) noexcept : input(text), limits(given) {}

    XmlScan run()
    {
        if (input.isEmpty() || ! header())
            return XmlScan::damaged;

        if (input.compareUpTo(CharPointer_ASCII("<!DOCTYPE"), 9) == 0)
            return XmlScan::damaged;

        const auto element = elementStart();
        switch (element)
        {
        case Element::none:
        case Element::failed:
            return XmlScan::damaged;
        case Element::costly:
            return XmlScan::tooCostly;
        case Element::empty:
        case Element::open:
            if (limits.nesting < 1)
                return XmlScan::tooDeep;
            break;
        }
        return element == Element::open ? children() : XmlScan::parsable;
    }

    size_t nodesMet() const noexcept { return nodes; }

private:
    enum class Element
    {
        none,   // no element here: the parser returns nothing and the enclosing level ends
        empty,  // an element without children (or one whose attributes ended the tag)
        open,   // an element whose children follow
        failed, // the parser's result will be a failure, or it is unsafe to go on
        costly, // a name or a value beyond the limits
    };

    /** Notes a tag or attribute name, which is a node of the tree too; false once there are more
        different names or more nodes than the limits. */
    bool name(Text start, Text end)
    {
        names.emplace(start.getAddress(), static_cast<size_t>(end.getAddress() - start.getAddress()));
        return names.size() <= limits.names && node();
    }

    /** Counts one node; false once there are more than the limit. */
    bool node() noexcept { return ++nodes <= limits.nodes; }

    juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    void skipNextWhiteSpace() noexcept
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }
            if (*input != '<')
                return;

            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                input += 4;
                const auto close = input.indexOf(CharPointer_ASCII("-->"));
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                input += close + 3;
                continue;
            }
            if (input[1] == '?')
            {
                input += 2;
                const auto close = input.indexOf(CharPointer_ASCII("?>"));
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                input += close + 2;
                continue;
            }
            return;
        }
    }

    bool header() noexcept
    {
        skipNextWhiteSpace();
        if (input.compareUpTo(CharPointer_ASCII("<?xml"), 5) != 0)
            return true;
        const auto end = CharacterFunctions::find(input, CharPointer_ASCII("?>"));
        if (end.isEmpty())
            return false;
        input = end + 2;
        skipNextWhiteSpace();
        return true;
    }

    /** One reference, input at its '&'. False where the parser goes wrong: it steps past the end of
        the text, it runs out of text (a name without ';', after which it fails but may first spend
        quadratic time), or, inside text, it would parse an unknown name beginning with '<' as
        elements of their own. */
    bool entity(bool inText) noexcept
    {
        ++input;
        if (input.compareIgnoreCaseUpTo(CharPointer_ASCII("amp;"), 4) == 0)
            input += 4;
        else if (input.compareIgnoreCaseUpTo(CharPointer_ASCII("quot;"), 5) == 0 ||
                 input.compareIgnoreCaseUpTo(CharPointer_ASCII("apos;"), 5) == 0)
            input += 5;
        else if (input.compareIgnoreCaseUpTo(CharPointer_ASCII("lt;"), 3) == 0 ||
                 input.compareIgnoreCaseUpTo(CharPointer_ASCII("gt;"), 3) == 0)
            input += 3;
        else if (*input == '#')
        {
            ++input;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int digits = 0;
                while (input[0] != ';')
                {
                    if (CharacterFunctions::getHexDigitValue(input[0]) < 0 || ++digits > 8)
                        break;
                    ++input;
                }
                // The parser steps over whatever ended the digits, the end of the text included.
                if (input.isEmpty())
                    return false;
                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                for (int digits = 0;;)
                {
                    const auto c = input[0];
                    if (c == 0)
                        return true;
                    if (c == ';' || ++digits > 12)
                        break;
                    ++input;
                }
                ++input;
            }
        }
        else
        {
            const auto semicolon = input.indexOf(static_cast<juce_wchar>(';'));
            if (semicolon < 0 || (inText && *input == '<' && semicolon > 1))
                return false;
            input += semicolon + 1;
        }
        return true;
    }

    /** False where the parser fails or would copy more than the limit; costly tells which. */
    bool quotedString() noexcept
    {
        const auto quote = readNextChar();
        const auto start = input;
        // The parser appends each piece to the value read so far, copying all of it.
        const auto piece = [&]
        {
            copied += static_cast<size_t>(input.getAddress() - start.getAddress());
            costly = copied > limits.copying;
            return ! costly;
        };

        while (! outOfData)
        {
            const auto c = readNextChar();
            if (c == quote)
                return true;
            --input;

            if (c == '&')
            {
                if (! entity(false) || ! piece())
                    return false;
                continue;
            }
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    if (! piece())
                        return false;
                    ++input;
                    return true;
                }
                if (character == '&')
                    break;
                if (character == 0)
                    return false;
                ++input;
            }
            if (! piece())
                return false;
        }
        return false;
    }

    /** XmlDocument::readNextElement up to the point where it reads the children. */
    Element elementStart()
    {
        skipNextWhiteSpace();
        if (outOfData)
            return Element::failed;
        if (*input != '<')
            return Element::none;

        ++input;
        auto end = endOfToken(input);
        if (end == input)
        {
            skipNextWhiteSpace();
            end = endOfToken(input);
            if (end == input)
                return Element::failed;
        }
        if (! name(input, end))
            return Element::costly;
        input = end;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;
            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Element::empty;
            }
            if (c == '>')
            {
                ++input;
                return Element::open;
            }
            if (! isIdentifierChar(c))
                return outOfData ? Element::empty : Element::failed;

            const auto attributeEnd = endOfToken(input);
            if (! name(input, attributeEnd))
                return Element::costly;
            input = attributeEnd;
            skipNextWhiteSpace();
            if (readNextChar() != '=')
                return Element::failed;
            skipNextWhiteSpace();
            if (*input != '"' && *input != '\'')
                return Element::empty;
            if (! quotedString())
                return costly ? Element::costly : Element::failed;
        }
    }

    /** XmlDocument::readChildElements, for the open element and every level below it. */
    XmlScan children()
    {
        int depth = 1;
        while (depth > 0)
        {
            const auto start = input;
            skipNextWhiteSpace();
            if (outOfData)
                return XmlScan::damaged;

            if (*input == '<')
            {
                if (input[1] == '/')
                {
                    // Without a '>' the reading position stays, and every enclosing level ends here too.
                    const auto close = input.indexOf(static_cast<juce_wchar>('>'));
                    if (close >= 0)
                        input += close + 1;
                    --depth;
                    continue;
                }
                if (input[1] == '!' && (input + 2).compareUpTo(CharPointer_ASCII("[CDATA["), 7) == 0)
                {
                    if (! node())
                        return XmlScan::tooCostly;
                    input += 9;
                    const auto close = input.indexOf(CharPointer_ASCII("]]>"));
                    if (close < 0)
                        return XmlScan::damaged;
                    input += close + 3;
                    continue;
                }
                const auto element = elementStart();
                switch (element)
                {
                case Element::none:
                    --depth;
                    break;
                case Element::empty:
                case Element::open:
                    // Its level counts whether or not it has children: the element tree is that deep.
                    if (depth + 1 > limits.nesting)
                        return XmlScan::tooDeep;
                    depth += element == Element::open ? 1 : 0;
                    break;
                case Element::failed:
                    return XmlScan::damaged;
                case Element::costly:
                    return XmlScan::tooCostly;
                }
                continue;
            }

            input = start;
            if (! node())
                return XmlScan::tooCostly;
            if (! text())
                return XmlScan::damaged;
            // Text that stops where it began is the parser's endless loop: a processing instruction
            // that the white space skip passes over, followed by more than white space.
            if (input == start)
                return XmlScan::damaged;
        }
        return XmlScan::parsable;
    }

    /** A run of character data, up to the next tag. */
    bool text() noexcept
    {
        for (;;)
        {
            const auto c = *input;
            if (c == '<')
            {
                if (input[1] != '!' || input[2] != '-' || input[3] != '-')
                    return true;
                input += 4;
                const auto close = input.indexOf(CharPointer_ASCII("-->"));
                if (close < 0)
                    return false;
                input += close + 3;
                continue;
            }
            if (c == 0)
                return false;
            if (c == '&')
            {
                if (! entity(true))
                    return false;
                continue;
            }
            while (*input != '<' && *input != '&' && *input != 0)
                ++input;
        }
    }

    Text input;
    XmlLimits limits;
    std::unordered_set<std::string_view> names;
    size_t copied = 0;
    size_t nodes = 0;
    bool costly = false;
    bool outOfData = false;
};
} // namespace

XmlScan scanXml(const juce::String& text, XmlLimits limits)
{
    size_t nodes = 0;
    return scanXml(text, limits, nodes);
}

XmlScan scanXml(const juce::String& text, XmlLimits limits, size_t& nodes)
{
    Scanner scanner(text.getCharPointer(), limits);
    const auto result = scanner.run();
    nodes = scanner.nodesMet();
    return result;
}
} // namespace quillmere
