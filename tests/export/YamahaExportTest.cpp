/*
 * Tests the Yamaha library export, which writes generated performances into a spool (or a merge
 * manifest when kept native libraries are mixed in), runs a helper program on it and checks the
 * helper's output before publishing. Most tests swap the helper for a fixture shell script that
 * copies its input to "captured" and writes a stub library, so WireReader can decode exactly what
 * the exporter sent. Other tests cover rate scaling, agreement of the resampler with sox, helper
 * failure messages, timeouts and cancellation, validation before any file appears, and a round
 * trip through the built helper's --import mode.
 */
#include "export/YamahaExport.h"
#include "engine/io/Sha256.h"
#include "export/DestinationExport.h"

#include "support/FailureText.h"
#include "support/RunCommand.h"
#include "support/SampleFiles.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::failureOf;

// Binary mode keeps every byte as written, so the spool and manifest decode exactly.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/** Reads the little-endian words and texts of a spool or manifest. */
struct WireReader
{
    explicit WireReader(std::string b) : bytes(std::move(b)) {}

    // Builds the word from the highest byte down, so the byte at the cursor lands in the low bits:
    // 01 00 00 00 reads as 1.
    uint32_t u32()
    {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
        at += 4;
        return value;
    }
    // Low byte first, then reinterpreted as signed: FF 7F gives 32767 and 00 80 gives -32768.
    int16_t i16()
    {
        const auto value = static_cast<int16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                                static_cast<unsigned char>(bytes.at(at + 1)) << 8);
        at += 2;
        return value;
    }
    // The cursor moves by the full requested length even if substr returns fewer bytes near the
    // end.
    std::string text(size_t length)
    {
        auto value = bytes.substr(at, length);
        at += length;
        return value;
    }
    // A length-prefixed text: a 32-bit little-endian byte count followed by that many bytes.
    std::string text() { return text(u32()); }

    std::string bytes;
    // Tests compare this cursor with bytes.size() to prove no unread bytes trail the last field.
    size_t at = 0;
};

class YamahaExportTest : public ::testing::Test
{
protected:
    /** A helper script in place of the real program. */
    fs::path script(const std::string& name, const std::string& body)
    {
        const auto file = folder / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }

    /** A helper that keeps the spool (or manifest) it was given and answers with a plausible library. */
    YamahaHelperOptions capturing()
    {
        YamahaHelperOptions options;
        // The first loop leaves $last as the final argument (the output library) and the second
        // takes the first argument. With --merge the manifest is $2, otherwise the spool is $1;
        // either is copied to "captured". The output gets the "YAMAHA-YSFC" header plus 200 zero
        // bytes, which the exporter accepts, whereas the header alone counts as incomplete.
        options.helper = script("capture.sh", "for last; do :; done\n"
                                              "for first; do break; done\n"
                                              "[ \"$first\" = --merge ] && cp \"$2\" \"" +
                                                  (folder / "captured").string() + "\" || cp \"$1\" \"" +
                                                  (folder / "captured").string() +
                                                  "\"\n"
                                                  "{ printf YAMAHA-YSFC; head -c 200 /dev/zero; } > \"$last\"");
        return options;
    }

    // Writes a 32-bit sample file, loads it with the given loop points and attaches a fixed
    // mapping: root 62, keys 60-64, velocity 1-100, with root, range and loop switched on.
    ExportItem item(const std::string& name, std::vector<std::vector<float>> channels, double rate, int64_t loopStart,
                    int64_t loopEnd)
    {
        const auto file = folder / (name + ".wav");
        test::writeSampleFile(file, channels, rate, 32);
        auto zone = test::loadedItem(file, loopStart, loopEnd);
        zone.state.name = name;
        SampleMapping mapping;
        mapping.root = 62;
        mapping.low = 60;
        mapping.high = 64;
        mapping.vl = 1;
        mapping.vh = 100;
        mapping.hasRoot = mapping.hasRange = mapping.loopOn = true;
        zone.state.mapping = mapping;
        return zone;
    }

    YamahaPerformance performance(const std::string& name, std::vector<ExportItem> samples)
    {
        YamahaPerformance p;
        p.name = name;
        p.samples = std::move(samples);
        return p;
    }

