/*
 * Tests native::merge, which reads a merge manifest naming Performances inside existing X7L
 * libraries and writes one new library holding them in manifest order. It also tests native::pack,
 * which turns Perf values into library bytes. Source libraries are built from spool fixtures
 * through buildLibrary or by hand with oneWaveLibrary, written into a temporary folder, merged,
 * and then read back with native::File and extractFiles. The checks cover renumbering, sharing of
 * equal Waveforms, keybank and serial numbers, old-layout output, switched-off Elements, and
 * refusals, including that a failed merge leaves no output file.
 */
#include "Merge.h"

#include "Build.h"
#include "Extract.h"

#include "support/TempFolder.h"
#include "yamaha-helper/support/Failure.h"
#include "yamaha-helper/support/LibraryFixtures.h"
#include "yamaha-helper/support/WireFixtures.h"

#include <gtest/gtest.h>

#include <map>

using namespace yamahatest;
namespace fs = std::filesystem;

namespace
{
// Expected both from merge and from pack whenever the chosen Performances come from different
// format versions.
const char* const differentVersions = "Cannot merge different Yamaha format versions losslessly. Import waveforms to "
                                      "build a new sample-based Performance instead.";

constexpr std::size_t elementStride = 153; // BE32 length and the 149-byte body

// Offset of the first Element body within a Performance's data as these tests lay it out: the
// terms sum to 664, and each later body starts elementStride bytes further on.
std::size_t firstElementBody()
{
    return 516 + 4 * 12 + 4 + 3 * 28 + 8 + 4;
}

// Reads an Element's Waveform number as a little-endian 16-bit value from body bytes 147 and 148.
// For example, bytes 0x03 then 0x00 give 3; 0 marks an Element whose Waveform was not kept.
std::uint16_t elementWave(const Bytes& data, std::size_t body)
{
    return static_cast<std::uint16_t>(data[body + 147] | data[body + 148] << 8);
}

// Gathers, over the Waveforms in the map's key order, the little-endian word at offset 56 of each
// 64-byte record that follows a 4-byte lead-in in the entry data.
std::vector<std::uint32_t> keybankNumbers(const native::File& file)
{
    std::vector<std::uint32_t> numbers;
    for (const auto& [id, wave] : file.waves)
        for (std::size_t at = 4; at < wave->entry.data.size(); at += 64)
            numbers.push_back(getLe32(wave->entry.data, at + 56));
    return numbers;
}

// Serialises the performances as a spool and passes it through buildLibrary to get real library
// bytes to merge from.
Bytes builtLibrary(const std::vector<native::SpoolPerformance>& performances)
{
    return native::buildLibrary(native::Spool(spoolBytes(performances))).bytes;
}

native::SpoolPerformance strings()
{
    // The higher sample is moved to keys 49 to 72, so the two Strings samples cover separate key
    // ranges.
    auto low = sample(48, 1, 127, 2, 8);
    auto high = sample(60, 1, 127, 1, 6);
    high.lowKey = 49;
    high.highKey = 72;
    return performance("Strings", {low, high});
}

native::SpoolPerformance piano()
{
    return performance("Piano", {sample(60, 1, 80, 1, 5), sample(60, 81, 127, 1, 7)});
}

class MergeTest : public ::testing::Test
{
protected:
    // Returns the full path so that it can go straight into a manifest item.
    std::string write(const std::string& name, const Bytes& bytes)
    {
        writeFile(temp / name, bytes);
        return (temp / name).string();
    }

    // Always writes merge.bin, so each call replaces the manifest from the previous one.
    std::string manifest(const std::vector<native::MergeItem>& items)
    {
        return write("merge.bin", mergeManifestBytes(items));
    }

    quillmere::test::TempFolder temp;
    // Not created by the fixture; the refusal tests rely on it not existing until a merge
    // succeeds.
    const std::string output = (temp / "Merged.X7L").string();
};
} // namespace

