/*
 * Tests a parser for brace-nested project text. Project splits the text into a list of block
 * nodes, each with a byte range, a parent index and its scalar fields. With validation on, it also
 * checks the format-54 header, the audio IDs and the references to them. Project::set gathers
 * byte-range edits, and applyEdits applies them together, refusing ranges that overlap or run past
 * the text. Each refusal is compared by its exact sentence through failureOf, which gives an empty
 * string when the call succeeds.
 */
#include "export/NordProjectText.h"

#include "support/FailureText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillmere::NordProject
{
namespace
{
using test::failureOf;

// A text that passes validation: version 54, one audio file with ID 1 whose name holds a second "
// = ", and a stroke that refers to ID 1 with an empty buffer. The closing brace has no line feed.
const std::string minimal = "SMACEditorProject {\n"
                            "  m_fileFormatVersion = 54\n"
                            "  audio_file {\n"
                            "    m_id = 1\n"
                            "    m_fullName = a = b.wav\n"
                            "  }\n"
                            "  common_zone {\n"
                            "    common_stroke {\n"
                            "      m_fileID = 1\n"
                            "      m_buffer = \n"
                            "    }\n"
                            "  }\n"
                            "}";

TEST(NordProjectTextTest, ParsesBlocksScalarsAndByteRanges)
{
    const Project project(minimal, true);
    // Nodes come in document order: project 0, audio_file 1, common_zone 2, common_stroke 3. These
    // indices are what value, set and find take.
    ASSERT_EQ(project.nodes().size(), 4u);
    const auto& file = project.nodes()[1];
    EXPECT_EQ(file.name, "audio_file");
    EXPECT_EQ(file.parent, 0);
    // A block's begin is the start of its header line, leading spaces included. Its end lies just
    // past the line feed that follows its closing brace.
    EXPECT_EQ(minimal.substr(file.begin, 14), "  audio_file {");
    EXPECT_EQ(minimal.substr(file.end - 4, 4), "  }\n");

    EXPECT_EQ(project.value(1, "m_fullName"), "a = b.wav"); // the first " = " splits
    const auto& name = file.fields.at("m_fullName");
    // A field's range covers only its value, so an edit over it leaves the key and separator
    // alone.
    EXPECT_EQ(minimal.substr(name.begin, name.end - name.begin), "a = b.wav");

    const auto& buffer = project.nodes()[3].fields.at("m_buffer");
    // A key followed by " = " and nothing else still makes a field, with an empty text and an
    // empty range.
    EXPECT_EQ(buffer.text, "");
    EXPECT_EQ(buffer.begin, buffer.end);

    EXPECT_EQ(project.nodes()[0].end, minimal.size()); // last line without a line feed
    EXPECT_EQ(project.find("common_stroke"), std::vector<int>({3}));
    EXPECT_TRUE(project.find("nothing").empty());
}

TEST(NordProjectTextTest, CarriageReturnsStayOutsideValues)
{
    std::string crlf;
    // Builds the same text with CRLF line ends, so node and field indices line up with the LF
    // parse.
    for (const auto c : minimal)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Project lf(minimal, true), dos(crlf, true);
    ASSERT_EQ(lf.nodes().size(), dos.nodes().size());
    for (size_t i = 0; i < lf.nodes().size(); ++i)
        for (const auto& [key, field] : lf.nodes()[i].fields)
        {
            const auto& other = dos.nodes()[i].fields.at(key);
            EXPECT_EQ(other.text, field.text);
            // The range ends before the carriage return, so replacing it never eats the line
            // break.
            EXPECT_EQ(crlf.substr(other.begin, other.end - other.begin), field.text);
        }
}

TEST(NordProjectTextTest, HeaderNamesKeepInnerSpaces)
{
    // Validation is off, so a text without the project header is still parsed.
    const Project project("  audio file {\n}\n", false);
    EXPECT_EQ(project.nodes()[0].name, "audio file");
    EXPECT_EQ(project.nodes()[0].begin, 0u);
}

TEST(NordProjectTextTest, RefusesBrokenTextWithItsMessage)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool validate;
        std::string message;
    };
    // Cases with validation off exercise syntax alone; the others exercise the project rules on
    // top of it.
    const Case cases[] = {
        {"scalar outside", "m_id = 1\n", false, "Nord: scalar outside block"},
        {"duplicate field", "a {\n m_id = 1\n m_id = 2\n}\n", false, "Nord: duplicate field m_id"},
        {"unmatched brace", "a {\n}\n}\n", false, "Nord: unmatched brace"},
        {"no space after equals", "a {\n m_buffer =\n}\n", false, "Nord: unsupported project syntax"},
        {"open block", "a {\n b {\n}\n", false, "Nord: incomplete project"},
        {"no block", "\n  \n", false, "Nord: incomplete project"},
        {"first block not the project", "document {\n}\nSMACEditorProject {\n m_fileFormatVersion = 54\n}\n", true,
         "Nord: only the proven format-54 workflow is supported"},
        {"version with a space", "SMACEditorProject {\n m_fileFormatVersion = 54 \n}\n", true,
         "Nord: only the proven format-54 workflow is supported"},
        {"no version", "SMACEditorProject {\n}\n", true, "Nord: missing m_fileFormatVersion"},
        {"audio file without id", "SMACEditorProject {\n m_fileFormatVersion = 54\n audio_file {\n }\n}\n", true,
         "Nord: missing m_id"},
        {"duplicate audio id",
         "SMACEditorProject {\n m_fileFormatVersion = 54\n audio_file {\n m_id = 1\n }\n audio_file {\n m_id = 1\n "
         "}\n}\n",
         true, "Nord: duplicate audio ID"},
        {"unresolved reference",
         "SMACEditorProject {\n m_fileFormatVersion = 54\n audio_file {\n m_id = 1\n }\n common_stroke {\n m_fileID = "
         "2\n }\n}\n",
         true, "Nord: unresolved audio reference"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf([&] { Project(c.text, c.validate); }), c.message);
    }
    // The same key in a nested block is not a duplicate, because fields belong to their own block.
    EXPECT_EQ(failureOf([] { Project("a {\n m_id = 1\n b {\n  m_id = 2\n }\n}\n", false); }), "");
}

