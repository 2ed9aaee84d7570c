/*
 * Exercises saving and opening editable library projects end to end. A QuillLibrary is filled with
 * zones and an imported Performance, then saved to a zip archive. The archive is checked from
 * outside with unzip, sha256sum and jq, then opened again and compared field by field. Further
 * tests show that a failed or refused save leaves the target and its folder as they were, and that
 * a preset cancel flag stops each import, open and save with its own message and no files. A last
 * test shows that formatOf chooses a reader or a refusal from the file extension alone.
 */
#include "library/QuillLibrary.h"

#include "ExsBuilder.h"
#include "LibraryFixtures.h"
#include "ZipBytes.h"
#include "engine/io/AudioFileService.h"
#include "library/AssetNames.h"
#include "support/FailureText.h"
#include "support/RunCommand.h"
#include "support/SaveFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

namespace quillmere
{
namespace
{
using test::failureOf;
using test::runCommand;
using test::shellQuoted;

/** Real recordings from Debian's alsa-utils. */
const std::filesystem::path realAudio = "/usr/share/sounds/alsa";

// Returns the command's output even when it fails; a nonzero status only adds a non-fatal test
// failure naming the command and its output, so callers go on checking.
std::string output(const std::string& command)
{
    const auto result = runCommand(command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.output;
}

/** (method, name) of every entry as `unzip -v` lists them, in archive order. */
std::vector<std::pair<std::string, std::string>> unzipListing(const std::filesystem::path& archive)
{
    // Pairs come out in the order unzip prints them, which is archive order, so comparing with an
    // expected list checks both content and sequence.
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream lines(output("unzip -v " + shellQuoted(archive.string())));
    // Header, rule and total lines fail either the eight-field read or the method test, so only
    // entry rows are kept; a row whose second field is "Defl:N" passes because it starts with
    // "Defl".
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string length, method, size, ratio, date, time, crc, name;
        if (fields >> length >> method >> size >> ratio >> date >> time >> crc >> name &&
            (method == "Stored" || method.rfind("Defl", 0) == 0))
            entries.emplace_back(method, name);
    }
    return entries;
}

// Each test gets an empty folder for its files and a private temporary folder that checks assert
// stays empty, showing no working folder outlives an operation.
class ProjectFileTest : public testing::Test
{
protected:
    test::TempFolder folder;
    test::PrivateTemporaryFolder temporary;
};
} // namespace

// Builds a library with three Performances, removes the middle one and saves. It checks the
// archive's entries and manifest with outside tools, then opens it and compares every stored
// field.
TEST_F(ProjectFileTest, SavedProjectOpensWithEveryFieldAndOutsideToolsReadIt)
{
    const auto center = realAudio / "Front_Center.wav";
    const auto left = realAudio / "Front_Left.wav";
    // The copy takes a name in the P0_W12_S3 pattern so that opening can later rebuild a waveform
    // group from it.
    const auto yamahaWav = folder / "P0_W12_S3.wav";
    std::filesystem::copy_file(realAudio / "Noise.wav", yamahaWav);
    const auto native = folder / "Bank.X7U";
    // The native file's content is arbitrary text; only its fingerprint and its name in the
    // archive are checked.
    std::ofstream(native) << "YAMAHA-YSFC stand-in";

    QuillLibrary library;
    library.name = "Round Trip";

    // Each state field set below differs from its default, so the round trip shows it is both
    // written and read back.
    auto keys = test::zoneItem(center, {60, 0, 63}, 1000, 30000);
    keys.state.name = "Center";
    keys.state.sampleGroupId = "group";
    keys.state.sampleGroupName = "Group";
    keys.state.crossfade = {500, CrossfadeCurve::equalPower, 1};
    keys.state.normalize.gain = 0.5;
    keys.state.bpm = 120.5;
    keys.state.analysis.mode = 1;
    keys.state.trim = true;
    keys.state.model.start = 10;
    library.put("Keys", {keys, test::zoneItem(left, {72, 64, 127})}, -1);

    // This Performance is removed before saving, so Rear_Left.wav never appears among the archive
    // entries expected below.
    library.put("Removed", {test::zoneItem(realAudio / "Rear_Left.wav", {60})}, -1);

    YamahaPerformance imported;
    imported.name = "Imported";
    imported.importNotes = "Imported by a test.";
    imported.nativeIndex = 5;
    imported.nativeVersion = "4.0.5";
    imported.native = native.string();
    imported.nativeSha256 = AudioFileService::fingerprint(native);
    auto noise = test::zoneItem(yamahaWav, {48, 0, 127, 1, 127});
    noise.state.name = "Noise_C2_V1-127";
    noise.state.recorded = 100;
    // The second sample reuses center, which Keys already refers to, so the archive must still
    // hold center only once.
    imported.samples = {noise, test::zoneItem(center, {60})};
    library.storeImported(imported);
    // Before this call the Performances are Keys at 0, Removed at 1 and Imported at 2; removing
    // index 1 leaves Keys and Imported, which is why the reopened library must hold exactly two.
    library.remove(1);

    const auto target = folder / "Round Trip.qmlibrary";
    // save records the target as the library's path and clears modified, as the next two checks
    // show.
    library.save(target);
    EXPECT_EQ(library.path, target);
    EXPECT_FALSE(library.modified);

    // Audio and native entries stored in first-use order, each once, the manifest deflated last.
    const auto sha = [](const std::filesystem::path& file) { return AudioFileService::fingerprint(file); };
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Stored", AssetNames::media(sha(center), "Front_Center.wav")},
        {"Stored", AssetNames::media(sha(left), "Front_Left.wav")},
        {"Stored", AssetNames::media(sha(yamahaWav), "P0_W12_S3.wav")},
        {"Stored", AssetNames::native(sha(native))},
        {"Defl:N", "library.json"},
    };
    // Only the manifest is deflated; every audio and native entry is stored. unzip -t then
    // verifies each entry's checksum.
    EXPECT_EQ(unzipListing(target), expected);
    EXPECT_NE(output("unzip -t " + shellQuoted(target.string())).find("No errors detected"), std::string::npos);