TEST_F(MergeTest, PerformancesOfTwoLibrariesReadBackWithSharedWaveformsStoredOnce)
{
    // Both libraries start with the same Strings, so their first Waveforms are equal in every compared byte.
    const auto a = write("A.X7L", builtLibrary({strings(), piano()}));
    const auto b = write("B.X7L", builtLibrary({strings()}));

    // Waveforms are renumbered in order of first use. Piano from A takes 0x10001 and 0x10002,
    // Strings B takes 0x10003, Strings A reuses 0x10003 because its Waveform equals B's, and Piano
    // again reuses the first two.
    native::merge(manifest({{a, "Piano", 1}, {b, "Strings B", 0}, {a, "Strings A", 0}, {a, "Piano again", 1}}), output);

    const native::File merged(output, false);
    EXPECT_EQ(merged.version, "4.0.5");
    ASSERT_EQ(merged.performances.size(), 4u);
    const char* const names[] = {"Piano", "Strings B", "Strings A", "Piano again"};
    const std::vector<std::vector<std::uint32_t>> dependencies{
        {0x10001, 0x10002}, {0x10003}, {0x10003}, {0x10001, 0x10002}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(names[i]);
        const auto& perf = merged.performances[i];
        EXPECT_EQ(perf.entry.name, names[i]);
        EXPECT_EQ(perf.entry.title, "256:" + std::string(names[i]));
        // Performance ids are 0x3F2000 plus the position in the manifest, and the same id is
        // written big-endian at byte 8 of the entry header.
        EXPECT_EQ(perf.entry.id, 0x3F2000 + i);
        EXPECT_EQ(getBe32(perf.entry.header, 8), 0x3F2000 + i);
        EXPECT_EQ(perf.entry.dependencies, dependencies[i]);
        std::uint64_t position = 4;
        // The 22-byte name field at offset 4 of the data must hold the new name, not the name from
        // the source library.
        EXPECT_EQ(native::string(perf.entry.data, position, 22), names[i]) << "the name field in the data";
    }

    // Waveforms numbered consecutively in order of first use, each stored once; Elements follow them.
    ASSERT_EQ(merged.waves.size(), 3u);
    EXPECT_EQ(merged.waves.begin()->first, 0x10001u);
    EXPECT_EQ(merged.waves.rbegin()->first, 0x10003u);
    // Titles come from the sources: Piano was the second Performance of A, so its first Waveform
    // keeps the title ending in E2.
    EXPECT_EQ(merged.waves.at(0x10001)->entry.title, "256:Piano E2");
    EXPECT_EQ(merged.waves.at(0x10003)->entry.title, "256:Strings E1");
    const auto& pianoOn = merged.performances[0].elementOffsets;
    ASSERT_EQ(pianoOn.size(), 2u);
    EXPECT_EQ(elementWave(merged.performances[0].entry.data, pianoOn[0]), 1);
    EXPECT_EQ(elementWave(merged.performances[0].entry.data, pianoOn[1]), 2);
    EXPECT_EQ(elementWave(merged.performances[1].entry.data, merged.performances[1].elementOffsets.at(0)), 3);

    // Keybank numbers run 1, 2, 3 ... over the kept Waveforms (the stereo sample has two records).
    EXPECT_EQ(keybankNumbers(merged), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));

    // Serials: Performances 10001 + i, then two per Waveform; the header holds the next free one.
    EXPECT_EQ(getBe32(readFile(output), 60), 10001u + 4 + 2 * 3);

    // The samples are those of the spool, byte for byte.
    std::map<std::string, Bytes> files;
    native::extractFiles(readFile(output), native::ExtractMode::full,
                         [&](const std::string& name, const Bytes& bytes) { files[name] = bytes; });
    // The first 44 bytes, the WAV header, are skipped. W65539 is 0x10003, the kept Strings
    // Waveform, and S1 is its second sample.
    EXPECT_EQ(Bytes(files.at("P0_W65537_S0.wav").begin() + 44, files.at("P0_W65537_S0.wav").end()),
              piano().samples[0].pcm[0]);
    EXPECT_EQ(Bytes(files.at("P0_W65539_S1.wav").begin() + 44, files.at("P0_W65539_S1.wav").end()),
              strings().samples[1].pcm[0]);
}

