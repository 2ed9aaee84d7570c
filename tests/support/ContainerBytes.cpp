/*
 * Assembles WAV and AIFF files from byte vectors: put helpers append integers and text, payload
 * builders produce chunk bodies, chunk() frames a body with its id and size, and container() wraps
 * framed chunks under a magic and form type. pcmWav and pcmAiff chain these into silent files.
 */
#include "support/ContainerBytes.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace quillmere::test
{
// Low byte first; the wider LE writers put their low half before their high half, so 0x12345678
// becomes 78 56 34 12.
void putLE16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putLE32(Bytes& out, uint32_t value)
{
    putLE16(out, uint16_t(value));
    putLE16(out, uint16_t(value >> 16));
}

void putLE64(Bytes& out, uint64_t value)
{
    putLE32(out, uint32_t(value));
    putLE32(out, uint32_t(value >> 32));
}

void putBE16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void putBE32(Bytes& out, uint32_t value)
{
    putBE16(out, uint16_t(value >> 16));
    putBE16(out, uint16_t(value));
}

void putText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

Bytes chunk(const std::string& id, const Bytes& payload, bool bigEndian)
{
    Bytes out;
    putText(out, id);
    if (bigEndian)
        putBE32(out, uint32_t(payload.size()));
    else
        putLE32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    // The pad is not counted in the size field: a 3-byte payload gives 4 + 4 + 3 + 1 = 12 bytes.
    if (payload.size() % 2 != 0)
        out.push_back(0);
    return out;
}

Bytes container(const std::string& magic, const std::string& form, const std::vector<Bytes>& chunks)
{
    Bytes body;
    putText(body, form);
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    putText(out, magic);
    // Only "RIFF" gets a little-endian size, any other magic big-endian; the size counts the form
    // type and chunks but not the magic or the size field.
    if (magic == "RIFF")
        putLE32(out, uint32_t(body.size()));
    else
        putBE32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes wavFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    Bytes out;
    putLE16(out, tag);
    putLE16(out, channels);
    putLE32(out, rate);
    // Integer division per channel: 2 channels of 16 bits give 4, and a byte rate of 176400 at
    // 44100.
    const auto blockAlign = uint16_t(channels * (bits / 8));
    putLE32(out, rate * blockAlign);
    putLE16(out, blockAlign);
    putLE16(out, bits);
    // The extensible tag adds 24 bytes, for 40 in all: an extension size of 22, valid bits,
    // channel mask 4 for mono and 3 otherwise, sub-format tag 3 at 32 bits and 1 otherwise, then
    // the fixed tail.
    if (tag == 0xFFFE)
    {
        putLE16(out, 22);
        putLE16(out, bits);
        putLE32(out, channels == 1 ? 4u : 3u);
        const uint16_t subTag = bits == 32 ? 3 : 1;
        putLE16(out, subTag);
        const uint8_t guidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.insert(out.end(), std::begin(guidTail), std::end(guidTail));
    }
    return out;
}

Bytes smplPayload(const std::vector<SmplLoop>& loops, uint32_t unityNote)
{
    Bytes out;
    putLE32(out, 0);     // manufacturer
    putLE32(out, 0);     // product
    putLE32(out, 22676); // sample period
    putLE32(out, unityNote);
    putLE32(out, 0); // pitch fraction
    putLE32(out, 0); // SMPTE format
    putLE32(out, 0); // SMPTE offset
    // The loop count precedes a zero sampler-data length, so the payload is 36 + 24 * loops bytes.
    putLE32(out, uint32_t(loops.size()));
    putLE32(out, 0); // sampler data
    for (size_t i = 0; i < loops.size(); ++i)
    {
        putLE32(out, uint32_t(i));
        putLE32(out, loops[i].type);
        putLE32(out, loops[i].start);
        putLE32(out, loops[i].end);
        putLE32(out, loops[i].fraction);
        putLE32(out, 0);
    }
    return out;
}

Bytes aiffCommon(uint16_t channels, uint32_t frames, uint16_t bits, double rate,
                 const std::optional<std::string>& compression)
{
    Bytes out;
    putBE16(out, channels);
    putBE32(out, frames);
    putBE16(out, bits);

    // 80-bit extended: sign and 15-bit exponent, then a 64-bit mantissa with an explicit integer bit.
    int exponent = 0;
    const double mantissa = std::frexp(rate, &exponent); // rate = mantissa * 2^exponent, 0.5 <= mantissa < 1
    // For 44100, frexp gives 0.6729 and 16. The extended form wants a mantissa in [1, 2), hence
    // exponent 16398 (0x400E), and the mantissa scaled by 2^64 is 44100 * 2^48: the bytes AC 44
    // then six zeros, with bit 63 as the integer bit.
    putBE16(out, uint16_t(16383 + exponent - 1));
    const auto bitsOfMantissa = uint64_t(std::ldexp(mantissa, 64));
    putBE32(out, uint32_t(bitsOfMantissa >> 32));
    putBE32(out, uint32_t(bitsOfMantissa));

    // A four-character type plus the zero name length and its pad grow the payload from 18 to 24
    // bytes.
    if (compression)
    {
        putText(out, *compression);
        out.push_back(0); // empty pstring name, padded
        out.push_back(0);
    }
    return out;
}

Bytes aiffSound(const Bytes& samples)
{
    Bytes out;
    putBE32(out, 0);
    putBE32(out, 0);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

Bytes aiffMarkers(const std::vector<AiffMarker>& markers)
{
    Bytes out;
    putBE16(out, uint16_t(markers.size()));
    for (const auto& marker : markers)
    {
        putBE16(out, marker.id);
        putBE32(out, marker.position);
        out.push_back(uint8_t(marker.name.size()));
        putText(out, marker.name);
        // Length byte plus text, padded to an even total: "AB" takes 3 bytes plus a pad, "ABC"
        // takes 4 and none.
        if ((1 + marker.name.size()) % 2 != 0)
            out.push_back(0);
    }
    return out;
}

Bytes aiffInstrument(uint16_t playMode, uint16_t beginMarker, uint16_t endMarker)
{
    // Base note 60, no detune, keys 0 to 127, velocities 1 to 127 and a zero 16-bit gain; resize
    // zero-fills the release loop after the sustain loop.
    Bytes out = {60, 0, 0, 127, 1, 127, 0, 0};
    putBE16(out, playMode);
    putBE16(out, beginMarker);
    putBE16(out, endMarker);
    out.resize(20, 0);
    return out;
}

Bytes aiffInstrumentZone(int8_t unityNote, int8_t lowNote, int8_t highNote, int8_t lowVelocity, int8_t highVelocity)
{
    Bytes out(20, 0); // gain and both loops stay zero
    out[0] = uint8_t(unityNote);
    out[2] = uint8_t(lowNote);
    out[3] = uint8_t(highNote);
    out[4] = uint8_t(lowVelocity);
    out[5] = uint8_t(highVelocity);
    return out;
}

Bytes wavInstrument(int8_t unityNote, int8_t lowNote, int8_t highNote, int8_t lowVelocity, int8_t highVelocity)
{
    return {uint8_t(unityNote), 0, 0, uint8_t(lowNote), uint8_t(highNote), uint8_t(lowVelocity), uint8_t(highVelocity)};
}

Bytes loopRecord(uint32_t version, int64_t fade, uint32_t curve, std::optional<std::pair<int64_t, int64_t>> bounds,
                 std::optional<uint32_t> bpmTimes1000)
{
    Bytes out;
    putLE32(out, version);
    putLE64(out, uint64_t(fade));
    putLE32(out, curve);
    // 16 bytes, 32 with bounds, 4 more with a BPM, which follows the curve directly when bounds
    // are absent; negatives go in as two's complement.
    if (bounds)
    {
        putLE64(out, uint64_t(bounds->first));
        putLE64(out, uint64_t(bounds->second));
    }
    if (bpmTimes1000)
        putLE32(out, *bpmTimes1000);
    return out;
}

Bytes pcmWav(uint16_t channels, uint32_t frames, const std::vector<Bytes>& extraChunks)
{
    std::vector<Bytes> chunks{chunk("fmt ", wavFormat(1, channels, 44100, 16), false)};
    chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
    // Two zero bytes per sample: 2 channels of 10 frames give 40.
    chunks.push_back(chunk("data", Bytes(size_t(frames) * channels * 2, 0), false));
    return container("RIFF", "WAVE", chunks);
}

Bytes pcmAiff(uint16_t channels, uint32_t frames, const std::vector<Bytes>& extraChunks, bool aiffc)
{
    std::vector<Bytes> chunks;
    if (aiffc)
    {
        Bytes version;
        putBE32(version, 0xA2805140);
        chunks.push_back(chunk("FVER", version, true));
    }
    chunks.push_back(chunk(
        "COMM", aiffCommon(channels, frames, 16, 44100.0, aiffc ? std::optional<std::string>("NONE") : std::nullopt),
        true));
    chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
    chunks.push_back(chunk("SSND", aiffSound(Bytes(size_t(frames) * channels * 2, 0)), true));
    return container("FORM", aiffc ? "AIFC" : "AIFF", chunks);
}

void writeFile(const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file that failed to open also leaves the stream failed, so it throws too.
    if (! out)
        throw std::runtime_error("cannot write test file " + file.string());
}
} // namespace quillmere::test
