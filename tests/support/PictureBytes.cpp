/*
 * Makes pictures and PNG bytes for tests: JUCE images and its encoder for ordinary pictures, and
 * hand-framed PNG chunks, each with its length and CRC, for a header-only file and a compressed
 * all-black file.
 */
#include "support/PictureBytes.h"

#include <vector>

namespace quillmere::test
{
namespace
{
uint32_t crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const auto byte : bytes)
    {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}
std::string pngChunk(const std::string& type, const std::string& payload)
{
    const auto body = type + payload;
    // The length counts only the payload, while the CRC covers type and payload.
    return bigEndian32(static_cast<uint32_t>(payload.size())) + body + bigEndian32(crc32(body));
}

const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
} // namespace

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    // Two missing pictures count as alike, one missing as different.
    if (a.isValid() != b.isValid())
        return false;
    if (! a.isValid())
        return true;
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

juce::Image solid(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    return image;
}

std::string pngBytes(const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream(image, stream);
    return std::string(static_cast<const char*>(stream.getData()), stream.getDataSize());
}

std::string pngHeaderOnly(uint32_t width, uint32_t height)
{
    // Bit depth 8, colour type 6 (RGBA), then zero compression, filter and interlace; with no IDAT
    // chunk, only the declared size can be read.
    const auto header = bigEndian32(width) + bigEndian32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return pngSignature + pngChunk("IHDR", header) + pngChunk("IEND", {});
}

std::string blackPng(uint32_t width, uint32_t height)
{
    // Each row is a filter byte (none) and one zero byte per pixel.
    juce::MemoryOutputStream pixels;
    {
        // The inner scope destroys the compressor so that it finishes its output before pixels is
        // read.
        juce::GZIPCompressorOutputStream zlib(pixels, 9);
        const std::vector<char> row(size_t{width} + 1, 0);
        for (uint32_t y = 0; y < height; ++y)
            zlib.write(row.data(), row.size());
    }
    // Colour type 0 makes it greyscale at one byte per pixel, matching the rows written above.
    const auto header = bigEndian32(width) + bigEndian32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return pngSignature + pngChunk("IHDR", header) +
           pngChunk("IDAT", std::string(static_cast<const char*>(pixels.getData()), pixels.getDataSize())) +
           pngChunk("IEND", {});
}
} // namespace quillmere::test
