/*
 * Tests soundFont, which writes a list of export items as an SF2 bank with 24-bit sample data
 * under one preset and one instrument. Bank reads the written file back on its own: it walks the
 * RIFF lists and chunks, checks each size against the bytes it frames, then decodes the sample
 * headers, instrument bags and generators. Data points are rebuilt from the 16-bit words in "smpl"
 * and the low bytes in "sm24" and compared with prepare's frames rounded to 24 bits. Further tests
 * play banks through FluidSynth and convert one with Polyphone, checking that other readers accept
 * and sound the written data.
 */
#include "export/SoundFontWriter.h"

#include "export/SamplePreparation.h"
#include "support/FailureText.h"
#include "support/FluidSynthRender.h"
#include "support/RunCommand.h"
#include "support/SampleFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace quillmere
{
namespace
{
using test::failureOf;
using test::loadedItem;
using test::renderWithFluidSynth;
using test::runCommand;
using test::shellQuoted;
using test::TempFolder;
using test::writeSampleFile;

// Reads a little-endian 32-bit value. Each byte is cast to uint8_t first so that a negative char
// does not sign-extend into the higher bits.
uint32_t le32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint16_t le16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// One decoded 46-byte "shdr" record; link and type are raw 16-bit values.
struct SampleHeader
{
    std::string name;
    uint32_t start, end, startLoop, endLoop, sampleRate;
    int originalPitch, pitchCorrection;
    int link, type;
};

/** An independent reading of a bank: the chunk tree is walked and every size checked against the
    bytes it frames; the records are then decoded from the chunk bodies. */
struct Bank
{
    explicit Bank(const std::filesystem::path& file)
    {
        std::ifstream input(file, std::ios::binary);
        std::stringstream text;
        text << input.rdbuf();
        bytes = text.str();

        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        // The RIFF size counts everything after its own 8-byte header.
        EXPECT_EQ(le32(bytes, 4) + 8u, bytes.size());
        EXPECT_EQ(bytes.substr(8, 4), "sfbk");
        size_t at = 12;
        // Each top-level chunk must be a LIST; its size covers the 4-byte type and the chunks
        // inside.
        while (at + 8 <= bytes.size())
        {
            EXPECT_EQ(bytes.substr(at, 4), "LIST");
            const auto size = le32(bytes, at + 4);
            const auto type = bytes.substr(at + 8, 4);
            lists.push_back(type);
            listSizes[type] = size;
            size_t inner = at + 12;
            const auto endOfList = at + 8 + size;
            while (inner + 8 <= endOfList)
            {
                const auto id = bytes.substr(inner, 4);
                const auto chunkSize = le32(bytes, inner + 4);
                // order keeps the chunk sequence per list, so the tests can check the layout as
                // well as the contents.
                order[type].push_back(id);
                chunks[id] = bytes.substr(inner + 8, chunkSize);
                // Chunks of odd size are followed by a pad byte that their size does not count.
                inner += 8 + chunkSize + chunkSize % 2;
            }
            // The chunks must fill their list exactly; a size that is wrong anywhere shows up
            // here.
            EXPECT_EQ(inner, endOfList) << type;
            at = endOfList + size % 2;
        }
        EXPECT_EQ(at, bytes.size());

        const auto& shdr = chunks["shdr"];
        // Records are 46 bytes long: a 20-byte name, five 32-bit fields, then pitch, correction,
        // link and type. c_str() cuts the name at its first NUL.
        for (size_t h = 0; h + 46 <= shdr.size(); h += 46)
            headers.push_back({shdr.substr(h, 20).c_str(), le32(shdr, h + 20), le32(shdr, h + 24), le32(shdr, h + 28),
                               le32(shdr, h + 32), le32(shdr, h + 36), static_cast<uint8_t>(shdr[h + 40]),
                               static_cast<int8_t>(shdr[h + 41]), le16(shdr, h + 42), le16(shdr, h + 44)});
        const auto& ibag = chunks["ibag"];
        // Only the generator index of each 4-byte bag is kept; the modulator index is skipped.
        for (size_t b = 0; b + 4 <= ibag.size(); b += 4)
            bags.push_back(le16(ibag, b));
        const auto& igen = chunks["igen"];
        for (size_t g = 0; g + 4 <= igen.size(); g += 4)
            generators.emplace_back(le16(igen, g), static_cast<int16_t>(le16(igen, g + 2)));
    }

    /** The generators of zone z, in the order written. */
    std::vector<std::pair<int, int>> zone(size_t z) const
    {
        // A zone runs from its bag's generator index up to the next bag's, so the terminal bag
        // bounds the last zone.
        return {generators.begin() + bags[z], generators.begin() + bags[z + 1]};
    }

    /** The 24-bit value of a data point, from its word in "smpl" and its low byte in "sm24". */
    int value(uint32_t point) const
    {
        const auto& smpl = chunks.at("smpl");
        const auto& sm24 = chunks.at("sm24");
        const auto word = static_cast<int16_t>(le16(smpl, 2 * point));
        // The signed word times 256 plus the unsigned low byte gives the 24-bit value. For
        // example, word -1 with low byte 255 gives -256 + 255 = -1.
        return word * 256 + static_cast<uint8_t>(sm24[point]);
    }

    std::string bytes;
    std::vector<std::string> lists;
    std::map<std::string, uint32_t> listSizes;
    std::map<std::string, std::vector<std::string>> order;
    std::map<std::string, std::string> chunks;
    std::vector<SampleHeader> headers;
    std::vector<int> bags;
    std::vector<std::pair<int, int>> generators;
};

int pcm24(float value)
{
    // Rounds halves away from zero and clamps to the 24-bit range, the same rounding toPcm24 must
    // give.
    return static_cast<int>(std::clamp(std::round(value * 8388608.0), -8388608.0, 8388607.0));
}

std::vector<float> ramp(int64_t frames, int channel)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(((i * 53 + channel * 7) % 4001 - 2000) / 8192.0);
    return samples;
}

class SoundFontWriterTest : public ::testing::Test
{
protected:
    TempFolder folder;
};

TEST(SoundFontConversionTest, EnvelopeTimesAndLevels)
{
    struct Case
    {
        double value;
        int timecents;
        int centibels;
    };
    // Timecents are 1200 × log2(seconds): 0.5 s gives -1200 and 90 s gives 7790. Zero or less
    // gives -32768; other short times stop at -12000. Centibels are -200 × log10(level), kept
    // within 0..1440: a level of 0.5 gives 60, and 1e-9 would give 1800 but stops at 1440.
    for (const auto c : {Case{0.0, -32768, 1440}, Case{-1.0, -32768, 1440}, Case{1.0, 0, 0}, Case{0.5, -1200, 60},
                         Case{90.0, 7790, 0}, Case{0.0001, -12000, 800}, Case{1e-9, -12000, 1440}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(soundFontTimecents(c.value), c.timecents);
        EXPECT_EQ(soundFontCentibels(c.value), c.centibels);
    }
}

TEST_F(SoundFontWriterTest, BankLayoutHeadersAndGenerators)
{
    // A long mono zone with its own range, loop and envelope, then a short stereo zone.
    writeSampleFile(folder / "long.wav", {ramp(100000, 0)}, 44100.0, 24);
    // The loop 45000..55000 lies inside Start 40000 and End 60000 of the 100000-frame file.
    auto piano = loadedItem(folder / "long.wav", 45000, 55000);
    piano.state.name = "Piano C3 V64";
    piano.state.model.start = 40000;
    piano.state.model.end = 60000;
    // Fields are root 60, keys 55..65 and velocities 0..100.
    piano.state.mapping = SampleMapping{60, 55, 65, 0, 100};
    piano.state.mapping->loopOn = true;
    piano.state.mapping->hasRoot = true;
    // The envelope fields are attack, decay, sustain and release, matching generators 34, 36, 37
    // and 38 in zone 0 below.
    piano.state.envelope = {0.5, 90.0, 0.5, 1.0};

    writeSampleFile(folder / "short.wav", {ramp(4800, 0), ramp(4800, 1)}, 48000.0, 24);
    auto bell = loadedItem(folder / "short.wav");
    bell.state.name = "Grand Piano";
    bell.state.mapping = SampleMapping{72, 66, 80, 101, 127};

    const auto file = folder / "Bank.sf2";
    soundFont({piano, bell}, file, "My Bank", nullptr);
    const Bank bank(file);

    EXPECT_EQ(bank.lists, (std::vector<std::string>{"INFO", "sdta", "pdta"}));
    EXPECT_EQ(bank.order.at("INFO"), (std::vector<std::string>{"ifil", "isng", "INAM", "ISFT"}));
    EXPECT_EQ(bank.order.at("pdta"),
              (std::vector<std::string>{"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"}));
    // The "ifil" chunk records version 2.04 as two little-endian words.
    EXPECT_EQ(bank.chunks.at("ifil"), std::string("\x02\0\x04\0", 4));
    EXPECT_EQ(bank.chunks.at("isng"), std::string("EMU8000", 8));
    // Names are written with a NUL terminator and padded to even length: "My Bank" plus its NUL is
    // 8 bytes.
    EXPECT_EQ(bank.chunks.at("INAM"), std::string("My Bank", 8));
    EXPECT_EQ(bank.chunks.at("ISFT"), std::string("Quillmere", 10));

    // Each channel of each item adds its whole file plus 46 silent points: 100046 for the mono
    // file and 2 × 4846 for the stereo one, 109738 in all.
    const uint32_t total = (100000 + 46) + 2 * (4800 + 46);
    EXPECT_EQ(bank.chunks.at("smpl").size(), 2 * total);
    EXPECT_EQ(bank.chunks.at("sm24").size(), total);
    // The list size is 4 for "sdta", plus 8 + 2 × total for "smpl", plus 8 + total for "sm24",
    // which gives 20 + 3 × total.
    EXPECT_EQ(bank.listSizes.at("sdta"), 20 + 3 * total);

    // Two 38-byte preset records: the bank's preset and the EOP terminal.
    EXPECT_EQ(bank.chunks.at("phdr").size(), 76u);
    EXPECT_EQ(bank.chunks.at("phdr").substr(0, 20), std::string("My Bank", 7) + std::string(13, '\0'));
    EXPECT_EQ(le16(bank.chunks.at("phdr"), 38 + 24), 1); // "EOP" bag index
    EXPECT_EQ(bank.chunks.at("pbag"), std::string("\0\0\0\0\x01\0\0\0", 8));
    EXPECT_EQ(bank.chunks.at("pmod"), std::string(10, '\0'));
    // The preset's only generator is 41 (instrument), pointing at instrument 0.
    EXPECT_EQ(bank.chunks.at("pgen"), std::string("\x29\0\0\0\0\0\0\0", 8));
    // Two 22-byte instrument records; the EOI terminal's bag index, 3, counts the zones.
    EXPECT_EQ(bank.chunks.at("inst").size(), 44u);
    EXPECT_EQ(bank.chunks.at("inst").substr(22, 3), "EOI");
    EXPECT_EQ(le16(bank.chunks.at("inst"), 42), 3); // zones
    EXPECT_EQ(bank.chunks.at("imod"), std::string(10, '\0'));

    ASSERT_EQ(bank.headers.size(), 4u);
    const auto& mono = bank.headers[0];
    EXPECT_EQ(mono.name, "Piano_C3_V64_1");
    EXPECT_EQ(mono.start, 0u);
    // The header spans the whole source file; Start and End are applied through the zone's offset
    // generators.
    EXPECT_EQ(mono.end, 100000u);
    EXPECT_EQ(mono.startLoop, 45000u);
    EXPECT_EQ(mono.endLoop, 55000u);
    EXPECT_EQ(mono.sampleRate, 44100u);
    EXPECT_EQ(mono.originalPitch, 60);
    EXPECT_EQ(mono.link, 0);
    EXPECT_EQ(mono.type, 1);
    const auto& left = bank.headers[1];
    const auto& right = bank.headers[2];
    EXPECT_EQ(left.name, "Grand_2L");
    EXPECT_EQ(right.name, "Grand_2R");
    // The stereo file's data start after the mono file's 100000 points and their 46 pad points.
    // The right channel starts after the left's 4800 and another 46.
    EXPECT_EQ(left.start, 100046u);
    EXPECT_EQ(left.end, 104846u);
    EXPECT_EQ(right.start, 104892u);
    EXPECT_EQ(right.end, 109692u);
    // Without a loop, the loop points sit 8 points inside each end.
    EXPECT_EQ(left.startLoop, left.start + 8);
    EXPECT_EQ(left.endLoop, left.end - 8);
    EXPECT_EQ(left.sampleRate, 48000u);
    // Each stereo header links to the other's index; type 4 marks left, 2 right, 1 mono.
    EXPECT_EQ(left.link, 2);
    EXPECT_EQ(left.type, 4);
    EXPECT_EQ(right.link, 1);
    EXPECT_EQ(right.type, 2);
    EXPECT_EQ(bank.headers[3].name, "EOS");

    ASSERT_EQ(bank.bags.size(), 4u);
    // Start 40000 is coarse 1 × 32768 + 7232. End offset is -1 × 32768 - 7232 = -40000, moving the
    // end from 100000 to 60000. Sample mode 3 comes from loopOn, and root 60 is written as
    // generator 58.
    EXPECT_EQ(bank.zone(0), (std::vector<std::pair<int, int>>{{43, 55 | 65 << 8},
                                                              {44, 0 | 100 << 8},
                                                              {4, 1},
                                                              {0, 7232},
                                                              {12, -1},
                                                              {1, -7232},
                                                              {34, -1200},
                                                              {36, 7790},
                                                              {37, 60},
                                                              {38, 0},
                                                              {54, 3},
                                                              {58, 60},
                                                              {53, 0}}));
    // The zero envelope fields give -32768 timecents, with no offset generators because the whole
    // file is rendered. Pan -500 puts this zone hard left, and the right zone below gets 500.
    EXPECT_EQ(bank.zone(1), (std::vector<std::pair<int, int>>{{43, 66 | 80 << 8},
                                                              {44, 101 | 127 << 8},
                                                              {17, -500},
                                                              {34, -32768},
                                                              {36, -32768},
                                                              {37, 0},
                                                              {38, -32768},
                                                              {54, 0},
                                                              {58, 72},
                                                              {53, 1}}));
    EXPECT_EQ(bank.zone(2).at(2), std::make_pair(17, 500));
    EXPECT_EQ(bank.zone(2).back(), std::make_pair(53, 2));
    // 13, 10 and 10 generators for the three zones, plus the one terminal generator.
    EXPECT_EQ(bank.generators.size(), 13u + 10u + 10u + 1u);
    EXPECT_EQ(bank.generators.back(), std::make_pair(0, 0));

    // The data are the rendered samples, with 46 silent points after each channel.
    const auto prepared = prepare(bell);
    int differing = 0;
    for (uint32_t i = 0; i < 4800; ++i)
    {
        differing += bank.value(left.start + i) != pcm24(frame(prepared, 0, i)) ? 1 : 0;
        differing += bank.value(right.start + i) != pcm24(frame(prepared, 1, i)) ? 1 : 0;
    }
    // Both the mono file's pad and the stereo file's last pad must be silent.
    for (uint32_t i = 0; i < 46; ++i)
        differing += bank.value(mono.end + i) != 0 || bank.value(right.end + i) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TEST_F(SoundFontWriterTest, OddTotalPadsTheLowBytesAndNamesAreCleaned)
{
    // 49 frames plus 46 pad points is 95 points, an odd total, so the "sm24" plane needs a pad
    // byte.
    writeSampleFile(folder / "odd.wav", {ramp(49, 0)}, 44100.0, 24);
    const std::string name = "Caf\xC3\xA9 \x01Orchestra Strings Long";
    const auto file = folder / "odd.sf2";
    soundFont({loadedItem(folder / "odd.wav")}, file, name, nullptr);
    const Bank bank(file);

    // The low-byte plane's size counts its pad byte: half the size of "smpl", rounded up.
    EXPECT_EQ(bank.chunks.at("smpl").size(), 2u * 95);
    ASSERT_EQ(bank.chunks.at("sm24").size(), 96u);
    EXPECT_EQ(bank.chunks.at("sm24").back(), '\0');
    EXPECT_EQ(bank.listSizes.at("sdta"), 20u + 3 * 95 + 1);
    EXPECT_EQ(bank.chunks.at("INAM"), name + '\0');
    // The two bytes of the accented letter and the control byte each become '_'. The name is then
    // cut to 19 characters to leave room for the NUL in 20 bytes.
    const auto cleaned = std::string("Caf__ _Orchestra St");
    EXPECT_EQ(bank.chunks.at("phdr").substr(0, 20), cleaned + '\0');
    EXPECT_EQ(bank.chunks.at("inst").substr(0, 20), cleaned + '\0');
}

TEST_F(SoundFontWriterTest, FullScaleSamplesReachTheEndsOfThe24BitRange)
{
    std::vector<float> samples(48, 0.0f);
    samples[0] = 1.0f;
    samples[1] = -1.0f;
    samples[2] = 0.5f / 8388608.0f; // half a step rounds away from zero
    samples[3] = -0.5f / 8388608.0f;
    // A 32-bit file keeps 1.0, -1.0 and half-step values exactly.
    writeSampleFile(folder / "full.wav", {samples}, 44100.0, 32);
    soundFont({loadedItem(folder / "full.wav")}, folder / "full.sf2", "Full", nullptr);
    const Bank bank(folder / "full.sf2");
    EXPECT_EQ(bank.value(0), 8388607);
    EXPECT_EQ(bank.value(1), -8388608);
    EXPECT_EQ(bank.value(2), 1);
    EXPECT_EQ(bank.value(3), -1);
}

TEST_F(SoundFontWriterTest, EmptyListGivesABankWithoutZones)
{
    soundFont({}, folder / "empty.sf2", "Empty", nullptr);
    const Bank bank(folder / "empty.sf2");
    EXPECT_EQ(bank.chunks.at("smpl").size(), 0u);
    EXPECT_EQ(bank.headers.size(), 1u);
    // With no items, only the terminal records remain: the EOS header, one bag and one generator.
    EXPECT_EQ(bank.bags, std::vector<int>{0});
    EXPECT_EQ(bank.generators.size(), 1u);
}

TEST_F(SoundFontWriterTest, RefusalsNameTheirCause)
{
    writeSampleFile(folder / "47.wav", {ramp(47, 0)}, 44100.0, 24);
    writeSampleFile(folder / "48.wav", {ramp(48, 0)}, 44100.0, 24);
    writeSampleFile(folder / "long.wav", {ramp(1000, 0)}, 44100.0, 24);
    struct Case
    {
        const char* name;
        std::function<ExportItem()> item;
        std::string message;
    };
    const std::vector<Case> cases{
        {"48 frames", [&] { return loadedItem(folder / "48.wav"); }, ""},
        {"47 frames", [&] { return loadedItem(folder / "47.wav"); }, "SF2 samples need at least 48 frames."},
        {"loop of 32 frames", [&] { return loadedItem(folder / "long.wav", 100, 132); }, ""},
        {"loop of 31 frames", [&] { return loadedItem(folder / "long.wav", 100, 131); },
         "SF2 loops need at least 32 frames; exact loop points were not changed."},
        {"release beyond 90 s",
         [&]
         {
             auto item = loadedItem(folder / "long.wav");
             item.state.envelope.release = 90.5;
             return item;
         },
         "Invalid instrument envelope."},
        {"NaN attack",
         [&]
         {
             auto item = loadedItem(folder / "long.wav");
             item.state.envelope.attack = NAN;
             return item;
         },
         "Invalid instrument envelope."},
        {"clipping gain",
         [&]
         {
             auto item = loadedItem(folder / "long.wav");
             item.state.normalize.gain = 10.0;
             return item;
         },
         "Processed audio would clip. Normalize/reduce the gain before exporting."},
    };
    // Each case gets its own file, because soundFont refuses to replace a bank an earlier accepted
    // case wrote.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder / ("case" + std::to_string(n++) + ".sf2");
        EXPECT_EQ(failureOf([&] { soundFont({c.item()}, file, "Case", nullptr); }), c.message);
    }

    std::ofstream(folder / "taken.sf2") << "mine";
    EXPECT_EQ(failureOf([&] { soundFont({}, folder / "taken.sf2", "Taken", nullptr); }), "Cannot create SoundFont.");
    // The refused call leaves the existing file at its 4 bytes.
    EXPECT_EQ(std::filesystem::file_size(folder / "taken.sf2"), 4u);

    std::atomic<bool> cancel{true};
    EXPECT_EQ(failureOf([&] { soundFont({loadedItem(folder / "48.wav")}, folder / "c.sf2", "C", &cancel); }),
              "Export cancelled. No files published.");
    // Cancellation leaves no bank behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "c.sf2"));
}

TEST_F(SoundFontWriterTest, SampleHeaderLimitIsCheckedBeforeWriting)
{
    writeSampleFile(folder / "pair.wav", {ramp(48, 0), ramp(48, 1)}, 44100.0, 24);
    const auto pair = loadedItem(folder / "pair.wav");
    // 4095 stereo items need 8190 headers, plus the EOS terminal; the refusal comes before any
    // file is created.
    std::vector<ExportItem> items(4095, pair); // 8,190 sample headers
    EXPECT_EQ(failureOf([&] { soundFont(items, folder / "big.sf2", "Big", nullptr); }),
              "SoundFont exceeds the supported bank size.");
    EXPECT_FALSE(std::filesystem::exists(folder / "big.sf2"));
}

TEST_F(SoundFontWriterTest, FluidSynthLoadsTheBankAndPlaysItsZones)
{
    // A stereo sine zone on C3 and a mono one on C4; the note sounds through the stereo zone.
    std::vector<float> sine(44100), other(44100);
    for (size_t i = 0; i < sine.size(); ++i)
    {
        // A 441 Hz tone at 44.1 kHz repeats every 100 samples, so the loop 100..44000 spans 439
        // whole periods and its seam has no jump.
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 44100.0));
        other[i] = 0.5f * sine[i];
    }
    writeSampleFile(folder / "stereo.wav", {sine, other}, 44100.0, 24);
    writeSampleFile(folder / "mono.wav", {sine}, 44100.0, 24);
    auto low = loadedItem(folder / "stereo.wav", 100, 44000);
    // The stereo zone covers keys 0..66 and the mono zone 67..127, so note 60 sounds only through
    // the stereo zone.
    low.state.mapping = SampleMapping{60, 0, 66, 0, 127};
    low.state.mapping->loopOn = true;
    low.state.envelope.release = 0.2;
    auto high = loadedItem(folder / "mono.wav");
    high.state.mapping = SampleMapping{72, 67, 127, 0, 127};
    const auto bank = folder / "Sines.sf2";
    soundFont({low, high}, bank, "Sines", nullptr);

    const auto rendering = renderWithFluidSynth(folder, bank, 60, 480);
    EXPECT_EQ(rendering.messages, "");
    ASSERT_GT(rendering.left.size(), 22050u);
    double energy = 0.0;
    // The RMS over frames 2000..20000 must exceed 0.05, well above silence.
    for (size_t i = 2000; i < 20000; ++i)
        energy += rendering.left[i] * rendering.left[i];
    EXPECT_GT(std::sqrt(energy / 18000.0), 0.05);
}

