#pragma once

// Yamaha libraries assembled byte by byte for the reader, extraction and merge tests. They follow the container's
// layout independently of the helper's own writers, so that every version's entry layout and every damaged
// structure can be made.
#include "Bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace yamahatest
{
using native::Bytes;

inline void be32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void putBe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

inline void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t getBe32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]);
}

inline std::uint32_t getLe32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

inline void raw(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// 16-bit PCM whose bytes count up from `seed`, so that every buffer is recognisable.
inline Bytes pcm(std::uint32_t frames, std::uint8_t seed)
{
    Bytes bytes;
    for (std::uint32_t i = 0; i < frames * 2; ++i)
        bytes.push_back(static_cast<std::uint8_t>(seed + i));
    return bytes;
}

struct Keybank
{
    std::uint8_t lowKey = 0, highKey = 127, lowVelocity = 1, highVelocity = 127, root = 60;
    std::uint8_t channels = 1, format = 5, loopMode = 1, encoded = 0;
    std::uint32_t sampleRate = 44100, start = 0, loopStart = 0, loopEnd = 4, length = 4, number = 1;
};

// One keybank record in the layout of `version`: 64 bytes little-endian for 4.x and 5.x, 68 bytes little-endian
// for 1.0.1 and 1.0.2, 76 bytes big-endian for 1.0.3.
inline Bytes keybankRecord(const Keybank& k, int version = 405)
{
    const std::size_t size = version >= 400 ? 64 : version == 103 ? 76 : 68;
    Bytes r(size, 0);
    r[0] = k.lowKey;
    r[1] = k.highKey;
    r[2] = k.lowVelocity;
    r[3] = k.highVelocity;
    r[8] = k.root;
    r[11] = k.channels;
    r[14] = k.format;
    r[15] = k.loopMode;

    if (version >= 400)
    {
        r[4] = 0xFF;
        r[5] = r[9] = r[10] = 0x40;
        r[7] = 0xFF;
        r[13] = 2;
        r[16] = k.encoded;
        r[18] = static_cast<std::uint8_t>(k.loopStart & 15);
        r[19] = 1;
        r[35] = 0xFF;
        for (const auto& [at, value] : {std::pair{36, k.sampleRate},
                                        {40, k.start},
                                        {44, k.loopStart >> 4},
                                        {48, k.loopEnd},
                                        {56, k.number},
                                        {60, k.length}})
            putLe32(r, static_cast<std::size_t>(at), value);
        return r;
    }

    const std::size_t first = version == 103 ? 36 : 32;
    const std::uint32_t words[] = {k.sampleRate, k.start, k.loopStart, k.loopEnd, k.length};
    for (std::size_t i = 0; i < 5; ++i)
        (version == 103 ? putBe32 : putLe32)(r, first + 4 * i, words[i]);
    return r;
}

inline Bytes keybankList(const std::vector<Keybank>& keybanks, int version = 405)
{
    Bytes list{static_cast<std::uint8_t>(keybanks.size()), static_cast<std::uint8_t>(keybanks.size() >> 8), 0, 0};
    for (const auto& k : keybanks)
    {
        const auto record = keybankRecord(k, version);
        list.insert(list.end(), record.begin(), record.end());
    }
    return list;
}

inline Bytes waveAudio(const std::vector<Bytes>& buffers)
{
    Bytes audio;
    be32(audio, static_cast<std::uint32_t>(buffers.size()));
    for (const auto& buffer : buffers)
    {
        be32(audio, static_cast<std::uint32_t>(buffer.size()));
        audio.insert(audio.end(), buffer.begin(), buffer.end());
    }
    return audio;
}

// One Element: switch, Waveform bank and user Waveform number.
struct Element
{
    std::uint8_t on = 1;
    std::uint8_t bank = 1;
    std::uint16_t number = 1;
};

struct Part
{
    std::uint32_t engine = 0;      // 0 AWM2, 1 drum, 2 FM-X
    std::uint32_t count = 8;       // Elements, drum keys or FM operators
    std::vector<Element> elements; // the first ones; the rest are switched off
};

inline void section(Bytes& data, std::uint32_t length, std::uint8_t fill = 0)
{
    be32(data, length);
    data.insert(data.end(), length, fill);
}

// Performance data: five sections (the first holding the name field), the Part count, Part count + 2 sections,
// the Part records and a few uninterpreted bytes.
inline Bytes performanceData(const std::vector<Part>& parts, const std::string& name = "Perf")
{
    Bytes data;
    section(data, 512);
    std::copy(name.begin(), name.end(), data.begin() + 4);
    for (int i = 0; i < 4; ++i)
        section(data, 8, 0x11);
    be32(data, static_cast<std::uint32_t>(parts.size()));
    for (std::size_t i = 0; i < parts.size() + 2; ++i)
        section(data, 24, 0x22);

    for (const auto& part : parts)
    {
        be32(data, part.engine);
        be32(data, part.count);
        if (part.engine == 2)
        {
            for (std::uint32_t i = 0; i <= part.count; ++i)
                section(data, 6, 0x33);
            continue;
        }
        for (std::uint32_t i = 0; i < part.count; ++i)
        {
            const auto element = i < part.elements.size() ? part.elements[i] : Element{0, 0, 0};
            be32(data, 149);
            Bytes body(149, 0x44);
            body[0] = element.on;
            body[1] = element.bank;
            body[147] = static_cast<std::uint8_t>(element.number);
            body[148] = static_cast<std::uint8_t>(element.number >> 8);
            data.insert(data.end(), body.begin(), body.end());
        }
    }

    data.insert(data.end(), 16, 0x55);
    return data;
}

inline Bytes awm2Performance(const std::vector<Element>& elements, const std::string& name = "Perf")
{
    return performanceData({Part{0, 8, elements}}, name);
}

struct TestEntry
{
    std::uint32_t id = 0;
    std::string title;
    std::string name;
    std::vector<std::uint32_t> dependencies;
    Bytes data;
    std::uint8_t attribute = 0; // body byte 15, 2 in Performance entries
};

// The body fields of `version`: data size, data offset, resource id and title positions.
struct BodyLayout
{
    std::size_t size, offset, id, title;
    bool serial;
};

inline BodyLayout bodyLayout(int version)
{
    switch (version)
    {
    case 101:
        return {4, 12, 16, 21, false};
    case 102:
        return {4, 12, 16, 22, false};
    case 103:
        return {0, 4, 8, 12, false};
    case 400:
    case 401:
    case 402:
        return {0, 4, 8, 18, false};
    case 410:
        return {0, 4, 8, 27, false};
    default:
        return {0, 4, 8, 22, true};
    }
}

inline int versionNumber(const std::string& version)
{
    return 100 * (version[0] - '0') + 10 * (version[2] - '0') + (version[4] - '0');
}

struct Block
{
    std::string id;
    Bytes bytes;             // the whole block: id, size word, count word and records
    std::size_t padding = 0; // stray bytes that follow the block without belonging to it
};

inline Block block(const std::string& id, std::uint32_t count, const Bytes& payload)
{
    Block b{id, {}};
    raw(b.bytes, id);
    be32(b.bytes, static_cast<std::uint32_t>(payload.size() + 4));
    be32(b.bytes, count);
    b.bytes.insert(b.bytes.end(), payload.begin(), payload.end());
    return b;
}

// An E-block and its D-block holding `entries` in the entry layout of `version`.
inline std::pair<Block, Block> entryBlocks(const std::string& eId, const std::string& dId,
                                           const std::vector<TestEntry>& entries, int version,
                                           std::uint32_t firstSerial = 10001)
{
    Bytes e;
    Bytes d;
    const auto layout = bodyLayout(version);
    std::uint32_t serial = firstSerial;

    for (const auto& entry : entries)
    {
        Bytes body(layout.title, 0);
        putBe32(body, layout.size, static_cast<std::uint32_t>(entry.data.size()));
        putBe32(body, layout.offset, static_cast<std::uint32_t>(d.size() + 12));
        putBe32(body, layout.id, entry.id);
        if (version >= 400)
            body[15] = entry.attribute;
        if (layout.serial)
            putBe32(body, 18, serial++);
        raw(body, entry.title);
        body.push_back(0);
        raw(body, entry.name);
        body.push_back(0);
        for (const auto id : entry.dependencies)
            be32(body, id);

        raw(e, "Entr");
        be32(e, static_cast<std::uint32_t>(body.size()));
        e.insert(e.end(), body.begin(), body.end());
        raw(d, "Data");
        be32(d, static_cast<std::uint32_t>(entry.data.size()));
        d.insert(d.end(), entry.data.begin(), entry.data.end());
    }

    const auto count = static_cast<std::uint32_t>(entries.size());
    return {block(eId, count, e), block(dId, count, d)};
}

// Header, catalog of the blocks in the given order, the 81 fill bytes and the blocks.
inline Bytes container(const std::string& version, const std::vector<Block>& blocks, std::uint32_t nextSerial = 10001)
{
    Bytes bytes(64, 0);
    std::copy_n("YAMAHA-YSFC", 11, bytes.begin());
    std::copy(version.begin(), version.end(), bytes.begin() + 16);
    std::fill(bytes.begin() + 32, bytes.end(), 0xFF);
    putBe32(bytes, 32, static_cast<std::uint32_t>(8 * blocks.size()));
    putBe32(bytes, 48, 81);
    putBe32(bytes, 60, nextSerial);

    std::uint32_t offset = static_cast<std::uint32_t>(64 + 8 * blocks.size() + 81);
    for (const auto& b : blocks)
    {
        raw(bytes, b.id);
        be32(bytes, offset);
        offset += static_cast<std::uint32_t>(b.bytes.size() + b.padding);
    }
    bytes.insert(bytes.end(), 80, 0xFF);
    bytes.push_back(0);

    for (const auto& b : blocks)
    {
        bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
        bytes.insert(bytes.end(), b.padding, 0);
    }
    return bytes;
}

// A library described by its entries; blocks() gives the six blocks in the written order, which tests may change
// before handing them to container().
struct Library
{
    std::string version = "4.0.5";
    std::vector<TestEntry> performances;
    std::vector<TestEntry> waves;
    std::vector<TestEntry> audio;

    // A user Waveform: its keybank list entry and its audio entry under the same id.
    void addWave(std::uint32_t id, const Bytes& list, const Bytes& audioData, const std::string& title,
                 const std::string& name = "")
    {
        waves.push_back({id, title, name, {}, list, 0});
        audio.push_back({id, title, name, {}, audioData, 0});
    }

    // A mono Waveform of one keybank with `frames` frames of recognisable PCM.
    void addMonoWave(std::uint32_t id, const std::string& title, std::uint32_t frames = 4, std::uint8_t seed = 1)
    {
        Keybank k;
        k.length = k.loopEnd = frames;
        const auto v = versionNumber(version);
        addWave(id, keybankList({k}, v), waveAudio({pcm(frames, seed)}), title);
    }

    void addPerformance(std::uint32_t id, const std::string& name, const Bytes& data,
                        const std::vector<std::uint32_t>& dependencies)
    {
        performances.push_back({id, "256:" + name, name, dependencies, data, 2});
    }

    std::vector<Block> blocks() const
    {
        const auto v = versionNumber(version);
        const auto count = static_cast<std::uint32_t>(performances.size());
        auto [epfm, dpfm] = entryBlocks("EPFM", "DPFM", performances, v);
        auto [ewfm, dwfm] = entryBlocks("EWFM", "DWFM", waves, v, 10001 + count);
        auto [ewim, dwim] = entryBlocks("EWIM", "DWIM", audio, v, 10002 + count);
        return {epfm, ewfm, ewim, dpfm, dwfm, dwim};
    }

    Bytes bytes() const { return container(version, blocks()); }
};

// One Performance that plays one mono user Waveform (resource id 0x10001) with its first Element.
inline Library oneWaveLibrary(const std::string& version = "4.0.5")
{
    Library library;
    library.version = version;
    library.addMonoWave(0x10001, "256:Pad E1");
    library.addPerformance(0x3F2000, "Pad", awm2Performance({{1, 1, 1}}), {0x10001});
    return library;
}
} // namespace yamahatest
