/*
 * Tests the SFZ importer end to end: each case writes a small .sfz text into a temporary
 * instrument folder of generated WAV files, imports it, and compares the resulting zones, names,
 * notes or failure text. RegionBecomesZone and RefusedRegions drive single regions through a table
 * and check either a one-line zone summary built by describe or the exact refusal message. The
 * note, volume and name helpers are tested directly. The last two tests cover multi-region files
 * with control headers and includes, and opening an SFZ as a new unsaved library whose sample
 * copies live in its asset store.
 */
#include "library/import/SfzImport.h"

#include "LibraryFixtures.h"

#include "engine/io/AudioFileService.h"
#include "library/QuillLibrary.h"
#include "support/FailureText.h"
#include "support/SyntheticAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace quillmere::sfz
{
namespace
{
using test::failureOf;

// Sample length shared by every case. It makes offset=1000 the first out-of-range offset, end=999
// the last frame, and 5000 a loop end past the audio.
constexpr int64_t frames = 1000;

/** An instrument folder with three 1,000-frame samples: plain.wav without a loop record, looped.wav
    with a forward loop 100..900 (exclusive), outside.wav with a loop record that ends past the audio. */
struct Instrument
{
    // Holds the samples and every written .sfz, so relative sample= paths resolve here; a missing
    // sample is reported as folder / name.
    test::TempFolder folder;

    Instrument()
    {
        // A single vector of 1,000 sine frames at 44.1 kHz, reused for all three files so they
        // differ only in their loop record.
        const std::vector<std::vector<float>> audio{synth::sine(44100.0, 440.0, frames)};
        synth::writeWav(folder / "plain.wav", audio);
        synth::writeWav(folder / "looped.wav", audio, 44100.0, 16, std::make_pair(100, 900));
        // Loop end 5000 lies past the 1,000 frames, so the importer does not adopt this record; a
        // plain region stays one-shot.
        synth::writeWav(folder / "outside.wav", audio, 44100.0, 16, std::make_pair(100, 5000));
    }

    // Creates parent folders so names such as parts/regions.sfz work. Binary mode writes the text
    // byte for byte, with no newline translation.
    std::filesystem::path write(const std::string& text, const std::string& name = "Test.sfz")
    {
        const auto file = folder / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Always writes Test.sfz, so repeated calls on one Instrument overwrite the previous file
    // before importing it.
    YamahaPerformance import(const std::string& text) { return performance(write(text)); }
};

/** The zone's positions, loop, mapping and gain in one line. */
std::string describe(const ExportItem& item)
{
    // The layout is start [loopStart, loopEnd) end, loop or once, optional trim, then root, key
    // range, velocity range, optional loopOn and gain. The gain is rounded to six decimals, so
    // volume=-6 (10^-0.3 = 0.5011872…) prints as 0.501187.
    const auto& s = item.state;
    const auto& m = s.mapping.value();
    std::ostringstream text;
    text << s.model.start << " [" << s.model.loopStart << ", " << s.model.loopEnd << ") " << s.model.end
         << (s.hasLoop ? " loop" : " once") << (s.trim ? " trim" : "") << " root " << m.root << " keys " << m.low << "-"
         << m.high << " vel " << m.vl << "-" << m.vh << (m.loopOn ? " loopOn" : "") << " gain "
         << std::round(s.normalize.gain * 1e6) / 1e6;
    return text.str();
}

// SFZ end and loop_end are inclusive frame numbers, while zones store exclusive ends. So end=994
// becomes 995, loop_end=299 becomes 300, and end=999 on a 1,000-frame file covers the whole sample
// and sets no trim flag.
TEST(SfzImportTest, RegionBecomesZone)
{
    struct Case
    {
        const char* what;
        std::string region;
        std::string expected;
    };
    const Case cases[] = {
        {"defaults", "sample=plain.wav", "0 [0, 1000) 1000 once root 60 keys 0-127 vel 1-127 gain 1"},
        {"file loop adopted", "sample=looped.wav", "0 [100, 900) 1000 loop root 60 keys 0-127 vel 1-127 loopOn gain 1"},
        {"file loop under no_loop", "sample=looped.wav loop_mode=no_loop",
         "0 [0, 1000) 1000 once root 60 keys 0-127 vel 1-127 gain 1"},
        {"loop_sustain loops like loop_continuous", "sample=looped.wav loop_mode=loop_sustain",
         "0 [100, 900) 1000 loop root 60 keys 0-127 vel 1-127 loopOn gain 1"},
        {"one_shot: loop points are the play range", "sample=looped.wav loop_mode=one_shot offset=5 end=994",
         "5 [5, 995) 995 once trim root 60 keys 0-127 vel 1-127 gain 1"},
        {"no loop record, loop_continuous loops the play range",
         "sample=plain.wav loop_mode=loop_continuous offset=10 end=899",
         "10 [10, 900) 900 loop trim root 60 keys 0-127 vel 1-127 loopOn gain 1"},
        {"inclusive SFZ loop end", "sample=plain.wav loop_mode=loop_continuous loop_start=200 loop_end=299",
         "0 [200, 300) 1000 loop root 60 keys 0-127 vel 1-127 loopOn gain 1"},
        {"loop points replace the file's", "sample=looped.wav loop_start=300",
         "0 [300, 900) 1000 loop root 60 keys 0-127 vel 1-127 loopOn gain 1"},
        {"record not adopted: no loop unless asked", "sample=outside.wav",
         "0 [0, 1000) 1000 once root 60 keys 0-127 vel 1-127 gain 1"},
        {"end at the last frame is no trim", "sample=plain.wav offset=0 end=999",
         "0 [0, 1000) 1000 once root 60 keys 0-127 vel 1-127 gain 1"},
        {"end one frame short trims", "sample=plain.wav end=998",
         "0 [0, 999) 999 once trim root 60 keys 0-127 vel 1-127 gain 1"},
        {"key names and velocities", "sample=plain.wav key=c4 lokey=Bb3 lovel=64 hivel=100",
         "0 [0, 1000) 1000 once root 60 keys 58-60 vel 64-100 gain 1"},
        {"centre outside the key range", "sample=plain.wav pitch_keycenter=10 lokey=20 hikey=G9",
         "0 [0, 1000) 1000 once root 10 keys 20-127 vel 1-127 gain 1"},
        {"volume", "sample=plain.wav volume=-6", "0 [0, 1000) 1000 once root 60 keys 0-127 vel 1-127 gain 0.501187"},
        {"accepted trigger and loop type", "sample=looped.wav trigger=attack loop_type=forward",
         "0 [100, 900) 1000 loop root 60 keys 0-127 vel 1-127 loopOn gain 1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so nothing written by one case reaches the next.
        Instrument instrument;
        // Cases list only opcodes; the region header is added here.
        const auto imported = instrument.import("<region> " + c.region);
        ASSERT_EQ(imported.samples.size(), 1u);
        EXPECT_EQ(describe(imported.samples[0]), c.expected);
    }
}

// Each refusal names one cause, and for unsupported opcodes the message says no partial instrument
// is imported.
TEST(SfzImportTest, RefusedRegions)
{
    struct Case
    {
        const char* what;
        std::string region;
        std::string message;
    };
    // In "the first of two in byte order", tune comes first in the text, but group is reported
    // because "group" sorts before "tune". hint_x is never named, since the byte-order first
    // refused opcode, group, is reported.
    const Case cases[] = {
        {"seq_length", "seq_length=1",
         "SFZ: Cannot preserve region behaviour for seq_length. No partial instrument imported."},
        {"sw_last", "sw_last=1", "SFZ: Cannot preserve region behaviour for sw_last. No partial instrument imported."},
        {"lochan", "lochan=1", "SFZ: Cannot preserve region behaviour for lochan. No partial instrument imported."},
        {"hirand", "hirand=1", "SFZ: Cannot preserve region behaviour for hirand. No partial instrument imported."},
        {"on_locc64", "on_locc64=1",
         "SFZ: Cannot preserve region behaviour for on_locc64. No partial instrument imported."},
        {"group", "group=1", "SFZ: Cannot preserve region behaviour for group. No partial instrument imported."},
        {"off_by", "off_by=1", "SFZ: Cannot preserve region behaviour for off_by. No partial instrument imported."},
        {"tune, whatever its value", "tune=0",
         "SFZ: Cannot preserve region behaviour for tune. No partial instrument imported."},
        {"transpose", "transpose=0",
         "SFZ: Cannot preserve region behaviour for transpose. No partial instrument imported."},
        {"pitch_keytrack", "pitch_keytrack=100",
         "SFZ: Cannot preserve region behaviour for pitch_keytrack. No partial instrument imported."},
        {"direction", "direction=forward",
         "SFZ: Cannot preserve region behaviour for direction. No partial instrument imported."},
        {"the first of two in byte order", "tune=1 hikey=60 group=2 hint_x=1",
         "SFZ: Cannot preserve region behaviour for group. No partial instrument imported."},
        {"release trigger", "trigger=release",
         "SFZ: Release/legato trigger regions are not supported; no partial import"},
        {"first trigger", "trigger=first", "SFZ: Release/legato trigger regions are not supported; no partial import"},
        {"legato trigger", "trigger=legato",
         "SFZ: Release/legato trigger regions are not supported; no partial import"},
        {"backward loop", "loop_type=backward", "SFZ: Only forward loops supported"},
        {"alternate loop", "loop_type=alternate", "SFZ: Only forward loops supported"},
        {"other loop mode", "loop_mode=loop_forward", "SFZ: Unsupported loop_mode"},
        {"offset at the frame count", "offset=1000", "SFZ: Out of range offset"},
        {"offset with a plus sign", "offset=+5", "SFZ: Invalid offset=+5"},
        {"fractional end", "end=5.0", "SFZ: Invalid end=5.0"},
        {"number beyond 64 bits", "end=99999999999999999999", "SFZ: Out of range end"},
        {"negative loop start", "loop_mode=loop_continuous loop_start=-1", "SFZ: Out of range loop_start"},
        {"loop points checked without a loop", "loop_end=1000", "SFZ: Out of range loop_end"},
        {"loop end before its start", "loop_mode=loop_continuous loop_start=500 loop_end=400",
         "SFZ: Invalid region/loop bounds"},
        {"loop outside the play range", "loop_mode=loop_continuous offset=200 loop_start=100",
         "SFZ: Invalid region/loop bounds"},
        {"offset past end", "offset=500 end=100", "SFZ: Invalid region/loop bounds"},
        {"velocity 0", "lovel=0", "SFZ: Out of range lovel"},
        {"keys in the wrong order", "lokey=70 hikey=60", "SFZ: Invalid key/velocity range"},
        {"velocities in the wrong order", "lovel=90 hivel=80", "SFZ: Invalid key/velocity range"},
        {"volume above 24 dB", "volume=25", "SFZ: Invalid volume"},
        {"volume that is no number", "volume=loud", "SFZ: Invalid volume"},
        {"note below 0", "pitch_keycenter=Cb-1", "SFZ: Note outside MIDI range"},
        {"octave 10", "pitch_keycenter=C10", "SFZ: Invalid octave"},
        {"letter H", "pitch_keycenter=H4", "SFZ: Invalid note H4"},
        {"note number 128", "pitch_keycenter=128", "SFZ: MIDI note outside 0-127"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Instrument instrument;
        // sample=plain.wav comes first, so any failure is caused by the appended opcode and not by
        // a missing sample.
        EXPECT_EQ(failureOf([&] { instrument.import("<region> sample=plain.wav " + c.region); }), c.message);
    }

    // One Instrument serves the remaining checks; each import rewrites Test.sfz.
    Instrument instrument;
    EXPECT_EQ(failureOf([&] { instrument.import("<region> sample=*sine"); }),
              "SFZ: Generated/embedded samples are not supported");
    EXPECT_EQ(failureOf([&] { instrument.import("<region> sample=gone.wav"); }),
              "SFZ: Missing sample: " + (instrument.folder / "gone.wav").string());
    // A directory with a .wav name counts as a missing sample, with the same message as an absent
    // file.
    std::filesystem::create_directory(instrument.folder / "folder.wav");
    EXPECT_EQ(failureOf([&] { instrument.import("<region> sample=folder.wav"); }),
              "SFZ: Missing sample: " + (instrument.folder / "folder.wav").string());
    std::ofstream(instrument.folder / "text.wav") << "not audio";
    // rfind with position 0 tests for a prefix. npos means the text does not start with "SFZ: ",
    // so the decoder's failure is not rewrapped.
    EXPECT_EQ(failureOf([&] { instrument.import("<region> sample=text.wav"); }).rfind("SFZ: ", 0), std::string::npos)
        << "the loader's own message passes unchanged";
    EXPECT_EQ(failureOf([&] { instrument.import("<region> sample=outside.wav loop_mode=loop_continuous"); }),
              "SFZ: Invalid region/loop bounds")
        << "a loop record that was not adopted leaves an empty loop";
}

// Note names follow C4 = 60, so a note is (octave + 1) * 12 plus its semitone. For example a-1
// gives 0 * 12 + 9 = 9, and G#9 gives 10 * 12 + 8 = 128, which is refused. Leading zeros (C04,
// 007) are accepted.
TEST(SfzImportTest, NoteNumberAndVolumeRules)
{
    const std::pair<const char*, int> notes[] = {
        {"60", 60},  {"c4", 60},  {"C4", 60}, {"0", 0},   {"127", 127}, {"C-1", 0}, {"G9", 127},
        {"c#4", 61}, {"db4", 61}, {"a-1", 9}, {"B3", 59}, {"C04", 60},  {"007", 7},
    };
    for (const auto& [value, expected] : notes)
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(note(value), expected);
    }

    // Flats must be a lowercase b: db4 parses as 61, but CB4 is refused. A trailing space, a
    // decimal or a sign on a bare number also fail, with the whole input quoted.
    const std::pair<const char*, const char*> badNotes[] = {
        {"G#9", "SFZ: Note outside MIDI range"}, {"Cb-1", "SFZ: Note outside MIDI range"},
        {"C10", "SFZ: Invalid octave"},          {"C-2", "SFZ: Invalid octave"},
        {"C99999999999", "SFZ: Invalid octave"}, {"99999999999", "SFZ: MIDI note outside 0-127"},
        {"CB4", "SFZ: Invalid note CB4"},        {"C", "SFZ: Invalid note C"},
        {"C#", "SFZ: Invalid note C#"},          {"C+4", "SFZ: Invalid note C+4"},
        {"-5", "SFZ: Invalid note -5"},          {"C4 ", "SFZ: Invalid note C4 "},
        {"c4.0", "SFZ: Invalid note c4.0"},
    };
    for (const auto& [value, message] : badNotes)
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(failureOf([text = value] { note(text); }), message);
    }

    // Gain is 10^(dB/20), accepted from -144 dB to +24 dB inclusive. A leading plus sign and
    // exponent notation are allowed here, although offset=+5 is refused.
    const std::pair<const char*, double> volumes[] = {
        {"-6", std::pow(10.0, -6.0 / 20.0)}, {"+6", std::pow(10.0, 0.3)}, {"0", 1.0},
        {"-1.5e1", std::pow(10.0, -0.75)},   {"24", std::pow(10.0, 1.2)}, {"-144", std::pow(10.0, -7.2)},
        {".5", std::pow(10.0, 0.025)},
    };
    for (const auto& [value, gain] : volumes)
    {
        SCOPED_TRACE(value);
        // Relative tolerance, so the -144 dB gain of about 6.3e-8 is held to the same precision as
        // the +24 dB one.
        EXPECT_NEAR(volumeGain(value), gain, gain * 1e-12);
    }
    // Refused inputs: just past either limit, non-finite or overflowing values, units, a comma
    // decimal, doubled or lone signs, and empty text.
    for (const char* value : {"24.0001", "-144.5", "inf", "nan", "1e999", "6dB", "1,5", "--1", "+-1", "++1", "+", ""})
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(failureOf([&] { volumeGain(value); }), "SFZ: Invalid volume");
    }
}

// The name drops the folder and extension, removes characters outside the accepted set (such as
// parentheses and "!"), cuts to 20 characters and then trims spaces. "abcdefghijklmnopqrs t" is
// cut to 20, ending in the space, which trimming removes, leaving 19. A name with nothing left,
// including one made only of non-ASCII bytes, becomes "SFZ Instrument".
TEST(SfzImportTest, PerformanceNameFromTheFileName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"My Piano.sfz", "My Piano"},
        {"/x/piano(v2)!.sfz2", "pianov2"},
        {"A very long instrument name.sfz", "A very long instrume"},
        {"abcdefghijklmnopqrs t.sfz", "abcdefghijklmnopqrs"},
        {"  x  .sfz", "x"},
        {"\xC3\x84\xC3\x96.sfz", "SFZ Instrument"},
        {"().sfz", "SFZ Instrument"},
    };
    for (const auto& [file, name] : cases)
    {
        SCOPED_TRACE(file);
        EXPECT_EQ(performanceName(file), name);
    }
}

