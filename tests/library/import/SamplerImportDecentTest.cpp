/*
 * Tests the reading of .dspreset presets into a performance of sample zones. The fixture writes
 * two 100-frame mono files into a fresh temporary folder: media/Harp.wav, and media/Looped.wav,
 * which carries a loop record. Each test writes preset text beside them and imports it through
 * decentSamplerPerformance, using a loader that reads audio from disk. Refusals are checked by the
 * exact text that failureOf catches. Later tests open a preset as a library, check the 1024-zone
 * cap, and read back a preset written by the export.
 */
#include "library/import/SamplerImportDecent.h"

#include "engine/io/AudioFileService.h"
#include "export/DestinationExport.h"
#include "library/LibraryFixtures.h"
#include "library/QuillLibrary.h"

#include "support/ContainerBytes.h"
#include "support/FailureText.h"
#include "support/Repeated.h"
#include "support/SampleFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;
using test::failureOf;
using test::repeated;

// Shared by every import in this file: each zone's audio is loaded straight from disk, so a zone's
// path must resolve to a file the fixture wrote.
const ZoneLoader load = [](const fs::path& file) { return AudioFileService::load(file); };

/** A preset of one zone playing media/Harp.wav, with the attributes of its three levels. */
std::string one(const std::string& sample, const std::string& group = "", const std::string& groups = "")
{
    // Attributes are spliced in verbatim, so empty arguments still leave a space inside the tag,
    // as in "<group >"; the parser accepts that form in every case built here.
    return "<DecentSampler><groups " + groups + "><group " + group + "><sample path=\"media/Harp.wav\" " + sample +
           "/></group></groups></DecentSampler>";
}

class SamplerImportDecentTest : public ::testing::Test
{
protected:
    // folder is a member, so it already exists when this body runs; media must be created before
    // files are written into it.
    SamplerImportDecentTest()
    {
        fs::create_directory(folder / "media");
        // With 100 frames, the valid frame indices are 0 to 99: end="99" covers the whole file and
        // end="100" is refused.
        test::writeFile(folder / "media" / "Harp.wav", test::pcmWav(1, 100));
        // A smpl loop of frames 20 to 79, inclusive.
        test::writeFile(folder / "media" / "Looped.wav",
                        test::pcmWav(1, 100, {test::chunk("smpl", test::smplPayload({{0, 20, 79, 0}}), false)}));
    }

    // The file name matters: its stem becomes the performance name, so the default "Keys.dspreset"
    // gives "Keys".
    YamahaPerformance import(const std::string& text, const std::string& name = "Keys.dspreset")
    {
        const auto file = folder / name;
        // Binary mode keeps bytes such as the byte order mark and NUL unchanged, and trunc
        // replaces earlier text. The unnamed stream is destroyed at the end of the statement,
        // which flushes and closes the file before it is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return decentSamplerPerformance(file, load);
    }

    std::string refusal(const std::string& text)
    {
        // The failure text is compared exactly by the callers; a successful import yields text
        // that matches no expected message.
        return failureOf([&] { import(text); });
    }

    // gtest builds a new fixture for each test, so every test starts from its own folder holding
    // only media.
    test::TempFolder folder;
};

