/*
 * Tests extraction of a Yamaha library into WAV files and an `import.bin` manifest, in full and
 * waveforms-only modes. The helpers either run `native::extractFiles` and collect every emitted
 * file into a name-keyed map, or run it with a discarding callback and keep only the failure
 * message. `builtLibrary` builds library bytes from spool Performances through
 * `native::buildLibrary`, so round-trip tests can compare WAV payloads against the spool PCM.
 * `wavData` checks each WAV header and returns the samples, and `interleaved` rebuilds the frame
 * order expected from planar buffers. Disk tests drive `native::extract` in a temporary folder and
 * check the folder after both success and refusal.
 */
#include "Extract.h"

#include "Build.h"

#include "support/TempFolder.h"
#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/LibraryFixtures.h"
#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace yamahatest;
namespace fs = std::filesystem;

namespace
{
using Files = std::map<std::string, Bytes>;

// Runs the in-memory extraction and keeps each emitted file under its name, so tests can look
// files up and count them without touching the disk.
Files extracted(const Bytes& library, native::ExtractMode mode)
{
    Files files;
    native::extractFiles(library, mode,
                         [&](const std::string& name, const Bytes& bytes)
                         {
                             // Checked before the assignment below, because a second file of the
                             // same name would otherwise silently replace the first.
                             EXPECT_EQ(files.count(name), 0u) << name;
                             files[name] = bytes;
                         });
    return files;
}

// The callback discards every file, so the only result is the message `failureOf` reports; the
// keybank cases show it reports "(no failure)" when nothing throws.
std::string extractFailure(const Bytes& library, native::ExtractMode mode = native::ExtractMode::full)
{
    // Waveforms-only mode must be passed explicitly; the default is full mode.
    return failureOf([&] { native::extractFiles(library, mode, [](const std::string&, const Bytes&) {}); });
}

// Takes only the file names of the folder's direct entries, without descending. A set makes the
// comparison ignore directory order.
std::set<std::string> folderContents(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The interleaved frames that a WAV file of these planar channel buffers must hold.
Bytes interleaved(const std::vector<Bytes>& channels)
{
    Bytes bytes;
    // Steps one 16-bit sample (2 bytes) at a time through the first channel and appends that
    // sample from each channel in turn. For example, two channels holding a0a1 b0b1 and c0c1 d0d1
    // give a0a1 c0c1 b0b1 d0d1. Every channel must be at least as long as `channels[0]`, and there
    // must be at least one channel.
    for (std::size_t at = 0; at < channels[0].size(); at += 2)
        for (const auto& channel : channels)
            bytes.insert(bytes.end(), channel.begin() + static_cast<std::ptrdiff_t>(at),
                         channel.begin() + static_cast<std::ptrdiff_t>(at + 2));
    return bytes;
}

// Checks the 44-byte header of a 16-bit PCM WAV file and returns its sample bytes.
Bytes wavData(const Bytes& wav, std::uint32_t channels, std::uint32_t rate)
{
    EXPECT_GE(wav.size(), 44u);
    // Returning early keeps the fixed-offset reads below, which reach byte 43, inside the buffer.
    if (wav.size() < 44)
        return {};
    const auto dataBytes = static_cast<std::uint32_t>(wav.size() - 44);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes, which is 36 header bytes plus the
    // data. One second of 44,100 Hz mono is 88,200 data bytes, giving 88,236.
    EXPECT_EQ(getLe32(wav, 4), dataBytes + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 20), std::string("WAVEfmt \x10\0\0\0", 12));
    // Read little-endian, the low half is format tag 1 (PCM) and the high half is the channel
    // count.
    EXPECT_EQ(getLe32(wav, 20), 1u | channels << 16);
    EXPECT_EQ(getLe32(wav, 24), rate);
    // The byte rate is rate × channels × 2. For example, stereo at 44,100 Hz gives 176,400.
    EXPECT_EQ(getLe32(wav, 28), rate * channels * 2);
    // The low half is the block align (2 bytes per channel) and the high half is 16 bits per
    // sample.
    EXPECT_EQ(getLe32(wav, 32), channels * 2 | 16u << 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(getLe32(wav, 40), dataBytes);
    return Bytes(wav.begin() + 44, wav.end());
}

// Two Performances: "Piano" with a looping mono sample and a stereo sample in one velocity layer and a second
// layer, and "Strings" with one sample.
std::vector<native::SpoolPerformance> spoolPerformances()
{
    // The manifest test expects this sample to come back with root 60, velocities 1-64 and end 50.
    auto looped = sample(60, 1, 64, 1, 50);
    looped.lowKey = 55;
    looped.highKey = 64;
    looped.start = 2;
    looped.loop = 1;
    looped.loopStart = 20;
    looped.loopEnd = 45;
    auto stereo = sample(72, 1, 64, 2, 30);
    stereo.lowKey = 65;
    stereo.highKey = 80;
    auto loud = sample(60, 65, 127, 1, 12);
    auto strings = sample(48, 0, 127, 2, 8);
    // Per the assertions below, looped and stereo share velocity range 1-64 and form Waveform
    // 65537 (0x10001), loud becomes 65538, and the Strings sample becomes 65539.
    return {performance("Piano", {looped, stereo, loud}), performance("Strings", {strings})};
}

Bytes builtLibrary(const std::vector<native::SpoolPerformance>& performances)
{
    // Serialises the Performances as a spool, parses it back with `native::Spool`, and keeps only
    // the built library's bytes.
    return native::buildLibrary(native::Spool(spoolBytes(performances))).bytes;
}
} // namespace

TEST(Extract, ImportRoundTripGivesTheSpoolPcmAndAManifestOfEveryPerformance)
{
    const auto performances = spoolPerformances();
    const auto library = builtLibrary(performances);
    quillmere::test::TempFolder temp;
    const auto libraryPath = temp / "Library.X7L";
    const auto folder = temp / "work";
    writeFile(libraryPath, library);
    fs::create_directory(folder);

    // A full extraction writes into an existing, empty folder.
    native::extract(libraryPath.string(), folder.string(), native::ExtractMode::full);

    // Besides a copy of the source and the manifest, there is one WAV per sample named
    // P0_W<Waveform id in decimal>_S<sample index within that Waveform>. The P0 prefix is the same
    // for the Strings Waveform too.
    EXPECT_EQ(folderContents(folder),
              (std::set<std::string>{"Source.X7L", "import.bin", "P0_W65537_S0.wav", "P0_W65537_S1.wav",
                                     "P0_W65538_S0.wav", "P0_W65539_S0.wav"}));
    // The source copy is byte-for-byte the library that was read.
    EXPECT_EQ(readFile(folder / "Source.X7L"), library);

    // Layer (1,64) of "Piano" is Waveform 65537 with the looped and the stereo sample; (65,127) is 65538.
    const auto& piano = performances[0].samples;
    EXPECT_EQ(wavData(readFile(folder / "P0_W65537_S0.wav"), 1, 44100), piano[0].pcm[0]);
    // A stereo sample becomes one two-channel WAV whose data interleaves its two planar buffers.
    EXPECT_EQ(wavData(readFile(folder / "P0_W65537_S1.wav"), 2, 44100), interleaved(piano[1].pcm));
    EXPECT_EQ(wavData(readFile(folder / "P0_W65538_S0.wav"), 1, 44100), piano[2].pcm[0]);
    EXPECT_EQ(wavData(readFile(folder / "P0_W65539_S0.wav"), 2, 44100), interleaved(performances[1].samples[0].pcm));

    const auto manifest = ImportManifestParser(readFile(folder / "import.bin")).parse();
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].name, "Piano");
    EXPECT_EQ(manifest[0].source, "Source.X7L");
    EXPECT_EQ(manifest[0].index, 0u);
    EXPECT_EQ(manifest[0].version, "4.0.5");
    // The notes count Parts and preset Elements, with "Parts" not singularised for a count of 1.
    EXPECT_EQ(
        manifest[0].notes,
        "1 Parts; 0 preset Elements. Native programming retained. Preview is raw samples, without Yamaha synthesis, "
        "FX or articulation switching. Keybank level, pan, tuning and trigger behaviour are retained only in native "
        "data.");
    ASSERT_EQ(manifest[0].samples.size(), 3u);

    const auto& first = manifest[0].samples[0];
    EXPECT_EQ(first.wavName, "P0_W65537_S0.wav");
    EXPECT_EQ(first.displayName, "256:Piano E1");
    // The field order is root, keys, velocities, start, loop start, loop end, end and loop flag.
    // These values trace to the looped sample: keys 55-64, start 2, loop 20-45, end 50 (its frame
    // count) and loop flag 1.
    EXPECT_EQ(
        (std::vector<std::uint32_t>{first.root, first.lowKey, first.highKey, first.lowVelocity, first.highVelocity,
                                    first.start, first.loopStart, first.loopEnd, first.end, first.loop}),
        (std::vector<std::uint32_t>{60, 55, 64, 1, 64, 2, 20, 45, 50, 1}));

    // A sample that does not loop reports its start and length as the loop, with the flag clear.
    const auto& stereo = manifest[0].samples[1];
    EXPECT_EQ(stereo.wavName, "P0_W65537_S1.wav");
    // The stereo sample has start 0, so its reported loop is 0-30, equal to its 30-frame length.
    EXPECT_EQ((std::vector<std::uint32_t>{stereo.root, stereo.lowKey, stereo.highKey, stereo.start, stereo.loopStart,
                                          stereo.loopEnd, stereo.end, stereo.loop}),
              (std::vector<std::uint32_t>{72, 65, 80, 0, 0, 30, 30, 0}));
    EXPECT_EQ(manifest[0].samples[2].wavName, "P0_W65538_S0.wav");
    // The third sample is the louder layer, separated by its velocity range rather than its key
    // range.
    EXPECT_EQ(manifest[0].samples[2].lowVelocity, 65u);

    EXPECT_EQ(manifest[1].name, "Strings");
    EXPECT_EQ(manifest[1].index, 1u);
    ASSERT_EQ(manifest[1].samples.size(), 1u);
    EXPECT_EQ(manifest[1].samples[0].displayName, "256:Strings E3");
}

