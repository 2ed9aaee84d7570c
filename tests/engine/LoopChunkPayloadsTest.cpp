/*
 * Tests the helpers that build and edit loop metadata payloads: the WAV sampler payload, AIFF
 * markers, WAV cue points, the ACID tempo and the Quillmere loop record. Each test builds a byte
 * payload and passes it to an editing call. It then checks the little- or big-endian fields at
 * fixed offsets, or checks the refusal message. The local `refusal` wrapper lets success and
 * failure be compared with a single equality.
 */
#include "engine/io/LoopChunkPayloads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace quillmere;

namespace
{
// Runs the call and returns the `runtime_error` message, or the "<accepted>" sentinel if nothing
// was thrown. Exceptions of other types escape and fail the test.
template <typename Call> std::string refusal(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "<accepted>";
}

// Starts from a 36-byte sampler header at 48000 Hz, writes the loop count at offset 28 and the
// sampler data size at 32, and appends one 24-byte record per loop. Loop n therefore starts at 36
// + 24n. Each record carries distinctive non-default values (cue 7, type 1, fraction 9, play count
// 3), so the tests can tell which fields an edit kept.
ChunkBytes samplerWithLoops(std::initializer_list<std::pair<uint32_t, uint32_t>> loops, uint32_t samplerData = 0)
{
    ChunkBytes smpl = newSamplerPayload(48000.0);
    writeLittle32(smpl, 28, static_cast<uint32_t>(loops.size()));
    writeLittle32(smpl, 32, samplerData);
    for (const auto& [start, last] : loops)
    {
        ChunkBytes record(24, 0);
        writeLittle32(record, 0, 7); // cue id
        writeLittle32(record, 4, 1); // alternating
        writeLittle32(record, 8, start);
        writeLittle32(record, 12, last);
        writeLittle32(record, 16, 9); // fraction
        writeLittle32(record, 20, 3); // play count
        smpl.insert(smpl.end(), record.begin(), record.end());
    }
    // The sampler data goes after the loop table, filled with 0xAB so a test can check that it
    // stays at the tail after records are inserted or rewritten.
    smpl.insert(smpl.end(), samplerData, 0xAB);
    return smpl;
}
} // namespace

TEST(LoopChunkPayloadsTest, NewSamplerGetsOneForwardLoopAheadOfItsSamplerData)
{
    ChunkBytes smpl = newSamplerPayload(44100.0);
    ASSERT_EQ(smpl.size(), 36u);
    EXPECT_EQ(readLittle32(smpl, 8), 22676u); // 1e9 / 44100 = 22675.74
    EXPECT_EQ(readLittle32(smpl, 12), 60u);

    // Two bytes of sampler data are declared and appended, so the new 24-byte record has to be
    // inserted between the header and this data rather than appended at the end.
    writeLittle32(smpl, 32, 2);
    smpl.insert(smpl.end(), {0xAB, 0xCD});
    // The arguments are start 100 and exclusive end 200, without trim, so offset 0 and 1000 frames
    // only bound the range.
    writeSamplerLoop(smpl, 100, 200, false, 0, 1000);

    ASSERT_EQ(smpl.size(), 36u + 24u + 2u);
    EXPECT_EQ(readLittle32(smpl, 28), 1u);
    EXPECT_EQ(readLittle32(smpl, 36), 0u); // cue id of a new record
    EXPECT_EQ(readLittle32(smpl, 40), 0u); // forward
    EXPECT_EQ(readLittle32(smpl, 44), 100u);
    EXPECT_EQ(readLittle32(smpl, 48), 199u); // inclusive last frame
    EXPECT_EQ(readLittle32(smpl, 52), 0u);
    EXPECT_EQ(smpl[60], 0xAB);
    EXPECT_EQ(smpl[61], 0xCD);
}

TEST(LoopChunkPayloadsTest, ExistingFirstLoopKeepsCueAndPlayCountAndTrimMovesTheOthers)
{
    // Two loops with 4 bytes of sampler data. The rewrite below trims with offset 100 and 600
    // frames, which keeps the second loop (last frame 599 < 600) in range.
    ChunkBytes smpl = samplerWithLoops({{10, 20}, {500, 599}}, 4);
    // The new bounds 30..90 are written as given. Only the other loops are shifted by the offset:
    // 500..599 becomes 400..499, as checked at the second record (offset 60).
    writeSamplerLoop(smpl, 30, 90, true, 100, 600);

    EXPECT_EQ(readLittle32(smpl, 36), 7u);
    EXPECT_EQ(readLittle32(smpl, 40), 0u);
    EXPECT_EQ(readLittle32(smpl, 44), 30u);
    EXPECT_EQ(readLittle32(smpl, 48), 89u);
    EXPECT_EQ(readLittle32(smpl, 52), 0u);
    EXPECT_EQ(readLittle32(smpl, 56), 3u);
    EXPECT_EQ(readLittle32(smpl, 60 + 8), 400u);
    EXPECT_EQ(readLittle32(smpl, 60 + 12), 499u);
    EXPECT_EQ(readLittle32(smpl, 60 + 4), 1u); // further loops keep their type
    EXPECT_EQ(smpl.back(), 0xAB);
}

