/*
 * Encodes spool and merge-manifest streams and decodes import manifests. All three formats use
 * little-endian 32-bit words, length-prefixed text and an 8-byte magic followed by a record count.
 * sample() and performance() build in-memory records that spoolBytes() writes in the order the
 * spool reader consumes them. ImportManifestParser walks a byte vector with a single cursor, and
 * every field read checks the space left before it advances. writeFile and readFile carry byte
 * vectors to and from disk.
 */
#pragma once

// Test-side encoders and decoders of the files exchanged with the helper, written independently of the helper's own
// readers and writers so that a test checks one against the other.
#include "ImportManifest.h"
#include "MergeManifest.h"
#include "Spool.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace yamahatest
{
// Least significant byte first, so 0x01020304 is written as 04 03 02 01.
inline void le32(native::Bytes& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void le32(native::Bytes& bytes, std::initializer_list<std::uint32_t> values)
{
    for (const auto value : values)
        le32(bytes, value);
}

// A length word followed by the raw characters with no terminator, so "Pad" takes 4 + 3 = 7 bytes.
inline void wireText(native::Bytes& bytes, const std::string& text)
{
    le32(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Copies exactly eight characters and no terminator, so text must hold at least eight.
inline void magic(native::Bytes& bytes, const char* text)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(text[i]));
}

// The start every exchanged file shares: its magic and the count of the records that follow.
inline native::Bytes wireHeader(const char* magicText, std::uint32_t count)
{
    native::Bytes bytes;
    magic(bytes, magicText);
    le32(bytes, count);
    return bytes;
}

// A sample whose PCM holds a recognisable ramp: byte i of channel c is (c * 101 + i) & 0xFF.
inline native::Sample sample(std::uint32_t root, std::uint32_t lowVelocity, std::uint32_t highVelocity,
                             std::uint32_t channels = 1, std::uint32_t frames = 4)
{
    native::Sample s;
    s.root = root;
    // Both key bounds equal the root, so the sample maps a single key, and loopEnd equals frames.
    s.lowKey = root;
    s.highKey = root;
    s.lowVelocity = lowVelocity;
    s.highVelocity = highVelocity;
    s.channels = channels;
    s.frames = frames;
    s.sampleRate = 44100;
    s.loopEnd = frames;
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        native::Bytes pcm;
        // Two bytes per frame, and the cast keeps only the low byte, so a 3-frame channel 1 holds
        // 101 to 106.
        for (std::uint32_t i = 0; i < frames * 2; ++i)
            pcm.push_back(static_cast<std::uint8_t>(c * 101 + i));
        s.pcm.push_back(pcm);
    }
    return s;
}

inline native::SpoolPerformance performance(const std::string& name, std::vector<native::Sample> samples)
{
    native::SpoolPerformance p;
    p.name = name;
    p.samples = std::move(samples);
    return p;
}

inline void spoolSample(native::Bytes& bytes, const native::Sample& s)
{
    // Twelve words in fixed order, then each channel's PCM in full, one channel after another.
    le32(bytes, {s.root, s.lowKey, s.highKey, s.lowVelocity, s.highVelocity, s.channels, s.frames, s.start, s.loopStart,
                 s.loopEnd, s.loop, s.sampleRate});
    for (const auto& channel : s.pcm)
        bytes.insert(bytes.end(), channel.begin(), channel.end());
}

inline native::Bytes spoolBytes(const std::vector<native::SpoolPerformance>& performances)
{
    // After the header, each Performance gives its name, sample count, four envelope words and
    // then its samples.
    auto bytes = wireHeader(native::spoolMagic, static_cast<std::uint32_t>(performances.size()));
    for (const auto& p : performances)
    {
        wireText(bytes, p.name);
        le32(bytes, {static_cast<std::uint32_t>(p.samples.size()), p.attack, p.decay, p.sustain, p.release});
        for (const auto& s : p.samples)
            spoolSample(bytes, s);
    }
    return bytes;
}

inline native::Bytes mergeManifestBytes(const std::vector<native::MergeItem>& items)
{
    auto bytes = wireHeader(native::mergeManifestMagic, static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items)
    {
        // Each item is its source text, its name text and its index word.
        wireText(bytes, item.source);
        wireText(bytes, item.name);
        le32(bytes, item.index);
    }
    return bytes;
}

// Decodes an import manifest strictly; throws std::runtime_error on any structural fault.
class ImportManifestParser
{
public:
    // Holds a reference, so the byte vector must outlive the parser.
    explicit ImportManifestParser(const native::Bytes& fileBytes) : bytes(fileBytes) {}

    std::vector<native::ImportPerformance> parse()
    {
        if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 8) != native::importManifestMagic)
            throw std::runtime_error("import manifest magic");
        position = 8;
        // The count word sizes the vector first, and each record is then filled in place in wire
        // order.
        std::vector<native::ImportPerformance> performances(word());
        for (auto& p : performances)
        {
            p.name = text();
            p.source = text();
            p.index = word();
            p.version = text();
            p.notes = text();
            p.samples.resize(word());
            for (auto& s : p.samples)
            {
                s.wavName = text();
                s.displayName = text();
                for (auto* w : {&s.root, &s.lowKey, &s.highKey, &s.lowVelocity, &s.highVelocity, &s.start, &s.loopStart,
                                &s.loopEnd, &s.end, &s.loop})
                    *w = word();
            }
        }
        // Every byte must be consumed, and anything left over fails.
        if (position != bytes.size())
            throw std::runtime_error("import manifest trailing bytes");
        return performances;
    }

private:
    std::uint32_t word()
    {
        // position never passes bytes.size(), so this subtraction cannot wrap.
        if (bytes.size() - position < 4)
            throw std::runtime_error("import manifest truncated");
        std::uint32_t value = 0;
        // Builds the value from the highest byte down, so bytes 04 03 02 01 give 0x01020304.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | bytes[position + static_cast<std::size_t>(i)];
        position += 4;
        return value;
    }

    std::string text()
    {
        const auto length = word();
        // A length larger than what remains fails here instead of reading past the end.
        if (bytes.size() - position < length)
            throw std::runtime_error("import manifest text truncated");
        std::string result(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                           bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
        position += length;
        return result;
    }

    const native::Bytes& bytes;
    std::size_t position = 0;
};

inline void writeFile(const std::filesystem::path& path, const native::Bytes& bytes)
{
    // The default mode truncates, so an empty vector leaves an empty file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline native::Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop this line being parsed as a function
    // declaration.
    return native::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace yamahatest