TEST(Extract, WaveformsOnlyGivesOnePerformancePerWaveform)
{
    const auto performances = spoolPerformances();
    // Waveforms-only mode is run in memory so the emitted names can be counted exactly.
    const auto files = extracted(builtLibrary(performances), native::ExtractMode::waveformsOnly);

    EXPECT_EQ(files.count("Source.X7L"), 0u);
    // Five files are the manifest plus the four WAVs, with no source copy.
    EXPECT_EQ(files.size(), 5u);
    const auto manifest = ImportManifestParser(files.at("import.bin")).parse();
    // Waveforms-only mode makes one manifest entry per Waveform rather than per Performance, so
    // there are three here.
    ASSERT_EQ(manifest.size(), 3u);

    const char* const names[] = {"Piano E1", "Piano E2", "Strings E3"};
    // Waveform 65537 holds both the looped and the stereo sample.
    const std::size_t sampleCounts[] = {2, 1, 1};
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(manifest[i].name, names[i]);
        // There is no source file to point at in this mode, so the source is "-".
        EXPECT_EQ(manifest[i].source, "-");
        EXPECT_EQ(manifest[i].index, i);
        EXPECT_EQ(manifest[i].version, "4.0.5");
        EXPECT_EQ(manifest[i].notes, "Waveforms only: original Yamaha Voices/Performances and synthesis settings were "
                                     "not imported. Keybank level, pan, tuning and trigger behaviour are retained "
                                     "only in native data.");
        ASSERT_EQ(manifest[i].samples.size(), sampleCounts[i]);
        EXPECT_EQ(manifest[i].samples[0].displayName, "256:" + std::string(names[i]));
    }
    // WAV names and payloads are the same as in full mode.
    EXPECT_EQ(wavData(files.at("P0_W65539_S0.wav"), 2, 44100), interleaved(performances[1].samples[0].pcm));
}

