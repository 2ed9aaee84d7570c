/*
 * Tests SF2 import end to end through `QuillLibrary`, plus the `sf2` extraction steps it uses.
 * Each test builds a bank from a `BankSpec`, often through `bankOf`, and imports it with `Import`,
 * which writes the bank into a private folder. It then inspects the performances, the zone states
 * and the extracted WAV files, read by `Wav`. It covers tuning split between root key and playback
 * rate (compared with FluidSynth where it is installed), bit-exact copies, pan rendering, stereo
 * pairing, limits, cancellation, refusals with preset names, notes text, detection of a changing
 * source, and saving and reopening. Refusals are compared as the messages `failureOf` returns.
 */
#include "library/import/Sf2Import.h"
#include "library/import/Sf2ImportExtraction.h"

#include "LibraryFixtures.h"
#include "engine/io/AudioFileService.h"
#include "support/FailureText.h"
#include "support/FluidSynthPresets.h"
#include "support/FluidSynthRender.h"
#include "support/RunCommand.h"
#include "support/SaveFixtures.h"
#include "support/SoundFontBanks.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

namespace quillmere
{
namespace
{
using namespace test::soundfont;
using test::Bytes;
using test::failureOf;
using test::TempFolder;

/** One import through the library of a bank written into a folder of its own. */
struct Import
{
    // Members are initialized in declaration order: `folder` first, so `bankFile` can be built
    // from it, then `result`, whose assets folder gives `assets`. If the import throws,
    // construction fails, which `failureOf` turns into the message.
    explicit Import(const BankSpec& recipe, int preset = -1, const std::string& fileName = "Bank.sf2")
        : bankFile(folder / fileName), result(importOf(bankFile, recipe, preset)),
          assets(result.assets->folder.getFullPathName().toStdString())
    {
    }

    // Writes the bank before importing it, so the file on disk always matches `recipe`.
    static QuillLibrary importOf(const std::filesystem::path& file, const BankSpec& recipe, int preset)
    {
        test::writeFile(file, bank(recipe));
        return QuillLibrary::importSf2(file, preset);
    }

    // Uses `at`, so a zone index past the extracted samples throws instead of reading outside the
    // vector.
    const ExportItem& zone(size_t performance, size_t z) const
    {
        return result.performances.at(performance).samples.at(z);
    }

    /** Extracted WAV files in the asset folder. */
    std::set<std::filesystem::path> files() const
    {
        // Walks the whole asset tree, including the fingerprint subfolders, and collects regular
        // files only.
        std::set<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assets))
            if (entry.is_regular_file())
                found.insert(entry.path());
        return found;
    }

    TempFolder folder;
    std::filesystem::path bankFile;
    QuillLibrary result;
    std::filesystem::path assets;
};

// Reads a 32-bit little-endian value; the four bytes from `at` must be inside the buffer.
uint32_t le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

/** A WAV file as this test reads it: the fields of the plain 44-byte header, and the data. */
struct Wav
{
    // Accepts only the canonical 44-byte layout: a 16-byte PCM fmt chunk of format 1 with the data
    // chunk right after it.
    explicit Wav(const std::filesystem::path& file) : bytes(test::fileBytes(file))
    {
        EXPECT_GE(bytes.size(), 44u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(bytes, 16), 16u);
        EXPECT_EQ(le16(bytes, 20), 1u);
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        channels = le16(bytes, 22);
        rate = le32(bytes, 24);
        bits = le16(bytes, 34);
        const auto frameBytes = channels * bits / 8u;
        // The byte rate and block align must agree with channels and bits. For example, 2 channels
        // of 24 bits give 6 bytes a frame, so 44100 Hz gives 264600.
        EXPECT_EQ(le32(bytes, 28), rate * frameBytes);
        EXPECT_EQ(le16(bytes, 32), frameBytes);
        const auto size = le32(bytes, 40);
        // An odd data size is followed by one pad byte, which both the RIFF size and the file
        // length count: 279 data bytes give a RIFF size of 316 and a file of 324 bytes.
        EXPECT_EQ(le32(bytes, 4), size + size % 2 + 36);
        EXPECT_EQ(bytes.size(), 44 + size + size % 2);
        // Only the declared data is kept; the pad byte is left out.
        data.assign(bytes.begin() + 44, bytes.begin() + 44 + size);
    }

    /** Sample i of channel c as a signed value of the file's width. */
    int32_t sample(size_t i, size_t c) const
    {
        const auto width = bits / 8u;
        // Frames are interleaved, so channel c of frame i starts at (i * channels + c) * width
        // bytes.
        const auto at = (i * channels + c) * width;
        if (width == 2)
            return static_cast<int16_t>(le16(data, at));
        const auto raw = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16;
        // Sign-extends 24 bits: shifting left by 8 puts the sign bit at the top, and the
        // arithmetic right shift copies it down, so raw 0xFFFFFE gives -2.
        return static_cast<int32_t>(raw << 8) >> 8;
    }
    size_t frames() const { return data.size() / (channels * bits / 8u); }

    Bytes bytes;
    Bytes data;
    uint32_t channels = 0, rate = 0, bits = 0;
};

/** A bank of one preset over one instrument whose zones play the given samples, one zone each; the
    zones' own generators come first. */
