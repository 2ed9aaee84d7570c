/*
 * Tests for Preprocess::read, which turns an instrument file and its includes into plain text
 * lines, without comments or #define lines and with macros expanded. Texts writes the files into a
 * temporary folder and reads one of them, giving either the produced text or the failure message.
 * The tables cover single-file text, refusals, where includes are resolved (beside the includer
 * first, then the instrument's folder), the 16-file nesting limit, 4 MiB limits, FIFOs and
 * devices, and megabyte-long macro names.
 */
#include "library/import/SfzPreprocessor.h"

#include "support/FailureText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::sfz
{
namespace
{
using test::failureOf;

constexpr size_t mib = size_t(1024) * 1024;
// 4 MiB is 4,194,304 bytes. It is held as uint64_t so that padded() and the sizes around the limit
// are computed without narrowing.
constexpr uint64_t mib4 = 4 * mib;

/** A folder of instrument text files written by the test; main.sfz is the instrument. */
struct Texts
{
    test::TempFolder folder;

    // Parent folders are created first, so names such as "sub/deeper/leaf.sfz" work. Binary mode
    // writes "\r\n" and other bytes exactly as given. The method returns *this so that calls can
    // be chained.
    Texts& file(const std::string& name, const std::string& text)
    {
        const auto path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return *this;
    }

    // A fresh Preprocess is built for each read. The path is joined to the test's folder.
    std::string read(const std::string& name = "main.sfz") { return Preprocess().read(folder / name, 0); }
    std::string failure(const std::string& name = "main.sfz")
    {
        // The size-limit table treats an empty result from here as a read that was accepted.
        return failureOf([&] { read(name); });
    }
};

// defines(2) is "#define $M0 0\n#define $M1 1\n": each macro $Mi stands for its own index.
std::string defines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "#define $M" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return text;
}

// references(2) is "$M0 $M1 ", with a trailing space, so the expected expansion of 31 references
// is "0 1 ... 30 ".
std::string references(int count)
{
    std::string line;
    for (int i = 0; i < count; ++i)
        line += "$M" + std::to_string(i) + " ";
    return line;
}

TEST(SfzPreprocessorTest, SingleFileTextBecomesLinesWithoutCommentsOrDefinitions)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"byte-order mark dropped", "\xEF\xBB\xBFsample=a.wav\n", "sample=a.wav\n"},
        {"mark elsewhere kept", "a=\xEF\xBB\xBF\n", "a=\xEF\xBB\xBF\n"},
        {"final line without line feed gets one", "a=1", "a=1\n"},
        {"empty lines and carriage returns kept", "a=1\r\n\nb=2\n", "a=1\r\n\nb=2\n"},
        {"empty file", "", ""},
        {"slashes inside quotes kept", "sample=\"x//y.wav\" // gone\n", "sample=\"x//y.wav\" \n"},
        {"line comment ends the line", "sample=a.wav // comment \"\nb=1\n", "sample=a.wav \nb=1\n"},
        {"file ending in a line comment", "a=1\n// last", "a=1\n"},
        {"block comment keeps its line breaks and leaves one space", "a=1/* one\ntwo\nthree */b=2\n", "a=1\n\n b=2\n"},
        {"comment markers inside a block comment", "a/* // \" */b\n", "a b\n"},
        {"macro in value, second definition wins", "#define $V 1\nx=$V\n #define $V two words \ny=$V\n",
         "x=1\ny=two words\n"},
        {"macro whose value names another macro", "#define $A $B\n#define $B 7\nx=$A\n", "x=7\n"},
        {"longest name, not a shorter prefix", "#define $A 1\n#define $AB 2\nx=$AB$A\n", "x=21\n"},
        {"dollar sign before a digit or alone stays", "x=$1 $ $\n", "x=$1 $ $\n"},
        {"dollar sign before a reference that becomes one", "#define $A B\n#define $B ok\nx=$$A\n", "x=ok\n"},
        {"31 references in one line", defines(31) + references(31) + "\n",
         []
         {
             // This builds the expected line for 31 references: "0 1 2 ... 30 " followed by a line
             // feed.
             std::string line;
             for (int i = 0; i < 31; ++i)
                 line += std::to_string(i) + " ";
             return line + "\n";
         }()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so files from one case never reach another.
        Texts texts;
        texts.file("main.sfz", c.text);
        EXPECT_EQ(texts.read(), c.expected);
    }
}

