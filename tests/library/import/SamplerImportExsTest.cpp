/*
 * Tests reading binary .exs instruments into performances of sample zones. The instruments are
 * built with test::Exs, which appends instrument-header, group, sample and zone chunks to a byte
 * string, in either byte order. The fixture writes a 200-frame mono Harp.wav. Each import writes
 * the bytes to a file, creating its folders, and reads it through exsPerformance with a disk
 * loader. Cases cover both byte orders, opening as a library, refusals by exact message, how
 * groups narrow velocities, and the order in which places are searched for audio.
 */
#include "library/import/SamplerImportExs.h"

#include "engine/io/AudioFileService.h"
#include "library/ExsBuilder.h"
#include "library/LibraryFixtures.h"
#include "library/QuillLibrary.h"

#include "support/ContainerBytes.h"
#include "support/FailureText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::failureOf;

// The disk loader shared by every import in this file.
const ZoneLoader load = [](const fs::path& file) { return AudioFileService::load(file); };

using test::Exs;

class SamplerImportExsTest : public ::testing::Test
{
protected:
    // 200 frames, so an end of 200 is the whole file and an end of 201 is refused.
    SamplerImportExsTest() { test::writeFile(folder / "Harp.wav", test::pcmWav(1, 200)); }

    // Creates the instrument's folders first, so the search test can place it at
    // Lib/Inst/Piano.exs.
    YamahaPerformance import(const Exs& exs, const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        // Binary mode keeps the chunk bytes exact; the unnamed stream is closed before the
        // instrument is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << exs.bytes;
        return exsPerformance(file, load);
    }
    // The stem "Piano" becomes the performance name.
    YamahaPerformance import(const Exs& exs) { return import(exs, folder / "Piano.exs"); }

    std::string refusal(const Exs& exs)
    {
        return failureOf([&] { import(exs); });
    }

    test::TempFolder folder;
};

TEST_F(SamplerImportExsTest, ReadsAZoneInEitherByteOrder)
{
    Exs::Zone z;
    // Flag 0x08 makes the zone's own velocities 10 to 100 count, as the mapping check below shows.
    z.flags = 0x08;
    z.root = 62;
    // -6 becomes a linear gain of 10^(-6/20), about 0.501.
    z.volume = -6;
    z.low = 60;
    z.high = 64;
    z.vl = 10;
    z.vh = 100;
    // Unlike the preset format, start, loop and end positions are taken as given, with exclusive
    // ends: start 10, loop 50 to 150 and end 190 give LoopModel{10, 50, 150, 190}, and start 10
    // turns trim on.
    z.start = 10;
    z.end = 190;
    z.loopStart = 50;
    z.loopEnd = 150;
    z.loop = 1;
    for (const bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        // A fresh builder on each pass, so the two byte orders never mix here.
        Exs exs;
        exs.big = big;
        exs.instrument().sample("Harp.wav").zone(z);
        const auto performance = import(exs);

        EXPECT_EQ(performance.name, "Piano");
        EXPECT_EQ(performance.importNotes, "Logic EXS samples, key/velocity zones and loop points imported. Sampler "
                                           "effects, envelopes, tuning, pan and loop fades are not transferred.");
        ASSERT_EQ(performance.samples.size(), 1u);
        const auto& zone = performance.samples[0];
        EXPECT_EQ(zone.sourcePath, (folder / "Harp.wav").string());
        EXPECT_EQ(zone.state.name, "Harp_Z1");
        EXPECT_EQ(zone.state.model, (LoopModel{10, 50, 150, 190}));
        EXPECT_TRUE(zone.state.hasLoop);
        EXPECT_TRUE(zone.state.trim);
        EXPECT_DOUBLE_EQ(zone.state.normalize.gain, std::pow(10.0, -6.0 / 20.0));
        EXPECT_EQ(*zone.state.mapping, (SampleMapping{62, 60, 64, 10, 100, 0, true, true, true, true, true}));
    }

    // Chunks of both orders in one file, and a header whose size counts only its low 15 bits:
    // 98,320 is 0x18010, so its data is 16 bytes.
    Exs mixed;
    mixed.chunk(0x80, std::string(16, '\0'), 0, "Instrument", 98320);
    // The byte order changes between chunks, so the reader must detect it for each chunk on its
    // own.
    mixed.big = true;
    mixed.sample("Harp.wav");
    mixed.big = false;
    // An all-default zone: end 0, no loop and volume 0, which gives an exact gain of 1.0.
    mixed.zone({});
    const auto performance = import(mixed);
    ASSERT_EQ(performance.samples.size(), 1u);
    EXPECT_EQ(performance.samples[0].state.model, (LoopModel{0, 0, 200, 200})); // end 0: the whole file
    EXPECT_FALSE(performance.samples[0].state.hasLoop);
    EXPECT_EQ(performance.samples[0].state.normalize.gain, 1.0);
}