BankSpec bankOf(std::vector<SampleHeader> samples, std::vector<std::vector<Generator>> zoneGenerators,
                std::vector<Generator> presetGenerators = {})
{
    // Replaces the piano bank's pool with a 400-point ramp, enough for the samples the tests place
    // up to point 400.
    auto recipe = pianoBank();
    recipe.pool = rampPool(400);
    recipe.samples = std::move(samples);
    recipe.instruments[0].zones.clear();
    for (size_t z = 0; z < zoneGenerators.size(); ++z)
        recipe.instruments[0].zones.push_back({zoneGenerators[z], static_cast<int>(z)});
    // The preset keeps its single zone; only its generators are replaced.
    recipe.presets[0].zones[0].generators = std::move(presetGenerators);
    return recipe;
}

TEST(Sf2ImportTest, PresetLabelsNameEveryPresetWithItsBankAndProgramInFileOrder)
{
    auto recipe = pianoBank();
    recipe.presets.push_back({"Strings \xE9t\xE9", 48, 128, {{{}, 0}}});
    recipe.presets.push_back({"", 127, 1, {{{}, 0}}});
    const TempFolder folder;
    test::writeFile(folder / "Labels.sf2", bank(recipe));

    // Each label is the name, an em dash in UTF-8 and the bank and program. The Latin-1 name is
    // converted, and an empty name leaves a leading space.
    EXPECT_EQ(QuillLibrary::sf2Presets(folder / "Labels.sf2"),
              (std::vector<std::string>{"Piano \xE2\x80\x94 bank 0, program 0",
                                        "Strings \xC3\xA9t\xC3\xA9 \xE2\x80\x94 bank 128, program 48",
                                        " \xE2\x80\x94 bank 1, program 127"}));
}

TEST(Sf2ImportTest, SelectionImportsOnePresetOrAllInFileOrderUnderUniquePlainNames)
{
    auto recipe = pianoBank();
    for (const auto* name : {"piano", "ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst", "(((!!!)))", "Piano"})
        recipe.presets.push_back({name, 0, 0, {{{}, 0}}});

    // The library name keeps the file stem's letters, digits and spaces: "My Bank (B)!" becomes
    // "My Bank B".
    const Import all(recipe, -1, "My Bank (B)!.sf2");
    EXPECT_EQ(all.result.name, "My Bank B");
    std::vector<std::string> names;
    for (const auto& performance : all.result.performances)
        names.push_back(performance.name);
    // Names are compared without regard to case: "piano" and the last "Piano" take " 2" and " 3".
    // The lowercase 20-letter name is cut to 18 letters to fit " 2" in 20 characters, and a name
    // with no letters or digits becomes "SF2 Preset".
    EXPECT_EQ(names, (std::vector<std::string>{"Piano", "piano 2", "ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqr 2",
                                               "SF2 Preset", "Piano 3"}));

    const Import third(recipe, 2, "(!).sf2");
    // A stem of punctuation alone leaves nothing, so the default bank name is used.
    EXPECT_EQ(third.result.name, "SoundFont Bank");
    ASSERT_EQ(third.result.performances.size(), 1u);
    // Index 2 picks the third preset in file order.
    EXPECT_EQ(third.result.performances[0].name, "ABCDEFGHIJKLMNOPQRST");

    // With six presets, indices 0 to 5 select one and -1 selects all, so 6 and -2 are refused.
    for (const int outside : {6, -2})
    {
        SCOPED_TRACE(outside);
        EXPECT_EQ(failureOf([&] { Import(recipe, outside); }), refusal("Preset selection outside bank"));
    }
}

