/*
 * Tests for parseRegions, which turns SFZ text into regions or refuses it with a message. Each
 * region is flattened by describe into one line of name=value pairs, so a whole parse can be
 * compared as a single string. One table checks how regions inherit from the global, master and
 * group levels and where unquoted and quoted values end. A second table checks that each refusal
 * message is reported through failureOf. A last test checks that a huge inherited value above 1024
 * regions is stored only once.
 */
#include "library/import/SfzParser.h"

#include "support/FailureText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::sfz
{
namespace
{
using test::failureOf;

/** Every region as "name=value;..." in byte order of the names, regions separated by " | ". */
std::string describe(const std::vector<Region>& regions)
{
    std::string text;
    for (const auto& region : regions)
    {
        // The separator goes only between regions, so a single region has no leading or trailing "
        // | ".
        if (! text.empty())
            text += " | ";
        // As the expected strings show, every region carries a __path entry, which is empty unless
        // a control default_path was in force when the region closed.
        for (const auto& [name, value] : region->flattened())
            text += name + "=" + value + ";";
    }
    return text;
}

std::string parsed(const std::string& text)
{
    // A refusal thrown by parseRegions is not caught here, so in the first table it fails the test
    // instead of turning into text.
    return describe(parseRegions(text));
}

std::string manyRegions(int count, const std::string& globalOpcodes = {})
{
    // The global gives every region a sample, so only the count and the extra opcodes decide the
    // outcome. For example, manyRegions(2) is "<global> sample=a.wav \n<region>\n<region>\n".
    // globalOpcodes lands on the same line, after the sample.
    std::string text = "<global> sample=a.wav " + globalOpcodes + "\n";
    for (int i = 0; i < count; ++i)
        text += "<region>\n";
    return text;
}

TEST(SfzParserTest, RegionsInheritFromTheirLevels)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string expected;
    };
    // key=60 expands to lokey, hikey and pitch_keycenter, and a later lokey or key overwrites only
    // what it names. So "key=60 lokey=50" keeps hikey=60, while "lokey=50 key=60" ends with
    // lokey=60.
    const Case cases[] = {
        {"header with spaces inside the brackets", "< region > sample=a.wav", "__path=;sample=a.wav;"},
        {"global reaches every region, a group only its own regions",
         "<global> volume=-3 <group> lokey=10 <region> sample=a.wav <group> <region> sample=b.wav",
         "__path=;lokey=10;sample=a.wav;volume=-3; | __path=;sample=b.wav;volume=-3;"},
        {"own value replaces the inherited one", "<global> sample=g.wav volume=1 <region> volume=2",
         "__path=;sample=g.wav;volume=2;"},
        {"empty group under a master passes the master on", "<global> a=1 <master> b=2 <group> <region> sample=x",
         "__path=;a=1;b=2;sample=x;"},
        {"a new master starts from global, dropping the group",
         "<global> a=1 <master> b=2 <group> c=3 <master> <region> sample=x", "__path=;a=1;sample=x;"},
        {"a new global drops master and group", "<master> b=2 <group> c=3 <global> <region> sample=x",
         "__path=;sample=x;"},
        {"the last assignment wins", "<region> sample=a.wav sample=b.wav", "__path=;sample=b.wav;"},
        {"key sets centre and both limits", "<region> sample=x key=c4",
         "__path=;hikey=c4;lokey=c4;pitch_keycenter=c4;sample=x;"},
        {"a later lokey replaces only the lower limit", "<region> sample=x key=60 lokey=50",
         "__path=;hikey=60;lokey=50;pitch_keycenter=60;sample=x;"},
        {"a key after lokey replaces it", "<region> sample=x lokey=50 key=60",
         "__path=;hikey=60;lokey=60;pitch_keycenter=60;sample=x;"},
        {"default_path reaches regions closed after it; a new control clears it",
         "<control> default_path=samples/ label_cc1=Mod <region> sample=a <control> <region> sample=b",
         "__path=samples/;sample=a; | __path=;sample=b;"},
        {"sample name with spaces, then another opcode", "<region> sample=My Piano C4.wav lokey=1",
         "__path=;lokey=1;sample=My Piano C4.wav;"},
        {"spaces and tabs inside a value up to the next opcode", "<region> sample=a b\tc d=1",
         "__path=;d=1;sample=a b\tc;"},
        {"unquoted value ends before a header on its line", "<region> sample=a.wav<region>sample=b.wav",
         "__path=;sample=a.wav; | __path=;sample=b.wav;"},
        {"value ends at a line break even when the next line is no opcode", "<region> sample=a.wav  \n  \t",
         "__path=;sample=a.wav;"},
        {"white space before = and a line break before the next opcode", "<region> sample \n = a.wav \n\n lokey=2",
         "__path=;lokey=2;sample=a.wav;"},
        {"quoted value keeps its spaces and may span lines", "<region> sample=\" a\nb \" lokey=2",
         "__path=;lokey=2;sample= a\nb ;"},
        {"names and values past 0x7F", "<region> sample=\xC3\xA9t\xC3\xA9.wav",
         "__path=;sample=\xC3\xA9t\xC3\xA9.wav;"},
    };
    for (const auto& c : cases)
    {
        // SCOPED_TRACE adds the case's description to any failure raised inside this loop pass.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parsed(c.text), c.expected);
    }
}