TEST_F(SamplerImportDecentTest, RefusesWhatAPlainZoneCannotPlay)
{
    // Shared by the features a plain zone cannot reproduce: sampleMode Normal, a release trigger
    // set on the group level, enabled="false", pitchKeyTrack="0", round-robin sequencing and
    // seqLength 2. seqLength="1" imports in the next test, so only lengths other than one are
    // refused.
    const std::string untransferable =
        "Decent Sampler preset uses a playback mode or trigger that cannot be transferred.";
    // Attribute names are matched with their case. "RootNote" is therefore not a root, and since
    // neither the group nor the groups level sets one, the zone ends up with no root. Element
    // names are matched regardless of case, as GROUPS, SAMPLE and decentsampler show.
    const std::string range = "Invalid key or velocity range in Harp.wav";
    const std::string notPreset = "Not a Decent Sampler .dspreset.";
    // <groups/> and <GROUPS/> count as two sections, so the check counts elements whatever their
    // case.
    const std::string groupsCount = "Expected one groups section in Decent Sampler preset.";
    // Keys must be whole numbers that are not negative and that fit 32 bits: 2147483648 is 2^31,
    // one past the largest int, and "60.0" is refused. A volume is a plain linear number or a
    // number followed directly by lower-case dB. "-6 dB", "-6DB" and "inf" are refused while being
    // read. "-9999dB" is about 10^-500 linear, which a double cannot hold above zero, so it fails
    // the same silent-volume check as volume 0.
    const struct
    {
        // Shown by SCOPED_TRACE, so a failing comparison names its case.
        const char* name;
        // A blank path counts as no path. A path on the group is not inherited by its samples. A
        // folder is reported as missing. A backslash separator is shown as a forward slash in the
        // message.
        std::string text;
        // Bounds use end as the last frame, inclusive: end="100" asks for a 101st frame. loopStart
        // 50 with loopEnd 49 leaves a loop of no frames.
        std::string message;
    } cases[] = {
        {"document type in lower case", "<!doctype x>" + one("rootNote=\"60\""),
         "Decent Sampler preset contains a document type declaration."},
        {"not XML", "samples", notPreset},
        {"other root", "<Sampler><groups/></Sampler>", notPreset},
        {"unfinished reference at the end", "<DecentSampler>&#x4", notPreset},
        {"two groups sections", "<DecentSampler><groups/><GROUPS/></DecentSampler>", groupsCount},
        {"no groups section", "<DecentSampler><ui/></DecentSampler>", groupsCount},
        {"groups without samples",
         "<DecentSampler><groups><group><effects/><modulators/></group><other/></groups></DecentSampler>",
         "No sample zones in the Decent Sampler preset."},
        {"a zone that is no sample", "<DecentSampler><groups><group><oscillator/></group></groups></DecentSampler>",
         "Decent Sampler group contains a non-sample zone."},
        {"sampleMode Normal", one("rootNote=\"60\" sampleMode=\"Normal\""), untransferable},
        {"release trigger on the group", one("rootNote=\"60\"", "trigger=\"release\""), untransferable},
        {"disabled", one("rootNote=\"60\" enabled=\"false\""), untransferable},
        {"fixed pitch", one("rootNote=\"60\" pitchKeyTrack=\"0\""), untransferable},
        {"round robin", one("rootNote=\"60\" seqMode=\"round_robin\""), untransferable},
        {"seqLength 2", one("rootNote=\"60\" seqLength=\"2\""), untransferable},
        {"seqLength x", one("rootNote=\"60\" seqLength=\"x\""), "Invalid Decent Sampler seqLength: x"},
        {"no root anywhere", one("RootNote=\"60\""), range},
        {"hiVel 0", one("rootNote=\"60\" hiVel=\"0\""), range},
        {"negative key", one("rootNote=\"60\" loNote=\"-1\""), "Invalid Decent Sampler loNote: -1"},
        {"key beyond 32 bits", one("rootNote=\"2147483648\""), "Invalid Decent Sampler rootNote: 2147483648"},
        {"fraction as key", one("rootNote=\"60.0\""), "Invalid Decent Sampler rootNote: 60.0"},
        {"decibels with a space", one("rootNote=\"60\" volume=\"-6 dB\""), "Invalid Decent Sampler volume: -6 dB"},
        {"decibels in capitals", one("rootNote=\"60\" volume=\"-6DB\""), "Invalid Decent Sampler volume: -6DB"},
        {"volume not a number", one("rootNote=\"60\"", "volume=\"loud\""), "Invalid Decent Sampler volume: loud"},
        {"infinite volume", one("rootNote=\"60\" volume=\"inf\""), "Invalid Decent Sampler volume: inf"},
        {"silent", one("rootNote=\"60\" volume=\"0\""), "Invalid or silent sample volume in Harp.wav"},
        {"silent by decibels", one("rootNote=\"60\" volume=\"-9999dB\""),
         "Invalid or silent sample volume in Harp.wav"},
        {"loopEnabled yes", one("rootNote=\"60\" loopEnabled=\"yes\""), "Invalid Decent Sampler loopEnabled."},
        {"empty path",
         "<DecentSampler><groups><group><sample path=\" \" rootNote=\"60\"/></group></groups>"
         "</DecentSampler>",
         "Decent Sampler zone has no sample path."},
        {"path on the group only",
         "<DecentSampler><groups><group path=\"media/Harp.wav\"><sample rootNote=\"60\"/></group></groups>"
         "</DecentSampler>",
         "Decent Sampler zone has no sample path."},
        {"path to a folder",
         "<DecentSampler><groups><group><sample path=\"media\" rootNote=\"60\"/></group></groups></DecentSampler>",
         "Decent Sampler sample missing: media"},
        {"missing file",
         "<DecentSampler><groups><group><sample path=\"media\\Gone.wav\" rootNote=\"60\"/></group></groups>"
         "</DecentSampler>",
         "Decent Sampler sample missing: media/Gone.wav"},
        {"End beyond the file", one("rootNote=\"60\" end=\"100\""), "Invalid sample or loop bounds in Harp.wav"},
        // The last frame 2,147,483,647 ends after frame 2,147,483,648: one past what 32 bits hold.
        {"largest End", one("rootNote=\"60\" end=\"2147483647\""), "Invalid sample or loop bounds in Harp.wav"},
        {"largest loop end", one("rootNote=\"60\" loopEnabled=\"true\" loopEnd=\"2147483647\""),
         "Invalid sample or loop bounds in Harp.wav"},
        {"empty loop", one("rootNote=\"60\" loopEnabled=\"true\" loopStart=\"50\" loopEnd=\"49\""),
         "Invalid sample or loop bounds in Harp.wav"},
    };
    // EXPECT_EQ does not stop the loop, so every case is checked even after one fails.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.text), c.message);
    }
}