    // A fresh temporary folder per test, holding scripts, inputs, outputs and the captured spool.
    test::TempFolder folder;
};

TEST_F(YamahaExportTest, SpoolCarriesNamesEnvelopeMappingAndPcm)
{
    // At 44.1 kHz the samples are only rounded to 16 bits.
    auto zone = item("Tone", {{1.0f, -1.0f, 0.5f, 0.25f, 0.0f, -0.5f, 0.1f, 0.2f}}, 44100.0, 2, 6);
    // Each envelope value reaches the spool multiplied by 1,000,000, as the expected words below
    // show.
    zone.state.envelope = {0.5, 2.0, 0.25, 90.0};
    yamahaLibrary({performance(std::string("A\tlong name of more than 20 bytes"), {zone})}, folder / "out.X7L", nullptr,
                  capturing());

    WireReader spool(fileText(folder / "captured"));
    EXPECT_EQ(spool.text(8), "QMX7L002");
    EXPECT_EQ(spool.u32(), 1u);
    // The tab becomes an underscore and the name is cut to 20 bytes.
    EXPECT_EQ(spool.text(), "A_long name of more ");
    EXPECT_EQ(spool.u32(), 1u);
    EXPECT_EQ(std::vector<uint32_t>({spool.u32(), spool.u32(), spool.u32(), spool.u32()}),
              std::vector<uint32_t>({500000, 2000000, 250000, 90000000}));
    std::vector<uint32_t> values;
    for (int i = 0; i < 12; ++i)
        values.push_back(spool.u32());
    // 62, 60, 64, 1 and 100 are the mapping, 8 the frame count, 2 and 6 the loop points and 44100
    // the rate.
    EXPECT_EQ(values, std::vector<uint32_t>({62, 60, 64, 1, 100, 1, 8, 0, 2, 6, 1, 44100}));
    std::vector<int16_t> pcm;
    for (int i = 0; i < 8; ++i)
        pcm.push_back(spool.i16());
    // Samples are scaled by 32768, rounded and clamped: 0.5 gives 16384, 0.1 gives 3276.8 and so
    // 3277, and 1.0 would give 32768 but is clamped to 32767.
    EXPECT_EQ(pcm, std::vector<int16_t>({32767, -32768, 16384, 8192, 0, -16384, 3277, 6554}));
    EXPECT_EQ(spool.at, spool.bytes.size());
    EXPECT_FALSE(fs::exists(folder / "yamaha.spool")); // removed after success
}

TEST_F(YamahaExportTest, PositionsAreScaledOnceTo44100)
{
    // A position p at rate r becomes round(p * 44100 / r): 24000 at 48 kHz gives 22050, and a 44.1
    // kHz position is unchanged.
    EXPECT_EQ(toYamahaRate(48000, 48000.0), 44100);
    EXPECT_EQ(toYamahaRate(24000, 48000.0), 22050);
    EXPECT_EQ(toYamahaRate(12345, 44100.0), 12345);
    EXPECT_EQ(toYamahaRate(1, 88200.0), 1); // 0.5 rounds away from zero

    const auto zone = item("Rate", {synth::sine(48000.0, 1000.0, 48000, 0.5)}, 48000.0, 24000, 48000);
    yamahaLibrary({performance("R", {zone})}, folder / "out.X7L", nullptr, capturing());
    WireReader spool(fileText(folder / "captured"));
    // Skips the 8-byte magic, the performance count, the name length, the one-byte name "R", the
    // sample count and the four envelope words to reach the 12 per-sample words.
    spool.at = 8 + 4 + 4 + 1 + 4 + 16;
    std::vector<uint32_t> values;
    for (int i = 0; i < 12; ++i)
        values.push_back(spool.u32());
    // Frame count 48000, loop start 24000 and loop end 48000 come out as 44100, 22050 and 44100,
    // each scaled once from the source rate.
    EXPECT_EQ(values[6], 44100u);
    EXPECT_EQ(values[8], 22050u);
    EXPECT_EQ(values[9], 44100u);
}

