/*
 * Tests importYamahaLibrary by running a shell script in place of the helper program. The script
 * records its arguments, copies prepared WAVs, a source file and a binary manifest into the
 * working folder it is given as its third argument, then prints text and exits with a chosen
 * status. The tests build each manifest with the writers here and check the QuillLibrary that
 * results, or the text of the failure it ends with. After every test they check that no working
 * folder is left in the private temporary folder. Cancellation uses an atomic flag set from a
 * second thread. A final test runs the real helper on a library written by DestinationExport.
 */
#include "library/import/YamahaImport.h"

#include "engine/io/AudioFileService.h"
#include "export/DestinationExport.h"
#include "library/LibraryFixtures.h"
#include "library/QuillLibrary.h"

#include "support/ContainerBytes.h"
#include "support/FailureText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::failureOf;

// Its defaults describe one valid sample of the 100-frame WAV the fixture writes: end 100 equals
// the frame count, and loop start 10 is before loop end 90.
struct ManifestSample
{
    // The digits after W become the sample group id, so this name gives "yamaha:12".
    std::string wav = "P0_W12_S0.wav";
    std::string display = "Piano";
    // root, low key, high key, low velocity, high velocity, start, loop start, loop end, end, loop flag
    std::vector<uint32_t> words{60, 0, 127, 1, 127, 0, 10, 90, 100, 1};
};

// The defaults are a valid single-Performance manifest entry: index 0 is below a count of 1, and
// source names the extracted "Source.X7L", so the Performance has a native file.
struct ManifestPerformance
{
    std::string name = "Piano";
    std::string source = "Source.X7L";
    uint32_t index = 0;
    std::string version = "4.0.5";
    std::string notes = "2 Parts; 1 preset Elements.";
    std::vector<ManifestSample> samples{ManifestSample{}};
    // This lets a test claim, for example, 1025 samples while writing only one, so that the count
    // check can be reached without writing 1025 samples.
    std::optional<uint32_t> sampleCount; // the count written, when not the number of samples
};

// Writes the low byte first, so 60 becomes the bytes 3C 00 00 00, and 0xFFFFFFFF becomes four FF
// bytes, which a signed reader sees as -1.
void putWord(std::string& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(word >> (8 * i));
}

// Writes a length word followed by the raw bytes, with no terminator. An empty text writes only
// the zero length word.
void putText(std::string& out, const std::string& text)
{
    putWord(out, static_cast<uint32_t>(text.size()));
    out += text;
}

/** An import manifest as the helper writes it; count replaces the Performance count. */
std::string manifest(const std::vector<ManifestPerformance>& performances, std::optional<uint32_t> count = {})
{
    // The 8-byte magic and the 4-byte count make 12 bytes, which is the shortest length the import
    // accepts as a manifest before it reports truncation.
    std::string out = "QMX7I002";
    // Without an override, the count is the number of Performances written, so a test can only
    // make the two disagree on purpose.
    putWord(out, count.value_or(static_cast<uint32_t>(performances.size())));
    for (const auto& p : performances)
    {
        putText(out, p.name);
        putText(out, p.source);
        putWord(out, p.index);
        putText(out, p.version);
        putText(out, p.notes);
        // Each sample then takes two texts and ten words, in the order of ManifestSample::words.
        putWord(out, p.sampleCount.value_or(static_cast<uint32_t>(p.samples.size())));
        for (const auto& s : p.samples)
        {
            putText(out, s.wav);
            putText(out, s.display);
            for (const auto word : s.words)
                putWord(out, word);
        }
    }
    return out;
}

/** A Performance of the source library at index, with one sample unless empty. */
ManifestPerformance performance(const std::string& name, uint32_t index, bool empty = false)
{
    // Copying the defaults gives every Performance the native source "Source.X7L" and one sample
    // of P0_W12_S0.wav.
    ManifestPerformance p;
    p.name = name;
    p.index = index;
    // An empty Performance is accepted only while it keeps a native source. The damaged-manifest
    // cases show that a "-" source with no samples is refused.
    if (empty)
        p.samples.clear();
    return p;
}