TEST_F(SamplerImportDecentTest, RefusesTextThatIsNotSafeForTheParser)
{
    // Without the limit the parser recursed once per level until the stack ran out.
    EXPECT_EQ(refusal("<DecentSampler>" + repeated("<groups>", 500000) + "</DecentSampler>"),
              "Decent Sampler preset nests its elements too deeply.");
    // The parser took quadratic time over new names: each went into a sorted array.
    std::string names;
    // 100,000 distinct attribute names a0 to a99999, each with an empty value.
    for (int i = 0; i < 100000; ++i)
        names += " a" + std::to_string(i) + "=\"\"";
    EXPECT_EQ(refusal(one("rootNote=\"60\"" + names)), "Decent Sampler preset is too complex to read.");
    // Each piece of an attribute value was appended to a copy of the value read so far.
    EXPECT_EQ(refusal(one("rootNote=\"60\" name=\"" + repeated("&amp;", 1000000) + "\"")),
              "Decent Sampler preset is too complex to read.");
    // 0xFC never occurs in UTF-8 text, so this single byte makes the whole preset unreadable.
    EXPECT_EQ(refusal(one("rootNote=\"60\" name=\"Fl\xfc"
                          "gel\"")),
              "Decent Sampler preset is not UTF-8 text.");
    // std::string(1, '\0') is needed because a string literal would end at the NUL; a NUL after
    // the closing tag is refused with the same text as a bad byte.
    EXPECT_EQ(refusal(one("rootNote=\"60\"") + std::string(1, '\0')), "Decent Sampler preset is not UTF-8 text.");
    // The parser never finished a processing instruction followed by text inside an element.
    EXPECT_EQ(refusal("<DecentSampler><?x?>text<groups/></DecentSampler>"), "Not a Decent Sampler .dspreset.");
}