// The total tuning is split into whole semitones, which move the root key the other way, and a
// remainder in cents, which scales the WAV playback rate. Coarse +1 and fine +50 give 150 cents:
// the root moves from 60 to 59, and the rate becomes 44100 * 2^(50/1200) = 45392.
TEST(Sf2ImportTest, TuningMovesTheRootByWholeSemitonesAndTheRateByTheRest)
{
    const struct
    {
        const char* what;
        uint32_t rate;
        uint8_t pitch;
        int8_t correction;
        std::vector<Generator> instrument, preset;
        int root;
        uint32_t playback;
        bool fineTuned;
    } cases[]{
        {"coarse +1 and fine +50: 150 cents", 44100, 60, 0, {{51, 1}, {52, 50}}, {}, 59, 45392, true},
        {"pitch correction -7", 44100, 60, -7, {}, {}, 60, 43922, true},
        {"coarse +24 on root 10 clamps at 0 and leaves 1400 cents", 44100, 10, 0, {{51, 24}}, {}, 0, 99001, true},
        {"coarse -24 on root 10", 44100, 10, 0, {signedGenerator(51, -24)}, {}, 34, 44100, false},
        {"preset and instrument tunings add up",
         48000,
         60,
         0,
         {{51, 1}, signedGenerator(52, -30)},
         {{51, 1}, {52, 30}},
         58,
         48000,
         false},
        {"-150 cents: up one semitone, then -50 cents", 44100, 60, 0, {signedGenerator(52, -150)}, {}, 61, 42845, true},
        {"an overriding root key of -1 keeps the sample's own",
         44100,
         64,
         0,
         {signedGenerator(58, -1)},
         {},
         64,
         44100,
         false},
        {"an overriding root key replaces it", 22050, 64, 0, {{58, 70}}, {}, 70, 22050, false},
        {"scale tuning 50 at the instrument and 50 at the preset",
         44100,
         60,
         0,
         {{56, 50}},
         {{56, 50}},
         60,
         44100,
         false},
        {"keynum and velocity -1",
         44100,
         60,
         0,
         {signedGenerator(46, -1), signedGenerator(47, -1)},
         {},
         60,
         44100,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto recipe = bankOf({{"Tone", 0, 100, 0, 0, c.rate, c.pitch, c.correction}}, {c.instrument}, c.preset);
        const Import imported(recipe);
        const auto& zone = imported.zone(0, 0);
        EXPECT_EQ(zone.state.mapping->root, c.root);
        EXPECT_EQ(Wav(zone.sourcePath).rate, c.playback);

        const auto& notes = imported.result.performances[0].importNotes;
        // The note appears only when a remainder in cents changed the rate.
        const auto fineNote = notes.find(" Fine tuning retained through WAV playback rate; PCM and loop indices "
                                         "unchanged. Maximum rounding error: ");
        EXPECT_EQ(fineNote != std::string::npos, c.fineTuned) << notes;
    }
}

/** Frequency of a steady tone from its upward zero crossings between two positions. */
double frequencyOf(const std::vector<float>& audio, size_t from, size_t to, double sampleRate)
{
    // `periods` starts at -1 so that the first crossing only marks the start, and each later
    // crossing closes one period. Crossings are placed between points by linear interpolation.
    // Fewer than two crossings give 0.
    double first = -1.0, last = -1.0;
    int periods = -1;
    for (size_t i = from; i + 1 < to && i + 1 < audio.size(); ++i)
        if (audio[i] <= 0.0f && audio[i + 1] > 0.0f)
        {
            last = static_cast<double>(i) + audio[i] / (audio[i] - audio[i + 1]);
            if (first < 0.0)
                first = last;
            ++periods;
        }
    return periods > 0 ? sampleRate * periods / (last - first) : 0.0;
}

// For a one-key zone, a nonstandard scale tuning becomes a fixed pitch at that key. For example,
// scale 50 on key 73 is 13 * 50 = 650 cents above root 60. Root 66 puts key 73 seven semitones up,
// 700 cents, and the rate drops by 50 cents to 42845.
TEST(Sf2ImportTest, AOneKeyZoneKeepsThePitchItsScaleTuningGivesItAtThatKey)
{
    // A looped sine of 100 points (441 Hz at 44.1 kHz) played by a zone of one key. The root and rate
    // come out so that the zone sounds at that key what FluidSynth plays there; the sample's pitch
    // correction scales with the distance from the root, as the key does.
    const struct
    {
        const char* what;
        int key;
        int8_t correction;
        std::vector<Generator> instrument, preset;
        int root;
        uint32_t playback;
    } cases[]{
        {"scale 0 on key 36: the root is the key", 36, 0, {{56, 0}}, {}, 36, 44100},
        {"scale 50 on key 73: 650 cents up", 73, 0, {{56, 50}}, {}, 66, 42845},
        {"scale 0 with a correction of +50 cents, which scales to nothing", 72, 50, {{56, 0}}, {}, 72, 44100},
        {"scale 200 and fine +7 on key 62: 407 cents up", 62, 0, {{56, 200}, {52, 7}}, {}, 58, 44279},
        {"scale 30 from both levels, correction -20, key 40 from the preset's range",
         40,
         -20,
         {{56, 0}},
         {{56, 30}, {43, rangeAmount(40, 40)}},
         47,
         46561},
    };
    // The comparison needs the FluidSynth command, so the test is skipped without it.
    if (! test::haveFluidSynth())
        GTEST_SKIP() << "fluidsynth is not installed";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto instrument = c.instrument;
        // Loop mode 1 keeps the tone sounding through the measured window of the rendering.
        instrument.push_back({54, 1});
        // When the preset sets no range, the instrument restricts the zone to the one key itself.
        if (c.preset.empty())
            instrument.push_back({43, rangeAmount(c.key, c.key)});
        auto recipe = bankOf({{"Sine", 0, 10000, 100, 9900, 44100, 60, c.correction}}, {instrument}, c.preset);
        recipe.pool.resize(10046);
        // sin(pi * i / 50) repeats every 100 points, 441 Hz at 44.1 kHz; the loop fills the whole
        // resized pool, including the points past the sample end.
        for (size_t i = 0; i < recipe.pool.size(); ++i)
            recipe.pool[i] = static_cast<int16_t>(std::lround(20000.0 * std::sin(std::numbers::pi * i / 50.0)));
        const Import imported(recipe);
        const auto& zone = imported.zone(0, 0);
        EXPECT_EQ(zone.state.mapping->root, c.root);
        const auto rate = Wav(zone.sourcePath).rate;
        EXPECT_EQ(rate, c.playback);

        // Our pitch is the file's period of 100 points at its rate, moved by the key's distance
        // from the stored root, as a sampler would play it.
        const auto ours = rate / 100.0 * std::exp2((c.key - zone.state.mapping->root) / 12.0);
        const auto rendering = test::renderWithFluidSynth(imported.folder, imported.bankFile, c.key, 960);
        const auto theirs = frequencyOf(rendering.left, 4410, 30000, 44100.0);
        // The two pitches must agree within half a cent.
        EXPECT_NEAR(1200.0 * std::log2(ours / theirs), 0.0, 0.5) << ours << " Hz against " << theirs << " Hz";
    }
}

TEST(Sf2ImportTest, TheLargestRoundingErrorIsNotedToFiveDecimals)
{
    // 150 cents on 44.1 kHz: ideal 45392.23 Hz, played at 45392 Hz.
    const auto ideal = 44100.0 * std::exp2(50.0 / 1200.0);
    // 44100 * 2^(50/1200) is 45392.23 Hz, and the file plays 45392 Hz, 0.00872 cent away, written
    // with five decimals.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.5f", std::abs(1200.0 * std::log2(45392.0 / ideal)));
    const Import imported(bankOf({{"Tone", 0, 100}}, {{{51, 1}, {52, 50}}}));
    EXPECT_NE(
        imported.result.performances[0].importNotes.find("Maximum rounding error: " + std::string(expected) + " cent."),
        std::string::npos);
    EXPECT_EQ(std::string(expected).substr(0, 5), "0.008");
}

