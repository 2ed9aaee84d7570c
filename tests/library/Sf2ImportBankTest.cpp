/*
 * Checks the SoundFont 2 bank reader on its own. Banks built from the piano bank description, each
 * damaged in one place, must be refused with a specific message. Files that are no bank at all,
 * including a pipe with no writer, must be refused at once. Valid variants of the chunk structure
 * must import. Two reader helpers are also tested directly: zone merging and decoding of 20-byte
 * name fields. Each crafted case goes through `craft`, is written to a temporary folder and is
 * imported with preset -1; the message `failureOf` returns is compared with the `refusal` form of
 * the expected text.
 */
#include "library/import/Sf2ImportBank.h"

#include "library/QuillLibrary.h"
#include "support/FailureText.h"
#include "support/SoundFontBanks.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

namespace quillmere
{
namespace
{
using namespace test::soundfont;
using test::Bytes;
using test::failureOf;
using test::TempFolder;

/** A damaged bank: the piano bank changed at the description, at its chunk lists, or in its bytes. */
struct Crafted
{
    // Label of the case, given to SCOPED_TRACE so that a failing expectation names the damaged
    // bank.
    const char* what;
    // Edit applied to the bank description before it becomes chunk lists; left empty, the piano
    // bank is used unchanged.
    std::function<void(BankSpec&)> recipe;
    // Edit applied to the chunk lists built from the description, before they are serialized into
    // the RIFF file.
    std::function<void(std::vector<List>&)> lists;
    // Edit applied to the finished file bytes, so any offsets it uses refer to the serialized
    // layout.
    std::function<void(Bytes&)> bytes;
    // Expected refusal text for the damaged cases; the valid variants leave it empty and expect
    // `failureOf` to report nothing.
    std::string message;
};

// The three edits run in a fixed order: description, then chunk lists, then bytes. A byte edit
// therefore sees the final layout, and a list edit sees the chunks derived from the edited
// description.
Bytes craft(const Crafted& c)
{
    auto recipe = pianoBank();
    if (c.recipe)
        c.recipe(recipe);
    auto chunkLists = lists(recipe);
    if (c.lists)
        c.lists(chunkLists);
    auto file = riff(chunkLists);
    if (c.bytes)
        c.bytes(file);
    return file;
}

// Index 2 is taken as the pdta list. It comes after list 0, which holds INFO:ifil and the ICMT
// test chunk, and list 1, which holds smpl.
List& pdta(std::vector<List>& l)
{
    return l[2];
}

/** The sample header fields and the instrument zone's generators of the piano bank. */
SampleHeader& sample(BankSpec& s)
{
    // The piano bank's one sample header; the cases edit its bounds, rate, pitch and type through
    // this reference.
    return s.samples[0];
}
std::vector<Generator>& instrumentGenerators(BankSpec& s)
{
    // Generators of the first zone of the first instrument, which plays the sample; several cases
    // append to this vector or overwrite its first entry.
    return s.instruments[0].zones[0].generators;
}

// Overwrites two bytes in place, low byte first, and never grows the buffer, so `at + 1` must
// already be inside it. For example, 0x0123 at offset 4 stores 0x23 then 0x01. The cases use it on
// the low half of the 32-bit RIFF size, which is enough for these small files.
void setLE16(Bytes& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Every case starts from a valid piano bank and changes one thing, so the message proves which
// check fired.
TEST(Sf2ImportBankTest, DamagedOrUnreproducibleBanksAreRefusedWithTheirMessage)
{
    const std::vector<Crafted> cases{
        // The file and its chunk structure.
        {"a valid bank followed by one byte",
         {},
         {},
         [](Bytes& b) { b.push_back(0); },
         "RIFF length does not match the file"},
        {"a top-level chunk of odd size whose pad byte would follow the file",
         {},
         {},
         [](Bytes& b)
         {
             // Appends a top-level chunk that declares 3 bytes and carries exactly 3, with no pad
             // byte after the odd-sized data.
             test::putText(b, "junk");
             test::putLE32(b, 3);
             b.insert(b.end(), {1, 2, 3});
             // Resets the RIFF size at offset 4 to the new file length minus its 8-byte header.
             // The overall length then matches, and the only fault left is the pad byte that would
             // follow the file.
             setLE16(b, 4, static_cast<uint16_t>(b.size() - 8));
         },
         "Truncated RIFF chunk"},
        {"a subchunk whose pad byte passes the end of its list (as SF3 writers leave the sample data)",
         {},
         [](std::vector<List>& l) {
             // A three-byte payload, an odd size, so a pad byte follows the chunk, and it is the
             // last subchunk of the INFO list.
             l[0].chunks.emplace_back("ICMT", Bytes{'a', 'b', 0});
         },
         [](Bytes& b) { setLE16(b, 16, static_cast<uint16_t>(b[16] - 1)); },
         "Truncated INFO subchunk"},
        {"more than 1024 chunks in one list",
         {},
         [](std::vector<List>& l)
         {
             // 1022 more give 1025 chunks in INFO, one past the limit of 1024.
             for (int i = 0; i < 1022; ++i) // three are there already
             {
                 char id[8];
                 // Produces distinct four-character identifiers "X000", "X001" and so on; the
                 // 8-byte buffer holds the four characters and the terminating zero.
                 std::snprintf(id, sizeof id, "X%03x", i);
                 l[0].chunks.emplace_back(id, Bytes{});
             }
         },
         {},
         "Too many chunks in INFO list"},
        {"a second pdta list", {}, [](std::vector<List>& l) { l.push_back(l[2]); }, {}, "Duplicate pdta list"},
        {"two shdr chunks",
         {},
         [](std::vector<List>& l) { pdta(l).chunks.push_back(pdta(l).chunks.back()); },
         {},
         "Duplicate pdta:shdr chunk"},
        {"not RIFF sfbk",
         {},
         {},
         [](Bytes& b) { b[8] = 'S'; },
         "Not an uncompressed SoundFont 2 bank (SF3 is not supported)"},
        {"version 3 (SF3)",
         [](BankSpec& s) { s.major = 3; },
         {},
         {},
         "Not an uncompressed SoundFont 2 bank (SF3 is not supported)"},
        {"version 2.05", [](BankSpec& s) { s.minor = 5; }, {}, {}, "Only SoundFont 2.00-2.04 supported"},
        {"version 1.04", [](BankSpec& s) { s.major = 1; }, {}, {}, "Only SoundFont 2.00-2.04 supported"},
        {"no version",
         {},
         [](std::vector<List>& l) { l[0].chunks.erase(l[0].chunks.begin()); },
         {},
         "Missing INFO:ifil"},
        {"a sample pool of odd size",
         {},
         [](std::vector<List>& l) { l[1]["smpl"].push_back(0); },
         {},
         "Invalid 16-bit sample pool"},
        {"sm24 in a 2.01 bank",
         [](BankSpec& s) { s.minor = 1, s.plane = Bytes(148); },
         {},
         {},
         "Invalid 24-bit sample plane"},
        {"sm24 one byte short", [](BankSpec& s) { s.plane = Bytes(147); }, {}, {}, "Invalid 24-bit sample plane"},
        {"no sample headers", {}, [](std::vector<List>& l) { pdta(l).chunks.pop_back(); }, {}, "Missing pdta:shdr"},
        {"sample headers that are not whole records",
         {},
         [](std::vector<List>& l) { pdta(l)["shdr"].push_back(0); },
         {},
         "Invalid HYDRA table shdr"},
        // Header and bag chains.
        {"an empty phdr (only EOP)", [](BankSpec& s) { s.presets.clear(); }, {}, {}, "Empty phdr table"},
        {"a first preset whose bags do not start at 0",
         {},
         [](std::vector<List>& l) { setLE16(pdta(l)["phdr"], 24, 1); },
         {},
         "Invalid phdr bag chain"},
        {"an instrument bag no header reaches",
         {},
         [](std::vector<List>& l) { setLE16(pdta(l)["inst"], 22 + 20, 0); },
         {},
         "Unreferenced trailing ibag records"},
        {"a generator list without its terminal",
         {},
         [](std::vector<List>& l) { pdta(l)["pgen"].resize(4); },
         {},
         "Invalid pbag generator/modulator chain"},
        {"a terminal bag short of the terminal generator",
         {},
         [](std::vector<List>& l) { pdta(l)["igen"].insert(pdta(l)["igen"].end(), 4, 0); },
         {},
         "Invalid terminal ibag record"},
        {"more than 4096 presets",
         [](BankSpec& s) {
             // Inserting 4096 presets in front of Piano makes 4097, one past the limit.
             s.presets.insert(s.presets.begin(), 4096, Header{"Empty", 0, 0, {}});
         },
         {},
         {},
         "Bank exceeds 4096 presets"},
        // Zones and generators.
        {"a key range of 0x8000 (high 128)",
         [](BankSpec& s) {
             // A range amount holds the low value in its low byte and the high value in its high
             // byte: 0x8000 is low 0, high 128, past the MIDI maximum of 127.
             s.presets[0].zones[0].generators = {{43, 0x8000}};
         },
         {},
         {},
         "Invalid key/velocity range"},
        {"a velocity range of 0x0005 (low 5, high 0)",
         [](BankSpec& s) {
             // 0x0005 is low 5, high 0, a range whose low end exceeds its high end.
             instrumentGenerators(s).push_back({44, 0x0005});
         },
         {},
         {},
         "Invalid key/velocity range"},
        {"generator operator 60",
         [](BankSpec& s) {
             // 60 is past the known generator operators, so the zone is refused rather than
             // silently skipping it.
             instrumentGenerators(s).push_back({60, 0});
         },
         {},
         {},
         "Unknown generator opcode"},
        {"a generator after the sample reference",
         [](BankSpec& s) {
             // Generator 53, the sample reference, comes before another generator, while the
             // reference must be the zone's last.
             s.instruments[0].zones[0] = {{{53, 0}, {54, 1}}, -1};
         },
         {},
         {},
         "Instrument/sample reference must be the final generator"},
        {"a second zone without an instrument",
         [](BankSpec& s) {
             // A zone with only a key range and no target, placed after the zone that plays, is a
             // global zone out of place.
             s.presets[0].zones.push_back({{{43, rangeAmount(0, 10)}}, -1});
         },
         {},
         {},
         "Global zone must precede local zones"},
        {"an instrument past the table",
         [](BankSpec& s) { s.presets[0].zones[0].target = 1; },
         {},
         {},
         "Instrument reference outside table"},
        {"a sample past the table",
         [](BankSpec& s) { s.instruments[0].zones[0].target = 1; },
         {},
         {},
         "Sample reference outside sample table"},
        // Samples.
        {"a ROM sample",
         [](BankSpec& s) { sample(s).type = 0x8001; },
         {},
         {},
         "ROM samples require the original hardware ROM"},
        {"a compressed sample",
         [](BankSpec& s) { sample(s).type = 0x11; },
         {},
         {},
         "Unsupported linked/compressed sample type (SF3 is not supported)"},
        {"a sample header overlapping the end of the pool",
         [](BankSpec& s) { sample(s).end = 149; },
         {},
         {},
         "Invalid sample bounds/rate"},
        {"a sample of no length", [](BankSpec& s) { sample(s).start = 100; }, {}, {}, "Invalid sample bounds/rate"},
        {"a rate of 399 Hz", [](BankSpec& s) { sample(s).rate = 399; }, {}, {}, "Invalid sample bounds/rate"},
        {"an original pitch of 128", [](BankSpec& s) { sample(s).pitch = 128; }, {}, {}, "Invalid sample root key"},
        {"a start moved before the pool",
         [](BankSpec& s) { instrumentGenerators(s).push_back(signedGenerator(0, -1)); },
         {},
         {},
         "Invalid adjusted bounds for Piano C4"},
        {"an end moved past the pool by the coarse offset",
         [](BankSpec& s) {
             // Generator 12 is the coarse end offset in units of 32768 points, so 1 pushes the end
             // far past the pool.
             instrumentGenerators(s).push_back({12, 1});
         },
         {},
         {},
         "Invalid adjusted bounds for Piano C4"},
        {"loop mode 4",
         [](BankSpec& s) { instrumentGenerators(s)[0].amount = 4; },
         {},
         {},
         "Invalid loop mode for Piano C4"},
        {"loop mode 0xFFFF",
         [](BankSpec& s) { instrumentGenerators(s)[0].amount = 0xFFFF; },
         {},
         {},
         "Invalid loop mode for Piano C4"},
        {"a loop end moved past the end",
         [](BankSpec& s) {
             // A loop end offset of 21 carries the loop end past the adjusted sample end.
             instrumentGenerators(s).push_back({3, 21});
         },
         {},
         {},
         "Loop outside adjusted sample for Piano C4"},
        {"an empty loop",
         [](BankSpec& s) { sample(s).loopEnd = 20; },
         {},
         {},
         "Loop outside adjusted sample for Piano C4"},
        {"an overriding root key of 200",
         [](BankSpec& s) {
             // 200 is outside the MIDI key range 0-127, unlike -1, which other tests show leaves
             // the sample's own root.
             instrumentGenerators(s).push_back({58, 200});
         },
         {},
         {},
         "Invalid overriding root key"},
        {"a tuning above 384 kHz",
         [](BankSpec& s) {
             // One cent up from 384000 Hz would need a playback rate above the supported maximum.
             sample(s).rate = 384000, instrumentGenerators(s).push_back({52, 1});
         },
         {},
         {},
         "Tuning exceeds supported sample rates for Piano C4"},
        {"fine tune +1 on a 4000 Hz sample (4002.31 Hz rounds 0.135 cent away)",
         [](BankSpec& s) {
             // 4000 * 2^(1/1200) = 4002.31 Hz rounds to 4002, which is 0.135 cent flat, over the
             // 0.1-cent tolerance.
             sample(s).rate = 4000, instrumentGenerators(s).push_back({52, 1});
         },
         {},
         {},
         "Sample rate cannot represent fine tuning within 0.1 cent for Piano C4"},
        {"scale tuning 0 at the instrument",
         [](BankSpec& s) {
             // A scale tuning of 0 over the zone's whole key range cannot be turned into a root
             // and a rate; another test accepts it on a one-key zone.
             instrumentGenerators(s).push_back({56, 0});
         },
         {},
         {},
         "Nonstandard pitch tracking in Piano C4 cannot be preserved"},
        {"scale tuning 99 on the one key 61 of a 4000 Hz sample: -1 cent, and 3997.69 Hz rounds 0.134 cent away",
         [](BankSpec& s)
         {
             sample(s).rate = 4000;
             // Key 61 is one semitone from root 60, so a scale of 99 gives 99 cents instead of
             // 100, and the -1 cent must come from the rate.
             instrumentGenerators(s).push_back({56, 99});
             instrumentGenerators(s).push_back({43, rangeAmount(61, 61)});
         },
         {},
         {},
         "Sample rate cannot represent fine tuning within 0.1 cent for Piano C4"},
        {"scale tuning 50 at the preset only",
         [](BankSpec& s) {
             // Only the preset sets the scale tuning; it still reaches the zone and is refused the
             // same way.
             s.presets[0].zones[0].generators = {{56, 50}};
         },
         {},
         {},
         "Nonstandard pitch tracking in Piano C4 cannot be preserved"},
        {"a fixed key",
         [](BankSpec& s) {
             instrumentGenerators(s).push_back({46, 60});
         },
         {},
         {},
         "Fixed/unpitched playback in Piano C4 cannot be preserved"},
        {"a fixed velocity",
         [](BankSpec& s) {
             instrumentGenerators(s).push_back({47, 100});
         },
         {},
         {},
         "Fixed/unpitched playback in Piano C4 cannot be preserved"},
        {"an unpitched sample, even with an overriding root key",
         [](BankSpec& s) {
             // Pitch 255 marks the sample unpitched; an overriding root key does not make it
             // playable.
             sample(s).pitch = 255, instrumentGenerators(s).push_back({58, 60});
         },
         {},
         {},
         "Fixed/unpitched playback in Piano C4 cannot be preserved"},
        {"ranges that never meet",
         [](BankSpec& s)
         {
             // Preset keys 60-72 and instrument keys 0-59 share no key, so no zone is left to
             // play.
             s.presets[0].zones[0].generators = {{43, rangeAmount(60, 72)}};
             instrumentGenerators(s).push_back({43, rangeAmount(0, 59)});
         },
         {},
         {},
         "Preset Piano has no playable sample zones"},
        {"a preset with only a global zone",
         [](BankSpec& s) { s.presets[0].zones[0].target = -1; },
         {},
         {},
         "Preset Piano has no playable sample zones"},
        {"a left sample without its right one",
         [](BankSpec& s) { sample(s).type = 4; },
         {},
         {},
         "Missing/incompatible linked stereo partner for Piano C4"},
    };

    // Each case overwrites the same file, so one folder serves them all; preset -1 imports every
    // preset.
    const TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = folder / "Crafted.sf2";
        test::writeFile(file, craft(c));
        // Compared against `refusal`, so each message is checked in the library's refusal wording,
        // not as raw text.
        EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(file, -1); }), refusal(c.message));
    }
}