TEST(SfzPreprocessorTest, RefusalsOfOneFile)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string message;
    };
    // 31 references on one line pass while 32 are refused, and a self-referring macro hits the
    // same limit. Two 3 MiB expansions make a 6 MiB line, which is over the 4 MiB line limit.
    const Case cases[] = {
        {"file ends inside a block comment", "a=1 /* open\n", "SFZ: Unclosed comment or quote"},
        {"file ends inside a quote", "sample=\"a.wav\n", "SFZ: Unclosed comment or quote"},
        {"definition without value", "#define $A\n", "SFZ: Invalid #define"},
        {"definition without dollar sign", "#define A 1\n", "SFZ: Invalid macro name"},
        {"definition with a bad name", "#define $1A 1\n", "SFZ: Invalid macro name"},
        {"undefined reference", "x=$Nope\n", "SFZ: Unknown macro $Nope"},
        {"reference before its definition", "x=$A\n#define $A 1\n", "SFZ: Unknown macro $A"},
        {"macro referring to itself", "#define $A $A\nx=$A\n", "SFZ: Recursive/too many macros"},
        {"32 references in one line", defines(32) + references(32) + "\n", "SFZ: Recursive/too many macros"},
        {"undefine", "#undef $A\n", "SFZ: Unsupported preprocessor directive"},
        {"conditional after spaces", "   #ifdef $A\n", "SFZ: Unsupported preprocessor directive"},
        {"include name without quotes", "#include other.sfz\n", "SFZ: Use a quoted include filename"},
        {"include name of two quotes", "#include \"\"\n", "SFZ: Use a quoted include filename"},
        {"macro growing a line past 4 MiB", "#define $A " + std::string(3 * mib, 'x') + "\nx=$A$A\n",
         "SFZ: Macro expansion too large"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Texts texts;
        texts.file("main.sfz", c.text);
        EXPECT_EQ(texts.failure(), c.message);
    }
}

TEST(SfzPreprocessorTest, IncludesResolveFromTheIncludingFileAndShareMacros)
{
    Texts texts;
    // The include name is built from $DIR and a backslash separator. From sub/inner.sfz, the name
    // "deeper/leaf.sfz" finds sub/deeper/leaf.sfz beside the includer, not the top-level
    // deeper/leaf.sfz. $FROM_INNER is defined in the included file and is still known after the
    // include returns.
    texts.file("main.sfz", "#define $DIR sub\n<global>\n#include \"$DIR\\inner.sfz\"\nafter=$FROM_INNER\n")
        .file("sub/inner.sfz", "\xEF\xBB\xBF#define $FROM_INNER yes\n#include \"deeper/leaf.sfz\"\n")
        .file("sub/deeper/leaf.sfz", "leaf=1")
        .file("deeper/leaf.sfz", "wrong=1\n");
    // Each #include line is replaced by the included text. leaf.sfz gains a final line feed, and
    // inner.sfz's byte-order mark is dropped.
    EXPECT_EQ(texts.read(), "<global>\nleaf=1\nafter=yes\n");

    Texts twice;
    // Including the same file twice in a row is not recursion, and its text appears twice.
    twice.file("main.sfz", "#include \"part.sfz\"\n#include \"part.sfz\"\n").file("part.sfz", "p=1\n");
    EXPECT_EQ(twice.read(), "p=1\np=1\n");

    Texts absolute;
    absolute.file("elsewhere/part.sfz", "p=2\n");
    // An absolute include name is used as written, whatever folder the includer is in.
    absolute.file("main.sfz", "#include \"" + (absolute.folder / "elsewhere/part.sfz").string() + "\"\n");
    EXPECT_EQ(absolute.read(), "p=2\n");
}

TEST(SfzPreprocessorTest, AnIncludeAbsentBesideItsIncluderIsReadFromTheInstrumentFolder)
{
    // Written as SFZ players resolve them: every include name from the folder of the instrument file.
    Texts texts;
    // Programs/modules/mappings does not exist, so body_mapped's include falls back to Programs/.
    // shared.sfz is found the same way from Programs/mappings.
    texts.file("Programs/body.sfz", "<global>\n#include \"modules/body_mapped.sfz\"\n")
        .file("Programs/modules/body_mapped.sfz", "mapped=1\n#include \"mappings/body_heel_l.sfz\"\n")
        .file("Programs/mappings/body_heel_l.sfz", "heel=1\n#include \"modules/shared.sfz\"\n")
        .file("Programs/modules/shared.sfz", "shared=1\n");
    EXPECT_EQ(texts.read("Programs/body.sfz"), "<global>\nmapped=1\nheel=1\nshared=1\n");

    // A file beside the includer wins; the instrument folder is not where the include is first looked for.
    texts.file("Programs/modules/mappings/body_heel_l.sfz", "near=1\n");
    // The near file replaces the instrument-folder one. It includes nothing, so shared=1 drops out
    // of the result.
    EXPECT_EQ(texts.read("Programs/body.sfz"), "<global>\nmapped=1\nnear=1\n");
}

