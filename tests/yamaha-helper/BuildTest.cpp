/*
 * Checks that native::buildLibrary turns a spool of performances into a library with the expected
 * bytes, numbering, Element contents and limits. The helpers read the built file the way the tests
 * need. blockOffset finds a block through the directory at offset 64. walk follows each entry
 * record of an E-block into its paired D-block and collects the data, id, attribute, serial,
 * title, name and dependencies. Each test builds through `built`, walks the block pair it cares
 * about and checks bytes at the Element offsets from elementBodies. Failure cases compare the
 * message that failureOf captures.
 */
#include "Build.h"

#include "Container.h"
#include "PerformanceTemplate.h"
#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

#include <map>

using native::Bytes;
using yamahatest::failureOf;
using yamahatest::performance;
using yamahatest::sample;

namespace
{
// Reads four bytes as a big-endian word, e.g. 0, 0, 0x27, 0x14 gives 10004; at() throws
// std::out_of_range past the end, which fails the test instead of reading outside the vector.
std::uint32_t be32(const Bytes& bytes, std::size_t at)
{
    return (std::uint32_t(bytes.at(at)) << 24) | (std::uint32_t(bytes.at(at + 1)) << 16) |
           (std::uint32_t(bytes.at(at + 2)) << 8) | bytes.at(at + 3);
}

// Little-endian counterpart used for keybank fields, e.g. 1, 0, 0, 0 gives 1.
std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return bytes.at(at) | (std::uint32_t(bytes.at(at + 1)) << 8) | (std::uint32_t(bytes.at(at + 2)) << 16) |
           (std::uint32_t(bytes.at(at + 3)) << 24);
}

// Returns a copy so the result can be compared directly with an expected Bytes in EXPECT_EQ.
Bytes range(const Bytes& bytes, std::size_t at, std::size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// Collects characters up to the next zero byte and leaves `at` just past that zero, so two calls
// in a row read the title and then the name; e.g. "Pad\0" starting at k yields "Pad" and leaves
// `at` at k + 4.
std::string zeroEnded(const Bytes& bytes, std::size_t& at)
{
    std::string text;
    while (bytes.at(at) != 0)
        text.push_back(static_cast<char>(bytes.at(at++)));
    ++at;
    return text;
}

// A test-side walk of a built library: the entries of one E-block with the data their offsets point at.
struct WalkedEntry
{
    // Read from the entry body as big-endian words: id at body + 8 and serial at body + 18;
    // attribute is the single byte at body + 15.
    std::uint32_t id = 0, serial = 0;
    std::uint8_t attribute = 0;
    std::string title, name;
    // Whatever remains of the entry body after the name, read as four-byte big-endian ids.
    std::vector<std::uint32_t> dependencies;
    // Bytes of the Data chunk the entry points at, without the chunk's 8-byte tag and length.
    Bytes data;
};

// The directory starts at 64 and spans be32(library, 32) bytes of 8-byte pairs: a 4-byte id, then
// a big-endian block offset. In the tiny library that length is 48, so the loop visits six pairs.
// An unknown id throws, which fails the calling test.
std::size_t blockOffset(const Bytes& library, const std::string& id)
{
    for (std::size_t at = 64; at < 64 + be32(library, 32); at += 8)
        if (std::string(library.begin() + static_cast<std::ptrdiff_t>(at),
                        library.begin() + static_cast<std::ptrdiff_t>(at + 4)) == id)
            return be32(library, at + 4);
    throw std::runtime_error("no block " + id);
}

// Uses the E-block's count at + 8 to size the result, reads entries from + 12 onward, and checks
// each record's "Entr" tag and each Data chunk's tag and length against the entry's own size
// field.
std::vector<WalkedEntry> walk(const Bytes& library, const std::string& e, const std::string& d)
{
    const auto eBlock = blockOffset(library, e);
    const auto dBlock = blockOffset(library, d);
    std::vector<WalkedEntry> entries(be32(library, eBlock + 8));
    std::size_t at = eBlock + 12;
    for (auto& entry : entries)
    {
        EXPECT_EQ(range(library, at, 4), (Bytes{'E', 'n', 't', 'r'}));
        // The end comes from the record's length field rather than from the parsed text, so the
        // dependency loop stops exactly at the record end and the next entry starts there.
        const auto bodyEnd = at + 8 + be32(library, at + 4);
        const auto body = at + 8;
        const auto size = be32(library, body);
        // The entry stores its offset relative to the D-block start, not to the file; 12 points
        // just past the block's 12-byte header.
        const auto chunk = dBlock + be32(library, body + 4);
        EXPECT_EQ(range(library, chunk, 4), (Bytes{'D', 'a', 't', 'a'}));
        EXPECT_EQ(be32(library, chunk + 4), size);
        entry.data = range(library, chunk + 8, size);
        entry.id = be32(library, body + 8);
        entry.attribute = library.at(body + 15);
        entry.serial = be32(library, body + 18);
        std::size_t text = body + 22;
        entry.title = zeroEnded(library, text);
        entry.name = zeroEnded(library, text);
        for (; text < bodyEnd; text += 4)
            entry.dependencies.push_back(be32(library, text));
        at = bodyEnd;
    }
    return entries;
}

// Serialises the performances with the fixture and parses them through Spool, the same path real
// input takes.
native::BuiltLibrary built(const std::vector<native::SpoolPerformance>& performances)
{
    return native::buildLibrary(native::Spool(yamahatest::spoolBytes(performances)));
}

// Offset of each of the eight Element bodies, 4 bytes past each firstElement + elementStride * k;
// TemplateStructureIsChecked asserts that prepareTemplate returns the same list.
std::vector<std::uint64_t> elementBodies()
{
    std::vector<std::uint64_t> bodies;
    for (std::uint64_t k = 0; k < 8; ++k)
        bodies.push_back(native::templateLayout::firstElement + native::templateLayout::elementStride * k + 4);
    return bodies;
}
} // namespace