// Sources that are not regular bank files must fail with one message, from both the import and the
// preset listing.
TEST(Sf2ImportBankTest, WhatIsNoBankFileIsRefusedWithoutWaiting)
{
    const TempFolder folder;
    // Eleven bytes, shorter than the 12-byte RIFF header it begins.
    test::writeFile(folder / "Short.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b'});
    // A named pipe with no writer; opening it the usual way would block, so this case also checks
    // that the import returns.
    ASSERT_EQ(::mkfifo((folder / "Pipe.sf2").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "Folder.sf2");

    // A FIFO without a writer would block a plain open for ever; the import must not wait for one.
    for (const auto* name : {"Short.sf2", "Pipe.sf2", "Folder.sf2"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / name, -1); }),
                  refusal("File missing, empty or larger than 2 GiB"));
        EXPECT_EQ(failureOf([&] { QuillLibrary::sf2Presets(folder / name); }),
                  refusal("File missing, empty or larger than 2 GiB"));
    }
    // A path that does not exist gives a plain message, not wrapped by `refusal`.
    EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(folder / "Missing.sf2", -1); }), "Cannot read source file");
}

// Each variant must import without any failure, shown by `failureOf` returning an empty string.
TEST(Sf2ImportBankTest, ValidVariantsOfTheStructureAreAccepted)
{
    const std::vector<Crafted> cases{
        {"sm24 of the sample count + 1 when the count is odd",
         [](BankSpec& s) { s.pool.pop_back(), s.plane = Bytes(148); },
         {},
         {},
         ""},
        {"sm24 of the sample count when the count is odd",
         [](BankSpec& s) { s.pool.pop_back(), s.plane = Bytes(147); },
         {},
         {},
         ""},
        {"chunks of other kinds and lists of other types",
         {},
         [](std::vector<List>& l) {
             // A foreign list inserted between the first two lists and a chunk of an unknown kind
             // inside it must be skipped, not refused.
             l.insert(l.begin() + 1, List{"adtl", {{"note", Bytes{1, 2, 3}}}});
         },
         [](Bytes& b)
         {
             // Unlike the refused case above, this odd-sized chunk carries its pad byte, and the
             // RIFF size is updated to cover it.
             test::putText(b, "junk");
             test::putLE32(b, 3);
             b.insert(b.end(), {1, 2, 3, 0});
             setLE16(b, 4, static_cast<uint16_t>(b.size() - 8));
         },
         ""},
        {"an instrument whose first bag has no generators at all",
         [](BankSpec& s) {
             // An empty first bag is treated as a zone with nothing to merge.
             s.instruments[0].zones.insert(s.instruments[0].zones.begin(), BankZone{{}, -1});
         },
         {},
         {},
         ""},
        {"a key range 0x7F00 and generator 59",
         [](BankSpec& s) {
             // 0x7F00 is keys 0-127, and operator 59 is accepted even though it is not one of the
             // playing generators.
             s.presets[0].zones[0].generators = {{43, 0x7F00}, {59, 7}};
         },
         {},
         {},
         ""},
        {"version 2.00", [](BankSpec& s) { s.minor = 0; }, {}, {}, ""},
    };
    const TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = folder / "Valid.sf2";
        test::writeFile(file, craft(c));
        EXPECT_EQ(failureOf([&] { QuillLibrary::importSf2(file, -1); }), "");
    }
}