    // Every extracted entry holds the content its name tells.
    const auto extracted = folder / "extracted";
    output("unzip -q " + shellQuoted(target.string()) + " -d " + shellQuoted(extracted.string()));
    // Entry names carry the fingerprint of their content, so hashing each extracted file and
    // comparing it with AssetNames::shaOf ties name to bytes; the manifest has no such fingerprint
    // and is skipped.
    for (const auto& [method, name] : expected)
    {
        if (name == "library.json")
            continue;
        SCOPED_TRACE(name);
        const auto sum = output("sha256sum " + shellQuoted((extracted / name).string()));
        // sha256sum prints the 64 hex digits before the file name, so only that prefix is
        // compared.
        EXPECT_EQ(sum.substr(0, 64), AssetNames::shaOf(name));
    }

    // The manifest's keys in their order, with their JSON types.
    const auto manifest = shellQuoted((extracted / "library.json").string());
    // Lists an object's keys in file order with each value's JSON type, joined by spaces, so the
    // check also fixes key order and types.
    const auto keysOf = [&](const std::string& path) {
        return output("jq -j '" + path + " | to_entries | map(.key + \":\" + (.value | type)) | join(\" \")' " +
                      manifest);
    };
    EXPECT_EQ(keysOf("."), "format:string version:number name:string performances:array");
    EXPECT_EQ(output("jq -j '[.format, .version, .name] | join(\"|\")' " + manifest), "Quillmere Library|2|Round Trip");
    EXPECT_EQ(keysOf(".performances[0]"),
              "name:string nativeIndex:number nativeVersion:string importNotes:string samples:array");
    // Only the imported Performance carries native and nativeSha256, after samples; the first has
    // no native file and writes neither key.
    EXPECT_EQ(keysOf(".performances[1]"), "name:string nativeIndex:number nativeVersion:string importNotes:string "
                                          "samples:array native:string nativeSha256:string");
    EXPECT_EQ(keysOf(".performances[0].samples[0]"),
              "media:string sha256:string name:string sampleGroupId:string sampleGroupName:string start:number "
              "end:number loopStart:number loopEnd:number hasLoop:boolean trim:boolean fade:number curve:number "
              "method:number gain:number bpm:number rhythm:boolean root:number low:number high:number vl:number "
              "vh:number level:number loopOn:boolean recorded:number");
    // The second zone of Keys never set recorded, and an unset value is written as -1, unlike the
    // 100 set on the imported noise zone.
    EXPECT_EQ(output("jq -j '.performances[0].samples[1].recorded' " + manifest), "-1");