TEST(Extract, SecondExtractionIntoTheSameFolderIsRefusedAndChangesNothing)
{
    const auto library = builtLibrary(spoolPerformances());
    quillmere::test::TempFolder temp;
    const auto libraryPath = temp / "Library.X7L";
    writeFile(libraryPath, library);
    // The first run fills the folder, leaving `import.bin` and `Source.X7L` in it.
    native::extract(libraryPath.string(), temp.path().string(), native::ExtractMode::full);
    const auto before = folderContents(temp.path());
    const auto manifest = readFile(temp / "import.bin");

    // Both modes must refuse once a previous run's output is in the folder.
    EXPECT_EQ(
        failureOf([&] { native::extract(libraryPath.string(), temp.path().string(), native::ExtractMode::full); }),
        "Output already exists");
    EXPECT_EQ(
        failureOf([&]
                  { native::extract(libraryPath.string(), temp.path().string(), native::ExtractMode::waveformsOnly); }),
        "Output already exists");

    // The refused runs neither added nor rewrote any file.
    EXPECT_EQ(folderContents(temp.path()), before);
    EXPECT_EQ(readFile(temp / "import.bin"), manifest);
    EXPECT_EQ(readFile(temp / "Source.X7L"), library);
}

TEST(Extract, FailureLeavesNothingOfTheRunBehind)
{
    // The second Waveform holds compressed audio: by then "Source.X7L" and the first WAV file were written.
    auto library = oneWaveLibrary();
    Keybank compressed;
    compressed.format = 1;
    // The second Waveform, 0x10002, carries a keybank with format 1, which extraction refuses.
    library.addWave(0x10002, keybankList({compressed}), waveAudio({pcm(4, 9)}), "256:Pad E2");
    quillmere::test::TempFolder temp;
    const auto libraryPath = temp / "in" / "Library.X7L";
    const auto folder = temp / "out";
    fs::create_directories(libraryPath.parent_path());
    fs::create_directory(folder);
    writeFile(libraryPath, library.bytes());
    // A file the user placed in the output folder beforehand must outlive the failed run.
    writeFile(folder / "mine.txt", {1, 2, 3});

    EXPECT_EQ(failureOf([&] { native::extract(libraryPath.string(), folder.string(), native::ExtractMode::full); }),
              "Compressed/encrypted Yamaha audio cannot be decoded. Original file unchanged.");
    // Everything the run wrote before failing has been removed, and only the user's file remains.
    EXPECT_EQ(folderContents(folder), (std::set<std::string>{"mine.txt"}));
    EXPECT_EQ(readFile(folder / "mine.txt"), (Bytes{1, 2, 3}));

    // A folder that does not exist is refused.
    EXPECT_EQ(
        failureOf([&]
                  { native::extract(libraryPath.string(), (temp / "missing").string(), native::ExtractMode::full); }),
        "Choose a working folder");
    // A path that names a file rather than a folder gets the same refusal.
    EXPECT_EQ(
        failureOf(
            [&] { native::extract(libraryPath.string(), (folder / "mine.txt").string(), native::ExtractMode::full); }),
        "Choose a working folder");
}