TEST(Sf2ImportTest, SamplesAreCopiedBitForBitFromTheAdjustedRangeIn16Or24Bits)
{
    // Start 10 + 5 = 15 and end 110 - 2 = 108, end exclusive, so 93 frames from point 15 are
    // copied.
    auto recipe = bankOf({{"Tone", 10, 110, 30, 90}}, {{{0, 5}, signedGenerator(1, -2), {54, 1}}});
    const Import plain(recipe);
    const Wav wav(plain.zone(0, 0).sourcePath);
    EXPECT_EQ(wav.channels, 1u);
    EXPECT_EQ(wav.bits, 16u);
    ASSERT_EQ(wav.frames(), 93u); // points 15 .. 107
    for (size_t i = 0; i < wav.frames(); ++i)
        ASSERT_EQ(wav.sample(i, 0), recipe.pool[15 + i]) << i;

    // With the 24-bit plane every file is 24-bit: the plane's byte below the word. 93 frames of 3 bytes
    // make an odd data size, so the file ends with a pad byte that its RIFF size counts.
    recipe.plane = Bytes(recipe.pool.size());
    for (size_t i = 0; i < recipe.plane->size(); ++i)
        (*recipe.plane)[i] = static_cast<uint8_t>(i * 7 + 1);
    const Import wide(recipe);
    const Wav wav24(wide.zone(0, 0).sourcePath);
    EXPECT_EQ(wav24.bits, 24u);
    EXPECT_EQ(wav24.data.size(), 279u);
    for (size_t i = 0; i < wav24.frames(); ++i)
        ASSERT_EQ(wav24.sample(i, 0), recipe.pool[15 + i] * 256 + (*recipe.plane)[15 + i]) << i;
}

TEST(Sf2ImportTest, FilesAreNamedInOrderAndStoredUnderTheirFingerprint)
{
    const Import imported(pianoBank());
    const auto& zone = imported.zone(0, 0);
    // The file is stored under the SHA-256 of its own content, and the zone records the same
    // fingerprint.
    const auto sha = AudioFileService::fingerprint(zone.sourcePath);
    EXPECT_EQ(zone.sourceSha256, sha);
    // The folder under Audio is named after the fingerprint, and the file after its order of
    // extraction.
    EXPECT_EQ(std::filesystem::path(zone.sourcePath), imported.assets / "Audio" / sha / "Sample_1.wav");
    EXPECT_EQ(imported.files(), (std::set<std::filesystem::path>{zone.sourcePath}));
    // The external soxi tool must read the file as a valid WAV of 100 samples.
    const auto soxi = test::runCommand("soxi " + test::shellQuoted(zone.sourcePath));
    EXPECT_EQ(soxi.status, 0) << soxi.output;
    EXPECT_NE(soxi.output.find("100 samples"), std::string::npos) << soxi.output;
}

// A summed pan p is clamped to -500..500, and the gains are cos and sin of (p + 500) / 1000 * 90
// degrees. Pan 250 gives 67.5 degrees: left 0.38268, right 0.92388. A sum of 0 keeps the plain
// 16-bit mono copy.
TEST(Sf2ImportTest, StaticPanRendersMonoIntoConstantPowerStereoCopies)
{
    const struct
    {
        int instrumentPan, presetPan;
        double left, right; // gains
        uint32_t channels;
    } cases[]{
        {250, 0, 0.38268343236, 0.92387953251, 2},
        {-500, 0, 1.0, 0.0, 2},
        {400, 300, 0.0, 1.0, 2},  // summed and clamped to 500
        {100, -100, 1.0, 0.0, 1}, // summed to 0: a plain copy
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.instrumentPan + c.presetPan);
        const auto recipe =
            bankOf({{"Tone", 0, 100}}, {{signedGenerator(17, c.instrumentPan)}}, {signedGenerator(17, c.presetPan)});
        const Import imported(recipe);
        const Wav wav(imported.zone(0, 0).sourcePath);
        ASSERT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.bits, c.channels == 2 ? 24u : 16u);
        const bool noted = imported.result.performances[0].importNotes.find(
                               " Static mono panning rendered into 24-bit stereo copies (constant-power pan law).") !=
                           std::string::npos;
        EXPECT_EQ(noted, c.channels == 2);
        for (size_t i = 0; i < 100; ++i)
        {
            // Stereo copies are 24-bit, so each gain applies to the 16-bit word moved up 8 bits,
            // then rounds.
            const double v = recipe.pool[i] * 256.0;
            if (c.channels == 1)
            {
                ASSERT_EQ(wav.sample(i, 0), recipe.pool[i]);
                continue;
            }
            ASSERT_EQ(wav.sample(i, 0), std::lround(v * c.left)) << i;
            ASSERT_EQ(wav.sample(i, 1), std::lround(v * c.right)) << i;
        }
    }
}

/** A left and a right sample of 100 points each, at 0 and 200 of the pool: linked to each other, or
    both with the link 0 (as FluidR3_GM leaves them), which links the right one to a left sample that
    does not link back. */