    const auto opened = QuillLibrary::open(target);
    EXPECT_EQ(opened.name, "Round Trip");
    EXPECT_EQ(opened.path, target);
    EXPECT_FALSE(opened.modified);
    // The opened library gets its own asset store and each Performance a new id, so only content
    // and names are compared, not identity.
    EXPECT_NE(opened.assets, library.assets);
    ASSERT_EQ(opened.performances.size(), 2u);
    for (size_t p = 0; p < 2; ++p)
    {
        const auto& before = library.performances[p];
        const auto& after = opened.performances[p];
        SCOPED_TRACE(before.name);
        EXPECT_EQ(after.name, before.name);
        EXPECT_NE(after.id, before.id);
        EXPECT_EQ(after.nativeIndex, before.nativeIndex);
        EXPECT_EQ(after.nativeVersion, before.nativeVersion);
        EXPECT_EQ(after.importNotes, before.importNotes);
        EXPECT_EQ(after.nativeSha256, before.nativeSha256);
        // Only whether a native path exists is compared, since after opening it points into the
        // new asset store.
        EXPECT_EQ(after.native.empty(), before.native.empty());
        ASSERT_EQ(after.samples.size(), before.samples.size());
        for (size_t s = 0; s < before.samples.size(); ++s)
        {
            const auto& a = after.samples[s];
            const auto& b = before.samples[s];
            EXPECT_EQ(a.sourceSha256, b.sourceSha256);
            EXPECT_EQ(std::filesystem::path(a.sourcePath).filename(), std::filesystem::path(b.sourcePath).filename());
            // Each reopened sample lives in the opened library's asset store: three levels up from
            // its path is the folder that holds the store's files.
            EXPECT_EQ(std::filesystem::path(a.sourcePath).parent_path().parent_path().parent_path(),
                      opened.assets->file({}).parent_path());
            EXPECT_EQ(a.state.name, b.state.name);
            EXPECT_EQ(a.state.model, b.state.model);
            EXPECT_EQ(a.state.crossfade, b.state.crossfade);
            EXPECT_EQ(a.state.hasLoop, b.state.hasLoop);
            EXPECT_EQ(a.state.trim, b.state.trim);
            EXPECT_DOUBLE_EQ(a.state.normalize.gain, b.state.normalize.gain);
            EXPECT_DOUBLE_EQ(a.state.bpm, b.state.bpm);
            EXPECT_EQ(a.state.analysis.mode, b.state.analysis.mode);
            // The saved mapping is compared with all its presence flags set, because the reader
            // marks every mapping value it reads as given.
            auto mapping = b.state.mapping.value();
            mapping.hasRoot = mapping.hasRange = mapping.edited = mapping.hasVelocity = true; // read as explicit
            EXPECT_EQ(a.state.mapping, mapping);
            EXPECT_EQ(a.state.recorded, b.state.recorded);
            // Every reopened zone carries a velocity override, whatever it had before saving.
            EXPECT_TRUE(a.state.velocityOverride);
        }
    }
    EXPECT_EQ(opened.performances[0].samples[0].state.sampleGroupId, "group");
    // A retained Yamaha Performance regains its waveform groups from the helper's file names.
    EXPECT_EQ(opened.performances[1].samples[0].state.sampleGroupId, "yamaha:12");
    // The copied file's name holds only the group number 12; the group name Noise matches the
    // start of the sample's own name, Noise_C2_V1-127.
    EXPECT_EQ(opened.performances[1].samples[0].state.sampleGroupName, "Noise");
    // The second imported zone comes from Front_Center.wav, whose name lacks the group pattern, so
    // it gets no group.
    EXPECT_TRUE(opened.performances[1].samples[1].state.sampleGroupId.empty());
}