// Gives the i-th name index i, so every index stays below the count that the manifest writes.
std::vector<ManifestPerformance> named(std::initializer_list<std::string> names)
{
    std::vector<ManifestPerformance> performances;
    for (const auto& name : names)
        performances.push_back(performance(name, static_cast<uint32_t>(performances.size())));
    return performances;
}

/** Runs the import with a stand-in for the helper program: a script that records its arguments, copies
    a prepared manifest and the files of "extracted" into the working folder it is given, and ends as
    told. The working folders are made in a private temporary folder, so that leftovers show. */
class YamahaImportTest : public ::testing::Test
{
protected:
    // The script copies everything in "extracted" into each working folder, so these files are
    // what the manifest's names refer to.
    YamahaImportTest()
    {
        fs::create_directory(folder / "extracted");
        test::writeFile(folder / "extracted" / "P0_W12_S0.wav", test::pcmWav(1, 100));
        test::writeFile(folder / "extracted" / "P0_W7_S1.wav", test::pcmWav(1, 100));
        // Only this file's bytes are fingerprinted, so plain text is enough.
        std::ofstream(folder / "extracted" / "Source.X7L") << "YAMAHA-YSFC library bytes";
    }

    /** The stand-in helper: it writes output, then ends with status. */
    juce::File standIn(const std::string& output = "", int status = 0)
    {
        const auto script = folder / "QuillmereYamaha";
        // The output is placed in printf's format string, so a "\\n" in C++ reaches printf as \n
        // and is printed as a newline. If import.bin is absent, no manifest is copied.
        std::ofstream(script, std::ios::trunc)
            << "#!/bin/sh\n"
            << "printf '%s\\n' \"$@\" > '" << (folder / "arguments").string() << "'\n"
            << "cp '" << (folder / "extracted").string() << "'/* \"$3\"\n"
            << "[ -f '" << (folder / "import.bin").string() << "' ] && cp '" << (folder / "import.bin").string()
            << "' \"$3\"\n"
            << "printf '" << output << "'\n"
            << "exit " << status << "\n";
        // Gives the owner execute permission, which the new file does not get from ofstream.
        fs::permissions(script, fs::perms::owner_all);
        return juce::File(script.string());
    }

    // The source path only becomes an argument, and the script never reads it, so it does not have
    // to exist.
    QuillLibrary import(const std::string& bytes, const fs::path& source = "Library.X7L", bool waveformsOnly = false)
    {
        // Truncation keeps the tail of a longer earlier manifest from staying behind after a
        // shorter one.
        std::ofstream(folder / "import.bin", std::ios::binary | std::ios::trunc) << bytes;
        return importYamahaLibrary(standIn(), folder / source, waveformsOnly);
    }

    std::string refusal(const std::string& bytes)
    {
        return failureOf([&] { import(bytes); });
    }