TEST(SfzPreprocessorTest, AnIncludeFoundInTheInstrumentFolderPassesEveryCheck)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message; // compared as a prefix; the folder is added where the text names a path
        bool withPath = false;
    };
    const auto chain = []
    {
        // main.sfz, sub/1.sfz to sub/14.sfz, then 15.sfz from the instrument folder: 16 files; its include
        // would be the 17th.
        std::vector<std::pair<std::string, std::string>> files{{"main.sfz", "#include \"sub/1.sfz\"\n"}};
        for (int level = 1; level < 15; ++level)
            files.emplace_back("sub/" + std::to_string(level) + ".sfz",
                               "#include \"" + std::to_string(level + 1) + ".sfz\"\n");
        // sub/14.sfz names "15.sfz", which does not exist beside it, so 15.sfz comes from the
        // instrument folder and still counts toward the nesting.
        files.emplace_back("15.sfz", "#include \"16.sfz\"\n");
        files.emplace_back("16.sfz", "deepest=1\n");
        return files;
    };
    const Case cases[] = {
        {"it includes the file that includes it",
         {{"main.sfz", "#include \"sub/a.sfz\"\n"}, {"sub/a.sfz", "#include \"sub/a.sfz\"\n"}},
         "SFZ: Recursive include a.sfz"},
        {"it is larger than 4 MiB",
         {{"main.sfz", "#include \"sub/a.sfz\"\n"},
          {"sub/a.sfz", "#include \"big.sfz\"\n"},
          {"big.sfz", std::string(mib4 + 1, ' ')}},
         "SFZ: SFZ text exceeds 4 MiB"},
        {"it is a folder",
         {{"main.sfz", "#include \"sub/a.sfz\"\n"}, {"sub/a.sfz", "#include \"x\"\n"}, {"x/y", ""}},
         "SFZ: Cannot open x",
         true},
        {"it is the seventeenth file of the chain", chain(), "SFZ: Include nesting exceeds 16"},
        {"nothing lies at either place",
         {{"main.sfz", "#include \"sub/a.sfz\"\n"}, {"sub/a.sfz", "#include \"gone.sfz\"\n"}},
         "SFZ: Cannot open sub/gone.sfz",
         true},
        {"something that is no file lies beside the includer",
         {{"main.sfz", "#include \"sub/a.sfz\"\n"},
          {"sub/a.sfz", "#include \"b.sfz\"\n"},
          {"sub/b.sfz/inside", ""},
          {"b.sfz", "b=1\n"}},
         "SFZ: Cannot open sub/b.sfz",
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Texts texts;
        for (const auto& [name, text] : c.files)
            texts.file(name, text);
        const auto message =
            c.withPath ? "SFZ: Cannot open " + (texts.folder / c.message.substr(17)).string() : c.message;
        EXPECT_EQ(texts.failure(), message);
    }
}

TEST(SfzPreprocessorTest, IncludeRefusals)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message;
    };
    const Case cases[] = {
        {"file includes itself", {{"main.sfz", "#include \"main.sfz\"\n"}}, "SFZ: Recursive include main.sfz"},
        {"indirect recursion names the file as written",
         {{"main.sfz", "#include \"sub/a.sfz\"\n"}, {"sub/a.sfz", "#include \"../main.sfz\"\n"}},
         "SFZ: Recursive include main.sfz"},
        {"missing include", {{"main.sfz", "#include \"gone.sfz\"\n"}}, "SFZ: Cannot open "},
        {"include of a folder", {{"main.sfz", "#include \"sub\"\n"}, {"sub/x.sfz", ""}}, "SFZ: Cannot open "},
        {"directive inside an include",
         {{"main.sfz", "#include \"a.sfz\"\n"}, {"a.sfz", "#if\n"}},
         "SFZ: Unsupported preprocessor directive"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Texts texts;
        for (const auto& [name, text] : c.files)
            texts.file(name, text);
        // Only a prefix is compared, because "Cannot open" messages end in a path inside the
        // temporary folder.
        EXPECT_EQ(texts.failure().substr(0, c.message.size()), c.message);
    }
}

