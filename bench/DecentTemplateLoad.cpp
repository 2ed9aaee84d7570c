// Loading design templates: a template with an 812 x 240 background picture, and a template of a
// few hundred bytes whose picture declares 30,000 x 30,000 pixels (3.6 GB), which must be refused
// from its header in about the time it takes to read the file, without allocating the picture.
#include "export/DecentTemplate.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
// Puts each scratch file under the temp folder with the process id in its name, so benchmark runs
// started at the same time each write a file of their own.
std::filesystem::path scratch(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("quillmere-bench-" + std::to_string(::getpid()) + "-" + name);
}

// Computes the bitwise CRC-32 that PNG chunks carry: start from all ones, invert at the end. `0u -
// (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial is XORed
// in without a branch.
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

// PNG stores lengths and sizes most significant byte first; for example, 13 gives the bytes 00 00
// 00 0D.
std::string bigEndian32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// Seeded random opaque pixels keep the saved picture from compressing to almost nothing, and the
// fixed seed gives the same file on every run. The template is saved once, before the loop, so
// only load is timed.
void LoadTemplateWithBackground(benchmark::State& state)
{
    const auto file = scratch("background.qmdstemplate");
    std::filesystem::remove(file);
    quillmere::DecentTemplate design;
    design.backgroundImage = juce::Image(juce::Image::ARGB, 812, 240, true);
    std::mt19937 random(7);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 812; ++x)
            design.backgroundImage.setPixelAt(x, y, juce::Colour(random() | 0xFF000000u));
    design.save(file);
    for (auto _ : state)
        benchmark::DoNotOptimize(quillmere::DecentTemplate::load(file));
    std::filesystem::remove(file);
}

void RefuseOversizedPicture(benchmark::State& state)
{
    const auto file = scratch("oversized.qmdstemplate");
    // Width and height of 30,000 each; at four bytes a pixel the decoded picture would need 3.6
    // GB.
    const auto ihdr = "IHDR" + bigEndian32(30000) + bigEndian32(30000) + std::string("\x08\x06\x00\x00\x00", 5);
    // The signature, a 13-byte IHDR whose CRC covers its type and data, then an empty IEND; with
    // no image data chunk the file stays a few hundred bytes.
    const auto png = std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian32(13) + ihdr + bigEndian32(crc32(ihdr)) +
                     bigEndian32(0) + "IEND" + bigEndian32(crc32("IEND"));
    // The picture is embedded base64-encoded in the template's logo element.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << "<QuillmereDecentTemplate version=\"1\" background=\"ff000000\" text=\"ffffffff\" accent=\"ff00ff00\">"
        << "<logo>" << juce::MemoryBlock(png.data(), png.size()).toBase64Encoding() << "</logo>"
        << "</QuillmereDecentTemplate>";
    for (auto _ : state)
    {
        // A load that returns marks the benchmark failed; only std::runtime_error counts as a
        // refusal, and any other exception escapes.
        try
        {
            quillmere::DecentTemplate::load(file);
            state.SkipWithError("the oversized picture was accepted");
        }
        catch (const std::runtime_error&)
        {
        }
    }
    std::filesystem::remove(file);
}
} // namespace

// Milliseconds for a real picture and microseconds for a refusal, since the two differ by orders
// of magnitude.
BENCHMARK(LoadTemplateWithBackground)->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseOversizedPicture)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
