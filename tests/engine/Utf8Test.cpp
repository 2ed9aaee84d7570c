/*
 * Tests isWellFormedUtf8 on well-formed sequences of one to four bytes and on malformed ones. The
 * malformed cases include NUL, stray continuation bytes, overlong forms, surrogates, code points
 * above U+10FFFF, truncation and invalid lead bytes.
 */
#include "engine/io/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{
TEST(Utf8Test, AcceptsWellFormedTextOnly)
{
    struct Case
    {
        const char* name;
        // A std::string keeps the embedded NUL of its case, which a plain C string would end
        // early.
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[]{
        {"empty", "", true},
        {"ASCII", "Piano C3", true},
        {"two bytes", "Fl\xC3\xBCgel", true},
        {"three bytes", "\xE2\x80\x93", true},
        {"four bytes", "\xF0\x9F\x8E\xB9", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"NUL", std::string("a\0b", 3), false},
        {"stray continuation", "\x80", false},
        {"overlong two bytes", "\xC0\xBF", false},
        {"overlong three bytes", "\xE0\x80\x80", false},
        {"overlong four bytes", "\xF0\x80\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at the end", "ab\xE2\x80", false},
        {"lead byte before ASCII",
         "\xC3"
         "a",
         false},
        {"invalid lead byte", "\xFF", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The length is passed explicitly, so the NUL inside its case is examined rather than
        // ending the text.
        EXPECT_EQ(isWellFormedUtf8(c.bytes.data(), c.bytes.size()), c.wellFormed);
    }
}
} // namespace
} // namespace quillmere