// Checks how the zone list is read: generator maps merged with the global zone, the later of a
// repeated operator kept, and zones with only generators dropped.
TEST(Sf2ImportBankTest, ZonesMergeTheGlobalZoneAndKeepTheLaterOfARepeatedOperator)
{
    auto recipe = pianoBank();
    recipe.instruments[0].zones = {
        {{{54, 1}, {17, 100}}, -1},              // global: loop mode 1, pan 100
        {{{17, 200}, {43, 5}, {43, 0x7F00}}, 0}, // own pan wins; keyRange repeated
        {{}, 0},
    };
    const TempFolder folder;
    test::writeFile(folder / "Zones.sf2", bank(recipe));
    // Named `bank` here, this object hides the bank-building function, which is why the second
    // write below spells out `test::soundfont::bank`.
    const sf2::Bank bank(folder / "Zones.sf2");

    // The global zone is folded into the others and is not returned itself, so three bag records
    // give two zones.
    const auto zones = sf2::zones(bank, sf2::Level::instrument, 0);
    ASSERT_EQ(zones.size(), 2u);
    // Pan 200 overrides the global 100, the second key range 0x7F00 replaces 5, and loop mode 1
    // comes from the global zone.
    EXPECT_EQ(zones[0].generators, (std::map<uint32_t, uint16_t>{{17, 200}, {43, 0x7F00}, {54, 1}}));
    EXPECT_EQ(zones[1].generators, (std::map<uint32_t, uint16_t>{{17, 100}, {54, 1}}));
    EXPECT_EQ(zones[1].target, 0);
    // The high byte of 0x7F00 gives 127.
    EXPECT_EQ(sf2::range(zones[0].generators, 43).high, 127);

    recipe.instruments[0].zones = {{{{54, 1}}, -1}};
    test::writeFile(folder / "Global.sf2", test::soundfont::bank(recipe));
    // With only a global zone there is no local zone to return.
    EXPECT_TRUE(sf2::zones(sf2::Bank(folder / "Global.sf2"), sf2::Level::instrument, 0).empty());
}

// Each case fills a zeroed 20-byte field, so shorter texts are followed by zeros as in a real
// record.
TEST(Sf2ImportBankTest, NamesAreUtf8OrLatin1AndStopAtTheFirstZero)
{
    const struct
    {
        std::string field;
        std::string text;
    } cases[]{
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"}, // 20 bytes, no zero
        {std::string("\0Hidden", 7), ""},                 // first byte zero
        {"Caf\xC3\xA9 Piano", "Caf\xC3\xA9 Piano"},       // UTF-8 kept
        {"Caf\xE9 Piano", "Caf\xC3\xA9 Piano"},           // Latin-1 read as such
        {"Cut \xE2\x82", "Cut \xC3\xA2\xC2\x82"},         // a cut UTF-8 sequence is Latin-1
        {std::string("Bass\0\xFF\xFF", 7), "Bass"},       // bytes after the zero ignored
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        uint8_t field[20]{};
        std::copy(c.field.begin(), c.field.end(), field);
        // A field of 20 non-zero bytes ends at the field's end, so no terminating zero is needed.
        EXPECT_EQ(sf2::nameText(field), c.text);
    }
}
} // namespace
} // namespace quillmere