TEST_F(SamplerImportExsTest, OpensAsALibraryThatHoldsItsAudio)
{
    const test::PrivateTemporaryFolder temporary;
    Exs exs;
    // Two zones share Harp.wav; the second covers keys 73 to 96.
    exs.instrument().sample("Harp.wav").zone({}).zone({.low = 73, .high = 96});
    std::ofstream(folder / "Stage Harp.EXS", std::ios::binary) << exs.bytes;
    const auto library = QuillLibrary::open(folder / "Stage Harp.EXS");

    EXPECT_EQ(library.name, "Stage Harp");
    EXPECT_TRUE(library.modified);
    ASSERT_EQ(library.performances.size(), 1u);
    const auto& performance = library.performances[0];
    EXPECT_EQ(performance.name, "Stage Harp");
    ASSERT_EQ(performance.samples.size(), 2u);
    const auto sha = AudioFileService::fingerprint(folder / "Harp.wav");
    const fs::path working = library.assets->folder.getFullPathName().toStdString();
    for (const auto& sample : performance.samples)
        EXPECT_EQ(sample.sourcePath, (working / "Audio" / sha / "Harp.wav").string());
    // Both zones point at one copy: the Audio folder holds only the fingerprint folder and its
    // single file.
    EXPECT_EQ(test::listing(working / "Audio"), (std::vector<std::string>{sha, sha + "/Harp.wav"}));

    // A refused instrument leaves no working folder behind.
    const auto before = test::listing(temporary.path());
    // A header with no zones is refused, and the refusal must leave the temporary area as it was.
    std::ofstream(folder / "Broken.exs", std::ios::binary) << Exs().instrument().bytes;
    EXPECT_EQ(failureOf([&] { QuillLibrary::open(folder / "Broken.exs"); }), "No sample zones in the EXS instrument.");
    EXPECT_EQ(test::listing(temporary.path()), before);
}