TEST_F(SamplerImportDecentTest, ReadsZonesThroughTheirThreeLevels)
{
    // A byte order mark, an XML declaration and a lower-case root all precede the content. Values
    // set on the groups level (rootNote 48, groupVolume 0.5, volume 0.1, loVel 20) reach every
    // zone unless a lower level sets its own. The first group's hiNote " 70 " is read despite its
    // spaces. The second zone's "+50" and "-0" parse as 50 and 0, and pitchKeyTrack "1.0" is
    // accepted even though a key "60.0" is not.
    const auto performance = import(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<decentsampler><ui><keyboard/></ui>\n"
        "  <groups rootNote=\"48\" groupVolume=\"0.5\" volume=\"0.1\" loVel=\"20\">\n"
        "    <group volume=\"0.5\" hiNote=\" 70 \"><effects><lowpass/></effects>\n"
        "      <SAMPLE path=\"media/Harp.wav\" volume=\"-6dB\" loNote=\"40\" loVel=\"0\" hiVel=\"1\" end=\"99\"/>\n"
        "      <sample path=\"media\\Harp.wav\" rootNote=\"+50\" loNote=\"-0\" start=\"10\" end=\"89\"\n"
        "              loopEnabled=\"true\" volume=\"2\"/>\n"
        "      <modulators/>\n"
        "    </group>\n"
        "    <group><sample path=\"" +
            (folder / "media" / "Looped.wav").string() +
            "\" loopEnabled=\"true\" pitchKeyTrack=\"1.0\" seqLength=\"1\"/></group>\n"
            "  </groups>\n"
            "</decentsampler>\n",
        "Bright Harp!.dspreset");

    // The name is the file stem with "!" dropped.
    EXPECT_EQ(performance.name, "Bright Harp");
    EXPECT_EQ(performance.importNotes, "Decent Sampler samples, key/velocity zones and loop points imported. "
                                       "Artwork, effects, modulation, envelopes, tuning and loop fades are not "
                                       "transferred.");
    // The ui, effects, lowpass and modulators elements produce no zones; only the three sample
    // elements do.
    ASSERT_EQ(performance.samples.size(), 3u);

    const auto& first = performance.samples[0].state;
    EXPECT_EQ(first.name, "Harp_Z1");
    EXPECT_EQ(first.model, (LoopModel{0, 0, 100, 100})); // end 99 is the last frame of 100
    // No trim, because the zone runs from frame 0 to the end of the file.
    EXPECT_FALSE(first.trim);
    EXPECT_FALSE(first.hasLoop);
    // Gain is 0.5 × 0.5 × 10^(-6/20), about 0.1253. The groups-level volume of 0.1 plays no part.
    EXPECT_DOUBLE_EQ(first.normalize.gain, 0.5 * 0.5 * std::pow(10.0, -6.0 / 20.0)); // groupVolume wins
    // The root comes from the groups level, and the high key from the group's " 70 ".
    EXPECT_EQ(first.mapping->root, 48);
    EXPECT_EQ(first.mapping->low, 40);
    EXPECT_EQ(first.mapping->high, 70);
    // The sample's own loVel 0 replaces the groups-level 20.
    EXPECT_EQ(first.mapping->vl, 0);
    EXPECT_EQ(first.mapping->vh, 1);

    // Start 10 trims; without a loop record the loop is the whole zone.
    const auto& second = performance.samples[1].state;
    EXPECT_EQ(second.name, "Harp_Z2");
    // start 10 and end 89 (inclusive) become start 10 and exclusive end 90; the loop takes the
    // same span.
    EXPECT_EQ(second.model, (LoopModel{10, 10, 90, 90}));
    EXPECT_TRUE(second.trim);
    EXPECT_TRUE(second.hasLoop);
    EXPECT_TRUE(second.mapping->loopOn);
    EXPECT_EQ(second.mapping->root, 50);
    EXPECT_EQ(second.mapping->low, 0);
    // This zone sets no loVel, so the groups-level 20 applies.
    EXPECT_EQ(second.mapping->vl, 20);
    EXPECT_DOUBLE_EQ(second.normalize.gain, 0.5 * 0.5 * 2.0);

    // An absolute path; the loop comes from the file's own loop record (end exclusive).
    const auto& third = performance.samples[2];
    EXPECT_EQ(third.state.name, "Looped_Z3");
    EXPECT_EQ(third.sourcePath, (folder / "media" / "Looped.wav").string());
    EXPECT_EQ(third.sourceSha256, AudioFileService::fingerprint(folder / "media" / "Looped.wav"));
    // The smpl record's frames 20 to 79 become loopStart 20 and exclusive loopEnd 80; the zone
    // still plays to frame 100.
    EXPECT_EQ(third.state.model, (LoopModel{0, 20, 80, 100}));
    EXPECT_EQ(third.state.mapping->root, 48);
    // This zone sits in a separate group, so the first group's hiNote 70 does not reach it and the
    // full range up to 127 applies.
    EXPECT_EQ(third.state.mapping->high, 127);
    // Its group sets no volume, so only groupVolume 0.5 scales it.
    EXPECT_DOUBLE_EQ(third.state.normalize.gain, 0.5);
    // Imported zones carry a path and a fingerprint but no loaded audio.
    for (const auto& sample : performance.samples)
        EXPECT_EQ(sample.state.source, nullptr);
}

