#include "library/import/Sf2ImportExtraction.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <system_error>

namespace quillmere::sf2
{
namespace
{
constexpr size_t maxZones = 1024;
constexpr uint64_t maxImportBytes = uint64_t{1} << 31;
constexpr uint64_t maxFileBytes = uint64_t{1} << 29;
constexpr int64_t maxStereoFrames = int64_t{1} << 26;
constexpr int64_t maxMonoFrames = int64_t{1} << 27;
constexpr size_t bufferBytes = 65536;
constexpr size_t headerBytes = 44;
constexpr int left = 4;
constexpr int right = 2;

/** Whether the two records are alike in everything a stereo zone holds once for both channels. */
bool alike(const Resolved& r, const Resolved& p)
{
    const bool loopsMatch =
        ! r.loops() || (r.adjustedLoopStart - r.adjustedStart == p.adjustedLoopStart - p.adjustedStart &&
                        r.adjustedLoopEnd - r.adjustedStart == p.adjustedLoopEnd - p.adjustedStart);
    return p.instrumentIndex == r.instrumentIndex && p.root == r.root && p.keyLow == r.keyLow &&
           p.keyHigh == r.keyHigh && p.velocityLow == r.velocityLow && p.velocityHigh == r.velocityHigh &&
           p.loopMode == r.loopMode && p.attenuation == r.attenuation && p.sampleRate == r.sampleRate &&
           p.frames() == r.frames() && loopsMatch;
}

/** Whether p is r's linked partner: linked both ways, panned hard to opposite sides, and alike. */
bool partners(const Resolved& r, const Resolved& p)
{
    const bool sides = (r.sampleType == left && r.pan == -500 && p.sampleType == right && p.pan == 500) ||
                       (r.sampleType == right && r.pan == 500 && p.sampleType == left && p.pan == -500);
    return p.sampleIndex == r.sampleLink && p.sampleLink == r.sampleIndex && sides && alike(r, p);
}

/** Whether the sample's link names a sample of the other side that links back to it. Some banks (among
    them FluidR3_GM) mark samples left and right but leave every link at 0. */
bool linked(const Bank& bank, const Resolved& r)
{
    const auto link = static_cast<size_t>(r.sampleLink);
    return link + 1 < bank.count(Table::shdr) && bank.u16(Table::shdr, link, 44) == (r.sampleType ^ (left | right)) &&
           bank.u16(Table::shdr, link, 42) == r.sampleIndex;
}

/** For samples without working links: p is of the other side, each is panned towards its own side (a
    pan offset of the preset zone moves both), and the two are alike. */
bool unlinkedPartners(const Resolved& r, const Resolved& p)
{
    const auto& leftOne = r.sampleType == left ? r : p;
    const auto& rightOne = r.sampleType == left ? p : r;
    return p.sampleType == (r.sampleType ^ (left | right)) && leftOne.pan < 0 && rightOne.pan > 0 && alike(r, p);
}

/** The first record after i, not yet consumed, that is r's stereo partner: a linked one, else, when
    neither sample has a working link, an unlinked one. -1 when there is none. */
long partnerOf(const Bank& bank, const std::vector<Resolved>& records, const std::vector<bool>& consumed, size_t i)
{
    const auto& r = records[i];
    for (size_t j = i + 1; j < records.size(); ++j)
        if (! consumed[j] && partners(r, records[j]))
            return static_cast<long>(j);
    if (linked(bank, r))
        return -1;
    for (size_t j = i + 1; j < records.size(); ++j)
        if (! consumed[j] && ! linked(bank, records[j]) && unlinkedPartners(r, records[j]))
            return static_cast<long>(j);
    return -1;
}

void putLE16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLE32(uint8_t* at, uint32_t value)
{
    putLE16(at, value);
    putLE16(at + 2, value >> 16);
}

/** The plain 44-byte PCM header. */
std::array<uint8_t, headerBytes> wavHeader(int channels, int bytesPerSample, uint32_t rate, uint32_t dataBytes)
{
    std::array<uint8_t, headerBytes> header{};
    const auto text = [&](size_t at, const char* id) { std::copy(id, id + 4, header.begin() + static_cast<long>(at)); };
    text(0, "RIFF");
    putLE32(header.data() + 4, dataBytes + (dataBytes & 1) + 36);
    text(8, "WAVE");
    text(12, "fmt ");
    putLE32(header.data() + 16, 16);
    putLE16(header.data() + 20, 1);
    putLE16(header.data() + 22, static_cast<uint32_t>(channels));
    putLE32(header.data() + 24, rate);
    putLE32(header.data() + 28, rate * static_cast<uint32_t>(channels * bytesPerSample));
    putLE16(header.data() + 32, static_cast<uint32_t>(channels * bytesPerSample));
    putLE16(header.data() + 34, static_cast<uint32_t>(8 * bytesPerSample));
    text(36, "data");
    putLE32(header.data() + 40, dataBytes);
    return header;
}

/** A file being written: refusals through sfRequire; the descriptor is closed however it ends. */
class Output
{
public:
    explicit Output(const std::filesystem::path& file)
        : fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644))
    {
        sfRequire(fd.isOpen(), "Cannot create private sample asset");
    }