TEST_F(YamahaExportTest, ResamplerAgreesWithSox)
{
    const auto input = folder / "in48k.wav";
    const auto reference = folder / "sox44k.wav";
    const auto tone = synth::sine(48000.0, 1000.0, 48000, 0.5);
    test::writeSampleFile(input, {tone}, 48000.0, 32);
    // Needs sox on the PATH; "rate -v" resamples at its highest quality to 32-bit float so the
    // comparison is not limited by 16-bit rounding.
    const auto sox = test::runCommand("sox " + test::shellQuoted(input.string()) + " -b 32 -e floating-point " +
                                      test::shellQuoted(reference.string()) + " rate -v 44100");
    ASSERT_EQ(sox.status, 0) << sox.output;

    const auto zone = test::loadedItem(input, 0, 0);
    const auto prepared = prepare(zone);
    const YamahaResampler resampler(prepared, 0);
    // One second of input at 48 kHz must give exactly one second at 44.1 kHz.
    ASSERT_EQ(resampler.outputFrames(), 44100);

    const auto soxed = test::loadedItem(reference, 0, 0);
    const auto& expected = soxed.state.source->asset->channels[0];
    ASSERT_EQ(expected.size(), 44100u);
    // The largest absolute difference between the two outputs over the middle frames.
    double worst = 0.0;
    for (int64_t n = 1000; n < 43100; ++n) // away from the edges, where the two filters see different padding
        worst = std::max(worst, std::abs(resampler.sample(n) - expected[static_cast<size_t>(n)]));
    EXPECT_LT(worst, 1e-3); // below -66 dB of full scale
}

