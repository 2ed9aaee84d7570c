#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

namespace quillmere
{
/** What juce::XmlDocument would meet in a text, found without parsing it. */
enum class XmlScan
{
    parsable,  // the parser finishes, within the nesting limit, reading nothing beyond the text
    tooDeep,   // elements nest deeper than the limit
    tooCostly, // the parser would take too long: too many different names, or too much copying
    damaged,   // the parser would fail, never finish, or read past the end of the text
};

/** What an outside document may ask of the parser. */
struct XmlLimits
{
    /** Levels of elements; the parser and the element tree recurse once per level. */
    int nesting = 32;
    /** Different tag and attribute names. The parser keeps every name in JUCE's global string pool,
        a sorted array that takes time linear in its size for each new name. */
    size_t names = 1024;
    /** Bytes copied while attribute values are put together. The parser appends each run of characters
        and each reference of a value to the value read so far, and every append copies it whole. */
    size_t copying = size_t{256} * 1024 * 1024;
    /** Elements, attributes and runs of text or CDATA: the parser keeps each as an object of its own. */
    size_t nodes = std::numeric_limits<size_t>::max();
};

/** Walks the text the way JUCE 7's XmlDocument does and reports whether handing it to the parser is
    safe. The parser recurses once per nested element without any limit, loops forever on a
    processing instruction followed by text inside an element, reads past the end of the text on an
    unfinished hexadecimal character reference, takes quadratic time on references without a ';', on
    many different names and on attribute values of many pieces, and parses the name of an unknown
    reference that begins with '<' as elements. A text that
    declares a document type is damaged here too: the parser would expand its entities without limit.

    The text must already be well-formed UTF-8 without NUL characters. Runs in time linear in the
    text (times the nesting limit at worst) and memory for the names it has met; safe on any thread. */
XmlScan scanXml(const juce::String& text, XmlLimits limits = {});

/** scanXml, also giving the nodes (XmlLimits::nodes) met up to where the scan stopped. */
XmlScan scanXml(const juce::String& text, XmlLimits limits, size_t& nodes);
} // namespace quillmere
