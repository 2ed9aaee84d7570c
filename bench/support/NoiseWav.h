#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

// Large seeded test files for the benchmarks, written directly so that making them costs little.
namespace bench
{
/** A 16-bit stereo 44.1 kHz WAV of seeded noise within +-peak, with dataBytes of audio (rounded down
    to whole frames). Exits the benchmark when the file cannot be written. */
inline void writeNoiseWav(const std::filesystem::path& file, uint64_t dataBytes, uint32_t seed, int16_t peak)
{
    const auto put32 = [](std::ofstream& out, uint32_t value)
    {
        const char bytes[] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
        out.write(bytes, 4);
    };
    const auto put16 = [](std::ofstream& out, uint16_t value)
    {
        const char bytes[] = {char(value), char(value >> 8)};
        out.write(bytes, 2);
    };

    const auto size = uint32_t(dataBytes / 4 * 4);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    put32(out, 4 + 8 + 16 + 8 + size);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 2);
    put32(out, 44100);
    put32(out, 44100 * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, size);

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(-peak, peak);
    std::vector<int16_t> block(1 << 20);
    for (uint64_t written = 0; written < size;)
    {
        const auto count = std::min<uint64_t>(block.size(), (size - written) / 2);
        for (uint64_t i = 0; i < count; ++i)
            block[i] = int16_t(level(random));
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(count * 2));
        written += count * 2;
    }
    if (! out)
    {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}
} // namespace bench