TEST(Extract, WavFileOfOneSecondMono)
{
    Library library = oneWaveLibrary();
    Keybank k;
    // Length and loop end both span 44,100 frames, which is one second at the rate the WAV header
    // is checked against.
    k.length = k.loopEnd = 44100;
    library.waves[0].data = keybankList({k});
    library.audio[0].data = waveAudio({pcm(44100, 7)});

    const auto files = extracted(library.bytes(), native::ExtractMode::full);
    const auto& wav = files.at("P0_W65537_S0.wav");
    // 44 header bytes plus 44,100 frames × 2 bytes = 88,244.
    EXPECT_EQ(wav.size(), 88244u);
    // 88,244 minus the 8-byte RIFF preamble gives 88,236.
    EXPECT_EQ(getLe32(wav, 4), 88236u);
    EXPECT_EQ(wavData(wav, 1, 44100), pcm(44100, 7));
}

TEST(Extract, RefusesKeybanksItCannotDecode)
{
    struct Case
    {
        const char* what;
        std::function<void(Keybank&)> change;
        std::string message;
    };
    const char* const bounds = "Invalid sample bounds";
    // Accepted rates are 8,000 to 192,000 inclusive, as the passing cases just inside each failing
    // bound show. The bounds cases use the default keybank's 4 frames, so a start of 4 or a loop
    // end of 5 is out of range.
    const std::vector<Case> cases{
        {"three channels", [](Keybank& k) { k.channels = 3; }, "Unsupported Yamaha channel layout"},
        {"stereo with one buffer", [](Keybank& k) { k.channels = 2; }, "Unsupported Yamaha channel layout"},
        {"sample format 1", [](Keybank& k) { k.format = 1; },
         "Compressed/encrypted Yamaha audio cannot be decoded. Original file unchanged."},
        {"encoded flag", [](Keybank& k) { k.encoded = 1; },
         "Compressed/encrypted Yamaha audio cannot be decoded. Original file unchanged."},
        {"reverse loop", [](Keybank& k) { k.loopMode = 2; },
         "Reverse/alternate Yamaha loops cannot be previewed faithfully"},
        {"length 0", [](Keybank& k) { k.length = 0; }, bounds},
        {"rate 7,999", [](Keybank& k) { k.sampleRate = 7999; }, bounds},
        {"rate 192,001", [](Keybank& k) { k.sampleRate = 192001; }, bounds},
        {"start at the length", [](Keybank& k) { k.start = 4; }, bounds},
        {"loop end past the length", [](Keybank& k) { k.loopEnd = 5; }, bounds},
        {"loop starting before the start", [](Keybank& k) { k.loopMode = 0, k.start = 2, k.loopStart = 1; },
         "Invalid Yamaha loop"},
        {"empty loop", [](Keybank& k) { k.loopMode = 0, k.loopStart = 4; }, "Invalid Yamaha loop"},
        {"high key below low key", [](Keybank& k) { k.lowKey = 61, k.highKey = 60; },
         "Invalid Yamaha key/velocity mapping"},
        {"root 128", [](Keybank& k) { k.root = 128; }, "Invalid Yamaha key/velocity mapping"},
        {"high velocity 128", [](Keybank& k) { k.highVelocity = 128; }, "Invalid Yamaha key/velocity mapping"},
        {"length of 3 frames for 4 frames of PCM", [](Keybank& k) { k.length = k.loopEnd = 3; },
         "Unsupported Yamaha PCM size (only 16-bit linear supported)"},
        {"rate 8,000", [](Keybank& k) { k.sampleRate = 8000; }, ""},
        {"rate 192,000", [](Keybank& k) { k.sampleRate = 192000; }, ""},
        {"forward loop", [](Keybank& k) { k.loopMode = 0, k.loopStart = 1, k.loopEnd = 4; }, ""},
    };

    // Each case starts from a fresh library and a default Keybank, so exactly one field differs
    // from a decodable record.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto library = oneWaveLibrary();
        Keybank k;
        c.change(k);
        library.waves[0].data = keybankList({k});
        // An empty expected message means the keybank must extract without failure.
        EXPECT_EQ(extractFailure(library.bytes()), c.message.empty() ? "(no failure)" : c.message);
    }
}