std::vector<SampleHeader> stereoSamples(bool linked)
{
    // Link 1 points the left sample at the right one, at index 1. Type 4 marks left and type 2
    // right.
    return {{"Piano L", 0, 100, 20, 80, 44100, 60, 0, static_cast<uint16_t>(linked ? 1 : 0), 4},
            {"Piano R", 200, 300, 220, 280, 44100, 60, 0, 0, 2}};
}

TEST(Sf2ImportTest, LinkedSamplesBecomeOneStereoZoneWithTheLeftChannelFirst)
{
    // The right sample's zone comes first; the pair is still one zone, named after the left sample.
    auto recipe = bankOf(stereoSamples(true), {{{54, 1}, {17, 500}}, {{54, 1}, signedGenerator(17, -500)}});
    // The zones are swapped so that the right sample's zone comes first.
    recipe.instruments[0].zones[0].target = 1;
    recipe.instruments[0].zones[1].target = 0;

    const Import imported(recipe);
    ASSERT_EQ(imported.result.performances[0].samples.size(), 1u);
    const auto& zone = imported.zone(0, 0);
    EXPECT_EQ(zone.state.name, "Piano L_Z1");
    // The loop model gives the offsets inside the extracted file: start 0, loop 20 to 80 and end
    // 100.
    EXPECT_EQ(zone.state.model, (LoopModel{0, 20, 80, 100}));
    const Wav wav(zone.sourcePath);
    ASSERT_EQ(wav.channels, 2u);
    // A hard-panned pair is stored as plain 16-bit PCM, with no pan rendering.
    EXPECT_EQ(wav.bits, 16u);
    for (size_t i = 0; i < 100; ++i)
    {
        ASSERT_EQ(wav.sample(i, 0), recipe.pool[i]);
        // Channel 1 reads the right sample from its own pool start at 200.
        ASSERT_EQ(wav.sample(i, 1), recipe.pool[200 + i]);
    }
}

// A pair becomes one stereo zone only when the two zones agree in key range, tuning, attenuation
// and loop, and are hard-panned to opposite sides. Any mismatch is a refusal naming the left
// sample.
TEST(Sf2ImportTest, StereoPartnersMustMatchInEverythingTheZoneHoldsOnce)
{
    const struct
    {
        const char* what;
        bool linked;
        std::vector<Generator> left, right, preset;
        bool pairs;
    } cases[]{
        {"linked and hard-panned", true, {signedGenerator(17, -500)}, {{17, 500}}, {}, true},
        {"linked, but the left one panned -400", true, {signedGenerator(17, -400)}, {{17, 500}}, {}, false},
        {"linked, but with other key ranges",
         true,
         {signedGenerator(17, -500), {43, rangeAmount(0, 60)}},
         {{17, 500}},
         {},
         false},
        {"linked, but tuned apart", true, {signedGenerator(17, -500), {52, 1}}, {{17, 500}}, {}, false},
        {"linked, but attenuated apart", true, {signedGenerator(17, -500), {48, 10}}, {{17, 500}}, {}, false},
        {"linked, but looping apart",
         true,
         {signedGenerator(17, -500), {54, 1}, {2, 1}},
         {{17, 500}, {54, 1}},
         {},
         false},
        // Banks such as FluidR3_GM mark samples left and right but leave their links at 0; a pan offset in
        // the preset zone moves both sides.
        {"unlinked, offset by the preset's pan",
         false,
         {signedGenerator(17, -500)},
         {{17, 500}},
         {signedGenerator(17, -53)},
         true},
        {"unlinked, both on one side", false, {signedGenerator(17, -500)}, {signedGenerator(17, -100)}, {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto recipe = bankOf(stereoSamples(c.linked), {c.left, c.right}, c.preset);
        // Constructed only for its effect: the import either succeeds or throws the refusal that
        // `failureOf` catches.
        const auto failure = failureOf([&] { Import imported(recipe); });
        EXPECT_EQ(failure, c.pairs ? "" : refusal("Missing/incompatible linked stereo partner for Piano L"));
    }
}

TEST(Sf2ImportTest, ZoneStateCarriesMappingLoopGainAndNames)
{
    const struct
    {
        int loopMode;
        LoopModel model;
        bool continuousNote;
    } modes[]{
        {0, {0, 0, 100, 100}, false},
        {1, {0, 20, 80, 100}, true},
        {2, {0, 0, 100, 100}, false},
        {3, {0, 20, 80, 100}, false},
    };
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.loopMode);
        auto recipe = bankOf({{"Piano C4!", 0, 100, 20, 80}},
                             {{{54, static_cast<uint16_t>(m.loopMode)}, {43, rangeAmount(70, 80)}, {48, 40}}},
                             {{43, rangeAmount(60, 72)}, {44, rangeAmount(10, 90)}, {48, 20}});
        recipe.instruments[0].name = "Grand #1";
        const Import imported(recipe);
        const auto& state = imported.zone(0, 0).state;
        EXPECT_EQ(state.name, "Piano C4_Z1");
        EXPECT_EQ(state.sampleGroupId, "sf2:0");
        EXPECT_EQ(state.sampleGroupName, "Grand 1");
        EXPECT_NEAR(state.normalize.gain, 0.501187, 1e-6); // 60 centibels: 10^(-0.3)
        EXPECT_EQ(state.envelope, InstrumentEnvelope{});
        ASSERT_TRUE(state.mapping.has_value());
        const auto& mapping = *state.mapping;
        EXPECT_EQ((std::vector<int>{mapping.root, mapping.low, mapping.high, mapping.vl, mapping.vh, mapping.level}),
                  (std::vector<int>{60, 70, 72, 10, 90, 0}));
        EXPECT_TRUE(mapping.hasRoot && mapping.hasRange && mapping.edited && mapping.hasVelocity);
        EXPECT_EQ(mapping.loopOn, m.loopMode % 2 == 1);
        EXPECT_TRUE(state.velocityOverride);
        EXPECT_FALSE(state.recorded.has_value());
        EXPECT_EQ(state.model, m.model);
        EXPECT_EQ(state.hasLoop, m.loopMode % 2 == 1);
        EXPECT_EQ(state.source, nullptr);
        const bool noted =
            imported.result.performances[0].importNotes.find(
                " Continuous loops use Quillmere's sustain-loop behaviour on export.") != std::string::npos;
        EXPECT_EQ(noted, m.continuousNote);
    }
}