TEST(NordProjectTextTest, EditsMayTouchButNotOverlap)
{
    const std::string text = "0123456789abcdefghij";
    // Ranges are half-open. 10..12 ("ab") becomes X and 12..15 ("cde") becomes Y; touching at 12
    // is allowed.
    EXPECT_EQ(applyEdits(text, {{10, 12, "X"}, {12, 15, "Y"}}), "0123456789XYfghij");
    // 10..13 and 12..15 share byte 12.
    EXPECT_EQ(failureOf([&] { applyEdits(text, {{10, 13, "X"}, {12, 15, "Y"}}); }), "Nord: overlapping project edits");
    // The text is 20 bytes long, so an end of 21 runs past it and gets the same refusal as an
    // overlap.
    EXPECT_EQ(failureOf([&] { applyEdits(text, {{18, 21, "X"}}); }), "Nord: overlapping project edits");
}

TEST(NordProjectTextTest, SetRefusesMissingKeysAndLineBreaks)
{
    const Project project(minimal, true);
    std::vector<Edit> edits;
    // set only records an edit; minimal itself stays unchanged until applyEdits.
    project.set(edits, 1, "m_id", "7");
    EXPECT_EQ(applyEdits(minimal, edits).find("m_id = 7\n") != std::string::npos, true);
    EXPECT_EQ(failureOf([&] { project.set(edits, 1, "m_nothing", "1"); }), "Nord: missing m_nothing");
    EXPECT_EQ(failureOf([&] { project.set(edits, 1, "m_id", "1\n2"); }), "Nord: invalid newline in field");
    EXPECT_EQ(failureOf([&] { project.value(1, "m_gain"); }), "Nord: missing m_gain");
}

TEST(NordProjectTextTest, NumbersThatDoNotParseGiveASentence)
{
    // Leading spaces are skipped and the digits parse up to the first non-digit, giving 42.
    EXPECT_EQ(integerValue("  42abc", "m_rootKey"), 42);
    EXPECT_EQ(failureOf([] { integerValue("abc", "m_rootKey"); }),
              "Nord: the value of m_rootKey is not a whole number");
    // A number too large to hold gets the same sentence as text that has no number.
    EXPECT_EQ(failureOf([] { integerValue("99999999999999999999999", "m_topNote"); }),
              "Nord: the value of m_topNote is not a whole number");
}
} // namespace
} // namespace quillmere::NordProject