// Every other loop must lie within [offset, offset + frames) for a trim to be allowed. The refused
// cases sit one frame outside the window on either side. The first record (200..300) is the one
// being rewritten, so it is not checked.
TEST(LoopChunkPayloadsTest, TrimThatWouldCutAnotherLoopIsRefused)
{
    struct Case
    {
        uint32_t start, last;
        int64_t offset, frames;
        const char* expected;
    } cases[] = {
        {99, 150, 100, 500, "Auto Trim would cut another embedded loop"},  // begins before Start
        {100, 600, 100, 500, "Auto Trim would cut another embedded loop"}, // last frame at End
        {100, 599, 100, 500, "<accepted>"},
        {0, 500, 0, 500, "Auto Trim would cut another embedded loop"}, // only End moves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.last));
        ChunkBytes smpl = samplerWithLoops({{200, 300}, {c.start, c.last}});
        EXPECT_EQ(refusal([&] { writeSamplerLoop(smpl, 10, 20, true, c.offset, c.frames); }), c.expected);
    }
}

// Two ids are returned: the lowest unused id from 1 upward and the next unused one after it. For
// {2, 5}, 1 is free, then 3, so 4 is never considered.
TEST(LoopChunkPayloadsTest, MarkerIdsAreTheLowestFree)
{
    EXPECT_EQ(freeMarkerIds({}), (std::pair<uint16_t, uint16_t>{1, 2}));
    EXPECT_EQ(freeMarkerIds({2, 5}), (std::pair<uint16_t, uint16_t>{1, 3}));
    EXPECT_EQ(freeMarkerIds({1, 2}), (std::pair<uint16_t, uint16_t>{3, 4}));
    // With ids 1 through 32766 taken, at most one id can remain, so a pair cannot be found.
    std::vector<uint16_t> almostAll;
    for (uint16_t id = 1; id < 32767; ++id)
        almostAll.push_back(id);
    EXPECT_EQ(refusal([&] { freeMarkerIds(almostAll); }), "No free AIFF marker IDs remain");
}

TEST(LoopChunkPayloadsTest, AppendedMarkersArePaddedPstringsAndTrimClampsPositions)
{
    // The payload begins with a 2-byte marker count at zero. The count is set to 2 only after both
    // markers are appended.
    ChunkBytes mark{0, 0};
    appendMarker(mark, 1, 50, "Quillmere Loop Start");
    appendMarker(mark, 2, 700, "Quillmere Loop End");
    writeBig16(mark, 0, 2);
    // Each entry is id (2) + position (4) + count byte + name + pad to even. That gives 28 bytes
    // for the 20-character name and 26 for the 18-character one, plus the 2-byte count: 56.
    ASSERT_EQ(mark.size(), 56u);
    EXPECT_EQ(readBig16(mark, 2), 1u);
    EXPECT_EQ(readBig32(mark, 4), 50u);
    EXPECT_EQ(mark[8], 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mark.data() + 9), 20), "Quillmere Loop Start");
    EXPECT_EQ(mark[29], 0u); // pad: count byte and 20 characters are odd
    EXPECT_EQ(readBig16(mark, 30), 2u);

    // Offset 100 and 500 frames: 50 − 100 clamps to 0, and 700 − 100 = 600 clamps to 500.
    shiftMarkers(mark, 100, 500);
    EXPECT_EQ(readBig32(mark, 4), 0u);    // before Start
    EXPECT_EQ(readBig32(mark, 32), 500u); // after End: the end of the audio
}

