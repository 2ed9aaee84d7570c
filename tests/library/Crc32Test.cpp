/*
 * Tests crc32 against known values and shows that passing an earlier result as the first argument
 * continues the checksum.
 */
#include "library/Crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
TEST(Crc32Test, KnownValuesAndAnySplitOfTheBytes)
{
    EXPECT_EQ(crc32(0, "", 0), 0u);
    EXPECT_EQ(crc32(0, "123456789", 9), 0xCBF43926u); // the standard check value
    EXPECT_EQ(crc32(0, "The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);

    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i * 37 + i / 7);
    const auto whole = crc32(0, bytes.data(), bytes.size());
    for (size_t split : {size_t(1), size_t(7), size_t(8), size_t(13), size_t(999)})
    {
        SCOPED_TRACE(split);
        // Checksumming the first split bytes and then the rest, seeded with that result, must
        // equal one call over all 1000 bytes.
        EXPECT_EQ(crc32(crc32(0, bytes.data(), split), bytes.data() + split, bytes.size() - split), whole);
    }
}
} // namespace quillmere