TEST(Extract, RefusesWaveformsWhoseListOrAudioDoNotAgree)
{
    struct Case
    {
        const char* what;
        std::function<void(Bytes& list, Bytes& audio)> change;
        std::string message;
    };
    // The two halves of a stereo pair are separate records numbered 1 and 2 that share their other
    // fields.
    Keybank left;
    left.channels = 2;
    left.number = 1;
    auto right = left;
    right.number = 2;

    // The audio cases edit its big-endian words: the word at 0 is the buffer count (513 is
    // refused) and the word at 4 is the first buffer's byte length. An odd length such as 9 is not
    // whole 16-bit samples.
    const std::vector<Case> cases{
        {"list not whole records", [](Bytes& list, Bytes&) { list.push_back(0); }, "Invalid Yamaha keybank layout"},
        {"list of only its head", [](Bytes& list, Bytes&) { list.resize(4); }, "Invalid waveform channel count"},
        {"audio of 3 bytes", [](Bytes&, Bytes& audio) { audio.resize(3); }, "Truncated input"},
        {"513 buffers", [](Bytes&, Bytes& audio) { putBe32(audio, 0, 513); }, "Invalid waveform channel count"},
        {"buffer past the audio", [](Bytes&, Bytes& audio) { putBe32(audio, 4, 9); }, "Yamaha field outside file"},
        {"buffer length word missing", [](Bytes&, Bytes& audio) { putBe32(audio, 0, 2); }, "Truncated input"},
        {"bytes after the buffers", [](Bytes&, Bytes& audio) { audio.push_back(0); }, "Unexpected waveform audio"},
        {"buffer one byte long",
         [](Bytes&, Bytes& audio)
         {
             audio.push_back(0);
             putBe32(audio, 4, 9);
         },
         "Unsupported Yamaha PCM size (only 16-bit linear supported)"},
        {"spare buffer",
         [](Bytes&, Bytes& audio) {
             audio = waveAudio({pcm(4, 1), pcm(4, 2)});
         },
         "Unreferenced Yamaha PCM channels"},
        {"stereo pair without its right record",
         [=](Bytes& list, Bytes& audio)
         {
             list = keybankList({left});
             audio = waveAudio({pcm(4, 1), pcm(4, 2)});
         },
         "Missing right keybank"},
        {"stereo pair of different lengths",
         [=](Bytes& list, Bytes& audio)
         {
             auto shorter = right;
             shorter.length = shorter.loopEnd = 3;
             list = keybankList({left, shorter});
             audio = waveAudio({pcm(4, 1), pcm(4, 2)});
         },
         "Unsupported unequal stereo keybanks"},
        {"stereo pair whose right record is mono",
         [=](Bytes& list, Bytes& audio)
         {
             auto mono = right;
             mono.channels = 1;
             list = keybankList({left, mono});
             audio = waveAudio({pcm(4, 1), pcm(4, 2)});
         },
         "Unsupported unequal stereo keybanks"},
        {"loop start low bits over 15", [](Bytes& list, Bytes&) { list[4 + 18] = 16; },
         "Reverse/alternate Yamaha loops cannot be previewed faithfully"},
    };

    // Each case edits the keybank list and the audio of one fresh library, so only that
    // disagreement is under test.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto library = oneWaveLibrary();
        c.change(library.waves[0].data, library.audio[0].data);
        EXPECT_EQ(extractFailure(library.bytes()), c.message);
    }
}