TEST(Sf2ImportTest, EachPieceOfAudioIsWrittenOnceAcrossPresets)
{
    // Two presets share the instrument; the instrument plays the sample unpanned, panned and again
    // unpanned: two files, and the zones of both presets point at them.
    auto recipe = bankOf({{"Tone", 0, 100}}, {{}, {{17, 200}}, {{43, rangeAmount(0, 10)}}});
    for (auto& zone : recipe.instruments[0].zones)
        zone.target = 0;
    recipe.presets.push_back({"Other", 1, 0, {{{}, 0}}});
    const Import imported(recipe);
    ASSERT_EQ(imported.result.performances.size(), 2u);
    for (size_t p = 0; p < 2; ++p)
    {
        SCOPED_TRACE(p);
        ASSERT_EQ(imported.result.performances[p].samples.size(), 3u);
        EXPECT_EQ(imported.zone(p, 0).sourcePath, imported.zone(0, 0).sourcePath);
        EXPECT_EQ(imported.zone(p, 1).sourcePath, imported.zone(0, 1).sourcePath);
        EXPECT_EQ(imported.zone(p, 2).sourcePath, imported.zone(0, 0).sourcePath);
        EXPECT_EQ(imported.zone(p, 2).state.name, "Tone_Z3");
    }
    EXPECT_NE(imported.zone(0, 0).sourcePath, imported.zone(0, 1).sourcePath);
    EXPECT_EQ(std::filesystem::path(imported.zone(0, 1).sourcePath).filename(), "Sample_2.wav");
    EXPECT_EQ(imported.files().size(), 2u);
}

// The limit counts source zones: 1024 mono zones pass and 1025 fail. Stereo pairs count once each,
// so 2048 zones make 1024 stereo sources and pass, while 2049 fail with the other message.
TEST(Sf2ImportTest, ZoneCountsAreLimitedPerPreset)
{
    // Zones of one instrument over one mono sample, or over one stereo pair whose two zones follow each
    // other; every record plays and all share one file.
    const auto instrumentOf = [](size_t zones, bool stereo)
    {
        auto recipe = bankOf(stereoSamples(true), {});
        if (! stereo)
            recipe.samples = {{"Tone", 0, 100}};
        for (size_t z = 0; z < zones; ++z)
        {
            // Zones alternate between sample 0 (left, pan -500) and sample 1 (right, pan 500), so
            // each two adjacent zones form one pair.
            const int side = stereo ? int(z % 2) : 0;
            recipe.instruments[0].zones.push_back({{signedGenerator(17, stereo ? (side == 0 ? -500 : 500) : 0)}, side});
        }
        return recipe;
    };
    // The temporary `Import` exists only so that its constructor runs the import.
    EXPECT_EQ(failureOf([&] { Import(instrumentOf(1024, false)); }), "");
    EXPECT_EQ(failureOf([&] { Import(instrumentOf(1025, false)); }), refusal("Preset exceeds 1024 extracted zones"));
    EXPECT_EQ(failureOf([&] { Import(instrumentOf(2048, true)); }), "");
    EXPECT_EQ(failureOf([&] { Import(instrumentOf(2049, true)); }),
              refusal("Preset exceeds 1024 stereo / 2048 mono source zones"));
}