TEST_F(MergeTest, WaveformsWithDifferentTitlesAreStoredTwice)
{
    // The same sample set, but as the second Waveform of B its title ends in E2.
    const auto a = write("A.X7L", builtLibrary({strings()}));
    const auto b = write("B.X7L", builtLibrary({performance("Other", {sample(30, 1, 127)}), strings()}));
    // Two takes index 1 of B, whose Waveform title ends in E2, so it is not shared with A's
    // equal-audio Waveform titled E1; keybank numbers then run on to 6.
    native::merge(manifest({{a, "One", 0}, {b, "Two", 1}}), output);

    const native::File merged(output, false);
    ASSERT_EQ(merged.waves.size(), 2u);
    EXPECT_EQ(merged.waves.at(0x10001)->audio.data, merged.waves.at(0x10002)->audio.data);
    EXPECT_EQ(keybankNumbers(merged), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(MergeTest, OldLayoutSourcesGiveAnOldLayoutLibrary)
{
    auto library = oneWaveLibrary("4.0.2");
    library.addMonoWave(0x10002, "256:Second", 3, 77);
    library.addPerformance(0x3F2001, "Two", awm2Performance({{1, 1, 2}, {1, 1, 1}}), {0x10001, 0x10002});
    const auto source = write("Old.X7L", library.bytes());
    // Items are listed in the reverse order of the source, so One becomes the second Performance
    // of the output.
    native::merge(manifest({{source, "Two", 1}, {source, "One", 0}}), output);

    const auto bytes = readFile(output);
    // Bytes 16 to 20 of the output hold the version text, copied from the old-layout source.
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 21), "4.0.2");
    EXPECT_EQ(getBe32(bytes, 60), 10001u + 2) << "no serials in the entries";
    const native::File merged(output, false);
    ASSERT_EQ(merged.performances.size(), 2u);
    EXPECT_EQ(merged.performances[1].entry.name, "One");
    EXPECT_EQ(merged.performances[1].entry.dependencies, (std::vector<std::uint32_t>{0x10001}));
    EXPECT_EQ(merged.waves.at(0x10002)->entry.title, "256:Second");
    // The entry body is the 18-byte fixed part, then the title.
    const auto epfm = getBe32(bytes, 68);
    // Starting from the EPFM offset read at byte 68, the test skips 12 + 8 bytes and then the
    // 18-byte fixed part to reach the title.
    EXPECT_EQ(std::string(bytes.begin() + epfm + 12 + 8 + 18, bytes.begin() + epfm + 12 + 8 + 22), "256:");

    const auto current = write("New.X7L", oneWaveLibrary("4.0.5").bytes());
    const auto failed = (temp / "Failed.X7L").string();
    EXPECT_EQ(failureOf(
                  [&] {
                      // Mixing a 4.0.2 source with a 4.0.5 source is refused before any output
                      // file is created.
                      native::merge(manifest({{source, "A", 0}, {current, "B", 0}}), failed);
                  }),
              differentVersions);
    EXPECT_FALSE(fs::exists(failed));
}

TEST_F(MergeTest, SwitchedOffElementsNeverPointAtAnotherWaveform)
{
    // Elements 3 and 4 are off: one names Waveform 2, which an Element in use also names; the other names
    // Waveform 3, which does not come along.
    auto library = oneWaveLibrary();
    library.addMonoWave(0x10002, "256:Two", 3, 20);
    library.addMonoWave(0x10003, "256:Three", 5, 40);
    library.addPerformance(0x3F2001, "Mixed", awm2Performance({{1, 1, 2}, {1, 0, 9}, {0, 1, 2}, {0, 1, 3}}), {0x10002});
    const auto source = write("S.X7L", library.bytes());
    native::merge(manifest({{source, "Pad", 0}, {source, "Mixed", 1}}), output);

    const native::File merged(output, false);
    const auto& data = merged.performances.at(1).entry.data;
    const auto body = firstElementBody();
    EXPECT_EQ(elementWave(data, body), 2) << "Waveform 2 of the source is the second one kept";
    EXPECT_EQ(elementWave(data, body + 2 * elementStride), 2);
    EXPECT_EQ(elementWave(data, body + 3 * elementStride), 0) << "a Waveform that was not kept is cleared";
    EXPECT_EQ(merged.waves.size(), 2u);
}

