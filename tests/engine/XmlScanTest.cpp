/*
 * Tests scanXml, which judges a text before the JUCE parser reads it and returns parsable,
 * tooDeep, tooCostly or damaged. Fixed cases set the defaults: 32 nesting levels, 1,024 distinct
 * names, and a cap on references inside attribute values that falls between 1,000 and 100,000. A
 * second test checks that the node count scanXml reports covers the tree juce::XmlDocument::parse
 * builds, and that the node limit is met exactly. A random test compares verdicts with what the
 * parser produces under a small nesting limit.
 */
#include "engine/io/XmlScan.h"

#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{
using test::repeated;

/** prefix + i + suffix for i from 0 to count - 1. */
std::string numbered(const std::string& prefix, const std::string& suffix, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += prefix + std::to_string(i) + suffix;
    return out;
}

// Text elements add no level of their own; <a><b/>x</a> has depth 2, since b gives 1, the text
// gives 0 and a adds 1.
int depthOf(const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        deepest = std::max(deepest, depthOf(*child));
    return element.isTextElement() ? deepest : deepest + 1;
}

TEST(XmlScanTest, VerdictsForTheParsersHazards)
{
    struct Case
    {
        const char* name;
        std::string text;
        XmlScan verdict;
    };
    // Only distinct names count toward the limit: 1,023 numbered attributes plus the tag name a
    // make 1,024 and pass, while one more name fails, yet 5,000 reused names pass. References are
    // costly only inside attribute values.
    const std::vector<Case> cases{
        {"preset",
         "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<DecentSampler><groups a=\"&amp;&#65;&#x42;\">"
         "<group><sample path=\"a.wav\"/><![CDATA[<x>]]></group></groups></DecentSampler>",
         XmlScan::parsable},
        {"32 levels", repeated("<a>", 32) + repeated("</a>", 32), XmlScan::parsable},
        {"33 levels", repeated("<a>", 33) + repeated("</a>", 33), XmlScan::tooDeep},
        {"self-closing children do not nest", "<a>" + repeated("<b/>", 100) + "</a>", XmlScan::parsable},
        // A comment between the attributes hides a "/>" that does not close the tag.
        {"comments inside tags", repeated("<a <!-- /> -->>", 40), XmlScan::tooDeep},
        {"a '/>' inside an attribute value", repeated("<a v=\"/>\">", 40), XmlScan::tooDeep},
        {"unclosed last tag", "<a><b></b></a", XmlScan::parsable},
        {"processing instruction before an element", "<a><?p?><b/></a>", XmlScan::parsable},
        {"processing instruction before text", "<a><?p?>text</a>", XmlScan::damaged},
        {"hexadecimal reference at the end", "<a>&#x4", XmlScan::damaged},
        {"reference without a semicolon", "<a>&nbsp</a>", XmlScan::damaged},
        {"reference name that begins with '<'", "<a>&<b><b>;</a>", XmlScan::damaged},
        {"unknown reference", "<a b=\"&nbsp;\">&copy;</a>", XmlScan::parsable},
        {"document type", "<!DOCTYPE a><a/>", XmlScan::damaged},
        {"1,024 names", "<a" + numbered(" n", "=''", 1023) + "/>", XmlScan::parsable},
        {"1,025 names", "<a" + numbered(" n", "=''", 1024) + "/>", XmlScan::tooCostly},
        {"1,025 tag names", "<a>" + numbered("<t", "/>", 1024) + "</a>", XmlScan::tooCostly},
        {"names used again", "<a>" + repeated("<t n='1'/>", 5000) + "</a>", XmlScan::parsable},
        {"value of 1,000 references", "<a v='" + repeated("x&amp;", 1000) + "'/>", XmlScan::parsable},
        {"value of 100,000 references", "<a v='" + repeated("x&amp;", 100000) + "'/>", XmlScan::tooCostly},
        {"text of 100,000 references", "<a>" + repeated("x&amp;", 100000) + "</a>", XmlScan::parsable},
        {"unmatched quote", "<a b=\"c/>", XmlScan::damaged},
        {"no element", "  text", XmlScan::damaged},
        {"empty", "", XmlScan::damaged},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // fromUTF8 is given the explicit byte count, so each case's text reaches the scan
        // unchanged.
        EXPECT_EQ(scanXml(juce::String::fromUTF8(c.text.data(), static_cast<int>(c.text.size()))), c.verdict);
    }
}

