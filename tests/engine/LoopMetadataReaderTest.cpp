/*
 * Tests `LoopMetadataReader`, which works in two steps. `inspect` indexes the chunks of a RIFF
 * WAV, AIFF or AIFF-C file and validates the container. `read` takes that index and extracts the
 * embedded loop, the Quillmere record (crossfade, bounds, BPM) and a warning. Each test builds
 * files in memory with the support helpers and writes them into a temporary folder. It then checks
 * either the parsed result or the exact refusal message. The final test compares the loop bounds
 * with those printed by `sndfile-info`.
 */
#include "engine/io/LoopMetadataReader.h"

#include "support/ContainerBytes.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace quillmere
{
namespace
{
using namespace quillmere::test;

// PCM, 2 channels, 16-bit: each frame is 4 bytes, so the 40 data bytes are whole frames. The last
// argument of `chunk` is false for every WAV chunk here and true for every AIFF one.
const Bytes wavFmt = chunk("fmt ", wavFormat(1, 2, 44100, 16), false);
const Bytes wavData = chunk("data", Bytes(40, 0), false); // 10 stereo frames

// Keeps fmt first and data last, with any extra chunks between them.
Bytes wavWith(const std::vector<Bytes>& extra)
{
    std::vector<Bytes> chunks{wavFmt};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(wavData);
    return container("RIFF", "WAVE", chunks);
}

// Without the FVER chunk the file is refused as AIFF-C, so `withVersion` exists to build that
// case. The SSND chunk holds 40 zero bytes, enough for 10 frames of 16-bit stereo.
Bytes aiffcWith(const Bytes& common, bool withVersion = true)
{
    Bytes version;
    putBE32(version, 0xA2805140);
    std::vector<Bytes> chunks;
    if (withVersion)
        chunks.push_back(chunk("FVER", version, true));
    chunks.push_back(chunk("COMM", common, true));
    chunks.push_back(chunk("SSND", aiffSound(Bytes(40, 0)), true));
    return container("FORM", "AIFC", chunks);
}

// An APPL payload is the 4-character signature followed by the data. Only the "QLMR" signature is
// treated as a Quillmere record in these tests.
Bytes appl(const std::string& signature, const Bytes& data)
{
    Bytes payload;
    putText(payload, signature);
    payload.insert(payload.end(), data.begin(), data.end());
    return chunk("APPL", payload, true);
}

// Both steps run, so a refusal can come from either `inspect` or `read`. The sentinel is
// "(accepted)" here, which differs from the other test file's "<accepted>".
std::string refusal(const std::filesystem::path& file)
{
    try
    {
        LoopMetadataReader::read(file, LoopMetadataReader::inspect(file));
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "(accepted)";
}

class LoopMetadataReaderTest : public ::testing::Test
{
protected:
    // Every file defaults to the name "sample.wav", even AIFF content. Container detection
    // therefore has to go by the bytes, and each call overwrites the previous file of that name.
    std::filesystem::path write(const Bytes& bytes, const std::string& name = "sample.wav")
    {
        const auto file = folder / name;
        writeFile(file, bytes);
        return file;
    }

    MetadataReadResult readBack(const Bytes& bytes)
    {
        const auto file = write(bytes);
        return LoopMetadataReader::read(file, LoopMetadataReader::inspect(file));
    }

    TempFolder folder;
};

// An odd-sized chunk is included so the index must step over its pad byte.
TEST_F(LoopMetadataReaderTest, IndexListsEveryChunkInFileOrder)
{
    const auto acid = chunk("acid", Bytes(24, 0), false);
    const auto odd = chunk("note", Bytes(3, 'x'), false);
    const auto file = write(wavWith({acid, odd}));
    const auto index = LoopMetadataReader::inspect(file);

    EXPECT_EQ(index.container, Container::wav);
    EXPECT_EQ(index.fileSize, std::filesystem::file_size(file));
    ASSERT_EQ(index.chunks.size(), 4u);
    const std::pair<std::string, uint32_t> expected[] = {{"fmt ", 16}, {"acid", 24}, {"note", 3}, {"data", 40}};
    // Offsets count from the chunk header after the 12-byte RIFF header. They run 12, 36, 68 and
    // 80, the last including the pad byte after the 3-byte "note" chunk.
    int64_t offset = 12;
    for (size_t i = 0; i < index.chunks.size(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(index.chunks[i].id, expected[i].first);
        EXPECT_EQ(index.chunks[i].size, expected[i].second);
        EXPECT_EQ(index.chunks[i].offset, offset);
        offset += 8 + expected[i].second + expected[i].second % 2; // the odd chunk carries a pad byte
    }

    // Both AIFF files are written under the .wav name, yet they are told apart as plain AIFF and
    // AIFF-C.
    EXPECT_EQ(LoopMetadataReader::inspect(write(pcmAiff(1, 4))).container, Container::aiff);
    EXPECT_EQ(LoopMetadataReader::inspect(write(pcmAiff(2, 4, {}, true))).container, Container::aiffc);
}

TEST_F(LoopMetadataReaderTest, RefusesDamagedContainersWithTheirReason)
{
    auto trailingByte = wavWith({});
    trailingByte.push_back(0);
    auto rf64 = wavWith({});
    std::copy_n("RF64", 4, rf64.begin());
    auto rifx = wavWith({});
    std::copy_n("RIFX", 4, rifx.begin());
    // The four trailing bytes are too few to form an 8-byte chunk header.
    auto shortHeader = container("RIFF", "WAVE", {wavFmt, wavData, Bytes{'a', 'b', 'c', 'd'}});
    auto pastEnd = wavWith({});
    pastEnd[pastEnd.size() - wavData.size() + 4] = 42; // data declares 2 bytes more than there are
    auto missingPad = wavWith({});
    missingPad.insert(missingPad.end(), {'o', 'd', 'd', ' ', 1, 0, 0, 0, 'x'});
    missingPad[4] += 9; // container covers the odd chunk but not its pad byte

    Bytes shortFormat;
    putLE16(shortFormat, 1);
    putLE16(shortFormat, 2);
    putLE32(shortFormat, 44100);
    putLE32(shortFormat, 176400);
    putLE16(shortFormat, 4);
    // Block alignment sits at bytes 12–13 of the format payload. Zero there must not be treated as
    // a frame size that any data length fits.
    auto zeroAlign = wavFormat(1, 2, 44100, 16);
    zeroAlign[12] = zeroAlign[13] = 0;

    // The count is 1 and the marker id is 0, followed by an empty name whose count byte is 0.
    // Refusal must come from the id.
    Bytes badMark;
    putBE16(badMark, 1);
    putBE16(badMark, 0); // id 0
    putBE32(badMark, 0);
    badMark.push_back(0);
    Bytes markWithTail = aiffMarkers({{1, 0, "a"}});
    markWithTail.push_back(0);
    markWithTail.push_back(0);
    // "abc" has no pad (count byte + 3 characters is even), so removing the last two bytes cuts
    // into the name itself.
    Bytes markShortName = aiffMarkers({{1, 0, "abc"}});
    markShortName.erase(markShortName.end() - 2, markShortName.end());
    Bytes markShortEntry = aiffMarkers({{1, 0, ""}});
    markShortEntry[1] = 2; // declares a second marker that is not there

    // The one-loop payload is claimed to hold two loops, so the table would need 48 bytes.
    auto smplShortTable = smplPayload({{0, 0, 9, 0}});
    smplShortTable[28] = 2;
    // Four bytes of sampler data are declared but none follow.
    auto smplShortData = smplPayload({});
    smplShortData[32] = 4;

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // The duplicate-chunk message embeds the 4-character id as it stands, so "fmt " yields a
    // double space. Acid chunks may repeat, but smpl, fmt and MARK may not.
    const Case cases[] = {
        {"eleven bytes", Bytes(11, 0), "Truncated audio header"},
        {"RF64", rf64, "Unsupported container. Use RIFF WAV, AIFF or uncompressed AIFF-C (RF64/RIFX not supported)."},
        {"RIFX", rifx, "Unsupported container. Use RIFF WAV, AIFF or uncompressed AIFF-C (RF64/RIFX not supported)."},
        {"trailing byte", trailingByte,
         "Container length does not match file size; refusing potentially corrupt file."},
        {"short chunk header", shortHeader, "Truncated chunk header"},
        {"chunk past the end", pastEnd, "Chunk extends beyond audio container"},
        {"pad byte past the end", missingPad, "Chunk extends beyond audio container"},
        {"duplicate smpl", wavWith({chunk("smpl", smplPayload({}), false), chunk("smpl", smplPayload({}), false)}),
         "Ambiguous duplicate smpl chunk"},
        {"duplicate fmt", wavWith({wavFmt}), "Ambiguous duplicate fmt  chunk"},
        {"no data", container("RIFF", "WAVE", {wavFmt}), "Missing or invalid WAV audio chunks"},
        {"fmt of 14 bytes", container("RIFF", "WAVE", {chunk("fmt ", shortFormat, false), wavData}),
         "Missing or invalid WAV audio chunks"},
        {"data not whole frames", container("RIFF", "WAVE", {wavFmt, chunk("data", Bytes(42, 0), false)}),
         "WAV data is not aligned to complete audio frames"},
        {"block alignment 0", container("RIFF", "WAVE", {chunk("fmt ", zeroAlign, false), wavData}),
         "WAV data is not aligned to complete audio frames"},
        {"AIFF 12-bit",
         container("FORM", "AIFF",
                   {chunk("COMM", aiffCommon(1, 4, 12, 44100), true), chunk("SSND", aiffSound(Bytes(8, 0)), true)}),
         "Unsupported AIFF channel count or sample width"},
        {"AIFF 3 channels",
         container("FORM", "AIFF",
                   {chunk("COMM", aiffCommon(3, 4, 16, 44100), true), chunk("SSND", aiffSound(Bytes(24, 0)), true)}),
         "Unsupported AIFF channel count or sample width"},
        {"AIFF frames beyond SSND",
         container("FORM", "AIFF",
                   {chunk("COMM", aiffCommon(2, 11, 16, 44100), true), chunk("SSND", aiffSound(Bytes(40, 0)), true)}),
         "AIFF sample frames exceed SSND audio data"},
        {"AIFF without SSND", container("FORM", "AIFF", {chunk("COMM", aiffCommon(1, 0, 16, 44100), true)}),
         "Missing or invalid AIFF audio chunks"},
        {"AIFF duplicate MARK",
         pcmAiff(1, 4, {chunk("MARK", aiffMarkers({}), true), chunk("MARK", aiffMarkers({}), true)}),
         "Ambiguous duplicate MARK chunk"},
        {"AIFF-C without FVER", aiffcWith(aiffCommon(2, 10, 16, 44100, "NONE"), false),
         "Missing AIFF-C format/version information"},
        {"AIFF-C without compression", aiffcWith(aiffCommon(2, 10, 16, 44100)),
         "Missing AIFF-C format/version information"},
        {"AIFF-C ADPCM", aiffcWith(aiffCommon(2, 10, 16, 44100, "ima4")), "Compressed AIFF-C codec is not supported"},
        {"AIFF-C fl32 24-bit", aiffcWith(aiffCommon(2, 5, 24, 44100, "fl32")), "Invalid AIFF-C float sample width"},
        {"marker id 0", pcmAiff(1, 4, {chunk("MARK", badMark, true)}), "Invalid or duplicate AIFF marker ID"},
        {"marker id 5 twice", pcmAiff(1, 4, {chunk("MARK", aiffMarkers({{5, 0, ""}, {5, 2, ""}}), true)}),
         "Invalid or duplicate AIFF marker ID"},
        {"marker id above 32767", pcmAiff(1, 4, {chunk("MARK", aiffMarkers({{0x8001, 0, ""}}), true)}),
         "Invalid or duplicate AIFF marker ID"},
        {"marker entry cut", pcmAiff(1, 4, {chunk("MARK", markShortEntry, true)}), "Truncated AIFF MARK entry"},
        {"marker name cut", pcmAiff(1, 4, {chunk("MARK", markShortName, true)}), "Truncated AIFF marker name"},
        {"bytes after markers", pcmAiff(1, 4, {chunk("MARK", markWithTail, true)}),
         "Unexpected data after AIFF marker table"},
        {"INST of 18 bytes", pcmAiff(1, 4, {chunk("INST", Bytes(18, 0), true)}), "AIFF INST chunk must have 20 bytes"},
        {"INST names missing marker",
         pcmAiff(1, 4, {chunk("MARK", aiffMarkers({{1, 0, ""}}), true), chunk("INST", aiffInstrument(1, 1, 2), true)}),
         "AIFF sustain loop references missing markers"},
        {"smpl of 35 bytes", wavWith({chunk("smpl", Bytes(35, 0), false)}), "Truncated WAV smpl header"},
        {"smpl loop table cut", wavWith({chunk("smpl", smplShortTable, false)}), "Truncated WAV smpl loop table"},
        {"smpl sampler data cut", wavWith({chunk("smpl", smplShortData, false)}), "Truncated WAV sampler data"},
        {"own record of 3 bytes", wavWith({chunk("qlmr", Bytes(3, 0), false)}), "Truncated Quillmere metadata"},
        {"own record v2 of 33 bytes",
         wavWith({chunk(
             "qlmr",
             []
             {
                 // A valid version-2 record plus one byte: version 2 must have an exact size,
                 // unlike unknown versions.
                 auto r = loopRecord(2, 0, 0, {{0, 10}});
                 r.push_back(0);
                 return r;
             }(),
             false)}),
         "Invalid Quillmere metadata size"},
        {"own record v1 of 32 bytes", wavWith({chunk("qlmr", loopRecord(1, 0, 0, {{0, 10}}), false)}),
         "Invalid Quillmere metadata size"},
        {"negative fade", wavWith({chunk("qlmr", loopRecord(1, -1, 0), false)}),
         "Invalid Quillmere crossfade metadata"},
        {"curve 2", wavWith({chunk("qlmr", loopRecord(1, 0, 2), false)}), "Invalid Quillmere crossfade metadata"},
        {"Start equals End", wavWith({chunk("qlmr", loopRecord(2, 0, 0, {{5, 5}}), false)}),
         "Invalid Quillmere Start/End"},
        {"negative Start", wavWith({chunk("qlmr", loopRecord(2, 0, 0, {{-1, 5}}), false)}),
         "Invalid Quillmere Start/End"},
        {"BPM 999.001", wavWith({chunk("qlmr", loopRecord(3, 0, 0, {{0, 5}}, 999001), false)}),
         "Invalid Quillmere BPM"},
        {"two qlmr", wavWith({chunk("qlmr", loopRecord(1, 0, 0), false), chunk("qlmr", loopRecord(1, 0, 0), false)}),
         "Multiple Quillmere metadata chunks are ambiguous"},
        {"two APPL QLMR", pcmAiff(1, 4, {appl("QLMR", loopRecord(1, 0, 0)), appl("QLMR", loopRecord(1, 0, 0))}),
         "Multiple Quillmere metadata chunks are ambiguous"},
    };
    // Each case fails at one specific check, so the exact message shows which rule refused the
    // file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(write(c.bytes)), c.message);
    }
}

TEST_F(LoopMetadataReaderTest, MetadataChunkLimitAndChunkCount)
{
    // A metadata chunk of exactly 32 MiB passes, one byte more is refused; the audio chunk has no such
    // limit. The files are sparse, so they cost no disk space.
    const auto sparseWav = [this](const std::string& id, uint32_t size)
    {
        // Only the headers are built in memory. `total` adds the declared size and its pad byte,
        // and `resize_file` then grows the file to match with zeros.
        auto bytes = container("RIFF", "WAVE", {wavFmt, wavData});
        const auto total = uint64_t(bytes.size()) + 8 + size + size % 2;
        putText(bytes, id);
        putLE32(bytes, size);
        const auto riffSize = uint32_t(total - 8);
        // The RIFF size at offset 4 is patched as a native 32-bit value.
        std::copy_n(&riffSize, 1, reinterpret_cast<uint32_t*>(bytes.data() + 4));
        const auto file = write(bytes);
        std::filesystem::resize_file(file, total);
        return file;
    };
    // fmt, data and the LIST chunk of exactly the limit all appear in the index.
    EXPECT_EQ(LoopMetadataReader::inspect(sparseWav("LIST", metadataChunkLimit)).chunks.size(), 3u);
    // The inner catch checks the message and rethrows, so `EXPECT_THROW` still sees the exception.
    // The refusal happens in `inspect`, before any `read`.
    EXPECT_THROW(
        {
            try
            {
                LoopMetadataReader::inspect(sparseWav("LIST", metadataChunkLimit + 1));
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ(error.what(), "Non-audio chunk exceeds the 32 MiB metadata safety limit");
                throw;
            }
        },
        std::runtime_error);

    Bytes bigData = container("RIFF", "WAVE", {wavFmt});
    putText(bigData, "data");
    // 40 MiB of data exceeds the 32 MiB metadata limit, and the audio chunk is still indexed.
    putLE32(bigData, 40u << 20);
    const auto bigDataSize = uint64_t(bigData.size()) + (40u << 20);
    const auto riffSize = uint32_t(bigDataSize - 8);
    std::copy_n(&riffSize, 1, reinterpret_cast<uint32_t*>(bigData.data() + 4));
    const auto bigDataFile = write(bigData, "big.wav");
    std::filesystem::resize_file(bigDataFile, bigDataSize);
    EXPECT_EQ(LoopMetadataReader::inspect(bigDataFile).chunks.back().size, 40u << 20);

    // 100,000 chunks are listed, one more is refused.
    const auto manyChunks = [](size_t count)
    {
        std::vector<Bytes> chunks{wavFmt, wavData};
        // Pads the list with empty "junk" chunks until there are `count` chunks in total.
        chunks.resize(count, chunk("junk", {}, false));
        return container("RIFF", "WAVE", chunks);
    };
    EXPECT_EQ(LoopMetadataReader::inspect(write(manyChunks(100000))).chunks.size(), 100000u);
    // `refusal` runs `inspect` first, so the chunk-count refusal comes from indexing.
    EXPECT_EQ(refusal(write(manyChunks(100001))), "Too many chunks");
}

TEST_F(LoopMetadataReaderTest, RepeatableChunksAndForeignApplicationDataAreAccepted)
{
    const auto acid = chunk("acid", Bytes(24, 0), false);
    // Unlike smpl or fmt, a repeated acid chunk is not ambiguous and is accepted.
    EXPECT_EQ(refusal(write(wavWith({acid, acid}))), "(accepted)");

    // A foreign signature and a 3-character "QLM" signature are both ignored, without a crossfade
    // or a warning.
    const auto result = readBack(pcmAiff(1, 4, {appl("stoc", Bytes(6, 1)), appl("QLM", {})}));
    EXPECT_FALSE(result.crossfade);
    EXPECT_TRUE(result.warning.empty());
}

TEST_F(LoopMetadataReaderTest, WavSamplerLoopEndIsReadInclusive)
{
    // smpl loops are given as {type, start, last frame, fraction}. Here the last frame 99 becomes
    // exclusive end 100, while the stored fields keep the raw values.
    const auto result = readBack(wavWith({chunk("smpl", smplPayload({{0, 10, 99, 0}}), false)}));
    ASSERT_TRUE(result.embeddedLoop);
    const auto& loop = *result.embeddedLoop;
    EXPECT_EQ(loop.start, 10);
    EXPECT_EQ(loop.end, 100);
    EXPECT_EQ(loop.storedStart, 10u);
    EXPECT_EQ(loop.storedEnd, 99u);
    EXPECT_EQ(loop.storedMode, 0u);
    EXPECT_TRUE(loop.applicable);
    EXPECT_EQ(loop.source, "WAV smpl");
    EXPECT_TRUE(result.warning.empty());

    // The largest stored end still gives an exclusive end, without wrapping.
    const auto last = readBack(wavWith({chunk("smpl", smplPayload({{0, 0, 0xFFFFFFFFu, 0}}), false)}));
    EXPECT_EQ(last.embeddedLoop->end, int64_t(0x100000000));

    EXPECT_FALSE(readBack(wavWith({chunk("smpl", smplPayload({}), false)})).embeddedLoop);
}

TEST_F(LoopMetadataReaderTest, SamplerLoopsThatCannotBeAppliedAreKeptWithAWarning)
{
    // Loops that cannot be applied stay in the result with their raw mode, so saving can keep
    // them. Only one warning string is reported.
    const std::string multiple = "Multiple WAV loops: only the first is edited; other loops are retained.";
    const std::string notForward = "Embedded loop mode is not forward/integer; original values retained, not applied.";
    const auto markers = chunk("MARK", aiffMarkers({{1, 10, "begin"}, {2, 90, "end"}}), true);
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool hasLoop;
        bool applicable;
        uint32_t storedMode;
        std::string warning;
    };
    const Case cases[] = {
        {"two WAV loops", wavWith({chunk("smpl", smplPayload({{0, 1, 5, 0}, {0, 2, 6, 0}}), false)}), true, true, 0,
         multiple},
        {"alternating WAV loop", wavWith({chunk("smpl", smplPayload({{1, 1, 5, 0}}), false)}), true, false, 1,
         notForward},
        {"fractional WAV loop", wavWith({chunk("smpl", smplPayload({{0, 1, 5, 0x80000000u}}), false)}), true, false, 0,
         notForward},
        {"two loops, second warning wins", wavWith({chunk("smpl", smplPayload({{2, 1, 5, 0}, {0, 2, 6, 0}}), false)}),
         true, false, 2, notForward},
        {"AIFF forward sustain", pcmAiff(1, 100, {markers, chunk("INST", aiffInstrument(1, 1, 2), true)}), true, true,
         1, ""},
        {"AIFF forward/backward sustain", pcmAiff(1, 100, {markers, chunk("INST", aiffInstrument(2, 1, 2), true)}),
         true, false, 2, notForward},
        {"AIFF sustain off", pcmAiff(1, 100, {markers, chunk("INST", aiffInstrument(0, 7, 8), true)}), false, false, 0,
         ""},
        {"AIFF INST without MARK, sustain off", pcmAiff(1, 100, {chunk("INST", aiffInstrument(0, 1, 2), true)}), false,
         false, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = readBack(c.bytes);
        EXPECT_EQ(result.warning, c.warning);
        ASSERT_EQ(result.embeddedLoop.has_value(), c.hasLoop);
        if (! c.hasLoop)
            continue;
        EXPECT_EQ(result.embeddedLoop->applicable, c.applicable);
        EXPECT_EQ(result.embeddedLoop->storedMode, c.storedMode);
    }
}

TEST_F(LoopMetadataReaderTest, AiffSustainLoopRunsBetweenMarkerPositions)
{
    const auto result =
        readBack(pcmAiff(2, 100,
                         {chunk("MARK", aiffMarkers({{3, 90, "Loop End"}, {7, 10, "Loop Start"}}), true),
                          chunk("INST", aiffInstrument(1, 7, 3), true)},
                         true));
    ASSERT_TRUE(result.embeddedLoop);
    EXPECT_EQ(result.embeddedLoop->start, 10);
    EXPECT_EQ(result.embeddedLoop->end, 90);
    EXPECT_EQ(result.embeddedLoop->storedStart, 10u);
    EXPECT_EQ(result.embeddedLoop->storedEnd, 90u);
    EXPECT_EQ(result.embeddedLoop->storedMode, 1u);
    EXPECT_TRUE(result.embeddedLoop->applicable);
    EXPECT_EQ(result.embeddedLoop->source, "AIFF MARK / INST");
}

TEST_F(LoopMetadataReaderTest, OwnLoopRecordVersions)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::optional<CrossfadeSettings> crossfade;
        std::optional<std::pair<int64_t, int64_t>> bounds;
        std::optional<double> bpm;
    };
    // Across these cases the third `CrossfadeSettings` value is 1 exactly when the stored fade is
    // 0. The BPM is stored in thousandths: 120500 reads as 120.5, and 0 is accepted.
    const Case cases[] = {
        {"v1, fade 0 is the sustain X-Fade",
         wavWith({chunk("qlmr", loopRecord(1, 0, 1), false)}),
         CrossfadeSettings{0, CrossfadeCurve::equalPower, 1},
         {},
         {}},
        {"v2, a fade is the overlap crossfade",
         wavWith({chunk("qlmr", loopRecord(2, 64, 0, {{3, 9}}), false)}),
         CrossfadeSettings{64, CrossfadeCurve::linear, 0},
         std::pair<int64_t, int64_t>{3, 9},
         {}},
        {"v3 at the BPM limit", wavWith({chunk("qlmr", loopRecord(3, 0, 0, {{0, 1}}, 999000), false)}),
         CrossfadeSettings{0, CrossfadeCurve::linear, 1}, std::pair<int64_t, int64_t>{0, 1}, 999.0},
        {"v3 with BPM 0", wavWith({chunk("qlmr", loopRecord(3, 0, 0, {{0, 1}}, 0), false)}),
         CrossfadeSettings{0, CrossfadeCurve::linear, 1}, std::pair<int64_t, int64_t>{0, 1}, 0.0},
        {"AIFF APPL QLMR", pcmAiff(1, 4, {appl("QLMR", loopRecord(3, 5, 1, {{1, 4}}, 120500))}),
         CrossfadeSettings{5, CrossfadeCurve::equalPower, 0}, std::pair<int64_t, int64_t>{1, 4}, 120.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = readBack(c.bytes);
        EXPECT_EQ(result.crossfade, c.crossfade);
        EXPECT_EQ(result.bounds, c.bounds);
        EXPECT_EQ(result.bpm, c.bpm);
        EXPECT_FALSE(result.unsupportedVersion);
        EXPECT_TRUE(result.warning.empty());
    }
}

TEST_F(LoopMetadataReaderTest, UnknownOwnRecordVersionIsReportedNotRefused)
{
    // Version 4 with 50 bytes would fail any size check of the known versions, yet it is not
    // refused.
    auto future = loopRecord(4, 0, 0);
    future.resize(50, 0xEE); // a later version may be of any size
    // The smpl loop is still read even though the Quillmere record is set aside.
    const auto result =
        readBack(wavWith({chunk("qlmr", future, false), chunk("smpl", smplPayload({{0, 1, 5, 0}}), false)}));
    EXPECT_TRUE(result.unsupportedVersion);
    EXPECT_EQ(result.warning, "Unsupported Quillmere metadata version; saving is disabled to preserve it.");
    EXPECT_FALSE(result.crossfade);
    EXPECT_FALSE(result.bounds);
    EXPECT_FALSE(result.bpm);
    EXPECT_TRUE(result.embeddedLoop);
}

TEST_F(LoopMetadataReaderTest, PayloadAndOwnRecordTest)
{
    // The first APPL chunk (index 1, after COMM) has the QLMR signature, and the second has
    // "xQLM".
    const auto file = write(pcmAiff(1, 4, {appl("QLMR", loopRecord(1, 0, 0)), appl("xQLM", {})}));
    const auto index = LoopMetadataReader::inspect(file);
    ASSERT_EQ(index.chunks[1].id, "APPL");
    EXPECT_TRUE(customChunk(file, index.chunks[1], index.container));
    EXPECT_FALSE(customChunk(file, index.chunks[2], index.container));
    // The same chunk is not counted as a custom chunk in a WAV container.
    EXPECT_FALSE(customChunk(file, index.chunks[1], Container::wav));
    // Its 20 bytes are the 4-byte signature plus the 16-byte version-1 record.
    EXPECT_EQ(payload(file, index.chunks[1]).size(), 20u);

    // A size over the limit is refused, whatever the offset.
    Chunk huge{"LIST", 0, metadataChunkLimit + 1};
    EXPECT_THROW(payload(file, huge), std::runtime_error);
    // The 8-byte header reaches the end of the file, so the 4 data bytes lie past it.
    Chunk beyond{"LIST", int64_t(index.fileSize) - 8, 4};
    try
    {
        payload(file, beyond);
        ADD_FAILURE() << "a payload past the end of the file was read";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Truncated or unreadable audio container");
    }
}

TEST_F(LoopMetadataReaderTest, LoopsAgreeWithLibsndfile)
{
    // A second opinion from another implementation: `sndfile-info --instrument` prints every loop with
    // an exclusive end, whatever convention the file stores.
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"WAV smpl", pcmWav(1, 200, {chunk("smpl", smplPayload({{0, 10, 99, 0}}), false)})},
        {"AIFF MARK / INST", pcmAiff(1, 200,
                                     {chunk("MARK", aiffMarkers({{3, 90, "Loop End"}, {7, 10, "Loop Start"}}), true),
                                      chunk("INST", aiffInstrument(1, 7, 3), true)})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = write(c.bytes);
        // Needs `sndfile-info` on the path. The regex takes the first Start/End pair it prints.
        const auto text = runCommand("sndfile-info --instrument " + shellQuoted(file.string())).output;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(Start :\s+(\d+)\s+End :\s+(\d+))"))) << text;

        const auto result = LoopMetadataReader::read(file, LoopMetadataReader::inspect(file));
        ASSERT_TRUE(result.embeddedLoop);
        // The WAV loop stored as 10..99 must match sndfile's 10..100, and the AIFF loop must match
        // at 10..90.
        EXPECT_EQ(result.embeddedLoop->start, std::stoll(match[1]));
        EXPECT_EQ(result.embeddedLoop->end, std::stoll(match[2]));
    }
}
} // namespace
} // namespace quillmere
