#include "engine/LoopMetadataReader.h"

#include "support/ContainerBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace quillmere
{
namespace
{
using namespace quillmere::test;

const Bytes wavFmt = chunk("fmt ", wavFormat(1, 2, 44100, 16), false);
const Bytes wavData = chunk("data", Bytes(40, 0), false); // 10 stereo frames

Bytes wavWith(const std::vector<Bytes>& extra)
{
    std::vector<Bytes> chunks{wavFmt};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(wavData);
    return container("RIFF", "WAVE", chunks);
}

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

Bytes appl(const std::string& signature, const Bytes& data)
{
    Bytes payload;
    putText(payload, signature);
    payload.insert(payload.end(), data.begin(), data.end());
    return chunk("APPL", payload, true);
}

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
    int64_t offset = 12;
    for (size_t i = 0; i < index.chunks.size(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(index.chunks[i].id, expected[i].first);
        EXPECT_EQ(index.chunks[i].size, expected[i].second);
        EXPECT_EQ(index.chunks[i].offset, offset);
        offset += 8 + expected[i].second + expected[i].second % 2; // the odd chunk carries a pad byte
    }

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
    auto zeroAlign = wavFormat(1, 2, 44100, 16);
    zeroAlign[12] = zeroAlign[13] = 0;

    Bytes badMark;
    putBE16(badMark, 1);
    putBE16(badMark, 0); // id 0
    putBE32(badMark, 0);
    badMark.push_back(0);
    Bytes markWithTail = aiffMarkers({{1, 0, "a"}});
    markWithTail.push_back(0);
    markWithTail.push_back(0);
    Bytes markShortName = aiffMarkers({{1, 0, "abc"}});
    markShortName.resize(markShortName.size() - 2);
    Bytes markShortEntry = aiffMarkers({{1, 0, ""}});
    markShortEntry[1] = 2; // declares a second marker that is not there

    auto smplShortTable = smplPayload({{0, 0, 9, 0}});
    smplShortTable[28] = 2;
    auto smplShortData = smplPayload({});
    smplShortData[32] = 4;

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::string message;
    };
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
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(write(c.bytes)), c.message);
    }
}
} // namespace
} // namespace quillmere