/** Elements, text elements and attributes of a parsed tree (a text element keeps its text as its one
    attribute). */
size_t nodesOf(const juce::XmlElement& element)
{
    // A text element counts as one node, since its text is its only attribute; any other element
    // counts itself plus its attributes.
    size_t nodes = element.isTextElement() ? 1 : 1 + size_t(element.getNumAttributes());
    for (const auto* child : element.getChildIterator())
        nodes += nodesOf(*child);
    return nodes;
}

// <a b='1' c='2'/> counts 3, the element and its two attributes. The node limit equal to the count
// passes and one below fails, so the count is exact.
TEST(XmlScanTest, NodesAreCountedForEveryObjectTheParserMakes)
{
    const struct
    {
        const char* text;
        size_t nodes;
    } cases[] = {
        {"<a/>", 1},
        {"<a b='1' c='2'/>", 3},
        {"<a>text</a>", 2},
        {"<a><b/><b/>x<![CDATA[y]]></a>", 5},
        {"<BWFXML><ASWG><instrument>Cello</instrument></ASWG></BWFXML>", 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        size_t met = 0;
        XmlLimits limits;
        EXPECT_EQ(scanXml(juce::String(c.text), limits, met), XmlScan::parsable);
        EXPECT_EQ(met, c.nodes);
        // The scan may count more than the parsed tree holds, but never less.
        EXPECT_LE(nodesOf(*juce::XmlDocument::parse(juce::String(c.text))), met);

        limits.nodes = c.nodes;
        EXPECT_EQ(scanXml(juce::String(c.text), limits), XmlScan::parsable);
        // Every case has at least one node, so c.nodes - 1 cannot wrap around.
        limits.nodes = c.nodes - 1;
        EXPECT_EQ(scanXml(juce::String(c.text), limits), XmlScan::tooCostly);
    }
}

/** Random texts of XML pieces, checked against the parser itself: whatever the scan lets through the
    parser reads within the nesting limit. Without references and processing instructions the parser is safe on
    every text, so there the two must agree exactly. */
TEST(XmlScanTest, AgreesWithTheParserOnRandomTexts)
{
    // Tag, quote, comment and CDATA fragments, on whose combinations the parser never misbehaves,
    // so every verdict can be checked against it.
    std::vector<std::string> safePieces{"<a>", "<b/>", "</a>", "<a x=\"1\">", "<b y='/>'>", "text",
                                        " ",   "<!--", "-->",  "<a",          ">",          "/>",
                                        "</",  "\"",   "'",    "=",           "<",          "<![CDATA[x]]>"};
    auto allPieces = safePieces;
    // References and processing instructions join in, for which only the parsable verdict is
    // checked.
    allPieces.insert(allPieces.end(), {"&amp;", "&", ";", "&#x41;", "&#65;", "&#x", "<?p?>", "<?", "&<b>;"});

    // The braced value sets the first member of the limits and serves here as the nesting limit;
    // at 3 levels deep texts come up often.
    constexpr int limit = 3;
    std::mt19937 random(20240601);
    for (const auto* pieces : {&safePieces, &allPieces})
    {
        const bool safe = pieces == &safePieces;
        for (int round = 0; round < 20000; ++round)
        {
            std::string text = "<a>";
            // Each text starts with <a> followed by one to fourteen random pieces.
            const auto count = 1 + random() % 14;
            for (size_t i = 0; i < count; ++i)
                text += (*pieces)[random() % pieces->size()];
            SCOPED_TRACE(text);

            const auto verdict = scanXml(juce::String(text), {limit});
            // With the risky pieces, texts the scan refuses are not handed to the parser at all.
            if (verdict != XmlScan::parsable && ! safe)
                continue;
            const auto parsed = juce::XmlDocument::parse(juce::String(text));
            switch (verdict)
            {
            case XmlScan::parsable:
                ASSERT_NE(parsed, nullptr);
                ASSERT_LE(depthOf(*parsed), limit);
                break;
            case XmlScan::tooDeep:
                // tooDeep holds if the parser fails or builds a tree deeper than the limit.
                ASSERT_TRUE(parsed == nullptr || depthOf(*parsed) > limit);
                break;
            case XmlScan::tooCostly: // far beyond what these short texts need
            case XmlScan::damaged:
                ASSERT_EQ(parsed, nullptr);
                break;
            }
        }
    }
}
} // namespace
} // namespace quillmere