TEST(SfzPreprocessorTest, SixteenFilesInAChainAreReadAndASeventeenthIsRefused)
{
    for (const int files : {16, 17})
    {
        SCOPED_TRACE(files);
        const auto name = [](int level) { return std::to_string(level).append(".sfz"); };
        Texts texts;
        // With files == 16, this writes 0.sfz to 14.sfz, each including the next, and 15.sfz ends
        // the chain. Sixteen files are read, and a seventeenth is refused.
        for (int level = 0; level + 1 < files; ++level)
            texts.file(name(level), "#include \"" + name(level + 1) + "\"\n");
        texts.file(name(files - 1), "deepest=1\n");
        if (files == 16)
            EXPECT_EQ(texts.read("0.sfz"), "deepest=1\n");
        else
            EXPECT_EQ(texts.failure("0.sfz"), "SFZ: Include nesting exceeds 16");
    }
}

TEST(SfzPreprocessorTest, SizeLimitsHoldAtTheByte)
{
    const auto padded = [](uint64_t size)
    {
        std::string text = "a=1\n";
        // The result is exactly size bytes: "a=1\n" (4), then size - 5 spaces, then "\n". For
        // example, padded(10) is "a=1\n" + 5 spaces + "\n".
        text += std::string(size - text.size() - 1, ' ');
        return text + "\n";
    };
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message; // empty: accepted
    };
    // Each "#include \"a.sfz\"\n" line is 17 bytes, so main.sfz is 34 bytes. Two copies of
    // padded(mib4/2 - 17) make mib4 - 34, and the total is exactly mib4. With padded(mib4/2), the
    // total ends 34 bytes over.
    const Case cases[] = {
        {"one file of exactly 4 MiB", {{"main.sfz", padded(mib4)}}, ""},
        {"one file a byte larger", {{"main.sfz", padded(mib4 + 1)}}, "SFZ: SFZ text exceeds 4 MiB"},
        {"files adding up to exactly 4 MiB",
         {{"main.sfz", "#include \"a.sfz\"\n#include \"a.sfz\"\n"}, {"a.sfz", padded(mib4 / 2 - 17)}},
         ""},
        {"an included file counted twice goes over",
         {{"main.sfz", "#include \"a.sfz\"\n#include \"a.sfz\"\n"}, {"a.sfz", padded(mib4 / 2)}},
         "SFZ: Includes exceed 4 MiB"},
        {"a line expanding past 4 MiB in total",
         {{"main.sfz", "#define $A " + std::string(mib, 'x') + "\nx=$A\nx=$A\nx=$A\nx=$A\n"}},
         "SFZ: Expanded SFZ exceeds 4 MiB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Texts texts;
        for (const auto& [name, text] : c.files)
            texts.file(name, text);
        EXPECT_EQ(texts.failure(), c.message);
    }
}

TEST(SfzPreprocessorTest, FifoIncludeIsRefusedAtOnce)
{
    Texts texts;
    texts.file("main.sfz", "#include \"pipe.sfz\"\n");
    const auto pipe = texts.folder / "pipe.sfz";
    // Opening a FIFO for reading blocks until a writer opens it, so a reader that tried to open it
    // would hang here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // outer.sfz reaches the FIFO from the instrument folder, through an include in sub/.
    texts.file("sub/inner.sfz", "#include \"pipe.sfz\"\n").file("outer.sfz", "#include \"sub/inner.sfz\"\n");
    for (const auto* instrument : {"main.sfz", "outer.sfz"})
    {
        SCOPED_TRACE(instrument);
        // The read runs on its own thread, so a blocked open can be detected with a timeout
        // instead of stalling the test runner.
        auto reading = std::async(std::launch::async, [&] { return texts.failure(instrument); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            // Release a reader stuck on the FIFO so that the test ends instead of hanging.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << "reading an included FIFO blocked";
        }
        EXPECT_EQ(reading.get(), "SFZ: Cannot open " + pipe.string());
    }

    texts.file("device.sfz", "#include \"/dev/zero\"\n");
    // /dev/zero never reaches end of file. It is refused with the name exactly as it was written
    // in the include.
    EXPECT_EQ(texts.failure("device.sfz"), "SFZ: Cannot open /dev/zero");
}

TEST(SfzPreprocessorTest, MegabyteMacroNameIsScannedWithoutDeepRecursion)
{
    // The name is 1 MiB of letters after the dollar sign, and the message repeats it in full.
    const std::string name = "$" + std::string(mib, 'a');
    Texts texts;
    texts.file("main.sfz", "x=" + name + "\n");
    EXPECT_EQ(texts.failure(), "SFZ: Unknown macro " + name);

    // The first name is letters followed by 'b', which is accepted. The second is 1 MiB of
    // underscores followed by '-', and that is what gets refused.
    texts.file("define.sfz", "#define " + name + "b 1\n#define $" + std::string(mib, '_') + "- 1\n");
    EXPECT_EQ(texts.failure("define.sfz"), "SFZ: Invalid macro name");
}
} // namespace
} // namespace quillmere::sfz