TEST(LoopChunkPayloadsTest, CuePointsMoveWithTheTrimOrRefuseTheirLayout)
{
    // Builds a cue payload with count 1 and one 24-byte point. The position is at +4 and the chunk
    // id at +8 within the point. Both the block start (+16) and the sample offset (+20) carry the
    // given position.
    const auto cue = [](const char* chunk, uint32_t blockStart, uint32_t position)
    {
        ChunkBytes bytes(4 + 24, 0);
        writeLittle32(bytes, 0, 1);
        writeLittle32(bytes, 4 + 4, position);
        std::memcpy(bytes.data() + 4 + 8, chunk, 4);
        writeLittle32(bytes, 4 + 16, blockStart);
        writeLittle32(bytes, 4 + 20, position);
        return bytes;
    };
    struct Case
    {
        const char* chunk;
        uint32_t blockStart, position;
        const char* expected;
        uint32_t moved;
    } cases[] = {
        {"data", 0, 50, "<accepted>", 0}, // before Start
        {"data", 0, 250, "<accepted>", 150},
        {"data", 0, 600, "<accepted>", 399}, // at End: the last output frame
        {"slnt", 0, 250, "Auto Trim cannot remap this cue layout", 0},
        {"data", 4, 250, "Auto Trim cannot remap this cue layout", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.chunk) + " " + std::to_string(c.position));
        ChunkBytes bytes = cue(c.chunk, c.blockStart, c.position);
        ASSERT_EQ(refusal([&] { shiftCuePoints(bytes, 100, 400); }), c.expected);
        if (std::string(c.expected) == "<accepted>")
        {
            EXPECT_EQ(readLittle32(bytes, 4 + 4), c.moved);
            EXPECT_EQ(readLittle32(bytes, 4 + 20), c.moved);
        }
    }
    // A count of 2 with only one 24-byte point present must be refused as a table, not read past
    // the end.
    ChunkBytes overlong = cue("data", 0, 0);
    writeLittle32(overlong, 0, 2);
    EXPECT_EQ(refusal([&] { shiftCuePoints(overlong, 1, 10); }), "Invalid cue table");
    ChunkBytes tiny{1, 0};
    EXPECT_EQ(refusal([&] { shiftCuePoints(tiny, 1, 10); }), "Truncated metadata");
}

TEST(LoopChunkPayloadsTest, TempoChangesOnlyTheAcidTempo)
{
    // Filling with 0x11 makes it visible that only the four bytes at offset 20 change.
    ChunkBytes source(26, 0x11);
    const ChunkBytes acid = tempoPayload(source, 128.5);
    ASSERT_EQ(acid.size(), 26u);
    float tempo = 0;
    // The tempo is read as a native float, since the payload keeps it in the byte order of the
    // host that wrote it.
    std::memcpy(&tempo, acid.data() + 20, 4);
    EXPECT_EQ(tempo, 128.5f);
    EXPECT_EQ(acid[19], 0x11);
    EXPECT_EQ(acid[24], 0x11);
    // Without a source payload, a fresh 24-byte payload is built. A source shorter than 24 bytes
    // is refused rather than extended.
    EXPECT_EQ(tempoPayload(std::nullopt, 90.0).size(), 24u);
    EXPECT_EQ(refusal([] { tempoPayload(ChunkBytes(23, 0), 90.0); }), "Invalid ACID metadata");
}

TEST(LoopChunkPayloadsTest, OwnRecordIsVersion2WithoutTempoAnd3WithIt)
{
    // Crossfade settings of fade 12 with an equal-power curve store curve code 1 at offset 12.
    // Start 5 and end 900 sit at offsets 16 and 24.
    const ChunkBytes plain = ownLoopRecord({12, CrossfadeCurve::equalPower, 0}, 5, 900, std::nullopt);
    ASSERT_EQ(plain.size(), 32u);
    EXPECT_EQ(readLittle32(plain, 0), 2u);
    EXPECT_EQ(readLittle32(plain, 4), 12u);
    EXPECT_EQ(readLittle32(plain, 12), 1u);
    EXPECT_EQ(readLittle32(plain, 16), 5u);
    EXPECT_EQ(readLittle32(plain, 24), 900u);

    struct Case
    {
        double bpm;
        uint32_t stored;
    } cases[] = {{120.0004, 120000}, {0.0005, 1}, {-0.0, 0}, {999.0, 999000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        const ChunkBytes timed = ownLoopRecord({}, 0, 1, c.bpm);
        ASSERT_EQ(timed.size(), 36u);
        EXPECT_EQ(readLittle32(timed, 0), 3u);
        EXPECT_EQ(readLittle32(timed, 32), c.stored);
    }
}

// Each edit writes a field beyond the end of a too-short payload. The unity note sits at offset 12
// of a sampler payload, so a 12-byte payload cannot hold it, and a marker cannot be appended
// without a count field.
TEST(LoopChunkPayloadsTest, WritesBeyondAPayloadAreRefused)
{
    ChunkBytes shortSampler(12, 0);
    EXPECT_EQ(refusal([&] { writeUnityNote(shortSampler, 60); }), "Internal metadata bounds error");
    ChunkBytes shortInstrument(9, 0);
    EXPECT_EQ(refusal([&] { writeSustainLoop(shortInstrument, 1, 2); }), "Internal metadata bounds error");
    ChunkBytes noCount;
    EXPECT_EQ(refusal([&] { appendMarker(noCount, 1, 0, "x"); }), "Internal metadata bounds error");
}
