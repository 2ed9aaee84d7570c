/*
 * Tests the sample spool reader against streams built by the wire fixtures. The cases are a
 * well-formed two-Performance stream checked field by field, a table of damaged streams each
 * paired with its exact failure message, a non-looping sample whose loop fields go unchecked, and
 * refusals at file level. Each stream is read through readAll, so any std::runtime_error raised
 * while building, stepping or finishing the reader becomes the message that failureOf returns.
 */
#include "Spool.h"

#include "support/TempFolder.h"
#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using native::Bytes;
using yamahatest::failureOf;

namespace
{
// Calls next() once per announced Performance and then finish(), so every case is judged on a read
// of the whole stream, including any bytes after the last Performance.
void readAll(native::Spool spool)
{
    for (std::uint32_t i = 0; i < spool.performanceCount(); ++i)
        spool.next();
    spool.finish();
}

// Starts from a single 4-frame mono sample that starts at frame 1 and loops over frames 1 to 4.
// The change then alters one or two fields, so each damaged case differs from this base only in
// those fields.
Bytes withSample(const std::function<void(native::Sample&)>& change)
{
    auto s = yamahatest::sample(60, 0, 127);
    s.loop = 1;
    s.start = 1;
    s.loopStart = 1;
    s.loopEnd = 4;
    change(s);
    return yamahatest::spoolBytes({yamahatest::performance("Pad", {s})});
}

Bytes withName(const std::string& name)
{
    return yamahatest::spoolBytes({yamahatest::performance(name, {yamahatest::sample(60, 0, 127)})});
}

Bytes header(std::uint32_t count)
{
    return yamahatest::wireHeader(native::spoolMagic, count);
}
} // namespace

TEST(Spool, ReadsEveryFieldInOrder)
{
    // Root 60, velocities 1 to 64, two channels of three frames, keys widened to 50 to 70 and a
    // loop over frames 1 to 3.
    auto a = yamahatest::sample(60, 1, 64, 2, 3);
    a.lowKey = 50;
    a.highKey = 70;
    a.start = 1;
    a.loopStart = 1;
    a.loopEnd = 3;
    a.loop = 1;
    auto p = yamahatest::performance("Strings", {a, yamahatest::sample(72, 65, 127)});
    p.attack = 1;
    p.decay = 2;
    p.sustain = 3;
    p.release = 4;

    // The second Performance has root, keys and velocities all 0, and the stream is still read to
    // the end without failure.
    native::Spool spool(yamahatest::spoolBytes({p, yamahatest::performance("Pad", {yamahatest::sample(0, 0, 0)})}));
    ASSERT_EQ(spool.performanceCount(), 2u);

    const auto first = spool.next();
    EXPECT_EQ(first.name, "Strings");
    EXPECT_EQ((std::vector<std::uint32_t>{first.attack, first.decay, first.sustain, first.release}),
              (std::vector<std::uint32_t>{1, 2, 3, 4}));
    ASSERT_EQ(first.samples.size(), 2u);
    const auto& s = first.samples[0];
    EXPECT_EQ((std::vector<std::uint32_t>{s.root, s.lowKey, s.highKey, s.lowVelocity, s.highVelocity, s.channels,
                                          s.frames, s.start, s.loopStart, s.loopEnd, s.loop, s.sampleRate}),
              (std::vector<std::uint32_t>{60, 50, 70, 1, 64, 2, 3, 1, 1, 3, 1, 44100}));
    EXPECT_EQ(s.pcm, a.pcm) << "planar: all of channel 0, then all of channel 1";

    EXPECT_EQ(spool.next().name, "Pad");
    EXPECT_NO_THROW(spool.finish());
}