// Shows that save replaces the target only after writing and checking the new file, so both a
// read-back failure and an early refusal keep the old bytes and the modified flag.
TEST_F(ProjectFileTest, FailedSaveLeavesTheOldProjectAsItWas)
{
    const auto tone = test::toneWav(folder / "Tone.wav");
    QuillLibrary library;
    library.put("Tone", {test::zoneItem(tone, {60})}, -1);
    const auto target = folder / "Kept.qmlibrary";
    library.save(target);
    ::chmod(target.c_str(), 0640);
    const auto saved = test::fileBytes(target);

    // A stored zone edited into something the reader refuses fails the read-back.
    auto damaged = library;
    // The expected refusal shows that an end of 5000 frames lies outside the tone, so the manifest
    // is written but fails when read back.
    damaged.performances[0].samples[0].state.model.end = 5000;
    damaged.modified = true;
    EXPECT_EQ(failureOf([&] { damaged.save(target); }), "Invalid project sample bounds");
    // The target is compared byte for byte, so any partial write or replacement would show here.
    EXPECT_EQ(test::fileBytes(target), saved);
    // A failed save leaves modified set, so the edit still counts as unsaved.
    EXPECT_TRUE(damaged.modified);

    // An asset that no longer holds its content is refused before anything is written.
    std::ofstream(library.performances[0].samples[0].sourcePath, std::ios::app) << "changed";
    library.modified = true;
    EXPECT_EQ(failureOf([&] { library.save(target); }), "Library audio changed");
    EXPECT_EQ(test::fileBytes(target), saved);
    EXPECT_TRUE(library.modified);
    // Neither refused save left a temporary or partly written file beside the target.
    EXPECT_TRUE(test::leftovers(folder.path()).empty());

    // A successful save over it keeps the file's permission bits.
    QuillLibrary other;
    other.put("Other", {test::zoneItem(tone, {60})}, -1);
    // A different library saves over the same target, so the bytes change while the bits set by
    // chmod stay.
    other.save(target);
    struct stat status = {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_NE(test::fileBytes(target), saved);
}

TEST_F(ProjectFileTest, SaveRefusesBeforeWriting)
{
    const struct
    {
        const char* what;
        std::filesystem::path target;
        std::string name;
        const char* failure;
    } cases[] = {
        {"capital extension", folder / "Upper.QMLIBRARY", "Lib", "Use .qmlibrary for editable Quillmere projects."},
        {"other extension", folder / "Lib.zip", "Lib", "Use .qmlibrary for editable Quillmere projects."},
        {"missing folder", folder / "missing" / "Lib.qmlibrary", "Lib", "Choose an existing output folder"},
        {"blank name", folder / "Lib.qmlibrary", "   ", "Enter a name."},
    };
    // Each case targets folder, and the check after it shows every refusal comes before any file
    // or folder is made; the extension test is case-sensitive, so Upper.QMLIBRARY is refused like
    // Lib.zip, and a name of only spaces counts as blank.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuillLibrary library;
        library.name = c.name;
        EXPECT_EQ(failureOf([&] { library.save(c.target); }), c.failure);
        EXPECT_TRUE(test::listing(folder.path()).empty());
    }
}