TEST_F(MergeTest, RefusalsOfTheItemsAndTheOutput)
{
    const auto source = write("S.X7L", oneWaveLibrary().bytes());
    // The one-wave library has only index 0, so index 1 names no Performance.
    EXPECT_EQ(failureOf([&] { native::merge(manifest({{source, "P", 1}}), output); }), "Invalid source Performance");
    EXPECT_EQ(failureOf(
                  [&] {
                      // The name is 21 characters long, which is refused.
                      native::merge(manifest({{source, "Twenty-one characters", 0}}), output);
                  }),
              "Invalid Performance name");
    EXPECT_EQ(failureOf(
                  [&] {
                      // A NUL inside the source path makes the manifest text invalid.
                      native::merge(manifest({{source + std::string(1, '\0') + "x", "P", 0}}), output);
                  }),
              "Invalid merge text");
    EXPECT_EQ(failureOf(
                  [&] {
                      native::merge(manifest({{(temp / "none.X7L").string(), "P", 0}}), output);
                  }),
              "Cannot open Yamaha library");
    EXPECT_EQ(failureOf([&] { native::merge((temp / "none.bin").string(), output); }), "Cannot open merge manifest");
    // None of the failures above created the output file.
    EXPECT_FALSE(fs::exists(output));

    // An existing output is neither replaced nor changed; it still holds its single byte
    // afterwards.
    writeFile(output, {7});
    EXPECT_EQ(failureOf([&] { native::merge(manifest({{source, "P", 0}}), output); }), "Output already exists");
    EXPECT_EQ(readFile(output), (Bytes{7}));
}

TEST(Pack, RefusesWhatItCannotWriteFaithfully)
{
    const native::File file(oneWaveLibrary().bytes(), false);
    const auto& perf = file.performances.at(0);
    // Zero Performances and 129 Performances are both refused with the same message.
    EXPECT_EQ(failureOf([] { native::pack({}); }), "Use 1-128 Performances");
    EXPECT_EQ(failureOf([&] { native::pack(std::vector<native::Perf>(129, perf)); }), "Use 1-128 Performances");

    auto other = perf;
    other.version = "5.0.1";
    EXPECT_EQ(failureOf([&] { native::pack({perf, other}); }), differentVersions);

    auto badList = perf;
    auto wave = *perf.waves.begin()->second;
    // One byte appended to a Waveform's entry data makes its metadata invalid.
    wave.entry.data.push_back(0);
    badList.waves.begin()->second = std::make_shared<const native::Wave>(wave);
    EXPECT_EQ(failureOf([&] { native::pack({badList}); }), "Invalid waveform metadata");

    // The name field is written into the first section; one too short to hold it is not overwritten.
    auto shortSection = perf;
    // Writes 20 into the first big-endian word of the data; the rest of the test treats that word
    // as the size of the first section, which then cannot hold the name field.
    putBe32(shortSection.entry.data, 0, 20);
    EXPECT_EQ(failureOf([&] { native::pack({shortSection}); }), "Invalid name offset");
    auto tiny = perf;
    // Cutting the data to 24 bytes also makes the name field fall outside it.
    tiny.entry.data.resize(24);
    tiny.elementOffsets.clear();
    EXPECT_EQ(failureOf([&] { native::pack({tiny}); }), "Invalid name offset");
}

// 128 Performances × 512 Waveforms with distinct titles gives 65536 distinct Waveforms, one more
// than the limit; after one is removed, 65535 is accepted and stored at EWFM + 8.
TEST(Pack, AtMost65535DistinctWaveforms)
{
    const native::File file(oneWaveLibrary().bytes(), false);
    auto perfs = std::vector<native::Perf>(128, file.performances.at(0));
    const auto& wave = *file.waves.begin()->second;
    std::uint32_t made = 0;
    for (auto& perf : perfs)
    {
        perf.elementOffsets.clear();
        perf.waves.clear();
        for (std::uint32_t i = 0; i < 512; ++i, ++made)
        {
            auto distinct = wave;
            distinct.entry.title = std::to_string(made);
            perf.waves.emplace(0x10000 + i, std::make_shared<const native::Wave>(distinct));
        }
    }
    EXPECT_EQ(failureOf([&] { native::pack(perfs); }), "Too many Waveforms");

    perfs.back().waves.erase(perfs.back().waves.begin());
    const auto packed = native::pack(perfs);
    const auto ewfm = getBe32(packed, 76);
    EXPECT_EQ(std::string(packed.begin() + ewfm, packed.begin() + ewfm + 4), "EWFM");
    EXPECT_EQ(getBe32(packed, ewfm + 8), 65535u);
}