TEST_F(SamplerImportExsTest, RefusesBrokenStructureAndUnplayableZones)
{
    // The before hook runs after the sample chunk and before the zone, so groups and other chunks
    // land between them.
    const auto withZone = [](Exs::Zone z, const std::function<void(Exs&)>& before = {})
    {
        Exs exs;
        exs.instrument().sample("Harp.wav");
        if (before)
            before(exs);
        exs.zone(z);
        return exs;
    };
    const auto zone = [](const std::function<void(Exs::Zone&)>& change)
    {
        Exs::Zone z;
        change(z);
        return z;
    };
    // Shared by the five cases that set one group byte: byte 7, 73 or 84 set to 1, or flag 0x10 or
    // 0x80 in byte 3.
    const std::string conditional = "EXS group uses conditional, muted or release-trigger playback.";

    const struct
    {
        const char* name;
        Exs exs;
        std::string message;
    } cases[] = {
        {"three trailing bytes",
         [&]
         {
             // A complete instrument plus three bytes, which are too few for another chunk header.
             auto e = withZone({});
             e.bytes += "abc";
             return e;
         }(),
         "Truncated EXS chunk header."},
        {"unknown magic", Exs().chunk(0, "", 0, "", {}, "SOBX"), "Unsupported EXS instrument header."},
        {"data beyond the file", Exs().chunk(0, "abc", 0, "", 4), "Truncated EXS chunk data."},
        {"8,193 chunks",
         []
         {
             Exs e;
             e.instrument();
             // Together with the header that makes 8,193 chunks, one more than the reader takes.
             for (int i = 0; i < 8192; ++i)
                 e.chunk(5, "");
             return e;
         }(),
         "EXS instrument contains too many chunks."},
        {"no instrument header first",
         []
         {
             Exs e;
             // A sample chunk placed before the instrument header.
             e.sample("Harp.wav").instrument();
             return e;
         }(),
         "EXS instrument header is missing."},
        {"only a header", Exs().instrument(), "No sample zones in the EXS instrument."},
        {"short group", withZone({}, [](Exs& e) { e.chunk(2, std::string(84, '\0'), 7); }),
         "Invalid EXS group definition."},
        {"two groups with one identifier", withZone({}, [](Exs& e) { e.group(7, 0, 127).group(7, 0, 127); }),
         "Invalid EXS group definition."},
        {"short zone",
         []
         {
             Exs e;
             // A zone chunk of 95 bytes is too short to hold a zone.
             e.instrument().sample("Harp.wav").chunk(1, std::string(95, '\0'));
             return e;
         }(),
         "Truncated EXS zone."},
        {"sample number beyond the samples", withZone(zone([](auto& z) { z.sample = 1; })),
         "EXS zone refers to a missing sample."},
        {"group condition",
         withZone(zone([](auto& z) { z.group = 7; }),
                  [](Exs& e) {
                      // Each pair sets one byte of group 7's record; byte 7 set to 1 makes the
                      // group conditional.
                      e.group(7, 0, 127, {{7, 1}});
                  }),
         conditional},
        {"group byte 73",
         withZone(zone([](auto& z) { z.group = 7; }),
                  [](Exs& e) {
                      e.group(7, 0, 127, {{73, 1}});
                  }),
         conditional},
        {"group byte 84",
         withZone(zone([](auto& z) { z.group = 7; }),
                  [](Exs& e) {
                      e.group(7, 0, 127, {{84, 1}});
                  }),
         conditional},
        {"group flag 0x10",
         withZone(zone([](auto& z) { z.group = 7; }),
                  [](Exs& e) {
                      e.group(7, 0, 127, {{3, 0x10}});
                  }),
         conditional},
        {"group flag 0x80",
         withZone(zone([](auto& z) { z.group = 7; }),
                  [](Exs& e) {
                      e.group(7, 0, 127, {{3, 0x80}});
                  }),
         conditional},
        {"reversed zone", withZone(zone([](auto& z) { z.flags = 0x04; })),
         "Reverse playback in EXS zones is not supported."},
        {"short sample reference",
         []
         {
             Exs e;
             // A sample chunk of 335 bytes is too short for a sample reference.
             e.instrument().chunk(3, std::string(335, '\0'), 0, "Harp.wav").zone({});
             return e;
         }(),
         "Truncated EXS sample reference."},
        {"no sample name",
         []
         {
             Exs e;
             e.instrument().sample("", "", false).zone({});
             return e;
         }(),
         "EXS sample name is missing."},
        {"name ending in a separator",
         []
         {
             Exs e;
             // A trailing separator leaves no file name.
             e.instrument().sample("Samples/").zone({});
             return e;
         }(),
         "EXS sample name is missing."},
        {"parent folder as name",
         []
         {
             Exs e;
             // Colons separate folders in stored names, so the last part here is "..", which is
             // refused as a name.
             e.instrument().sample("Samples:..").zone({});
             return e;
         }(),
         "Invalid EXS sample name."},
        {"missing audio",
         []
         {
             Exs e;
             // The message tells the user how to get a copy that carries its audio.
             e.instrument().sample("Gone.wav").zone({});
             return e;
         }(),
         "EXS sample missing: Gone.wav. Save a copy with audio data in Logic, then open that copy."},
        {"backward loop",
         withZone(zone(
             [](auto& z)
             {
                 z.loop = 1;
                 z.loopEnd = 100;
                 // A loop exists, but it plays backward, which is refused.
                 z.backward = 1;
             })),
         "Only forward EXS loops are supported."},
        {"fixed pitch over several keys",
         withZone(zone(
             [](auto& z)
             {
                 // Flag 0x02 fixes the pitch. Across keys 58 to 62 that cannot be mapped, while a
                 // single key imports in the next test.
                 z.flags = 0x02;
                 z.root = 60;
                 z.low = 58;
                 z.high = 62;
             })),
         "EXS zone disables pitch tracking across multiple keys."},
        {"End beyond the file", withZone(zone([](auto& z) { z.end = 201; })),
         "Invalid sample or loop bounds in Harp.wav"},
        {"loop without length",
         withZone(zone(
             [](auto& z)
             {
                 z.loop = 1;
                 // loopStart equal to loopEnd leaves a loop with no frames.
                 z.loopStart = z.loopEnd = 50;
             })),
         "Invalid sample or loop bounds in Harp.wav"},
        {"root 128", withZone(zone([](auto& z) { z.root = 128; })), "Invalid key or velocity range in Harp.wav"},
        {"group leaves no velocity",
         withZone(zone(
                      [](auto& z)
                      {
                          // The zone's velocities 100 to 127 and group 7's 20 to 90 share no
                          // value.
                          z.flags = 0x08;
                          z.vl = 100;
                          z.vh = 127;
                          z.group = 7;
                      }),
                  [](Exs& e) { e.group(7, 20, 90); }),
         "Invalid key or velocity range in Harp.wav"},
        {"1,025 zones",
         []
         {
             Exs e;
             e.instrument().sample("Harp.wav");
             // 1025 zones, one past the cap.
             for (int i = 0; i < 1025; ++i)
                 e.zone({});
             return e;
         }(),
         "EXS import supports up to 1024 zones."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.exs), c.message);
    }
}