TEST_F(SamplerImportDecentTest, OpensAsALibraryThatHoldsItsAudio)
{
    // Its listing before and after a refused open shows whether a working folder was left behind.
    const test::PrivateTemporaryFolder temporary;
    // The upper-case extension is still recognised as a preset.
    std::ofstream(folder / "Soft Harp.DSPRESET") << one("rootNote=\"60\" loopEnabled=\"true\"");
    const auto library = QuillLibrary::open(folder / "Soft Harp.DSPRESET");

    EXPECT_EQ(library.name, "Soft Harp");
    // The library has no path of its own and starts out modified.
    EXPECT_TRUE(library.path.empty());
    EXPECT_TRUE(library.modified);
    ASSERT_EQ(library.performances.size(), 1u);
    const auto& performance = library.performances[0];
    EXPECT_EQ(performance.name, "Soft Harp");
    ASSERT_EQ(performance.samples.size(), 1u);
    const auto sha = AudioFileService::fingerprint(folder / "media" / "Harp.wav");
    const fs::path working = library.assets->folder.getFullPathName().toStdString();
    // The audio is copied into the library's working folder as Audio/<fingerprint>/<original file
    // name>.
    EXPECT_EQ(performance.samples[0].sourcePath, (working / "Audio" / sha / "Harp.wav").string());
    EXPECT_EQ(performance.samples[0].sourceSha256, sha);

    // A refused preset leaves no working folder behind.
    const auto before = test::listing(temporary.path());
    // A release trigger on the group is one of the refusals the first test checks.
    std::ofstream(folder / "Broken.dspreset") << one("rootNote=\"60\" trigger=\"release\"");
    EXPECT_EQ(failureOf([&] { QuillLibrary::open(folder / "Broken.dspreset"); }),
              "Decent Sampler preset uses a playback mode or trigger that cannot be transferred.");
    EXPECT_EQ(test::listing(temporary.path()), before);
}

TEST_F(SamplerImportDecentTest, TakesAtMost1024Zones)
{
    const auto zones = [](int count)
    {
        // The root comes from the groups level, so every identical sample element forms a valid
        // zone.
        return "<DecentSampler><groups rootNote=\"60\"><group>" + repeated("<sample path=\"media/Harp.wav\"/>", count) +
               "</group></groups></DecentSampler>";
    };
    // Exactly 1024 zones import; one more is refused rather than cut short.
    EXPECT_EQ(import(zones(1024)).samples.size(), 1024u);
    EXPECT_EQ(refusal(zones(1025)), "Decent Sampler import supports up to 1024 zones.");
}

