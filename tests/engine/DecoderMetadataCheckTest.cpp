#include "engine/io/DecoderMetadataCheck.h"

#include "support/ContainerBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
using namespace quillmere::test;

TEST(DecoderMetadataCheckTest, AnExtensibleFormatCutShortIsJudgedAsTheDecoderReadsIt)
{
    // The format chunk comes last and declares 40 bytes; the file ends after some of them. JUCE lays out
    // the channels from the declared size and reads what is missing as 0, the channel mask included.
    const auto formatLast = [](uint16_t channels, size_t formatBytesPresent, uint16_t declared = 40)
    {
        auto format = wavFormat(0xFFFE, channels, 44100, 16);
        format.erase(format.begin() + declared, format.end());
        auto bytes = container("RIFF", "WAVE", {chunk("data", Bytes(400, 0), false), chunk("fmt ", format, false)});
        bytes.erase(bytes.end() - (declared - formatBytesPresent), bytes.end());
        return bytes;
    };
    const struct
    {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"200 channels, the mask cut off", formatLast(200, 20), false},
        {"200 channels, cut off after the mask", formatLast(200, 24), false},
        {"128 channels, the mask cut off", formatLast(128, 20), true},
        {"cut off before the channel count", formatLast(200, 3), true},
        {"200 channels in a format of 39 bytes, which is not laid out", formatLast(200, 39, 39), true},
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(folder / "cut.wav", c.bytes);
        EXPECT_EQ(decoderMetadataFits(folder / "cut.wav"), c.fits);
    }
}
} // namespace
} // namespace quillmere