// The flag is set before any call, so each operation must notice it and stop; afterwards neither
// the private temporary folder nor the source folder may have changed.
TEST_F(ProjectFileTest, ASetCancelFlagStopsEachOperationWithItsOwnTextAndKeepsNothing)
{
    test::toneWav(folder / "tone.wav");
    std::ofstream(folder / "Keys.sfz") << "<region> sample=tone.wav\n";
    std::ofstream(folder / "Pads.dspreset")
        << R"(<DecentSampler><groups><group><sample path="tone.wav" rootNote="60"/></group></groups></DecentSampler>)";
    test::Exs exs;
    exs.instrument().sample("tone.wav").zone({});
    std::ofstream(folder / "Harp.exs", std::ios::binary) << exs.bytes;
    // A project is made first, without a cancel flag, so the open and save cases have a real
    // project to work on.
    QuillLibrary::open(folder / "Keys.sfz").save(folder / "Keys.qmlibrary");
    // Taken after every source and the project exist, so any later file in the folder marks a
    // write.
    const auto before = test::listing(folder.path());

    const std::atomic<bool> cancel{true};
    const struct
    {
        const char* what;
        std::function<void()> operation;
        std::string message;
    } cases[] = {
        {"SFZ import", [&] { QuillLibrary::open(folder / "Keys.sfz", &cancel); },
         "SFZ: Import cancelled. No partial instrument imported."},
        {"Decent Sampler import", [&] { QuillLibrary::open(folder / "Pads.dspreset", &cancel); },
         "Decent Sampler import cancelled. No partial instrument imported."},
        {"Logic EXS import", [&] { QuillLibrary::open(folder / "Harp.exs", &cancel); },
         "EXS import cancelled. No partial instrument imported."},
        {"project open", [&] { QuillLibrary::open(folder / "Keys.qmlibrary", &cancel); }, "Project open cancelled."},
        {"project save",
         [&]
         {
             // This open passes no flag and succeeds, so only the save meets the cancel.
             auto library = QuillLibrary::open(folder / "Keys.qmlibrary");
             library.save(folder / "Saved.qmlibrary", &cancel);
         },
         "Project save cancelled. Nothing was written."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(c.operation), c.message);
        EXPECT_TRUE(test::listing(temporary.path()).empty()) << "a working folder was kept";
        EXPECT_EQ(test::listing(folder.path()), before) << "a file was written beside the source";
    }
}

// Upper- and lower-case extensions map alike, and the zip file and the extensionless name both go
// to the project reader.
TEST(ProjectFileDispatchTest, ExtensionsChooseImporterRefusalOrProjectReader)
{
    using Format = QuillLibrary::OpenFormat;
    const struct
    {
        const char* file;
        Format format;
    } cases[] = {
        {"Bank.SF2", Format::soundFont2},      {"Preset.dspreset", Format::decentSampler},
        {"Sampler.EXS", Format::exs},          {"Piano.sfz", Format::sfz},
        {"Piano.SFZ2", Format::sfz},           {"Voices.X7L", Format::yamaha},
        {"User.x7u", Format::yamaha},          {"Lib.x8l", Format::yamaha},
        {"User.X8U", Format::yamaha},          {"Song.X3A", Format::yamahaWaveforms},
        {"Old.x0a", Format::yamahaWaveforms},  {"Pack.x6l", Format::yamahaWaveforms},
        {"Lib.y2l", Format::yamahaWaveforms},  {"User.Y2U", Format::yamahaWaveforms},
        {"Set.y2w", Format::yamahaRefused},    {"Backup.X7A", Format::yamahaRefused},
        {"Backup.x8a", Format::yamahaRefused}, {"All.y2a", Format::yamahaRefused},
        {"Song.y2m", Format::yamahaRefused},   {"Lib.qmlibrary", Format::project},
        {"Old.zip", Format::project},          {"NoExtension", Format::project},
        {"dir.sf2/Lib", Format::project},      {".sf2", Format::soundFont2},
        {"Bank.SF3", Format::soundFont3},      {".sf3", Format::soundFont3},
    };
    // A name that is just ".sf2" still counts as a SoundFont 2 file, while dir.sf2/Lib counts as a
    // project because only the last component's extension is looked at.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(QuillLibrary::formatOf(c.file), c.format);
    }

    // The refused backup format fails with its own text although the path does not exist, so the
    // refusal comes before any read.
    EXPECT_EQ(failureOf([] { QuillLibrary::open("/nowhere/Set.y2w"); }),
              "Yamaha backup/split files are not supported. Save an uncompressed, self-contained Library or User "
              "file on your instrument first.");
    // A missing sf2 file gives the generic read failure, while sf3 is refused by extension without
    // reading.
    EXPECT_EQ(failureOf([] { QuillLibrary::open("/nowhere/Bank.sf2"); }), "Cannot read source file");
    EXPECT_EQ(failureOf([] { QuillLibrary::open("/nowhere/Bank.sf3"); }),
              "SF2: Not an uncompressed SoundFont 2 bank (SF3 is not supported). No partial bank imported.");
    // A missing project file gives the same text as a file that is not a project.
    EXPECT_EQ(failureOf([] { QuillLibrary::open("/nowhere/Lib.qmlibrary"); }), "Not a Quillmere library project");
}
} // namespace quillmere