TEST_F(YamahaExportTest, HelperFailuresGiveTheirMessagesInBoundedTime)
{
    const auto zone = item("Z", {synth::sine(44100.0, 440.0, 1000, 0.5)}, 44100.0, 100, 900);
    // Removes the output first so each case starts without a target; failureOf returns the thrown
    // message as text.
    const auto run = [&](YamahaHelperOptions options, const std::atomic<bool>* cancel = nullptr)
    {
        fs::remove(folder / "out.X7L");
        return failureOf([&] { yamahaLibrary({performance("P", {zone})}, folder / "out.X7L", cancel, options); });
    };

    YamahaHelperOptions options;
    options.helper =
        script("fails.sh", "echo 'X7L supports at most 8 velocity layers in this one-Part export' >&2; exit 1");
    // The helper's stderr is passed on after a "Yamaha export: " prefix.
    EXPECT_EQ(run(options), "Yamaha export: X7L supports at most 8 velocity layers in this one-Part export\n");

    options.helper = script("chatty.sh", "head -c 3000000 /dev/zero | tr '\\0' x >&2; exit 1");
    // The helper floods stderr with 3 MB; the test only requires that the export returns and the
    // message starts with the prefix and the helper's text.
    EXPECT_EQ(run(options).rfind("Yamaha export: xxxx", 0), 0u);

    options.helper = script("short.sh", "for last; do :; done; printf YAMAHA-YSFC > \"$last\"");
    // A header with nothing after it is reported as incomplete.
    EXPECT_EQ(run(options), "Yamaha helper returned an incomplete library.");

    options.helper = script("wrong.sh", "for last; do :; done; head -c 300 /dev/zero > \"$last\"");
    // 300 zero bytes are long enough but lack the header, so verification fails.
    EXPECT_EQ(run(options), "Yamaha library verification failed.");

    options.helper = folder / "absent";
    EXPECT_EQ(run(options), "Yamaha export helper is missing from this build.");

    options.helper = script("hangs.sh", "exec sleep 60");
    options.buildTimeLimit = 300ms;
    const auto started = std::chrono::steady_clock::now();
    // The script sleeps 60 s, so only the 300 ms limit can end this case.
    EXPECT_EQ(run(options), "Yamaha export helper did not finish in time and was stopped. No files published.");

    // With a ten-minute limit, only the cancel flag set after 200 ms can end the next run.
    options.buildTimeLimit = std::chrono::minutes(10);
    std::atomic<bool> cancel{false};
    std::thread canceller(
        [&]
        {
            std::this_thread::sleep_for(200ms);
            cancel.store(true);
        });
    EXPECT_EQ(run(options, &cancel), "Export cancelled. No files published.");
    canceller.join();
    // Timed from before the timeout case, so the timeout and the cancellation together must stop
    // both sleeping helpers well inside 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(YamahaExportTest, LibraryChecksComeBeforeAnyFile)
{
    const auto zone = item("Z", {synth::sine(44100.0, 440.0, 1000, 0.5)}, 44100.0, 100, 900);
    const auto p = [&](const std::string& name) { return performance(name, {zone}); };
    auto native = p("Native");
    native.native = (folder / "kept.X8L").string();
    native.nativeVersion = "5.0.1";

    // One more than the 128 performances a library may hold.
    std::vector<YamahaPerformance> many;
    for (int i = 0; i < 129; ++i)
        many.push_back(p("P" + std::to_string(i)));

    struct Case
    {
        const char* what;
        std::vector<YamahaPerformance> performances;
        fs::path target;
        std::string message;
    };
    const Case cases[] = {
        {"none", {}, folder / "a.X7L", "Add 1-128 Performances to the library."},
        {"129", many, folder / "a.X7L", "Add 1-128 Performances to the library."},
        {"mixed versions",
         {native, p("Other")},
         folder / "a.X8L",
         "Different Yamaha versions cannot be combined losslessly. Use Open in Multisamples to create sample-based "
         "replacements first."},
        {"wrong extension",
         {p("A")},
         folder / "a.X8L",
         "Choose a new .X7L file; existing files are never overwritten."},
        {"version 5 wants X8L",
         {native},
         folder / "a.X7L",
         "Choose a new .X8L file; existing files are never overwritten."},
        {"missing folder", {p("A")}, folder / "none" / "a.X7L", "Output folder does not exist."},
        {"21 bytes", {p("123456789012345678901")}, folder / "a.X7L", "Use Performance names of 1-20 characters."},
        {"tab", {p("A\tB")}, folder / "a.X7L", "Use plain letters/numbers for Yamaha Performance names."},
        {"DEL", {p("A\x7f")}, folder / "a.X7L", "Use plain letters/numbers for Yamaha Performance names."},
        {"case-insensitive duplicate", {p("Pad"), p("PAD")}, folder / "a.X7L", "Performance names must be unique."},
        {"native asset changed", {native}, folder / "a.X8L", "Native library asset changed; reopen the library."},
    };
    // Creates the file the native performance refers to before any case runs.
    std::ofstream(folder / "kept.X8L") << "YAMAHA-YSFC";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            failureOf([&] { DestinationExport::writeYamahaLibrary(c.performances, c.target, nullptr, capturing()); }),
            c.message);
        // Each rejected case must leave neither the target nor any ".Quillmere-library-" working
        // file behind.
        EXPECT_FALSE(fs::exists(c.target));
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_NE(entry.path().filename().string().rfind(".Quillmere-library-", 0), 0u);
    }

    // 20 bytes and a lower-case extension are fine.
    DestinationExport::writeYamahaLibrary({p("12345678901234567890")}, folder / "ok.x7l", nullptr, capturing());
    EXPECT_TRUE(fs::is_regular_file(folder / "ok.x7l"));
}

TEST_F(YamahaExportTest, MixedListsAreMergedInOrder)
{
    const auto zone = item("Z", {synth::sine(44100.0, 440.0, 1000, 0.5)}, 44100.0, 100, 900);
    auto b = performance("B", {});
    b.native = (folder / "kept.X7L").string();
    std::ofstream(b.native) << "YAMAHA-YSFC stand-in";
    b.nativeSha256 = sha256OfFile(b.native);
    // The kept library is referenced by path, SHA-256 and index 3; it has no samples of its own.
    b.nativeIndex = 3;

    DestinationExport::writeYamahaLibrary({performance("A", {zone}), b, performance("C", {zone})}, folder / "mixed.X7L",
                                          nullptr, capturing());

    WireReader manifest(fileText(folder / "captured"));
    // With a native entry the helper is called with --merge, so the capture script keeps the
    // manifest rather than a spool.
    EXPECT_EQ(manifest.text(8), "QMX7M001");
    ASSERT_EQ(manifest.u32(), 3u);
    // Each manifest record holds a library path, a performance name and an index within that
    // library.
    const auto record = [&]
    {
        auto path = manifest.text();
        auto name = manifest.text();
        return std::tuple(fs::path(path).filename().string(), name, manifest.u32());
    };
    // A and C share one generated library and take its indexes 0 and 1, while B keeps index 3 in
    // its own file; the list order is kept.
    EXPECT_EQ(record(), std::tuple(std::string("generated.X7L"), std::string("A"), 0u));
    EXPECT_EQ(record(), std::tuple(std::string("kept.X7L"), std::string("B"), 3u));
    EXPECT_EQ(record(), std::tuple(std::string("generated.X7L"), std::string("C"), 1u));
    EXPECT_TRUE(fs::is_regular_file(folder / "mixed.X7L"));
}
} // namespace
} // namespace quillmere

