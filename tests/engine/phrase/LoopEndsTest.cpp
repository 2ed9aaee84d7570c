#include "engine/phrase/LoopEnds.h"

#include "engine/io/LoopChunkPayloads.h"
#include "engine/phrase/LoopMetadata.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace harrowgleam
{
namespace
{
struct Case
{
    const char* what;
    int64_t ours;   // exclusive: the first frame after the range
    int64_t stored; // inclusive: the range's last frame
};

// A file of 48,000 frames: its last frame is 47,999, and a range over the whole of it ends at 48,000.
constexpr Case cases[] = {
    {"a range of one frame at the start", 1, 0},
    {"a range that runs to the last frame", 48000, 47999},
    {"a range that stops one frame short", 47999, 47998},
    {"the largest a smpl record holds", int64_t{UINT32_MAX} + 1, UINT32_MAX},
};

TEST(LoopEndsTest, InclusiveFormatsStoreTheFrameBeforeOurEnd)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inclusiveEnd(c.ours), c.stored);
        EXPECT_EQ(exclusiveEnd(c.stored), c.ours);
        EXPECT_EQ(exclusiveEnd(inclusiveEnd(c.ours)), c.ours);
    }
}

TEST(LoopEndsTest, ASmplLoopWrittenAndReadBackEndsWhereItDid)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto smpl = quillmere::newSamplerPayload(48000.0);
        quillmere::writeSamplerLoop(smpl, 0, c.ours, false, 0, c.ours);
        EXPECT_EQ(quillmere::readLittle32(smpl, 36 + 12), c.stored);
        const auto loop = loopmetadata::wavSampler(smpl);
        ASSERT_TRUE(loop.has_value());
        EXPECT_EQ(loop->storedEnd, c.stored);
        EXPECT_EQ(loop->loop.end, c.ours);
    }
}
} // namespace
} // namespace harrowgleam