    void write(const uint8_t* data, size_t bytes)
    {
        sfRequire(writeAll(fd.get(), data, bytes), "Cannot finish private sample asset");
    }

    void close() { sfRequire(fd.close() == 0, "Cannot finish private sample asset"); }

private:
    FileDescriptor fd;
};

/** Sample points of the pool read block by block: the 16-bit words and, with a 24-bit plane, the low
    bytes of a run of points. */
struct PoolBlock
{
    std::vector<uint8_t> words;
    std::vector<uint8_t> low;

    void read(const Bank& bank, int64_t first, size_t count)
    {
        words.resize(2 * count);
        bank.read(bank.chunk("sdta:smpl").offset + 2 * static_cast<uint64_t>(first), words.data(), words.size());
        low.assign(count, 0);
        if (bank.has24BitPlane())
            bank.read(bank.chunk("sdta:sm24").offset + static_cast<uint64_t>(first), low.data(), count);
    }

    /** Point i as a 24-bit value: the word x 256 plus the low byte (0 without a 24-bit plane). */
    int32_t value(size_t i) const
    {
        const auto word = static_cast<int16_t>(words[2 * i] | (words[2 * i + 1] << 8));
        return word * 256 + low[i];
    }

    /** Point i as stored: the low byte first when the file is 24-bit, then the word's two bytes. */
    uint8_t* copy(size_t i, bool wide, uint8_t* out) const
    {
        if (wide)
            *out++ = low[i];
        *out++ = words[2 * i];
        *out++ = words[2 * i + 1];
        return out;
    }
};

uint8_t* put24(uint8_t* out, double value)
{
    const auto sample = static_cast<int32_t>(std::clamp(std::round(value), -8388608.0, 8388607.0));
    const auto bits = static_cast<uint32_t>(sample);
    *out++ = static_cast<uint8_t>(bits);
    *out++ = static_cast<uint8_t>(bits >> 8);
    *out++ = static_cast<uint8_t>(bits >> 16);
    return out;
}

/** Writes the audio of one zone (primary, and partner when stereo) as a new file in the folder and
    moves it to its content-addressed place. */
ExtractedFile writeFile(const Bank& bank, const Resolved& primary, const Resolved* partner,
                        const std::filesystem::path& folder, Extraction& extraction, const std::atomic<bool>* cancel)
{
    const bool panned = partner == nullptr && primary.pan != 0;
    const int channels = partner != nullptr || panned ? 2 : 1;
    const int bytesPerSample = bank.has24BitPlane() || panned ? 3 : 2;
    const auto frames = primary.frames();
    const auto dataBytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels * bytesPerSample);

    extraction.totalBytes += dataBytes;
    sfRequire(extraction.totalBytes <= maxImportBytes, "Extracted bank exceeds 2 GiB");
    const auto name = "Sample_" + std::to_string(extraction.files.size() + 1) + ".wav";
    const auto file = folder / name;
    sfRequire(dataBytes <= maxFileBytes && frames <= (channels == 2 ? maxStereoFrames : maxMonoFrames),
              "Extracted audio exceeds 512 MiB limit");

    Output output(file);
    const auto header = wavHeader(channels, bytesPerSample, primary.sampleRate, static_cast<uint32_t>(dataBytes));
    output.write(header.data(), header.size());

    const auto angle = (primary.pan + 500) * std::numbers::pi / 2000.0;
    const auto leftGain = std::cos(angle);
    const auto rightGain = std::sin(angle);
    const auto frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bytesPerSample);
    const auto blockFrames = bufferBytes / frameBytes;
    std::vector<uint8_t> buffer(blockFrames * frameBytes);
    PoolBlock first, second;
    for (int64_t done = 0; done < frames;)
    {
        stopIfCancelled(cancel);
        const auto count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(blockFrames), frames - done));
        first.read(bank, primary.adjustedStart + done, count);
        if (partner != nullptr)
            second.read(bank, partner->adjustedStart + done, count);

        auto* out = buffer.data();
        for (size_t i = 0; i < count; ++i)
        {
            if (panned)
            {
                const auto v = static_cast<double>(first.value(i));
                out = put24(out, v * leftGain);
                out = put24(out, v * rightGain);
                continue;
            }
            out = first.copy(i, bytesPerSample == 3, out);
            if (partner != nullptr)
                out = second.copy(i, bytesPerSample == 3, out);
        }
        output.write(buffer.data(), static_cast<size_t>(out - buffer.data()));
        done += static_cast<int64_t>(count);
    }
    if (dataBytes % 2 == 1)
    {
        const uint8_t pad = 0;
        output.write(&pad, 1);
    }
    output.close();

    const auto sha256 = AudioFileService::fingerprint(file);
    const auto place = folder / "Audio" / sha256;
    std::error_code error;
    std::filesystem::create_directories(place, error);
    sfRequire(! error, "Cannot retain imported sample");
    std::filesystem::rename(file, place / name, error);
    sfRequire(! error, "Cannot retain imported sample");
    return {(place / name).string(), sha256};
}