// Checks that control headers, includes and region numbering combine across files in text order.
TEST(SfzImportTest, InstrumentBecomesOnePerformance)
{
    Instrument instrument;
    std::filesystem::create_directories(instrument.folder / "sub");
    std::filesystem::copy_file(instrument.folder / "plain.wav", instrument.folder / "sub/prefix.wav");
    instrument.write("<region> sample=plain.wav ampeg_release=1 cutoff=300 volume=-3\n"
                     "<region> sample=plain.wav cutoff=200 lokey=61\n",
                     "parts/regions.sfz");
    // default_path is joined as plain text, not as a folder: "sub\pre" plus "fix.wav" resolves to
    // sub/prefix.wav, with the backslash read as a separator. The second empty <control> clears
    // it, so the absolute looped.wav path is used unchanged. The include path is relative to the
    // including file's folder.
    const auto file = instrument.write("<control> default_path=sub\\pre\n"
                                       "<region> sample=fix.wav\n"
                                       "<control>\n"
                                       "<region> sample=" +
                                           (instrument.folder / "looped.wav").string() +
                                           "\n"
                                           "#include \"parts/regions.sfz\"\n",
                                       "Strings Ensemble.sfz");
    const auto imported = performance(file);

    EXPECT_EQ(imported.name, "Strings Ensemble");
    // Each ignored opcode is listed once, with a trailing space, even though cutoff appears on two
    // regions.
    EXPECT_EQ(imported.importNotes, "SFZ sample mapping imported. Review before export. FX, envelopes and "
                                    "SFZ-specific playback are not recreated. Not transferred: ampeg_release cutoff ");
    EXPECT_TRUE(imported.native.empty());

    // The _R suffix counts regions across the whole instrument, including those pulled in by
    // #include, in the order they appear in the text.
    const std::pair<std::filesystem::path, const char*> zones[] = {
        {instrument.folder / "sub/prefix.wav", "prefix_R1"},
        {instrument.folder / "looped.wav", "looped_R2"},
        {instrument.folder / "plain.wav", "plain_R3"},
        {instrument.folder / "plain.wav", "plain_R4"},
    };
    ASSERT_EQ(imported.samples.size(), std::size(zones));
    for (size_t i = 0; i < std::size(zones); ++i)
    {
        SCOPED_TRACE(i);
        const auto& item = imported.samples[i];
        EXPECT_EQ(item.sourcePath, zones[i].first.string());
        EXPECT_EQ(item.sourceSha256, AudioFileService::fingerprint(zones[i].first));
        EXPECT_EQ(item.state.name, zones[i].second);
        EXPECT_EQ(item.state.source, nullptr) << "decoded audio is released once the zone is made";
        EXPECT_TRUE(item.state.velocityOverride);
        EXPECT_FALSE(item.state.recorded.has_value());
        const auto& m = item.state.mapping.value();
        EXPECT_TRUE(m.hasRoot && m.hasRange && m.edited && m.hasVelocity);
        EXPECT_EQ(m.level, 0);
    }
    EXPECT_EQ(imported.samples[3].state.mapping->low, 61);
    // Zone 3 carries volume=-3, so its gain is 10^(-3/20) ≈ 0.708, while its preview gain stays at
    // 1.
    EXPECT_NEAR(imported.samples[2].state.normalize.gain, std::pow(10.0, -3.0 / 20.0), 1e-12);
    EXPECT_EQ(imported.samples[2].state.normalize.previewGain, 1.0);

    // Without ignored opcodes the notes end after the fixed text, with no "Not transferred"
    // sentence.
    Instrument quiet;
    EXPECT_EQ(quiet.import("<region> sample=plain.wav").importNotes,
              "SFZ sample mapping imported. Review before export. FX, envelopes and SFZ-specific playback are not "
              "recreated.");
}
// The uppercase .SFZ extension is still taken as SFZ, and the library and performance are named
// from the file name.
TEST(SfzImportTest, OpenImportsIntoANewLibraryOrKeepsNothing)
{
    Instrument instrument;
    // Expected to hold the library's working files, which must be gone once the library is
    // destroyed or the import refused.
    test::PrivateTemporaryFolder temporary;
    const auto file = instrument.write("<region> sample=plain.wav hikey=59\n"
                                       "<region> sample=plain.wav lokey=60 cutoff=100\n",
                                       "Duo.SFZ");
    {
        const auto library = QuillLibrary::open(file);
        EXPECT_EQ(library.name, "Duo");
        EXPECT_TRUE(library.modified);
        // An empty path with modified set means the result is a new, unsaved library.
        EXPECT_TRUE(library.path.empty());
        ASSERT_EQ(library.performances.size(), 1u);
        const auto& performance = library.performances[0];
        EXPECT_EQ(performance.name, "Duo");
        EXPECT_TRUE(performance.importNotes.ends_with(" Not transferred: cutoff "));

        const auto sha = AudioFileService::fingerprint(instrument.folder / "plain.wav");
        const auto stored = library.assets->file("Audio/" + sha + "/plain.wav");
        ASSERT_EQ(performance.samples.size(), 2u);
        for (const auto& item : performance.samples)
        {
            EXPECT_EQ(item.sourcePath, stored.string());
            EXPECT_EQ(item.sourceSha256, sha);
        }
        EXPECT_EQ(performance.samples[0].state.name, "plain_R1");
        EXPECT_EQ(performance.samples[1].state.mapping->low, 60);
        EXPECT_EQ(test::listing(library.assets->file("")),
                  (std::vector<std::string>{"Audio", "Audio/" + sha, "Audio/" + sha + "/plain.wav"}));
    }
    EXPECT_TRUE(test::listing(temporary.path()).empty());

    // The first region is valid, but the tune on the second refuses the whole file, so no library
    // is produced.
    const auto refused = instrument.write("<region> sample=plain.wav\n<region> sample=plain.wav tune=3\n", "Bad.sfz");
    EXPECT_EQ(failureOf([&] { QuillLibrary::open(refused); }),
              "SFZ: Cannot preserve region behaviour for tune. No partial instrument imported.");
    EXPECT_TRUE(test::listing(temporary.path()).empty()) << "a refused import leaves no working folder";
}
} // namespace
} // namespace quillmere::sfz