TEST(Extract, StereoPairIsOneSampleAndTheNextKeybankFollowsIt)
{
    Keybank left;
    left.channels = 2;
    left.lowKey = 0;
    left.highKey = 59;
    auto right = left;
    right.number = 2;
    Keybank mono;
    mono.lowKey = 60;
    mono.number = 3;

    auto library = oneWaveLibrary();
    library.waves[0].data = keybankList({left, right, mono});
    // The first two buffers belong to the stereo pair and the third to the mono record.
    library.audio[0].data = waveAudio({pcm(4, 1), pcm(4, 100), pcm(4, 200)});
    const auto files = extracted(library.bytes(), native::ExtractMode::full);

    // The pair becomes sample 0 as one stereo WAV, and the mono record that follows it becomes
    // sample 1.
    EXPECT_EQ(wavData(files.at("P0_W65537_S0.wav"), 2, 44100), interleaved({pcm(4, 1), pcm(4, 100)}));
    EXPECT_EQ(wavData(files.at("P0_W65537_S1.wav"), 1, 44100), pcm(4, 200));
    const auto manifest = ImportManifestParser(files.at("import.bin")).parse();
    ASSERT_EQ(manifest.at(0).samples.size(), 2u);
    // The second manifest sample carries the mono record's key range, not the pair's.
    EXPECT_EQ(manifest[0].samples[1].lowKey, 60u);
}