/** The sample zone of a record whose audio is in file. */
ExportItem zoneOf(const Bank& bank, const Resolved& r, const ExtractedFile& file, size_t position)
{
    ExportItem item;
    item.sourcePath = file.path;
    item.sourceSha256 = file.sha256;
    auto& state = item.state;
    state.name = cleanName(r.name, "Sample") + "_Z" + std::to_string(position);
    state.sampleGroupId = "sf2:" + std::to_string(r.instrumentIndex);
    state.sampleGroupName = cleanName(bank.name(Table::inst, static_cast<size_t>(r.instrumentIndex)), "Instrument");
    state.normalize.gain = std::pow(10.0, -r.attenuation / 200.0);
    state.envelope = {};

    SampleMapping mapping;
    mapping.root = r.root;
    mapping.low = r.keyLow;
    mapping.high = r.keyHigh;
    mapping.vl = r.velocityLow;
    mapping.vh = r.velocityHigh;
    mapping.level = 0;
    mapping.hasRoot = mapping.hasRange = mapping.edited = mapping.hasVelocity = true;
    mapping.loopOn = r.loops();
    state.mapping = mapping;
    state.velocityOverride = true;

    const auto frames = r.frames();
    // SoundFont loop ends are exclusive, as the model's are: only the origin moves.
    if (r.loops())
        state.model = {0, r.adjustedLoopStart - r.adjustedStart, r.adjustedLoopEnd - r.adjustedStart, frames};
    else
        state.model = {0, 0, frames, frames};
    state.hasLoop = r.loops();
    return item;
}
} // namespace

NoteFlags extract(const Bank& bank, const std::vector<Resolved>& records, const std::filesystem::path& assetFolder,
                  Extraction& extraction, std::vector<ExportItem>& samples, const std::atomic<bool>* cancel)
{
    NoteFlags flags;
    std::vector<bool> consumed(records.size(), false);
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (consumed[i])
            continue;
        stopIfCancelled(cancel);
        const Resolved* primary = &records[i];
        const Resolved* partner = nullptr;
        if (primary->sampleType != 1)
        {
            const auto j = partnerOf(bank, records, consumed, i);
            sfRequire(j >= 0, "Missing/incompatible linked stereo partner for " + primary->name);
            partner = &records[static_cast<size_t>(j)];
            consumed[static_cast<size_t>(j)] = true;
            if (primary->sampleType == right)
                std::swap(primary, partner); // the left sample is always the first channel
        }
        consumed[i] = true;
        sfRequire(samples.size() < maxZones, "Preset exceeds 1024 extracted zones");

        const ExtractionKey key{primary->adjustedStart,
                                primary->adjustedEnd,
                                partner != nullptr ? partner->adjustedStart : -1,
                                partner != nullptr ? partner->adjustedEnd : -1,
                                primary->sampleRate,
                                partner != nullptr ? 0 : primary->pan};
        auto found = extraction.files.find(key);
        if (found == extraction.files.end())
        {
            auto file = writeFile(bank, *primary, partner, assetFolder, extraction, cancel);
            found = extraction.files.emplace(key, std::move(file)).first;
        }
        samples.push_back(zoneOf(bank, *primary, found->second, samples.size() + 1));

        flags.fineTuned = flags.fineTuned || primary->fineTuned;
        flags.largestTuningError = std::max(flags.largestTuningError, std::abs(primary->tuningError));
        flags.pannedMono = flags.pannedMono || (partner == nullptr && primary->pan != 0);
        flags.continuousLoop = flags.continuousLoop || primary->loopMode == 1;
    }
    return flags;
}
} // namespace quillmere::sf2