TEST_F(SoundFontWriterTest, IndependentReadersTakeTheLowBytesOfABankWithAnOddTotal)
{
    // One mono zone of 44,101 frames makes an odd total (44,147 points). The quiet tone lies wholly in
    // the low bytes (24-bit values 28..228, every word 0); the loud one is the same tone 256 times as
    // large, wholly in the words. A reader that takes the low bytes plays the quiet tone at 1/256 of
    // the loud one's level; one that drops them plays silence.
    std::vector<float> quiet(44101), loud(quiet.size());
    for (size_t i = 0; i < quiet.size(); ++i)
    {
        const auto value =
            128.0 + std::round(100.0 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 44100.0));
        quiet[i] = static_cast<float>(value / 8388608.0);
        loud[i] = static_cast<float>(256.0 * value / 8388608.0);
    }
    // Writes one mono zone over all keys and velocities, so note 60 plays only these samples.
    const auto bankOf = [&](const std::string& name, const std::vector<float>& samples)
    {
        writeSampleFile(folder / (name + ".wav"), {samples}, 44100.0, 24);
        auto item = loadedItem(folder / (name + ".wav"));
        item.state.mapping = SampleMapping{60, 0, 127, 0, 127};
        const auto bank = folder / (name + ".sf2");
        soundFont({item}, bank, name, nullptr);
        return bank;
    };
    const auto quietBank = bankOf("Quiet", quiet);
    const auto loudRendering = renderWithFluidSynth(folder, bankOf("Loud", loud), 60, 480);
    const auto quietRendering = renderWithFluidSynth(folder, quietBank, 60, 480);
    EXPECT_EQ(loudRendering.messages, "");
    EXPECT_EQ(quietRendering.messages, "");
    ASSERT_GT(loudRendering.left.size(), 20000u);
    ASSERT_EQ(quietRendering.left.size(), loudRendering.left.size());
    double peak = 0.0, difference = 0.0;
    for (size_t i = 2000; i < 20000; ++i)
    {
        peak = std::max(peak, std::abs(static_cast<double>(loudRendering.left[i])));
        // The quiet rendering scaled by 256 must match the loud one within 1% of its peak.
        difference = std::max(difference, std::abs(256.0 * quietRendering.left[i] - loudRendering.left[i]));
    }
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(difference, 0.01 * peak);

    // Polyphone refuses a bank whose chunk sizes do not add up; its SFZ conversion runs without a display.
    const auto output = folder / "sfz";
    std::filesystem::create_directory(output);
    // cd makes HOME and XDG_RUNTIME_DIR the temp folder, so the tool keeps its files there.
    const auto conversion = runCommand("cd " + shellQuoted(folder.path()) +
                                       " && HOME=. XDG_RUNTIME_DIR=. QT_QPA_PLATFORM=offscreen polyphone -3 -i " +
                                       shellQuoted(quietBank.string()) + " -d " + shellQuoted(output) + " -o Quiet");
    EXPECT_EQ(conversion.status, 0) << conversion.output;
    EXPECT_TRUE(std::filesystem::exists(output / "Quiet" / "Quiet.sfz")) << conversion.output;
}