TEST(Extract, OlderKeybankLayoutsInWaveformsOnlyImport)
{
    for (const std::string version : {"1.0.1", "1.0.3"})
    {
        SCOPED_TRACE(version);
        // The numeric version is passed to `keybankList` so the records are laid out as that
        // version stores them.
        const auto v = versionNumber(version);
        Library library;
        library.version = version;
        // In these versions a stereo keybank is one record that owns two buffers.
        Keybank stereo;
        stereo.channels = 2;
        stereo.loopMode = 0;
        stereo.start = 1;
        stereo.loopStart = 17; // the full value, not split into 16s
        stereo.length = stereo.loopEnd = 20;
        stereo.sampleRate = 32000;
        Keybank mono;
        mono.root = 36;
        library.addWave(0x10001, keybankList({stereo, mono}, v), waveAudio({pcm(20, 1), pcm(20, 50), pcm(4, 9)}), "Vox",
                        "Choir");

        // Full mode refuses these versions, while waveforms-only mode still reads them.
        EXPECT_EQ(extractFailure(library.bytes()), "Unsupported Yamaha version; use classic X7L/X7U, X8L/X8U or "
                                                   "waveform import for MOTIF/MOXF/Y2L");
        const auto files = extracted(library.bytes(), native::ExtractMode::waveformsOnly);
        // The stereo record's own rate of 32,000 Hz reaches its WAV, and the mono record keeps the
        // default 44,100 Hz.
        EXPECT_EQ(wavData(files.at("P0_W65537_S0.wav"), 2, 32000), interleaved({pcm(20, 1), pcm(20, 50)}));
        EXPECT_EQ(wavData(files.at("P0_W65537_S1.wav"), 1, 44100), pcm(4, 9));

        const auto manifest = ImportManifestParser(files.at("import.bin")).parse();
        ASSERT_EQ(manifest.size(), 1u);
        EXPECT_EQ(manifest[0].name, "Choir");
        EXPECT_EQ(manifest[0].version, version);
        ASSERT_EQ(manifest[0].samples.size(), 2u);
        const auto& s = manifest[0].samples[0];
        EXPECT_EQ(s.displayName, "Choir");
        // The full loop start of 17 comes back unchanged, and the loop flag is set from the
        // record's loop mode.
        EXPECT_EQ((std::vector<std::uint32_t>{s.start, s.loopStart, s.loopEnd, s.end, s.loop}),
                  (std::vector<std::uint32_t>{1, 17, 20, 20, 1}));
        EXPECT_EQ(manifest[0].samples[1].root, 36u);
    }
}

TEST(Extract, NamesOfPerformancesAndWaveforms)
{
    struct Case
    {
        std::string title, name, performance, display;
    };
    // The Performance name is the title after its first colon, or the entry name when one is
    // given. It is cut to 20 characters, gets '_' for each byte outside printable ASCII, and falls
    // back to "Waveform <id>" when nothing but spaces remains. The display name keeps the whole
    // title with the same substitution.
    const std::vector<Case> cases{
        {"256:Pad E2", "", "Pad E2", "256:Pad E2"},
        {"256:Pad E2", "Warm", "Warm", "Warm"},
        {"A:B:C", "", "B:C", "A:B:C"},
        {"256:", "", "Waveform 65537", "256:"},
        {"", "", "Waveform 65537", "Waveform 65537"},
        {"256:An extremely long waveform title", "", "An extremely long wa", "256:An extremely long waveform title"},
        // Bytes that are not printable ASCII would make the application refuse the whole import.
        {"256:Caf\xE9\x01", "", "Caf__", "256:Caf__"},
        {"256:\t  ", "", "_  ", "256:_  "},
        {"256:   ", "", "Waveform 65537", "256:   "},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title + "/" + c.name);
        auto library = oneWaveLibrary();
        library.waves[0].title = c.title;
        library.waves[0].name = c.name;
        // Waveforms-only mode is used because there the Performance is named after the Waveform.
        const auto manifest =
            ImportManifestParser(extracted(library.bytes(), native::ExtractMode::waveformsOnly).at("import.bin"))
                .parse();
        EXPECT_EQ(manifest.at(0).name, c.performance);
        EXPECT_EQ(manifest[0].samples.at(0).displayName, c.display);
    }
}

