#pragma once

#include <juce_core/juce_core.h>

namespace quillmere
{
/** What juce::XmlDocument would meet in a text, found without parsing it. */
enum class XmlScan
{
    parsable,     // the parser finishes, within the nesting limit, reading nothing beyond the text
    tooDeep,      // elements nest deeper than the limit
    tooManyNames, // more different tag and attribute names than the limit
    damaged,      // the parser would fail, never finish, or read past the end of the text
};

/** What an outside document may ask of the parser. */
struct XmlLimits
{
    /** Levels of elements; the parser and the element tree recurse once per level. */
    int nesting = 32;
    /** Different tag and attribute names. The parser keeps every name in JUCE's global string pool,
        a sorted array that takes time linear in its size for each new name. */
    size_t names = 1024;
};

/** Walks the text the way JUCE 7's XmlDocument does and reports whether handing it to the parser is
    safe. The parser recurses once per nested element without any limit, loops forever on a
    processing instruction followed by text inside an element, reads past the end of the text on an
    unfinished hexadecimal character reference, takes quadratic time on references without a ';',
    and parses the name of an unknown reference that begins with '<' as elements. A text that
    declares a document type is damaged here too: the parser would expand its entities without limit.

    The text must already be well-formed UTF-8 without NUL characters. Runs in time linear in the
    text (times the nesting limit at worst) and memory for the names it has met; safe on any thread. */
XmlScan scanXml(const juce::String& text, XmlLimits limits = {});
} // namespace quillmere