namespace quillmere
{
namespace
{
TEST_F(YamahaExportTest, TheRealHelperBuildsALibraryThatExtractsToTheSameSamples)
{
    // Values on the 16-bit grid survive the conversion exactly.
    std::vector<float> first(3000), second(2000);
    // Rounding to whole steps of 1/32768 puts every value on the 16-bit grid, so exact equality is
    // expected after the round trip.
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<float>(std::lround(12000.0 * std::sin(0.05 * static_cast<double>(i)))) / 32768.0f;
    // A repeating ramp from -100 to 99 steps.
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 32768.0f;
    auto low = item("Low", {first}, 44100.0, 1000, 2900);
    auto high = item("High", {second}, 44100.0, 500, 1500);
    high.state.mapping->low = 65;
    high.state.mapping->root = 67;
    high.state.mapping->high = 70;

    const auto library = folder / "Keys.X7L";
    // Goes through the general export entry point, which runs the real helper; the single
    // performance is named after the file stem, "Keys".
    DestinationExport::write(ExportDestination::yamaha, {low, high}, library, {}, nullptr, std::nullopt);
    ASSERT_TRUE(fs::is_regular_file(library));

    const auto extracted = folder / "extracted";
    fs::create_directories(extracted);
    // The helper built with the project, run in --import mode to unpack the library into a folder
    // with an import.bin manifest.
    const auto helper = fs::path(QUILLMERE_BIN_DIR) / "QuillmereYamaha";
    const auto run =
        test::runCommand(test::shellQuoted(helper.string()) + " --import " + test::shellQuoted(library.string()) + " " +
                         test::shellQuoted(extracted.string()));
    ASSERT_EQ(run.status, 0) << run.output;

    WireReader manifest(fileText(extracted / "import.bin"));
    EXPECT_EQ(manifest.text(8), "QMX7I002");
    ASSERT_EQ(manifest.u32(), 1u);
    EXPECT_EQ(manifest.text(), "Keys");
    manifest.text(); // source copy
    manifest.u32();  // index
    manifest.text(); // version
    manifest.text(); // notes
    ASSERT_EQ(manifest.u32(), 2u);

    const std::vector<float>* expected[] = {&first, &second};
    // Per sample: the mapping, a 0, the loop start and end, the frame count and a 1, as read back
    // from import.bin.
    const std::vector<uint32_t> keys[] = {{62, 60, 64, 1, 100, 0, 1000, 2900, 3000, 1},
                                          {67, 65, 70, 1, 100, 0, 500, 1500, 2000, 1}};
    for (int s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        const auto wav = manifest.text();
        manifest.text(); // display name
        std::vector<uint32_t> values;
        for (int i = 0; i < 10; ++i)
            values.push_back(manifest.u32());
        EXPECT_EQ(values, keys[s]);

        const auto back = test::loadedItem(extracted / wav, 0, 0);
        const auto& decoded = back.state.source->asset->channels.at(0);
        ASSERT_EQ(decoded.size(), expected[s]->size());
        // Each decoded frame must equal its source exactly; ASSERT stops at the first mismatch so
        // one bad sample doesn't print thousands of failures.
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_EQ(decoded[i], (*expected[s])[i]) << "frame " << i;
    }
}
} // namespace
} // namespace quillmere