TEST(SfzParserTest, Refusals)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string message;
    };
    // An unexpected token is quoted from its first byte, cut to 24 bytes: "=== " (4) +
    // "twenty-four " (12) + "bytes " (6) + "of" (2) = 24. The shorter remainder "\xC3\xA9=1" is
    // quoted whole.
    const Case cases[] = {
        {"header in capitals", "<Region> sample=a",
         "SFZ: Unsupported header <Region> (embedded samples/effects are not imported)"},
        {"curve header", "<curve> v000=0",
         "SFZ: Unsupported header <curve> (embedded samples/effects are not imported)"},
        {"effect header", "<effect> type=reverb",
         "SFZ: Unsupported header <effect> (embedded samples/effects are not imported)"},
        {"midi header", "<midi>", "SFZ: Unsupported header <midi> (embedded samples/effects are not imported)"},
        {"sample header", "<sample> name=a.wav",
         "SFZ: Unsupported header <sample> (embedded samples/effects are not imported)"},
        {"unclosed header", "<region sample=a", "SFZ: Unclosed header"},
        {"token that is no name", "<region> sample=a.wav\n=== twenty-four bytes of text and more",
         "SFZ: Unexpected token near === twenty-four bytes of"},
        {"byte past 0x7F starting an opcode", "<region> \xC3\xA9=1", "SFZ: Unexpected token near \xC3\xA9=1"},
        {"name without =", "<region> sample a.wav", "SFZ: Missing = after sample"},
        {"name at the end", "<region> sample", "SFZ: Missing = after sample"},
        {"unclosed quoted value", "<region> sample=\"a.wav", "SFZ: Unclosed value"},
        {"two quotes", "<region> sample=\"\"", "SFZ: Empty sample"},
        {"nothing after = up to the line end", "<region> sample=\nlokey=1", "SFZ: Empty sample"},
        {"nothing after = at the end", "<region> sample=  ", "SFZ: Empty sample"},
        {"opcode before any header", "sample=a.wav <region>", "SFZ: Opcode before header"},
        {"key under control", "<control> key=60", "SFZ: Unsupported control setting key"},
        {"other control setting", "<control> set_cc1=64", "SFZ: Unsupported control setting set_cc1"},
        {"region without sample at any level", "<group> lokey=1 <region> hikey=2", "SFZ: Region has no sample"},
        {"no region, only other headers", "<control> default_path=x <global> a=1 <master> b=2 <group> c=3",
         "SFZ: No regions found"},
        {"nothing at all", " \n\t", "SFZ: No regions found"},
        {"1,025 regions", manyRegions(1025), "SFZ: Maximum 1024 regions"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The whole message is compared, so any change of wording in the parser breaks these
        // cases.
        EXPECT_EQ(failureOf([&] { parseRegions(c.text); }), c.message);
    }
}

TEST(SfzParserTest, RegionsShareWhatTheyInherit)
{
    // A large <global> above many regions is held once, not once per region.
    const auto regions = parseRegions(manyRegions(1024, "ampeg_release=" + std::string(size_t(1024) * 1024, '9')));
    // 1024 regions is accepted, while the table above refuses manyRegions(1025).
    ASSERT_EQ(regions.size(), 1024u);
    // The first and the last region must report the same ampeg_release lookup.
    EXPECT_EQ(regions.front()->find("ampeg_release"), regions.back()->find("ampeg_release"));
    // The value is 1,048,576 digits, so a separate copy for each of the 1024 regions would add up
    // to about 1 GiB.
    EXPECT_EQ(regions.back()->find("ampeg_release")->size(), 1024u * 1024u);
}
} // namespace
} // namespace quillmere::sfz