TEST_F(SamplerImportExsTest, GroupsNarrowVelocitiesAndKeysFollowFixedPitch)
{
    Exs exs;
    // Group 9 carries a conditional byte but no zone uses it, so the instrument is not refused.
    exs.instrument().group(7, 20, 90).group(9, 0, 127, {{7, 1}}).sample("Harp.wav");
    exs.zone({.group = 7});                                       // velocities from the group
    exs.zone({.flags = 0x08, .vl = 10, .vh = 100, .group = 7});   // narrowed to the group
    exs.zone({.flags = 0x08, .vl = 30, .vh = 40, .group = 7});    // already narrower
    exs.zone({.group = 8});                                       // no group of that identifier
    exs.zone({.flags = 0x02, .root = 60, .low = 60, .high = 60}); // fixed pitch on its own key
    const auto performance = import(exs);

    // The velocities expected: the group's range, the overlap of 10–100 with 20–90, the narrower
    // 30–40 kept, and the full range when the group is missing or absent.
    const std::pair<int, int> expected[] = {{20, 90}, {20, 90}, {30, 40}, {0, 127}, {0, 127}};
    ASSERT_EQ(performance.samples.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        const auto& mapping = *performance.samples[i].state.mapping;
        EXPECT_EQ(std::make_pair(mapping.vl, mapping.vh), expected[i]);
        // Zone names number the zones from 1 in file order.
        EXPECT_EQ(performance.samples[i].state.name, "Harp_Z" + std::to_string(i + 1));
    }
}

TEST_F(SamplerImportExsTest, FindsAudioInEachOfTheSevenPlaces)
{
    // The instrument is Lib/Inst/Piano.exs; each case puts the audio in one place only.
    const auto absolute = folder / "Elsewhere";
    const struct
    {
        const char* name;
        std::string storedFolder;
        fs::path audio;
    } cases[] = {
        {"stored folder", "Sub", "Lib/Inst/Sub/Harp.wav"},
        {"absolute stored folder", absolute.string(), "Elsewhere/Harp.wav"},
        {"instrument folder", "/nowhere", "Lib/Inst/Harp.wav"},
        {"Samples", "", "Lib/Inst/Samples/Harp.wav"},
        {"Samples and stem", "", "Lib/Inst/Samples/Piano/Harp.wav"},
        {"stem", "", "Lib/Inst/Piano/Harp.wav"},
        {"parent's Samples, folder and stem", "", "Lib/Samples/Inst/Piano/Harp.wav"},
        {"parent's Samples and stem", "", "Lib/Samples/Piano/Harp.wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears both trees so the audio sits in exactly one place each round.
        fs::remove_all(folder / "Lib");
        fs::remove_all(absolute);
        fs::create_directories((folder / c.audio).parent_path());
        fs::copy_file(folder / "Harp.wav", folder / c.audio);

        Exs exs;
        // Only the last part of the colon-separated stored name, Harp.wav, is searched for; the
        // second argument is the stored folder tried first.
        exs.instrument().sample("Old Drive:Samples:Harp.wav", c.storedFolder).zone({});
        const auto performance = import(exs, folder / "Lib" / "Inst" / "Piano.exs");
        ASSERT_EQ(performance.samples.size(), 1u);
        // Both sides are normalised lexically, so spellings that differ only in . or .. components
        // compare equal.
        EXPECT_EQ(fs::path(performance.samples[0].sourcePath).lexically_normal(),
                  (folder / c.audio).lexically_normal());
    }

    // The earlier place wins.
    fs::copy_file(folder / "Harp.wav", folder / "Lib/Inst/Harp.wav");
    fs::create_directories(folder / "Lib" / "Inst" / "Samples");
    test::writeFile(folder / "Lib" / "Inst" / "Samples" / "Harp.wav", test::pcmWav(1, 50));
    Exs exs;
    exs.instrument().sample("Harp.wav").zone({});
    EXPECT_EQ(import(exs, folder / "Lib" / "Inst" / "Piano.exs").samples[0].sourcePath,
              (folder / "Lib" / "Inst" / "Harp.wav").string());
}
} // namespace
} // namespace quillmere