TEST(Spool, RefusesEachFaultWithItsMessage)
{
    // Dropping the last byte leaves the PCM one byte short, and appending one byte leaves data
    // after the last Performance.
    auto truncatedPcm = withSample([](native::Sample&) {});
    truncatedPcm.pop_back();
    auto spare = withSample([](native::Sample&) {});
    spare.push_back(0);
    // Name and a complete Performance header with sample count 1, followed by only two of the
    // twelve sample words.
    auto truncatedWords = header(1);
    yamahatest::wireText(truncatedWords, "Pad");
    yamahatest::le32(truncatedWords, {1, 0, 0, 0, 0, 60, 60});
    auto truncatedEnvelope = header(1);
    yamahatest::wireText(truncatedEnvelope, "Pad");
    yamahatest::le32(truncatedEnvelope, {1, 0, 0});
    // The name length says 5 but only three bytes follow, and the expected message is a bad name
    // rather than truncation.
    auto shortName = header(1);
    yamahatest::le32(shortName, 5);
    shortName.insert(shortName.end(), {'P', 'a', 'd'});
    // Announces count samples with a zero envelope and no sample data, so only the count itself is
    // under test.
    auto oneSample = [](std::uint32_t count)
    {
        auto bytes = header(1);
        yamahatest::wireText(bytes, "Pad");
        yamahatest::le32(bytes, {count, 0, 0, 0, 0});
        return bytes;
    };
    auto otherMagic = withName("Pad");
    otherMagic[7] = '1';

    // Cut to 11 bytes, the altered-magic stream still reports the version, so the magic is judged
    // before the incomplete count word. A root of 128 is refused even with highKey raised to
    // match. In the loop rows, loopStart 0 lies below start 1, loopStart 4 reaches loopEnd 4, and
    // loopEnd 5 passes the 4 frames. With 0x80000000 frames, the PCM size 0x80000000 × 2 wraps to
    // 0 in 32 bits, and this row expects the 8 bytes that follow to be found short.
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"Invalid spool version", Bytes(otherMagic.begin(), otherMagic.begin() + 11)},
        {"Invalid spool version", otherMagic},
        {"Truncated input", header(1)},
        {"Library supports 1-128 Performances", header(0)},
        {"Library supports 1-128 Performances", header(129)},
        {"Invalid Performance name", withName("")},
        {"Invalid Performance name", withName(std::string(21, 'x'))},
        {"Invalid Performance name", shortName},
        {"Invalid Performance name", withName(std::string("Pa\0d", 4))},
        {"Invalid Performance name", withName("Pad\n")},
        {"Invalid sample count", oneSample(0)},
        {"Invalid sample count", oneSample(1025)},
        {"Truncated input", truncatedEnvelope},
        {"Truncated input", truncatedWords},
        {"Invalid sample mapping", withSample([](auto& s) { s.root = s.highKey = 128; })},
        {"Invalid sample mapping", withSample([](auto& s) { s.lowKey = 61; })},
        {"Invalid sample mapping", withSample([](auto& s) { s.highKey = 59; })},
        {"Invalid sample mapping", withSample([](auto& s) { s.highKey = 128; })},
        {"Invalid sample mapping", withSample([](auto& s) { s.lowVelocity = 100, s.highVelocity = 99; })},
        {"Invalid sample mapping", withSample([](auto& s) { s.highVelocity = 128; })},
        {"Invalid sample audio", withSample([](auto& s) { s.channels = 0; })},
        {"Invalid sample audio", withSample([](auto& s) { s.channels = 3; })},
        {"Invalid sample audio", withSample([](auto& s) { s.sampleRate = 48000; })},
        {"Invalid sample audio", withSample([](auto& s) { s.frames = 0, s.pcm = {{}}; })},
        {"Invalid sample audio", withSample([](auto& s) { s.start = 4; })},
        {"Invalid loop", withSample([](auto& s) { s.loopStart = 0; })},
        {"Invalid loop", withSample([](auto& s) { s.loopStart = 4; })},
        {"Invalid loop", withSample([](auto& s) { s.loopEnd = 5; })},
        {"Truncated PCM", truncatedPcm},
        {"Truncated PCM", withSample([](auto& s) { s.frames = 0x80000000u, s.loopEnd = 4; })},
        {"Unexpected spool data", spare},
    };

    for (const auto& [message, bytes] : cases)
    {
        SCOPED_TRACE(message + " / " + std::to_string(bytes.size()) + " bytes");
        // The spool is built inside the lambda, so faults raised by the constructor and faults
        // raised while reading both become the returned message.
        EXPECT_EQ(failureOf([&input = bytes] { readAll(native::Spool(input)); }), message);
    }
}

TEST(Spool, LoopFieldsAreFreeWhenTheSampleDoesNotLoop)
{
    // With loop 0, a loopStart of 99 and a loopEnd of 0, which break the loop rules above, cause
    // no failure.
    EXPECT_EQ(
        failureOf(
            [] { readAll(native::Spool(withSample([](auto& s) { s.loop = 0, s.loopStart = 99, s.loopEnd = 0; }))); }),
        "(no failure)");
}

TEST(Spool, FileLevelRefusals)
{
    quillmere::test::TempFolder folder;
    yamahatest::writeFile(folder / "empty.spool", {});

    EXPECT_EQ(failureOf([&] { native::Spool::read((folder / "missing.spool").string()); }), "Cannot open sample spool");
    EXPECT_EQ(failureOf([&] { native::Spool::read(folder.path().string()); }), "Cannot open sample spool");
    // An empty file gets the same size refusal as an oversized one, so a size of zero is outside
    // the accepted range.
    EXPECT_EQ(failureOf([&] { native::Spool::read((folder / "empty.spool").string()); }),
              "Library exceeds 1 GiB development limit");

    yamahatest::writeFile(folder / "big.spool", {});
    // 1073741825 is one byte over 1 GiB (1073741824).
    std::filesystem::resize_file(folder / "big.spool", 1073741825); // sparse
    EXPECT_EQ(failureOf([&] { native::Spool::read((folder / "big.spool").string()); }),
              "Library exceeds 1 GiB development limit");
}
