// The built QuillmereYamaha program, run as the application runs it: arguments, exit status, standard output and
// standard error.
#include "Run.h"

#include "support/TempFolder.h"
#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// status stays -1 when the program did not exit normally.
struct Outcome
{
    int status = -1;
    std::string out, err;
};

// Wraps the argument in single quotes for the POSIX shell and turns each quote inside it into '\''
// (close, escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string quoted(const std::string& argument)
{
    std::string result(1, '\'');
    for (const auto c : argument)
    {
        if (c == '\'')
            result.append("'\\''");
        else
            result.push_back(c);
    }
    result.push_back('\'');
    return result;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program through the shell with standard output and standard error sent to files in the
// folder, which each run overwrites, and standard input taken from /dev/null so that nothing can
// block on it.
Outcome runHelper(const quillmere::test::TempFolder& folder, const std::vector<std::string>& arguments)
{
    std::string command = quoted(QUILLMERE_BIN_DIR "/QuillmereYamaha");
    for (const auto& argument : arguments)
        command.append(" ").append(quoted(argument));
    command += " >" + quoted((folder / "stdout.txt").string()) + " 2>" + quoted((folder / "stderr.txt").string()) +
               " </dev/null";

    const auto raw = std::system(command.c_str());
    Outcome outcome;
    // A run ended by a signal, for example, is reported as -1.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = contents(folder / "stdout.txt");
    outcome.err = contents(folder / "stderr.txt");
    return outcome;
}

native::Bytes twoPerformanceSpool()
{
    // 2 + 3 velocity layers, 37 samples in all.
    std::vector<native::Sample> first, second;
    for (std::uint32_t i = 0; i < 17; ++i)
        first.push_back(yamahatest::sample(40 + i, i % 2 == 0 ? 0 : 64, i % 2 == 0 ? 63 : 127));
    for (std::uint32_t i = 0; i < 20; ++i)
        second.push_back(yamahatest::sample(40 + i, 40 * (i % 3), 40 * (i % 3) + 39, 1 + i % 2));
    return yamahatest::spoolBytes({yamahatest::performance("Piano", first), yamahatest::performance("Pad", second)});
}
} // namespace

TEST(Run, UsageForArgumentListsThatNameNoMode)
{
    quillmere::test::TempFolder folder;
    const std::vector<std::vector<std::string>> cases{
        {}, {"a.spool"}, {"--build", "a", "b"}, {"a", "b", "c", "d"}, {"--import", "a", "b", "c"}};

    for (const auto& arguments : cases)
    {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto outcome = runHelper(folder, arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, std::string(native::usage) + "\n");
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(Run, TwoArgumentsNameBuildModeWhateverTheyAre)
{
    quillmere::test::TempFolder folder;
    // With two arguments the first is read as a spool path even though it is --merge, so the run
    // fails on opening the spool.
    const auto outcome = runHelper(folder, {"--merge", (folder / "m.bin").string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Cannot open sample spool\n");
}

TEST(Run, BuildWritesTheLibraryAndOneSummaryLine)
{
    quillmere::test::TempFolder folder;
    yamahatest::writeFile(folder / "yamaha.spool", twoPerformanceSpool());
    const auto output = folder / "Out.X7L";
    // An existing output file is replaced on success, and no .partial file is left behind.
    yamahatest::writeFile(output, {'o', 'l', 'd'});

    const auto outcome = runHelper(folder, {(folder / "yamaha.spool").string(), output.string()});
    EXPECT_EQ(outcome.status, 0);
    // 5 Waveforms matches the two and three velocity ranges; 37 is 17 + 20 samples.
    EXPECT_EQ(outcome.out, "2 Performances, 5 Waveforms, 37 samples\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(contents(output).substr(0, 11), "YAMAHA-YSFC") << "an existing output is replaced";
    EXPECT_FALSE(fs::exists(folder / "Out.X7L.partial"));
}

TEST(Run, FailureLeavesNoOutputAndOnlyTheMessage)
{
    quillmere::test::TempFolder folder;
    auto spool = twoPerformanceSpool();
    // Losing the last byte cuts the PCM data short.
    spool.pop_back();
    yamahatest::writeFile(folder / "short.spool", spool);
    yamahatest::writeFile(folder / "kept.X7L", {'k', 'e', 'p', 't'});

    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases{
        {{(folder / "short.spool").string(), (folder / "new.X7L").string()}, "Truncated PCM"},
        {{(folder / "short.spool").string(), (folder / "kept.X7L").string()}, "Truncated PCM"},
        {{(folder / "missing.spool").string(), (folder / "new.X7L").string()}, "Cannot open sample spool"},
        {{(folder / "kept.X7L").string(), (folder / "new.X7L").string()}, "Invalid spool version"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        const auto outcome = runHelper(folder, c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.message + "\n");
        EXPECT_EQ(outcome.out, "");
    }

    EXPECT_FALSE(fs::exists(folder / "new.X7L"));
    // A failed build leaves an existing output untouched.
    EXPECT_EQ(contents(folder / "kept.X7L"), "kept");

    yamahatest::writeFile(folder / "good.spool", twoPerformanceSpool());
    // A directory at the output path makes creation fail, and no .partial file is left behind.
    fs::create_directory(folder / "folder.X7L");
    const auto outcome = runHelper(folder, {(folder / "good.spool").string(), (folder / "folder.X7L").string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Cannot create X7L\n");
    EXPECT_FALSE(fs::exists(folder / "folder.X7L.partial"));
}

TEST(Run, ThreeArgumentModesAreDispatched)
{
    quillmere::test::TempFolder folder;
    // With a missing input, each three-argument mode fails with its own one-line message rather
    // than usage, which shows that the mode was dispatched.
    for (const auto* mode : {"--import", "--waveforms", "--merge"})
    {
        SCOPED_TRACE(mode);
        const auto outcome = runHelper(folder, {mode, (folder / "missing").string(), (folder / "out").string()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err, std::string(native::usage) + "\n");
        EXPECT_EQ(outcome.err.back(), '\n');
        EXPECT_EQ(outcome.out, "");
    }
}