TEST_F(SoundFontWriterTest, FluidSynthLoopsExactlyBetweenTheWrittenPoints)
{
    // Steady level inside the loop, spikes on the frames just outside it: a loop end one frame late,
    // or a loop start one frame early, brings a spike into every pass of the sustained note.
    const int64_t loopStart = 1000, loopEnd = 1500;
    std::vector<float> samples(3000, 0.25f);
    // The spikes sit on frame 999 and frame 1500; Loop End is exclusive, so 1500 lies just outside
    // the loop.
    samples[loopStart - 1] = -0.9f;
    samples[loopEnd] = -0.9f;
    writeSampleFile(folder / "steady.wav", {samples}, 44100.0, 24);

    const auto sustainedDeviation = [&](int64_t start, int64_t end)
    {
        auto item = loadedItem(folder / "steady.wav", start, end);
        item.state.mapping = SampleMapping{60, 0, 127, 0, 127};
        item.state.mapping->loopOn = true;
        const auto bank = folder / ("steady" + std::to_string(start) + "-" + std::to_string(end) + ".sf2");
        soundFont({item}, bank, "Steady", nullptr);
        const auto rendering = renderWithFluidSynth(folder, bank, 60, 960);
        EXPECT_EQ(rendering.messages, "");
        // A rendering too short to measure returns a deviation of 1.0, which fails the exact-loop
        // check.
        if (rendering.left.size() < 40000)
            return 1.0;
        // Well after the attack and the first pass, while the key is held (1 s).
        double level = rendering.left[20000], deviation = 0.0;
        for (size_t i = 20000; i < 40000; ++i)
            deviation = std::max(deviation, std::abs(rendering.left[i] - level));
        return deviation / std::abs(level);
    };
    EXPECT_LT(sustainedDeviation(loopStart, loopEnd), 0.01);
    // Loop End 1501 takes in the spike at 1500 on every pass.
    EXPECT_GT(sustainedDeviation(loopStart, loopEnd + 1), 0.1);
    EXPECT_GT(sustainedDeviation(loopStart - 1, loopEnd), 0.1);
}
} // namespace
} // namespace quillmere