// Pairs are counted per preset: 400 * 100 = 40000 and 256 * 256 = 65536 stay within the limit,
// while 256 * 257 = 65792 and 3000 * 3000 exceed it.
TEST(Sf2ImportTest, ZonePairsVisitedPerPresetAreLimited)
{
    // Every preset zone meets every instrument zone and none of the pairs plays: the preset may visit
    // 65,536 of them, and is refused past that before it has visited them all.
    const struct
    {
        size_t presetZones, instrumentZones;
        const char* message;
    } cases[]{
        {400, 100, "Preset Piano has no playable sample zones"},
        {256, 256, "Preset Piano has no playable sample zones"},
        {256, 257, "Preset exceeds 65536 preset/instrument zone pairs"},
        {3000, 3000, "Preset exceeds 65536 preset/instrument zone pairs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.presetZones) + " x " + std::to_string(c.instrumentZones));
        EXPECT_EQ(failureOf([&] { Import(crossedRangesBank(c.presetZones, c.instrumentZones), 0); }),
                  refusal(c.message));
    }
}

// A set flag stops the import with its own message, not wrapped by `refusal`. Clearing the flag
// lets the same call succeed, for all presets and for a single one.
TEST(Sf2ImportTest, ACancelledImportStopsWithItsOwnMessageAndLeavesNothing)
{
    auto recipe = pianoBank();
    recipe.presets.push_back({"Other", 1, 0, {{{}, 0}}});
    const TempFolder folder;
    test::writeFile(folder / "Bank.sf2", bank(recipe));

    const test::PrivateTemporaryFolder temporary;
    for (const int preset : {-1, 1})
    {
        SCOPED_TRACE(preset);
        std::atomic<bool> cancel{true};
        EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Bank.sf2", preset, &cancel); }),
                  "SF2: Import cancelled. No partial bank imported.");
        cancel = false;
        EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Bank.sf2", preset, &cancel); }), "");
    }

    // A preset without zones visits no pair and extracts nothing: the flag is looked at before each preset.
    auto zoneless = recipe;
    zoneless.presets[0].zones.clear();
    test::writeFile(folder / "Zoneless.sf2", bank(zoneless));
    std::atomic<bool> stop{true};
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Zoneless.sf2", 0, &stop); }),
              "SF2: Import cancelled. No partial bank imported.");
    // With the flag clear, the zoneless preset gets its ordinary refusal, which shows that the
    // earlier message came from the flag.
    stop = false;
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Zoneless.sf2", 0, &stop); }),
              refusal("Preset Piano has no playable sample zones"));
    // Neither the cancelled nor the refused imports leave anything in the private temporary
    // folder.
    EXPECT_EQ(test::listing(temporary.path()), std::vector<std::string>{});

    // Extraction looks at the flag too, before it writes a file.
    const sf2::Bank opened(folder / "Bank.sf2");
    const auto presetZones = sf2::prepare(sf2::zones(opened, sf2::Level::preset, 0));
    const auto instrumentZones = sf2::prepare(sf2::zones(opened, sf2::Level::instrument, 0));
    // Runs the stages the import uses: read the zones, prepare them, and resolve the first preset
    // zone against the first instrument zone into one record to extract.
    const auto record = sf2::resolve(opened, presetZones.at(0), instrumentZones.at(0), 0);
    ASSERT_TRUE(record.has_value());
    const TempFolder assets;
    sf2::Extraction extraction;
    std::vector<ExportItem> samples;
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(failureOf([&] { sf2::extract(opened, {*record}, assets.path(), extraction, samples, &cancel); }),
              "SF2: Import cancelled. No partial bank imported.");
    EXPECT_EQ(test::listing(assets.path()), std::vector<std::string>{});
}

// Importing one preset gives the bare message. Importing the whole bank adds the name, bank and
// program of the preset that stopped it.
TEST(Sf2ImportTest, AWholeBankRefusalNamesThePresetThatStopsIt)
{
    // The second of three presets plays a zone of a nonstandard scale tuning over every key.
    auto recipe = pianoBank();
    recipe.instruments.push_back({"Bells", 0, 0, {{{{56, 0}}, 0}}});
    recipe.presets.push_back({"Bell Tree", 9, 128, {{{}, 1}}});
    recipe.presets.push_back({"Silent", 2, 0, {{{{43, rangeAmount(0, 10)}}, 0}}});
    // Limiting Piano's instrument to keys 60-72 leaves the Silent preset, at keys 0-10, with
    // nothing to play.
    recipe.instruments[0].zones[0].generators.push_back({43, rangeAmount(60, 72)});
    const TempFolder folder;
    test::writeFile(folder / "Bank.sf2", bank(recipe));

    const auto message = "Nonstandard pitch tracking in Piano C4 cannot be preserved";
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Bank.sf2", 1); }), refusal(message));
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Bank.sf2", -1); }),
              refusal(std::string(message) + " (preset Bell Tree \xE2\x80\x94 bank 128, program 9)"));

    // Without the second preset the third stops the bank; alone, it is refused as before.
    recipe.presets.erase(recipe.presets.begin() + 1);
    test::writeFile(folder / "Bank.sf2", bank(recipe));
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Bank.sf2", 1); }),
              refusal("Preset Silent has no playable sample zones"));
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Bank.sf2", -1); }),
              refusal("Preset Silent has no playable sample zones (preset Silent \xE2\x80\x94 bank 0, program 2)"));
}

// The notes text is compared whole, so its sentence order and wording are fixed. Generators 34 and
// 8 from the instrument and 9 from the preset are listed once each, in ascending order.
TEST(Sf2ImportTest, NotesTellWhatWasImportedAndWhatWasNot)
{
    auto recipe = bankOf({{"Tone", 0, 100, 20, 80}}, {{{54, 1}, {17, 250}, {52, 50}, {34, 100}, {8, 9000}}},
                         {{9, 5}, {43, rangeAmount(0, 127)}});
    recipe.presets[0].name = "Caf\xE9 Pad";
    recipe.presets[0].bank = 8;
    recipe.presets[0].program = 4;
    recipe.instrumentModulators = 1;
    const Import imported(recipe);
    // Characters outside ASCII are dropped from the performance name, while the notes keep the
    // name converted to UTF-8.
    EXPECT_EQ(imported.result.performances[0].name, "Caf Pad");
    EXPECT_EQ(
        imported.result.performances[0].importNotes,
        "SF2 preset: Caf\xC3\xA9 Pad; bank 8, program 4 (zero-based). Sample mapping, velocity ranges, PCM, loops "
        "and static gain imported. Raw sample preview plays one selected zone; overlapping synthesis layers are "
        "not mixed. Envelopes, filters, effects and MIDI modulation are not reproduced. Destination mapping "
        "limits still apply. Recorded velocity is unknown: the file specifies playback ranges. Fine tuning "
        "retained through WAV playback rate; PCM and loop indices unchanged. Maximum rounding error: 0.00872 "
        "cent. Static mono panning rendered into 24-bit stereo copies (constant-power pan law). Continuous "
        "loops use Quillmere's sustain-loop behaviour on export. Custom modulators are present in this bank "
        "and are not transferred. Other synthesis generators not transferred (SF2 opcode IDs): 8 9 34.");
}