TEST_F(SamplerImportDecentTest, PresetOfTheOwnExportComesBackWithItsZones)
{
    // Two zones on the 16-bit grid; the second plays frames 100 to 899 of its file.
    std::vector<float> low(1000), high(1200);
    // Every value is a multiple of 1/256, and every value in the next loop a multiple of 1/128.
    // Both fall exactly on the 16-bit grid of 1/32768 steps, so writing and rereading 16-bit files
    // leaves them unchanged. For example, -50/256 is -6400/32768.
    for (size_t i = 0; i < low.size(); ++i)
        low[i] = static_cast<float>(static_cast<int>(i % 100) - 50) / 256.0f;
    for (size_t i = 0; i < high.size(); ++i)
        high[i] = static_cast<float>(static_cast<int>(i % 64) - 32) / 128.0f;
    test::writeSampleFile(folder / "Low.wav", {low}, 44100.0, 16);
    test::writeSampleFile(folder / "High.wav", {high}, 44100.0, 16);

    auto first = test::loadedItem(folder / "Low.wav", 200, 900);
    first.state.name = "Low";
    first.state.normalize.gain = first.state.normalize.previewGain = 0.5;
    // Root 48, keys 36 to 59 and velocities 1 to 90 are the values compared after the round trip.
    first.state.mapping = SampleMapping{48, 36, 59, 1, 90, 0, true, true, true, true, true};
    auto second = test::loadedItem(folder / "High.wav", 300, 700);
    second.state.name = "High";
    // With trim on, the zone plays frames 100 to 899. Its exported media therefore begins 100
    // frames into the source, which is the offset of 100 used below.
    second.state.model.start = 100;
    second.state.model.end = 900;
    second.state.trim = true;
    second.state.mapping = SampleMapping{72, 60, 84, 91, 127, 0, true, true, true, true, true};

    const auto preset = folder / "Round.dspreset";
    // The export writes the preset and its media files; the import then reads that preset back
    // from disk.
    DestinationExport::write(ExportDestination::decentSampler, {first, second}, preset, {}, nullptr, std::nullopt);
    const auto performance = decentSamplerPerformance(preset, load);
    ASSERT_EQ(performance.samples.size(), 2u);

    const struct
    {
        const ExportItem& original;
        int64_t offset; // where the exported media begins in the source
    } zones[] = {{first, 0}, {second, 100}};
    for (size_t z = 0; z < 2; ++z)
    {
        SCOPED_TRACE(z);
        const auto& back = performance.samples[z].state;
        const auto& original = zones[z].original.state;
        // Moves a source frame position into the exported media, for example the second zone's end
        // 900 becomes 800.
        const auto shifted = [&](int64_t position) { return position - zones[z].offset; };
        EXPECT_EQ(back.model, (LoopModel{shifted(original.model.start), shifted(original.model.loopStart),
                                         shifted(original.model.loopEnd), shifted(original.model.end)}));
        EXPECT_TRUE(back.hasLoop);
        EXPECT_EQ(back.mapping->root, original.mapping->root);
        EXPECT_EQ(back.mapping->low, original.mapping->low);
        EXPECT_EQ(back.mapping->high, original.mapping->high);
        EXPECT_EQ(back.mapping->vl, original.mapping->vl);
        EXPECT_EQ(back.mapping->vh, original.mapping->vh);

        // The export renders the gain into the media; what plays back is the same level.
        const auto media = AudioFileService::load(performance.samples[z].sourcePath);
        const auto& source = original.source->asset->channels[0];
        const auto& played = media->asset->channels[0];
        // The exported media holds exactly the frames the zone plays, so its length equals the
        // shifted end: 800 for the second zone.
        ASSERT_EQ(static_cast<int64_t>(played.size()), back.model.end);
        // Imported gain times media sample must equal original gain times source sample, so the
        // level is kept even though it now sits in the media. ASSERT_FLOAT_EQ stops at the first
        // frame that differs and reports its index.
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_FLOAT_EQ(played[i] * static_cast<float>(back.normalize.gain),
                            source[i + static_cast<size_t>(zones[z].offset)] *
                                static_cast<float>(original.normalize.gain))
                << "frame " << i;
    }
}
} // namespace
} // namespace quillmere
