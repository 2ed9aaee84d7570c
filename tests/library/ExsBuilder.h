#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quillmere::test
{
/** Builds EXS instruments chunk by chunk; each chunk has its own byte order. */
struct Exs
{
    struct Zone
    {
        uint8_t flags = 0;
        uint8_t root = 60;
        int8_t volume = 0;
        uint8_t low = 48;
        uint8_t high = 72;
        uint8_t vl = 0;
        uint8_t vh = 127;
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t loopStart = 0;
        uint32_t loopEnd = 0;
        uint8_t loop = 0;     // byte 33
        uint8_t backward = 0; // byte 34
        uint32_t group = 0;
        uint32_t sample = 0;
    };

    static void put(std::string& out, size_t at, uint32_t value, bool big)
    {
        for (size_t i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>(value >> (big ? 24 - 8 * i : 8 * i));
    }

    /** A chunk of the given header byte 3, data and identifier; sizeField replaces the data size. */
    Exs& chunk(uint8_t kindByte, const std::string& data, uint32_t id = 0, const std::string& name = "",
               std::optional<uint32_t> sizeField = {}, const char* magic = nullptr)
    {
        std::string header(84, '\0');
        header[3] = static_cast<char>(kindByte);
        put(header, 4, sizeField.value_or(static_cast<uint32_t>(data.size())), big);
        put(header, 8, id, big);
        header.replace(16, 4, magic != nullptr ? magic : big ? "SOBT" : "TBOS");
        header.replace(20, std::min<size_t>(name.size(), 64), name.substr(0, 64));
        bytes += header + data;
        return *this;
    }

    Exs& instrument() { return chunk(0, std::string(40, '\0'), 0, "Instrument"); }

    Exs& zone(const Zone& z)
    {
        std::string data(96, '\0');
        data[0] = static_cast<char>(z.flags);
        data[1] = static_cast<char>(z.root);
        data[4] = static_cast<char>(z.volume);
        data[6] = static_cast<char>(z.low);
        data[7] = static_cast<char>(z.high);
        data[9] = static_cast<char>(z.vl);
        data[10] = static_cast<char>(z.vh);
        put(data, 12, z.start, big);
        put(data, 16, z.end, big);
        put(data, 20, z.loopStart, big);
        put(data, 24, z.loopEnd, big);
        data[33] = static_cast<char>(z.loop);
        data[34] = static_cast<char>(z.backward);
        put(data, 88, z.group, big);
        put(data, 92, z.sample, big);
        return chunk(1, data);
    }

    /** A group chunk of 85 data bytes; flagAt sets one byte more (to refuse the group). */
    Exs& group(uint32_t id, uint8_t vl, uint8_t vh, std::optional<std::pair<size_t, uint8_t>> flagAt = {})
    {
        std::string data(85, '\0');
        data[5] = static_cast<char>(vl);
        data[6] = static_cast<char>(vh);
        if (flagAt)
            data[flagAt->first] = static_cast<char>(flagAt->second);
        return chunk(2, data, id);
    }

    /** A sample reference: the long form names the file in its own field, the short one in the header. */
    Exs& sample(const std::string& fileName, const std::string& folder = "", bool longForm = true)
    {
        std::string data(longForm ? 592 : 336, '\0');
        data.replace(80, folder.size(), folder);
        if (longForm)
            data.replace(336, fileName.size(), fileName);
        return chunk(3, data, 0, longForm ? "ignored" : fileName);
    }

    std::string bytes;
    bool big = false;
};
} // namespace quillmere::test
