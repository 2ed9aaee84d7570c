/*
 * Builds an X7L library from a spool of performances, each with samples and an envelope. For each
 * performance a template is loaded and its Part and eight AWM2 Element bodies are located; samples
 * are grouped into velocity layers, each layer becomes one waveform with a keybank list and an
 * audio chunk, and one Element is patched per layer. Keybank numbers, waveform numbers and serials
 * run on across all performances, and the four payload streams are assembled into the file at the
 * end. Any failed check throws through require with its message.
 */
#include "Build.h"

#include "Container.h"
#include "PerformanceTemplate.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace native
{
namespace
{
// Ascending times in seconds indexed by envelope value 0 to 127; envelopeTime searches it, so it
// must stay sorted.
constexpr std::array<double, 128> envelopeSeconds{0.2,   0.21,   0.22,   0.23,   0.24,   0.25,   0.26,   0.27,  //
                                                  0.28,  0.29,   0.3,    0.304,  0.308,  0.312,  0.316,  0.32,  //
                                                  0.324, 0.328,  0.332,  0.336,  0.34,   0.343,  0.346,  0.349, //
                                                  0.352, 0.355,  0.358,  0.361,  0.364,  0.367,  0.37,   0.373, //
                                                  0.376, 0.379,  0.382,  0.385,  0.388,  0.391,  0.394,  0.397, //
                                                  0.4,   0.404,  0.408,  0.412,  0.416,  0.42,   0.424,  0.428, //
                                                  0.432, 0.436,  0.44,   0.446,  0.452,  0.458,  0.464,  0.47,  //
                                                  0.476, 0.482,  0.488,  0.494,  0.5,    0.54,   0.58,   0.62,  //
                                                  0.66,  0.7,    0.74,   0.78,   0.82,   0.86,   0.9,    1.02,  //
                                                  1.14,  1.26,   1.38,   1.5,    1.62,   1.74,   1.86,   1.98,  //
                                                  2.1,   2.29,   2.48,   2.67,   2.86,   3.05,   3.24,   3.43,  //
                                                  3.62,  3.81,   4,      4.8,    5.6,    6.4,    7.2,    8,     //
                                                  8.8,   9.6,    10.4,   11.2,   12,     13.3,   14.6,   15.9,  //
                                                  17.2,  18.5,   19.8,   21.1,   22.4,   23.7,   25,     28.9,  //
                                                  32.8,  36.7,   40.6,   44.5,   48.4,   52.3,   56.2,   60.1,  //
                                                  64,    67.714, 71.429, 75.143, 78.857, 82.571, 86.286, 90};

constexpr double microseconds = 1000000.0;

// Overwrites bytes at an offset, refusing any write that would run past the end of the data.
void setBytes(Bytes& data, std::uint64_t offset, std::initializer_list<std::uint8_t> values)
{
    require(inside(data.size(), offset, values.size()), "Invalid template offset");
    std::copy(values.begin(), values.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Each section starts with a big-endian length word; the result is the position just after the
// section's body.
std::uint64_t skipSection(const Bytes& data, std::uint64_t position)
{
    const auto length = read32(data, position, Order::bigEndian);
    require(inside(data.size(), position + 4, length), "Truncated input");
    return position + 4 + length;
}

// Keeps only the low eight bits.
std::uint8_t byte(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value);
}

// One keybank record, as this program writes it (every constant field included).
void appendKeybank(Bytes& list, const Sample& s, std::uint32_t keybankNumber)
{
    // A non-zero loop value marks a looping sample; the flag byte below is 0 when looping and 1
    // when not.
    const auto loops = s.loop != 0;
    list.insert(list.end(), {byte(s.lowKey),
                             byte(s.highKey),
                             byte(s.lowVelocity),
                             byte(s.highVelocity),
                             0xFF,
                             0x40,
                             0,
                             0xFF,
                             byte(s.root),
                             0x40,
                             0x40,
                             byte(s.channels),
                             0,
                             0x02,
                             0x05,
                             std::uint8_t(loops ? 0 : 1),
                             0,
                             0,
                             byte(s.loopStart & 15u),
                             1});
    list.insert(list.end(), 15, 0);
    list.push_back(0xFF);
    word32(list, s.sampleRate, Order::littleEndian);
    word32(list, s.start, Order::littleEndian);
    word32(list, s.loopStart >> 4, Order::littleEndian);
    // The end word is the loop end for a looping sample and the frame count otherwise.
    word32(list, loops ? s.loopEnd : s.frames, Order::littleEndian);
    word32(list, 0, Order::littleEndian);
    word32(list, keybankNumber, Order::littleEndian);
    word32(list, s.frames, Order::littleEndian);
}

struct Envelope
{
    std::uint8_t attack, decay, sustain, release;
};

// Writes one layer's velocity range, envelope and waveform number into an Element body at the
// given offset.
void patchElement(Bytes& data, std::uint64_t body, const Sample& layerSample, const Envelope& envelope,
                  std::uint32_t waveNumber)
{
    // A low velocity of 0 or 1 is written as 1.
    const auto lowVelocity = layerSample.lowVelocity <= 1 ? std::uint8_t{1} : byte(layerSample.lowVelocity);
    setBytes(data, body + 0, {1, 1});
    setBytes(data, body + 3, {1});
    setBytes(data, body + 10, {0, 0, 127, lowVelocity, byte(layerSample.highVelocity), 0});
    setBytes(data, body + 40, {0x7F, 0x40, 0x40});
    setBytes(data, body + 44,
             {envelope.attack, envelope.decay, 0, 0x7F, envelope.release, 0, 0x7F, envelope.sustain, envelope.sustain});
    setBytes(data, body + 54, {0x40, 0x40});
    setBytes(data, body + 67, {0x40, 0x40});
    setBytes(data, body + 71, {0x60});
    setBytes(data, body + 91, {0x11});
    put16(data, body + layout::elementWaveNumber, static_cast<std::uint16_t>(waveNumber), Order::littleEndian);
}

// Appends a "Data" chunk whose payload is built in place, so that large audio is copied only once.
template <typename Fill> std::uint64_t appendChunk(Bytes& payload, Fill&& fill)
{
    text(payload, layout::dataTag);
    const auto lengthAt = payload.size();
    word32(payload, 0, Order::bigEndian);
    fill(payload);
    const auto length = static_cast<std::uint64_t>(payload.size()) - lengthAt - 4;
    require(length <= 0xFFFFFFFFu, "Library exceeds 1 GiB limit");
    put32(payload, lengthAt, static_cast<std::uint32_t>(length), Order::bigEndian);
    return length;
}

std::uint32_t offsetOfNextChunk(const Bytes& payload)
{
    // A chunk's offset is the stream's current size plus the fixed offset of the first chunk; it
    // must fit in 32 bits.
    const auto offset = static_cast<std::uint64_t>(payload.size()) + layout::firstChunkOffset;
    require(offset <= 0xFFFFFFFFu, "Library exceeds 1 GiB limit");
    return static_cast<std::uint32_t>(offset);
}
} // namespace

std::string summaryLine(const BuildSummary& summary)
{
    return std::to_string(summary.performances) + " Performances, " + std::to_string(summary.waveforms) +
           " Waveforms, " + std::to_string(summary.samples) + " samples\n";
}

// Returns the index of the last entry not greater than seconds: 0.25 finds the first greater value
// 0.26 at index 6, giving 5. Times below 0.2 give 0 and times of 90 or more give 127.
int envelopeTime(double seconds)
{
    const auto firstGreater = std::upper_bound(envelopeSeconds.begin(), envelopeSeconds.end(), seconds);
    return std::max(0, static_cast<int>(firstGreater - envelopeSeconds.begin()) - 1);
}

int sustainLevel(std::uint32_t sustainWord)
{
    // Scales a value in millionths to 0 to 127 with rounding: 500000 gives 63.5, rounded to 64.
    // Values above one million are capped at 127.
    const auto level = std::lround(sustainWord / microseconds * 127);
    return static_cast<int>(std::min<long>(level, 127));
}

// Groups sample indices by their exact low and high velocity pair; each distinct pair is one
// layer.
VelocityLayers velocityLayers(const std::vector<Sample>& samples)
{
    VelocityLayers layers;

    for (std::size_t i = 0; i < samples.size(); ++i)
        layers[{samples[i].lowVelocity, samples[i].highVelocity}].push_back(i);

    return layers;
}

// Names the performance, patches its single Part and returns the body offsets of the eight
// Elements. Every Element is switched off here; buildLibrary writes the ones it uses.
std::array<std::uint64_t, 8> prepareTemplate(Bytes& data, const std::string& performanceName)
{
    name(data, layout::performanceNameOffset, performanceName);

    std::uint64_t position = 0;

    for (int i = 0; i < layout::sectionsBeforePartCount; ++i)
        position = skipSection(data, position);

    // The Part count word must be exactly 1.
    require(read32(data, position, Order::bigEndian) == 1, "Template must have one Part");
    position += 4;

    // The first Part section's body starts after its length word.
    const auto partBody = position + 4;
    name(data, partBody, performanceName);
    setBytes(data, partBody + 22, {0x10, 0x00, 0x01, 0x01, 0x01, 0x7F, 0x00, 0x7F});
    setBytes(data, partBody + 34, {0x7F, 0x40});
    setBytes(data, partBody + 37, {0x00, 0x00});

    // The first Part section and the extra Part sections are skipped to reach the engine header.
    for (int i = 0; i < 1 + layout::extraPartSections; ++i)
        position = skipSection(data, position);

    const auto engine = read32(data, position, Order::bigEndian);
    const auto count = read32(data, position + 4, Order::bigEndian);
    require(engine == layout::engineAwm2 && count == layout::awm2ElementCount, "Expected AWM2 with eight Elements");
    position += 8;

    std::array<std::uint64_t, 8> bodies{};

    for (auto& body : bodies)
    {
        // Each Element must have the expected length and fit in the data before its switch byte is
        // cleared.
        require(read32(data, position, Order::bigEndian) == layout::elementLength, "Unexpected Element length");
        body = position + 4;
        require(inside(data.size(), body, layout::elementLength), "Truncated input");
        data[body + layout::elementSwitch] = 0;
        position = body + layout::elementLength;
    }

    return bodies;
}

BuiltLibrary buildLibrary(Spool source)
{
    LibraryPayloads payloads;
    BuildSummary summary;
    // Keybank numbers start at 1 and keep counting across all waveforms of all performances.
    std::uint32_t keybankNumber = 1;

    {
        // Scoped so that the spool's bytes are freed before the library is assembled.
        auto spool = std::move(source);
        const auto performanceCount = spool.performanceCount();

        // The waveform audio is the spool's PCM with less framing around it: reserving the spool's size once
        // spares the copies of a growing buffer.
        payloads.dwim.reserve(static_cast<std::size_t>(spool.size()));

        for (std::uint32_t p = 0; p < performanceCount; ++p)
        {
            auto performance = spool.next();
            const auto layers = velocityLayers(performance.samples);
            require(layers.size() <= maximumVelocityLayers,
                    "X7L supports at most 8 velocity layers in this one-Part export");

            auto data = performanceTemplate();
            const auto elements = prepareTemplate(data, performance.name);

            // Each envelope time is converted from millionths to seconds and then to a table
            // index; the attack is scaled by 6 before lookup.
            const Envelope envelope{
                byte(static_cast<std::uint32_t>(envelopeTime(performance.attack / microseconds * 6))),
                byte(static_cast<std::uint32_t>(envelopeTime(performance.decay / microseconds))),
                byte(static_cast<std::uint32_t>(sustainLevel(performance.sustain))),
                byte(static_cast<std::uint32_t>(envelopeTime(performance.release / microseconds)))};

            Bytes dependencies;
            std::size_t k = 0;

            for (const auto& layer : layers)
            {
                // Not a structured binding: clang before 16 cannot capture one in the lambdas below.
                const auto& indices = layer.second;
                // Each channel of a sample gets its own keybank, so a layer's keybank count is the
                // sum of its samples' channels.
                std::uint32_t keybanks = 0;

                for (const auto i : indices)
                    keybanks += performance.samples[i].channels;

                require(keybanks <= layout::maximumKeybanks, "Waveform exceeds 256 channel keybanks");

                // Waveform numbers run across all performances, so w is this waveform's index in
                // the whole library.
                const auto w = summary.waveforms;
                const auto resourceId = layout::waveformResourceBase + w;
                word32(dependencies, resourceId, Order::bigEndian);

                // For example, the first waveform gets the name's first 16 characters and " E1".
                const auto title = layout::titlePrefix + performance.name.substr(0, 16) + " E" + std::to_string(w + 1);
                // Performances take the first serials; each waveform then takes two, one for its
                // keybank list and one for its audio.
                const auto serial = layout::firstSerial + performanceCount + 2 * w;

                const auto listOffset = offsetOfNextChunk(payloads.dwfm);
                const auto listSize =
                    appendChunk(payloads.dwfm,
                                [&](Bytes& list)
                                {
                                    // The keybank list starts with its count as two bytes,
                                    // followed by two zero bytes.
                                    number(list, keybanks, 2, Order::littleEndian);
                                    number(list, 0, 2, Order::littleEndian);

                                    for (const auto i : indices)
                                        for (std::uint32_t c = 0; c < performance.samples[i].channels; ++c)
                                            appendKeybank(list, performance.samples[i], keybankNumber++);
                                });
                append(payloads.ewfm, entry(listSize, listOffset, resourceId, title, {}, {}, EntryKind::other, serial));

                const auto audioOffset = offsetOfNextChunk(payloads.dwim);
                const auto audioSize =
                    appendChunk(payloads.dwim,
                                [&](Bytes& audio)
                                {
                                    // The audio chunk holds the keybank count, then for each
                                    // channel its length and its bytes, in the same order as the
                                    // keybanks.
                                    word32(audio, keybanks, Order::bigEndian);

                                    for (const auto i : indices)
                                    {
                                        for (auto& channel : performance.samples[i].pcm)
                                        {
                                            word32(audio, channel.size(), Order::bigEndian);
                                            append(audio, channel);
                                            Bytes().swap(channel); // each buffer is written once; free it at once
                                        }
                                    }
                                });
                append(payloads.ewim,
                       entry(audioSize, audioOffset, resourceId, title, {}, {}, EntryKind::other, serial + 1));

                // Elements are used in layer order, each taking the settings of its layer's first
                // sample.
                patchElement(data, elements[k], performance.samples[indices.front()], envelope, w + 1);
                ++k;
                ++summary.waveforms;
            }

            const auto dataOffset = offsetOfNextChunk(payloads.dpfm);
            // The performance entry lists the resource ids of its waveforms as dependencies.
            append(payloads.epfm, entry(data.size(), dataOffset, layout::performanceResourceBase + p,
                                        layout::titlePrefix + performance.name, performance.name, dependencies,
                                        EntryKind::performance, layout::firstSerial + p));
            append(payloads.dpfm, dataChunk(data));

            summary.samples += static_cast<std::uint32_t>(performance.samples.size());
            ++summary.performances;
        }

        spool.finish();
    }

    payloads.performances = summary.performances;
    payloads.waveforms = summary.waveforms;
    // The next free serial follows the performance serials and two per waveform.
    const auto nextSerial = layout::firstSerial + summary.performances + 2 * summary.waveforms;
    return {assemble(payloads, layout::builtVersion, nextSerial), summary};
}

// Reads the spool, builds the library and replaces the output file with it, returning the counts.
BuildSummary build(const std::string& spool, const std::string& output)
{
    const auto library = buildLibrary(Spool::read(spool));
    replaceFile(output, library.bytes, "Cannot create X7L", "Incomplete X7L write");
    return library.summary;
}
} // namespace native