TEST(Build, TinyLibraryMatchesTheLayoutByteForByte)
{
    auto s = sample(60, 0, 127, 1, 1);
    s.loopStart = 0x23; // not looping: carried into the keybank unchanged
    const auto library = built({performance("A", {s})}).bytes;

    // Blocks: EPFM 12 + (8 + 22 + 6 + 2 + 4), EWFM and EWIM 12 + (8 + 22 + 9 + 1), DPFM 12 + 8 + 6746,
    // DWFM 12 + 8 + 4 + 64, DWIM 12 + 8 + 4 + 4 + 2.
    ASSERT_EQ(library.size(), 7235u);

    // Expected 193-byte head: 64 fixed bytes, a 48-byte directory of six pairs, 80 bytes of 0xFF
    // and one zero byte.
    Bytes header;
    yamahatest::magic(header, "YAMAHA-Y");
    header.insert(header.end(), {'S', 'F', 'C', 0, 0, 0, 0, 0, '4', '.', '0', '.', '5'});
    header.insert(header.end(), 11, 0);
    header.insert(header.end(), {0, 0, 0, 48});
    header.insert(header.end(), 12, 0xFF);
    header.insert(header.end(), {0, 0, 0, 81});
    header.insert(header.end(), 8, 0xFF);
    header.insert(header.end(), {0, 0, 0x27, 0x14}); // next free serial 10001 + 1 + 2
    // Each offset is the previous one plus that block's size, e.g. 193 + 54 = 247 and 351 + (12 +
    // 8 + 6746) = 7117.
    for (const auto& [id, offset] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"EPFM", 193}, {"EWFM", 247}, {"EWIM", 299}, {"DPFM", 351}, {"DWFM", 7117}, {"DWIM", 7205}})
    {
        header.insert(header.end(), id.begin(), id.end());
        header.insert(header.end(), {std::uint8_t(offset >> 24), std::uint8_t(offset >> 16), std::uint8_t(offset >> 8),
                                     std::uint8_t(offset)});
    }
    header.insert(header.end(), 80, 0xFF);
    header.push_back(0);
    EXPECT_EQ(range(library, 0, 193), header);

    // The block length 46 counts everything after the tag and length (54 - 8). The entry body
    // starts with data size 0x1A5A (6746), the DPFM offset 12, id 0x3F2001, attribute 2 and serial
    // 0x2711 (10001). Title, name and one dependency word follow.
    Bytes epfm{'E', 'P', 'F', 'M', 0, 0, 0, 46, 0, 0, 0, 1, 'E', 'n', 't', 'r', 0, 0, 0, 34};
    epfm.insert(epfm.end(), {0, 0, 0x1A, 0x5A, 0, 0, 0, 12, 0, 0x3F, 0x20, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x27, 0x11});
    epfm.insert(epfm.end(), {'2', '5', '6', ':', 'A', 0, 'A', 0, 0, 1, 0, 1});
    EXPECT_EQ(range(library, 193, 54), epfm);

    Bytes ewfm{'E', 'W', 'F', 'M', 0, 0, 0, 44, 0, 0, 0, 1, 'E', 'n', 't', 'r', 0, 0, 0, 32};
    ewfm.insert(ewfm.end(), {0, 0, 0, 68, 0, 0, 0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0x12});
    ewfm.insert(ewfm.end(), {'2', '5', '6', ':', 'A', ' ', 'E', '1', 0, 0});
    EXPECT_EQ(range(library, 247, 52), ewfm);
    // 299 is the EWIM block; + 12 skips its header and + 8 skips the "Entr" tag and length, so
    // this reads the first word of the entry body, the data size.
    EXPECT_EQ(be32(library, 299 + 12 + 8), 10u) << "waveform audio of 10 bytes";
    EXPECT_EQ(be32(library, 299 + 12 + 8 + 18), 10003u) << "audio entry serial follows the Waveform's";

    // The single DWFM chunk is 68 bytes: a 4-byte header, then one 64-byte keybank record.
    Bytes dwfm{'D', 'W', 'F', 'M', 0, 0, 0, 80, 0, 0, 0, 1, 'D', 'a', 't', 'a', 0, 0, 0, 68, 1, 0, 0, 0};
    dwfm.insert(dwfm.end(), {60, 60, 0, 127, 0xFF, 0x40, 0, 0xFF, 60, 0x40, 0x40, 1, 0, 2, 5, 1, 0, 0, 3, 1});
    dwfm.insert(dwfm.end(), 15, 0);
    dwfm.push_back(0xFF);
    dwfm.insert(dwfm.end(), {0x44, 0xAC, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(range(library, 7117, 88), dwfm);

    const Bytes dwim{'D', 'W', 'I', 'M', 0,  0, 0, 22, 0, 0, 0, 1, 'D', 'a', 't',
                     'a', 0,   0,   0,   10, 0, 0, 0,  1, 0, 0, 0, 2,   0,   1};
    // A 10-byte audio chunk, matching the size read from the EWIM entry above.
    EXPECT_EQ(range(library, 7205, 30), dwim);
}

TEST(Build, EnvelopeTimeIsTheLargestIndexNotAboveTheTime)
{
    // Seconds paired with expected index. Negative input clamps to 0 and 90 seconds or more clamps
    // to 127. A time just under a step stays on the lower index: 0.209 gives 0 but 0.21 gives 1.
    const std::vector<std::pair<double, int>> cases{{-1, 0},      {0, 0},         {0.19, 0}, {0.2, 0},   {0.209, 0},
                                                    {0.21, 1},    {0.05 * 6, 10}, {1.0, 70}, {1.02, 71}, {3.62, 88},
                                                    {89.99, 126}, {90, 127},      {1e9, 127}};
    for (const auto& [seconds, value] : cases)
    {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(native::envelopeTime(seconds), value);
    }

    // Sustain words scale so that 1000000 gives 127 and 500000 gives 64; larger words, up to the
    // 32-bit maximum, stay at 127.
    for (const auto& [word, level] : std::vector<std::pair<std::uint32_t, int>>{
             {0, 0}, {500000, 64}, {1000000, 127}, {1003937, 127}, {2000000, 127}, {0xFFFFFFFFu, 127}})
    {
        SCOPED_TRACE(word);
        EXPECT_EQ(native::sustainLevel(word), level);
    }
}

TEST(Build, ElementCarriesTheLayerAndTheEnvelope)
{
    auto p = performance("Keys", {sample(60, 0, 100)});
    p.attack = 50000;
    p.decay = 1000000;
    p.sustain = 500000;
    p.release = 90000000;
    const auto library = built({p}).bytes;
    const auto data = walk(library, "EPFM", "DPFM").at(0).data;
    const auto body = elementBodies()[0];

    // Expected byte values keyed by offset from Element 1's body; offsets not listed are not
    // checked here.
    const std::map<std::uint64_t, std::uint8_t> expected{
        {0, 1},     {1, 1},     {3, 1},     {10, 0},    {11, 0},  {12, 127},  {13, 1},    {14, 100},
        {15, 0},    {40, 0x7F}, {41, 0x40}, {42, 0x40}, {44, 10}, {45, 70},   {46, 0},    {47, 0x7F},
        {48, 127},  {49, 0},    {50, 0x7F}, {51, 64},   {52, 64}, {54, 0x40}, {55, 0x40}, {67, 0x40},
        {68, 0x40}, {71, 0x60}, {91, 0x11}, {147, 1},   {148, 0}};
    for (const auto& [offset, value] : expected)
    {
        SCOPED_TRACE(offset);
        EXPECT_EQ(data.at(body + offset), value);
    }

    const auto part = native::templateLayout::partName;
    EXPECT_EQ(range(data, part, 5), (Bytes{'K', 'e', 'y', 's', 0}));
    EXPECT_EQ(range(data, part + 22, 8), (Bytes{0x10, 0, 1, 1, 1, 0x7F, 0, 0x7F}));
    EXPECT_EQ(range(data, part + 34, 2), (Bytes{0x7F, 0x40}));
    EXPECT_EQ(range(data, part + 37, 2), (Bytes{0, 0}));
    // A used Element's first byte is 1 (see EightLayersFitNineDoNot); 0 here means Elements 2 to 8
    // are unused.
    for (std::size_t k = 1; k < 8; ++k)
        EXPECT_EQ(data.at(elementBodies()[k]), 0) << "Element " << k << " stays off";
}

TEST(Build, VelocityLayersAreOrderedByLowThenHighVelocity)
{
    // Four samples form three distinct velocity ranges, because (60, 1, 64) and (62, 1, 64) share
    // the range 1 to 64; that gives three Waveforms but four samples.
    const auto library =
        built({performance("Layers", {sample(60, 1, 127), sample(60, 1, 64), sample(62, 65, 127), sample(62, 1, 64)})});
    EXPECT_EQ(library.summary.waveforms, 3u);
    EXPECT_EQ(library.summary.samples, 4u);

    const auto data = walk(library.bytes, "EPFM", "DPFM").at(0).data;
    const std::vector<std::pair<int, int>> layers{{1, 64}, {1, 127}, {65, 127}};
    for (std::size_t k = 0; k < layers.size(); ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(data.at(elementBodies()[k] + 13), layers[k].first);
        EXPECT_EQ(data.at(elementBodies()[k] + 14), layers[k].second);
        // Byte 147 of Element k holds its Waveform number, counted from 1.
        EXPECT_EQ(data.at(elementBodies()[k] + 147), k + 1);
    }

    // The first layer holds samples 1 and 3 in spool order: roots 60 then 62, keybank numbers 1 and 2.
    const auto keybanks = walk(library.bytes, "EWFM", "DWFM").at(0).data;
    // A 4-byte header whose first byte is the record count, then one 64-byte record per sample;
    // the root note sits at + 8 and the keybank number at + 56 of each record.
    ASSERT_EQ(keybanks.size(), 4u + 2 * 64);
    EXPECT_EQ(keybanks[0], 2);
    EXPECT_EQ(keybanks[4 + 8], 60);
    EXPECT_EQ(keybanks[4 + 64 + 8], 62);
    EXPECT_EQ(le32(keybanks, 4 + 56), 1u);
    EXPECT_EQ(le32(keybanks, 4 + 64 + 56), 2u);
}

TEST(Build, EightLayersFitNineDoNot)
{
    std::vector<native::Sample> samples;
    // Velocity ranges 0-9, 10-19 up to 70-79, so each sample makes its own layer.
    for (std::uint32_t v = 0; v < 8; ++v)
        samples.push_back(sample(60, v * 10, v * 10 + 9));

    const auto eight = built({performance("Eight", samples)});
    EXPECT_EQ(eight.summary.waveforms, 8u);
    const auto data = walk(eight.bytes, "EPFM", "DPFM").at(0).data;
    for (const auto body : elementBodies())
        EXPECT_EQ(data.at(body), 1);

    // Range 90-127 adds a ninth layer, which the build rejects.
    samples.push_back(sample(60, 90, 127));
    EXPECT_EQ(failureOf([&] { built({performance("Nine", samples)}); }),
              "X7L supports at most 8 velocity layers in this one-Part export");
}

TEST(Build, KeybankLimitCountsChannels)
{
    // 128 stereo samples give two keybank records each, 256 in all, exactly the limit.
    std::vector<native::Sample> stereo(128, sample(60, 0, 127, 2, 1));
    const auto library = built({performance("Stereo", stereo)});
    const auto keybanks = walk(library.bytes, "EWFM", "DWFM").at(0).data;
    ASSERT_EQ(keybanks.size(), 4u + 256 * 64);
    EXPECT_EQ((Bytes{keybanks[0], keybanks[1]}), (Bytes{0, 1})) << "LE16 count 256";
    EXPECT_EQ(keybanks[4 + 11], 2);
    EXPECT_EQ(keybanks[4 + 64 + 11], 2) << "both records of a stereo sample carry channel count 2";
    EXPECT_EQ(le32(keybanks, 4 + 255 * 64 + 56), 256u);

    const auto audio = walk(library.bytes, "EWIM", "DWIM").at(0).data;
    EXPECT_EQ(be32(audio, 0), 256u);
    EXPECT_EQ(range(audio, 4, 12), (Bytes{0, 0, 0, 2, 0, 1, 0, 0, 0, 2, 101, 102})) << "left, then right";

    // One more stereo sample needs 258 records, so the build fails.
    stereo.push_back(sample(60, 0, 127, 2, 1));
    EXPECT_EQ(failureOf([&] { built({performance("Stereo", stereo)}); }), "Waveform exceeds 256 channel keybanks");
}

TEST(Build, NumberingRunsOverTheWholeSpool)
{
    const std::string longName = "ABCDEFGHIJKLMNOPQRST";
    // Three layers in the first performance take Waveforms 1 to 3, so the second performance's
    // only Waveform is number 4, id 0x10004.
    const auto library = built({performance("First", {sample(60, 0, 10), sample(60, 11, 20), sample(60, 21, 127)}),
                                performance(longName, {sample(61, 0, 127)})});

    const auto performances = walk(library.bytes, "EPFM", "DPFM");
    ASSERT_EQ(performances.size(), 2u);
    EXPECT_EQ(performances[1].id, 0x3F2001u);
    // Performances take serials 10001 up to 10000 + P. Waveform w, counted from 0, then takes
    // 10001 + P + 2w and its audio entry the next serial; with P = 2 and w = 3 that gives 10009
    // and 10010.
    EXPECT_EQ(performances[1].serial, 10002u);
    EXPECT_EQ(performances[1].attribute, 2);
    EXPECT_EQ(performances[1].title, "256:" + longName);
    EXPECT_EQ(performances[1].name, longName);
    EXPECT_EQ(performances[1].dependencies, std::vector<std::uint32_t>{0x10004});
    EXPECT_EQ(performances[0].dependencies, (std::vector<std::uint32_t>{0x10001, 0x10002, 0x10003}));
    auto nameField = Bytes(longName.begin(), longName.end());
    nameField.push_back(0);
    EXPECT_EQ(range(performances[1].data, 4, 21), nameField) << "the whole name in the Performance data";
    EXPECT_EQ(performances[1].data.at(elementBodies()[0] + 147), 4) << "user Waveform number w + 1";

    const auto waveforms = walk(library.bytes, "EWFM", "DWFM");
    const auto audio = walk(library.bytes, "EWIM", "DWIM");
    ASSERT_EQ(waveforms.size(), 4u);
    EXPECT_EQ(waveforms[3].id, 0x10004u);
    // The Waveform title keeps only the first 16 characters of the 20-character performance name,
    // while the Performance title and name keep all of it.
    EXPECT_EQ(waveforms[3].title, "256:ABCDEFGHIJKLMNOP E4");
    EXPECT_EQ(waveforms[3].name, "");
    EXPECT_EQ(waveforms[3].serial, 10001u + 2 + 6);
    EXPECT_EQ(audio[3].id, 0x10004u);
    EXPECT_EQ(audio[3].serial, 10001u + 2 + 7);
    EXPECT_EQ(le32(waveforms[3].data, 4 + 56), 4u) << "keybank numbers continue across Performances";
    // Offset 60 of the header holds the next free serial, one past the last audio serial: 10011.
    EXPECT_EQ(be32(library.bytes, 60), 10001u + 2 + 8);
}

TEST(Build, TemplateStructureIsChecked)
{
    auto data = native::performanceTemplate();
    ASSERT_EQ(data.size(), 6746u);
    const auto bodies = native::prepareTemplate(data, "x");
    EXPECT_EQ(std::vector<std::uint64_t>(bodies.begin(), bodies.end()), elementBodies());

    // Writes `value` into a fresh template copy at `at` and returns the message prepareTemplate
    // throws, so each case breaks exactly one field.
    const auto broken = [](std::uint64_t at, Bytes value)
    {
        auto copy = native::performanceTemplate();
        std::copy(value.begin(), value.end(), copy.begin() + static_cast<std::ptrdiff_t>(at));
        return failureOf([&] { native::prepareTemplate(copy, "x"); });
    };
    EXPECT_EQ(broken(737, {0, 0, 0, 2}), "Template must have one Part");
    EXPECT_EQ(broken(1664, {0, 0, 0, 1}), "Expected AWM2 with eight Elements");
    EXPECT_EQ(broken(1672 + 153 * 7, {0, 0, 0, 148}), "Unexpected Element length");
    EXPECT_EQ(broken(670, {0, 0, 0x40, 0}), "Truncated input");

    // A minimal input with just a few words set and zeros between, which prepareTemplate rejects
    // with the name-offset message.
    Bytes tiny{0, 0, 0, 21};
    tiny.insert(tiny.end(), 21 + 16, 0);
    tiny.insert(tiny.end(), {0, 0, 0, 1});
    EXPECT_EQ(failureOf([&] { native::prepareTemplate(tiny, "x"); }), "Invalid name offset");
}

TEST(Build, SpoolFaultsSurfaceInPerformanceOrder)
{
    std::vector<native::Sample> nine;
    for (std::uint32_t v = 0; v < 9; ++v)
        nine.push_back(sample(60, v, v));
    auto bytes = yamahatest::spoolBytes({performance("Nine", nine), performance("Next", {sample(60, 0, 127)})});
    // Dropping the spool's last byte damages the second performance, yet the error reported is the
    // first performance's layer limit, since performances are handled in spool order.
    bytes.pop_back();
    EXPECT_EQ(failureOf([&] { native::buildLibrary(native::Spool(bytes)); }),
              "X7L supports at most 8 velocity layers in this one-Part export");

    auto spare = yamahatest::spoolBytes({performance("One", {sample(60, 0, 127)})});
    // One extra byte after a complete spool is rejected rather than ignored.
    spare.push_back(0);
    EXPECT_EQ(failureOf([&] { native::buildLibrary(native::Spool(spare)); }), "Unexpected spool data");
}