TEST(Extract, PerformanceNameComesFromTheEntryOrElseFromItsData)
{
    struct Case
    {
        std::string entryName, dataName, expected;
    };
    // The entry name wins over the name stored in the data. Twenty characters is the longest
    // accepted, a name of only spaces falls back to a numbered name, and a name that is empty
    // everywhere is refused.
    const std::vector<Case> cases{
        {"Entry", "Data", "Entry"},
        {"", "Data name", "Data name"},
        {"", "Exactly twenty chars", "Exactly twenty chars"},
        {"Bad\x7F", "", "Bad_"},
        {"   ", "", "Performance 1"},
        {"", "", "Invalid Performance name"},
        {"Twenty-one characters", "", "Invalid Performance name"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entryName + "/" + c.dataName);
        auto library = oneWaveLibrary();
        library.performances[0].name = c.entryName;
        library.performances[0].data = awm2Performance({{1, 1, 1}}, c.dataName);
        const auto bytes = library.bytes();
        // Refused names are checked by the failure message, since there is no manifest to read.
        if (c.expected == "Invalid Performance name")
        {
            EXPECT_EQ(extractFailure(bytes), c.expected);
            continue;
        }
        const auto manifest =
            ImportManifestParser(extracted(bytes, native::ExtractMode::full).at("import.bin")).parse();
        EXPECT_EQ(manifest.at(0).name, c.expected);
    }

    // A name field whose zero byte is missing (21 characters) cannot be read as a name.
    auto library = oneWaveLibrary();
    library.performances[0].name.clear();
    // The 21 characters leave no room for the terminating zero byte in the data's name field.
    library.performances[0].data = awm2Performance({{1, 1, 1}}, std::string(21, 'N'));
    EXPECT_EQ(extractFailure(library.bytes()), "Invalid Performance name");
}

TEST(Extract, LimitsOfAnImport)
{
    Library many;
    // 129 Waveforms is one over the limit.
    for (std::uint32_t i = 0; i < 129; ++i)
        many.addMonoWave(0x10001 + i, "W");
    EXPECT_EQ(extractFailure(many.bytes(), native::ExtractMode::waveformsOnly), "Maximum 128 waveforms per import");
    // The Waveform and its audio are removed together so the two stay paired, leaving exactly 128,
    // which is accepted.
    many.waves.pop_back();
    many.audio.pop_back();
    EXPECT_EQ(ImportManifestParser(extracted(many.bytes(), native::ExtractMode::waveformsOnly).at("import.bin"))
                  .parse()
                  .size(),
              128u);

    // Five Waveforms of 205 keybanks each: 1,025 samples in one Performance.
    Library large;
    std::vector<Element> elements;
    std::vector<std::uint32_t> dependencies;
    for (std::uint16_t w = 1; w <= 5; ++w)
    {
        Keybank k;
        // One frame per keybank keeps the library small while the sample count grows.
        k.length = k.loopEnd = 1;
        large.addWave(0x10000 + w, keybankList(std::vector<Keybank>(205, k)),
                      waveAudio(std::vector<Bytes>(205, pcm(1, 0))), "W");
        // Each Element names Waveform `w`, so the Performance depends on all five Waveforms.
        elements.push_back({1, 1, w});
        dependencies.push_back(0x10000 + w);
    }
    large.addPerformance(0x3F2000, "Large", awm2Performance(elements), dependencies);
    // 5 × 205 = 1,025 samples is one over the 1,024 limit.
    EXPECT_EQ(extractFailure(large.bytes()), "Maximum 1024 samples per Performance");
}

TEST(Extract, UnusedWaveformsAreExtractedAndSharedOnesListedInEachPerformance)
{
    auto library = oneWaveLibrary();
    // No Performance uses 0x10002, yet its WAV is still written.
    library.addMonoWave(0x10002, "256:Spare");
    // "Again" shares Waveform 0x10001 with the first Performance, and its second Element uses a
    // preset Waveform.
    library.addPerformance(0x3F2001, "Again", awm2Performance({{1, 1, 1}, {1, 0, 3}}), {0x10001});

    const auto files = extracted(library.bytes(), native::ExtractMode::full);
    EXPECT_EQ(files.count("P0_W65538_S0.wav"), 1u);
    const auto manifest = ImportManifestParser(files.at("import.bin")).parse();
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].samples.at(0).wavName, "P0_W65537_S0.wav");
    // A shared Waveform is written once, and both Performances point at the same WAV.
    EXPECT_EQ(manifest[1].samples.at(0).wavName, "P0_W65537_S0.wav");
    // Only the prefix is compared, so it confirms the preset Element is counted.
    EXPECT_EQ(manifest[1].notes.substr(0, 25), "1 Parts; 1 preset Element");
}