    /** The arguments the stand-in was last given. */
    std::vector<std::string> arguments()
    {
        // The script writes one argument per line, so line i holds argument i.
        std::vector<std::string> lines;
        std::ifstream in(folder / "arguments");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    /** Library working folders left in the temporary folder. */
    std::vector<std::string> leftovers() { return test::listing(temporary.path()); }

    // folder holds the script, the manifest and the fixture files. temporary is where the import
    // makes its working folders, so anything left there shows up in leftovers().
    test::TempFolder folder;
    test::PrivateTemporaryFolder temporary;
};

TEST_F(YamahaImportTest, ManifestFieldsBecomeSamplesAndPerformances)
{
    auto waveforms = performance("Pad", 1);
    // A source of "-" marks waveforms only: the checks below expect an empty native path,
    // fingerprint and version.
    waveforms.source = "-";
    // Words: root 61, keys 50–70, velocities 0–63, start 5, loop start 5, loop end 100, end 100,
    // loop flag 0. The end matches the 100 frames of P0_W7_S1.wav.
    waveforms.samples[0] = {"P0_W7_S1.wav", "256:Pad E2", {61, 50, 70, 0, 63, 5, 5, 100, 100, 0}};
    // Three Performances with indices 0, 1 and 1, all below the count of 3. The file name's
    // parentheses and "!" are dropped from the library name, together with the extension.
    const auto library = import(manifest({{}, waveforms, performance("Strings", 1, true)}), "My Voices (2024)!.X7L");

    const fs::path working = library.assets->folder.getFullPathName().toStdString();
    EXPECT_EQ(arguments(),
              (std::vector<std::string>{"--import", (folder / "My Voices (2024)!.X7L").string(), working.string()}));
    EXPECT_EQ(library.name, "My Voices 2024");
    // The import yields an unsaved library: it has no path and is marked modified.
    EXPECT_TRUE(library.path.empty());
    EXPECT_TRUE(library.modified);
    ASSERT_EQ(library.performances.size(), 3u);

    const auto& piano = library.performances[0];
    EXPECT_EQ(piano.name, "Piano");
    EXPECT_EQ(piano.nativeIndex, 0);
    EXPECT_EQ(piano.nativeVersion, "4.0.5");
    EXPECT_EQ(piano.importNotes, "2 Parts; 1 preset Elements.");
    EXPECT_EQ(piano.native, (working / "Source.X7L").string());
    EXPECT_EQ(piano.nativeSha256, AudioFileService::fingerprint(working / "Source.X7L"));
    ASSERT_EQ(piano.samples.size(), 1u);
    const auto& zone = piano.samples[0];
    EXPECT_EQ(zone.sourcePath, (working / "P0_W12_S0.wav").string());
    EXPECT_EQ(zone.sourceSha256, AudioFileService::fingerprint(working / "P0_W12_S0.wav"));
    // The name is the display text, then the root's note (60 gives C3), then the velocity range
    // 1–127.
    EXPECT_EQ(zone.state.name, "Piano_C3_V1-127");
    EXPECT_EQ(zone.state.sampleGroupId, "yamaha:12");
    EXPECT_EQ(zone.state.sampleGroupName, "Piano");
    // The LoopModel takes words 5–8 in order: start 0, loop start 10, loop end 90, end 100.
    EXPECT_EQ(zone.state.model, (LoopModel{0, 10, 90, 100}));
    EXPECT_TRUE(zone.state.hasLoop);
    EXPECT_FALSE(zone.state.trim);
    EXPECT_TRUE(zone.state.velocityOverride);
    EXPECT_FALSE(zone.state.recorded);
    EXPECT_EQ(zone.state.normalize.gain, 1.0);
    // The first five values are the root, key range and velocity range from words 0–4.
    EXPECT_EQ(*zone.state.mapping, (SampleMapping{60, 0, 127, 1, 127, 0, true, true, true, true, true}));

    const auto& pad = library.performances[1];
    EXPECT_EQ(pad.nativeIndex, 1);
    EXPECT_TRUE(pad.native.empty());
    EXPECT_TRUE(pad.nativeSha256.empty());
    EXPECT_TRUE(pad.nativeVersion.empty());
    // Root 61 gives C#3, and velocities 0–63 give V0-63.
    EXPECT_EQ(pad.samples[0].state.name, "256:Pad E2_C#3_V0-63");
    EXPECT_EQ(pad.samples[0].state.sampleGroupId, "yamaha:7");
    EXPECT_EQ(pad.samples[0].state.model, (LoopModel{5, 5, 100, 100}));
    // Loop flag 0 turns the loop off even though the loop points are kept in the model.
    EXPECT_FALSE(pad.samples[0].state.hasLoop);
    EXPECT_FALSE(pad.samples[0].state.mapping->loopOn);

    // A native Performance may have no samples; both share the one source copy.
    EXPECT_TRUE(library.performances[2].samples.empty());
    // Both native Performances point to the same working copy of Source.X7L.
    EXPECT_EQ(library.performances[2].native, piano.native);

    // With a count of 1, index 1 would be refused as equal to the count.
    waveforms.index = 0;
    import(manifest({waveforms}), "Set.x3a", true);
    EXPECT_EQ(arguments().at(0), "--waveforms");
}

TEST_F(YamahaImportTest, NamesBecomeUniqueWithinTheImportAndFollowTheNameRules)
{
    const auto names = [&](std::initializer_list<std::string> given)
    {
        std::vector<std::string> result;
        for (const auto& p : import(manifest(named(given))).performances)
            result.push_back(p.name);
        return result;
    };
    using Names = std::vector<std::string>;
    // Names clash regardless of letter case, so "pad" gets a suffix even though it is spelled
    // differently from "Pad".
    EXPECT_EQ(names({"Pad", "pad"}), (Names{"Pad", "pad 2"}));
    EXPECT_EQ(names({"Pad", "Pad", "Pad"}), (Names{"Pad", "Pad 2", "Pad 3"}));
    // "Pad 2" is already taken, so the second "Pad" moves on to " 3".
    EXPECT_EQ(names({"Pad", "Pad 2", "Pad"}), (Names{"Pad", "Pad 2", "Pad 3"}));
    // The suffix " 2" takes two of the 20 allowed characters, so the base is cut to 18:
    // "abcdefghijklmnopqr 2".
    EXPECT_EQ(names({"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst"}),
              (Names{"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqr 2"}));

    // 21 characters is one over the limit.
    EXPECT_EQ(refusal(manifest(named({"ABCDEFGHIJKLMNOPQRSTU"}))), "Use a name of 1-20 plain characters.");
    // A name with bytes outside plain characters is refused rather than changed.
    EXPECT_EQ(refusal(manifest(named({"Fl\xc3\xbcgel"}))), "Use plain letters/numbers for Yamaha names.");
    // A name of spaces alone counts as no name.
    EXPECT_EQ(refusal(manifest(named({"  "}))), "Enter a name.");
    // A refused import still removes its working folder.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(YamahaImportTest, RefusesDamagedManifestsAndLeavesNoWorkingFolder)
{
    const auto with = [](const std::function<void(ManifestPerformance&)>& change)
    {
        ManifestPerformance p;
        change(p);
        return manifest({p});
    };
    const auto sampleWith = [&](const std::function<void(ManifestSample&)>& change)
    { return with([&](ManifestPerformance& p) { change(p.samples[0]); }); };
    const auto wav = [&](const std::string& name) { return sampleWith([&](ManifestSample& s) { s.wav = name; }); };
    const auto word = [&](size_t at, uint32_t value)
    { return sampleWith([&](ManifestSample& s) { s.words[at] = value; }); };
    // 129 is one over the 128 Performances accepted in CountsUpToTheirLimitsAreAccepted.
    const std::vector<ManifestPerformance> many(129, ManifestPerformance{});

    const std::string audioPath = "Invalid imported audio path";
    const std::string mapping = "Invalid imported mapping";
    const std::string length = "Imported sample length mismatch";
    const struct
    {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"shorter than 12 bytes", "QMX7I002\x01", "Invalid Yamaha import manifest"},
        {"larger than 16 MiB", manifest({{}}) + std::string(16 * 1024 * 1024, 'x'), "Invalid Yamaha import manifest"},
        {"other magic", "QMX7I001" + manifest({{}}).substr(8), "Invalid Yamaha import version"},
        {"magic and a count only", manifest({{}}).substr(0, 12), "Truncated import manifest"},
        {"count 0", manifest({}), "Invalid imported Performance count"},
        {"count 129", manifest(many), "Invalid imported Performance count"},
        {"name cut short", manifest({{}}).substr(0, 18), "Invalid import text"},
        {"empty name", with([](auto& p) { p.name = ""; }), "Invalid import text"},
        {"text of 4,097 bytes", with([](auto& p) { p.notes = std::string(4097, 'n'); }), "Invalid import text"},
        {"zero byte in a text",
         with(
             [](auto& p)
             {
                 // The literal is split so that "\0" is not read together with "5" as a single
                 // octal escape, and the length 5 keeps the zero byte inside the string.
                 p.version = std::string("4.0\0"
                                         "5",
                                         5);
             }),
         "Invalid import filename"},
        {"source in other case", with([](auto& p) { p.source = "source.x7l"; }), "Invalid native asset"},
        {"source path", with([](auto& p) { p.source = "../Source.X7L"; }), "Invalid native asset"},
        {"index equal to the count", with([](auto& p) { p.index = 1; }), "Invalid native Performance index"},
        {"1,025 samples", with([](auto& p) { p.sampleCount = 1025; }), "Invalid imported sample count"},
        // It could never be saved: a project keeps a Performance without samples only for its native file.
        {"waveforms-only Performance without samples",
         with(
             [](auto& p)
             {
                 // With no native file and no samples, nothing of this Performance could be kept.
                 p.source = "-";
                 p.samples.clear();
             }),
         "Invalid imported sample count"},
        {"upper-case extension", wav("P0_W7_S1.WAV"), audioPath},
        {"lower-case P", wav("p0_W7_S1.wav"), audioPath},
        {"extra extension", wav("P0_W7_S1.wav.bak"), audioPath},
        {"no waveform digits", wav("P0_W_S1.wav"), audioPath},
        {"a folder", wav("../P0_W7_S1.wav"), audioPath},
        {"root 128", word(0, 128), mapping},
        {"low key -1", word(1, 0xFFFFFFFF), mapping},
        {"keys reversed",
         sampleWith(
             [](auto& s)
             {
                 // A low key above the high key is refused.
                 s.words[1] = 70;
                 s.words[2] = 60;
             }),
         mapping},
        {"velocities reversed",
         sampleWith(
             [](auto& s)
             {
                 // The same applies to velocities: 100 above 99 is refused.
                 s.words[3] = 100;
                 s.words[4] = 99;
             }),
         mapping},
        {"high velocity 128", word(4, 128), mapping},
        {"end one short of the file", word(8, 99), length},
        {"loop start at loop end", word(6, 90), length},
        {"start beyond loop start", word(5, 11), length},
        {"missing WAV file", wav("P0_W99_S0.wav"), "Cannot read source file"},
        {"one byte more", manifest({{}}) + "x", "Unexpected import data"},
    };
    // Each case runs with a fresh manifest in the same fixture, so the leftover check also catches
    // a folder left behind by any single case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.bytes), c.message);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(YamahaImportTest, CountsUpToTheirLimitsAreAccepted)
{
    // Every Performance here has index 0 and no samples, which is accepted because each keeps the
    // native source.
    EXPECT_EQ(
        import(manifest(std::vector<ManifestPerformance>(128, performance("Organ", 0, true)))).performances.size(),
        128u);

    ManifestPerformance full;
    // All 1024 samples name the same WAV, which is accepted.
    full.samples.assign(1024, ManifestSample{});
    EXPECT_EQ(import(manifest({full})).performances.at(0).samples.size(), 1024u);

    ManifestPerformance waveforms;
    waveforms.source = "-";
    // A waveforms-only Performance with one sample is accepted.
    EXPECT_EQ(import(manifest({waveforms})).performances.at(0).nativeIndex, 0);
}

TEST_F(YamahaImportTest, HelperFailuresEndTheImportWithTheirText)
{
    // Without import.bin the script copies no manifest, so a helper that exits with 0 still leaves
    // nothing to read.
    fs::remove(folder / "import.bin");
    const auto source = folder / "Library.X7L";
    // The failure text is the helper's output behind a "Yamaha: " prefix.
    EXPECT_EQ(failureOf([&] { importYamahaLibrary(standIn("Invalid Yamaha library\\n", 1), source, false); }),
              "Yamaha: Invalid Yamaha library\n");
    EXPECT_EQ(failureOf([&] { importYamahaLibrary(standIn(), source, false); }), "Invalid Yamaha import manifest");
    // The path of a helper that does not exist gives its own message.
    EXPECT_EQ(failureOf([&] { importYamahaLibrary(juce::File((folder / "absent").string()), source, false); }),
              "Yamaha helper is missing from this build.");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(YamahaImportTest, CancellingStopsAHangingHelperAndKeepsNothing)
{
    const auto script = folder / "Hanging";
    // exec replaces the shell with sleep, so stopping the helper process stops the sleep itself.
    std::ofstream(script) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(script, fs::perms::owner_all);

    std::atomic<bool> cancel{false};
    std::thread canceller(
        [&]
        {
            // The import is given 200 ms to start the helper before the flag is set.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
    const auto started = std::chrono::steady_clock::now();
    const auto failure =
        failureOf([&] { importYamahaLibrary(juce::File(script.string()), folder / "Library.X7L", false, &cancel); });
    // Joined only after the import has returned, which shows the flag ended the wait.
    canceller.join();

    EXPECT_EQ(failure, "Yamaha operation cancelled or timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)); // not the helper's 600 s
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(YamahaImportTest, CancellingOnceTheHelperHasEndedStopsTheReadingOfItsFiles)
{
    // The helper leaves its copy of the source library as a named pipe: the import waits there, after the
    // first Performance's audio and before the second's, until the test has set the flag and written it.
    fs::remove(folder / "extracted" / "Source.X7L");
    const auto script = folder / "PipingHelper";
    // Source.X7L was removed from "extracted", so the only Source.X7L in the working folder is the
    // pipe that mkfifo creates.
    std::ofstream(script) << "#!/bin/sh\ncp '" << (folder / "extracted").string() << "'/* \"$3\"\ncp '"
                          << (folder / "import.bin").string() << "' \"$3\"\nmkfifo \"$3/Source.X7L\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // The second Performance uses the other WAV, and index 1 stays below the count of 2.
    auto organ = performance("Organ", 1);
    organ.samples[0].wav = "P0_W7_S1.wav";
    std::ofstream(folder / "import.bin", std::ios::binary) << manifest({performance("Piano", 0), organ});

    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    std::thread writer(
        [&]
        {
            // A writer's open that does not wait succeeds only once the import has opened the pipe to read.
            while (! returned)
            {
                std::error_code error;
                // The working folder's name is not known ahead of time, so every entry in the
                // temporary folder is tried.
                for (auto entry = fs::directory_iterator(temporary.path(), error);
                     ! error && entry != fs::directory_iterator(); entry.increment(error))
                {
                    // On a FIFO, a write-only open with O_NONBLOCK fails with ENXIO while no
                    // reader has it open.
                    const int fd = ::open((entry->path() / "Source.X7L").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    // The flag is set before the import can read to end of file, so the import
                    // sees it as soon as the read returns.
                    cancel = true;
                    const std::string_view bytes = "YAMAHA-YSFC";
                    // Closing after the write gives the reader end of file.
                    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    const auto failure =
        failureOf([&] { importYamahaLibrary(juce::File(script.string()), folder / "Library.X7L", false, &cancel); });
    // This ends the writer's loop if the import returned without ever opening the pipe.
    returned = true;
    writer.join();

    // cancel becomes true only in the writer, after it has opened the pipe.
    EXPECT_TRUE(cancel) << "the import never read the source library's copy";
    EXPECT_EQ(failure, "Yamaha import cancelled");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

/** The real helper extracts a library that the project's own Yamaha export built. */
class YamahaImportEndToEndTest : public ::testing::Test
{
protected:
    // Each zone gets a 2000-frame tone looped from 500 to 1500, with the pitch raised by half per
    // zone so that the files differ.
    YamahaPerformance exported(const std::string& name, std::vector<test::KeyZone> zones, double hz)
    {
        YamahaPerformance p;
        p.name = name;
        for (const auto& zone : zones)
        {
            const auto file = test::toneWav(folder / (name + std::to_string(zone.root) + ".wav"), 2000, hz);
            p.samples.push_back(test::zoneItem(file, zone, 500, 1500));
            p.samples.back().state.name = name + " tone";
            p.samples.back().state.mapping->loopOn = true;
            hz *= 1.5;
        }
        return p;
    }

    test::TempFolder folder;
    test::PrivateTemporaryFolder temporary;
};

TEST_F(YamahaImportEndToEndTest, LibraryOfTheOwnExportOpensWithItsPerformancesAndWaveforms)
{
    const auto set = folder / "Stage Set.X7L";
    // Keys has two zones, root 48 over keys 0–59 and root 72 over keys 60–127. Pad has one zone at
    // root 60.
    DestinationExport::writeYamahaLibrary(
        {exported("Keys", {{48, 0, 59, 1, 127}, {72, 60, 127, 1, 127}}, 441.0), exported("Pad", {{60}}, 300.0)}, set,
        nullptr);

    // Opening a .X7L file runs the import with the real helper.
    auto library = QuillLibrary::open(set);
    const fs::path working = library.assets->folder.getFullPathName().toStdString();
    EXPECT_EQ(library.name, "Stage Set");
    ASSERT_EQ(library.performances.size(), 2u);
    EXPECT_EQ(library.performances[0].name, "Keys");
    EXPECT_EQ(library.performances[1].name, "Pad");
    for (const auto& performance : library.performances)
    {
        SCOPED_TRACE(performance.name);
        // Every Performance's native fingerprint equals that of the exported file, so its working
        // copy has the same bytes.
        EXPECT_EQ(performance.nativeSha256, AudioFileService::fingerprint(set));
        EXPECT_EQ(performance.native, (working / "Source.X7L").string());
        for (const auto& sample : performance.samples)
        {
            SCOPED_TRACE(sample.state.name);
            EXPECT_EQ(fs::path(sample.sourcePath).parent_path(), working);
            EXPECT_EQ(sample.sourceSha256, AudioFileService::fingerprint(sample.sourcePath));
            EXPECT_EQ(sample.state.sampleGroupId.rfind("yamaha:", 0), 0u);
            // The model's end equals the frames of each extracted WAV.
            EXPECT_EQ(sample.state.model.end, AudioFileService::load(sample.sourcePath)->frameCount());
        }
    }
    ASSERT_EQ(library.performances[0].samples.size(), 2u);
    const auto& high = library.performances[0].samples[1].state;
    EXPECT_EQ(*high.mapping, (SampleMapping{72, 60, 127, 1, 127, 0, true, true, true, true, true}));
    // The loop points 500 and 1500 and the end of 2000 set in exported survive the round trip.
    EXPECT_EQ(high.model, (LoopModel{0, 500, 1500, 2000}));
    // Root 72 is one octave above C3, so the note is C4.
    EXPECT_EQ(high.name.substr(high.name.size() - 10), "_C4_V1-127");

    // Saved as a project, the imported library opens again with the same Performances.
    library.save(folder / "Stage Set.qmlibrary");
    const auto reopened = QuillLibrary::open(folder / "Stage Set.qmlibrary");
    ASSERT_EQ(reopened.performances.size(), 2u);
    EXPECT_EQ(reopened.performances[0].samples.size(), 2u);
    EXPECT_EQ(reopened.performances[1].nativeSha256, library.performances[1].nativeSha256);

    // Any extension beginning ".x6" is read for its waveforms only: one Performance each, no native file.
    fs::copy_file(set, folder / "Stage Set.x6a");
    const auto waveforms = QuillLibrary::open(folder / "Stage Set.x6a");
    ASSERT_FALSE(waveforms.performances.empty());
    for (const auto& performance : waveforms.performances)
    {
        SCOPED_TRACE(performance.name);
        EXPECT_TRUE(performance.native.empty());
        EXPECT_FALSE(performance.samples.empty());
    }

    // A .y2w file is refused by its extension with this guidance text.
    EXPECT_EQ(failureOf([&] { QuillLibrary::open(folder / "Stage Set.y2w"); }),
              "Yamaha backup/split files are not supported. Save an uncompressed, self-contained Library or User file "
              "on your instrument first.");
}
} // namespace
} // namespace quillmere