TEST(Sf2ImportTest, ABankChangedDuringTheImportIsRefused)
{
    const TempFolder folder;
    const auto file = folder / "Changing.sf2";
    const auto original = bank(pianoBank());

    // Rewritten where the import never reads (the bank's name in the INFO list) once it has been
    // imported and first fingerprinted: caught by the fingerprint at the end.
    test::writeFile(file, original);
    // The hook runs before the second fingerprint is taken, so a change to bytes the import never
    // reads is caught only by comparing the two.
    EXPECT_EQ(failureOf(
                  [&]
                  {
                      QuillLibrary library;
                      sf2::ImportHooks hooks;
                      hooks.beforeSecondFingerprint = [&]
                      {
                          auto changed = original;
                          // The search ends before the literal's terminating zero; replacing the
                          // first byte renames the bank without changing the file's length.
                          const auto name = std::search(changed.begin(), changed.end(), std::begin("Test Bank"),
                                                        std::end("Test Bank") - 1);
                          *name = 'B';
                          test::writeFile(file, changed);
                      };
                      sf2::importInto(library, file, -1, nullptr, hooks);
                  }),
              refusal("Source changed while importing"));

    // Truncated by another program while the bank is open: the sample reads come up short.
    test::writeFile(file, original);
    EXPECT_EQ(failureOf(
                  [&]
                  {
                      QuillLibrary library;
                      sf2::ImportHooks hooks;
                      hooks.afterOpening = [&]
                      { test::runCommand("truncate -s 100 " + test::shellQuoted(file.string())); };
                      sf2::importInto(library, file, -1, nullptr, hooks);
                  }),
              refusal("Bank changed while being read"));
}

// Opening a file with an SF2 extension, even in capitals, imports every preset into a new unsaved
// library named after the file stem.
TEST(Sf2ImportTest, OpeningABankImportsEveryPresetIntoALibraryThatSavesAndReopens)
{
    auto recipe =
        bankOf({{"Piano L", 0, 100, 20, 80, 44100, 60, 0, 1, 4}, {"Piano R", 200, 300, 220, 280, 44100, 60, 0, 0, 2}},
               {{{54, 1}, signedGenerator(17, -500)}, {{54, 1}, {17, 500}}});
    recipe.samples.push_back({"Bell", 300, 400});
    recipe.instruments.push_back({"Bells", 0, 0, {{{{17, 250}, {48, 60}, {52, 50}}, 2}}});
    recipe.presets.push_back({"Bells", 9, 0, {{{}, 1}}});
    const TempFolder folder;
    test::writeFile(folder / "Two Presets.SF2", bank(recipe));

    const auto library = QuillLibrary::open(folder / "Two Presets.SF2");
    EXPECT_EQ(library.name, "Two Presets");
    EXPECT_TRUE(library.modified);
    EXPECT_TRUE(library.path.empty());
    ASSERT_EQ(library.performances.size(), 2u);
    const std::filesystem::path assets = library.assets->folder.getFullPathName().toStdString();
    for (const auto& performance : library.performances)
        for (const auto& zone : performance.samples)
            EXPECT_EQ(std::filesystem::path(zone.sourcePath).parent_path().parent_path().parent_path(), assets);

    // The save goes through a copy, and reopening it must give back the same performances, zone
    // states and fingerprints.
    QuillLibrary saved(library);
    saved.save(folder / "Two Presets.qmlibrary");
    const auto reopened = QuillLibrary::open(folder / "Two Presets.qmlibrary");
    ASSERT_EQ(reopened.performances.size(), 2u);
    for (size_t p = 0; p < 2; ++p)
    {
        const auto& before = library.performances[p];
        const auto& after = reopened.performances[p];
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.importNotes, before.importNotes);
        ASSERT_EQ(after.samples.size(), before.samples.size());
        for (size_t z = 0; z < before.samples.size(); ++z)
        {
            const auto& a = before.samples[z];
            const auto& b = after.samples[z];
            EXPECT_EQ(b.sourceSha256, a.sourceSha256);
            EXPECT_EQ(b.state.name, a.state.name);
            EXPECT_EQ(b.state.sampleGroupId, a.state.sampleGroupId);
            EXPECT_EQ(b.state.mapping, a.state.mapping);
            EXPECT_EQ(b.state.model, a.state.model);
            EXPECT_EQ(b.state.hasLoop, a.state.hasLoop);
            // The gain is compared with a tolerance rather than for equality.
            EXPECT_NEAR(b.state.normalize.gain, a.state.normalize.gain, 1e-12);
        }
    }
}

// The refusal of the second preset comes after the first has written its file, and still nothing
// is left in the private temporary folder.
TEST(Sf2ImportTest, ARefusedImportLeavesNoWorkingFolder)
{
    // The first preset imports and writes its file; the second is refused.
    auto recipe = pianoBank();
    recipe.presets.push_back({"Broken", 1, 0, {{{{43, 0x8000}}, 0}}});
    const TempFolder folder;
    test::writeFile(folder / "Broken.sf2", bank(recipe));

    const test::PrivateTemporaryFolder temporary;
    EXPECT_EQ(failureOf([&] { QuillLibrary::open(folder / "Broken.sf2"); }),
              refusal("Invalid key/velocity range (preset Broken \xE2\x80\x94 bank 0, program 1)"));
    EXPECT_EQ(test::listing(temporary.path()), std::vector<std::string>{});
}
} // namespace
} // namespace quillmere
