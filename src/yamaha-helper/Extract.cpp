/*
 * Turns a library into files for the application to import. Each user Waveform's keybank list and
 * PCM buffers become WAV files, and a manifest lists them grouped by Performance. extractFiles()
 * parses the library with File and hands each output file to a sink in a fixed order: the library
 * copy in full mode, then the WAV files of every Waveform, then the manifest. WaveDecoder checks
 * each keybank record before any of its PCM is used, and in waveforms-only mode each Waveform
 * stands as a Performance of its own. extract() binds the sink to a folder, creating each file
 * exclusively and deleting those it created when any step fails.
 */
#include "Extract.h"

#include "Container.h"
#include "File.h"
#include "ImportManifest.h"

#include <filesystem>
#include <map>
#include <vector>

namespace native
{
namespace
{
constexpr std::size_t maximumImportPerformances = 128;
constexpr std::uint64_t maximumSamplesPerPerformance = 1024;
constexpr std::uint32_t maximumAudioBuffers = 512;
constexpr std::uint64_t minimumSampleRate = 8000;
constexpr std::uint64_t maximumSampleRate = 192000;
constexpr std::uint64_t performanceNameLimit = 22; // a 21-byte name field read as text

bool versionFour(int version)
{
    // Takes a number from versionNumber(), so 400 and above means 4.x and later. Those versions
    // use one keybank record per channel and the 64-byte field layout in keybank.
    return version >= 400;
}

// The application refuses a whole import for one name it cannot show, so every byte of a name read from a
// library that is not printable ASCII becomes "_" here.
std::string printable(std::string text)
{
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '_';
    return text;
}

bool blank(const std::string& text)
{
    // An empty text is also blank, since no non-space character is found.
    return text.find_first_not_of(' ') == std::string::npos;
}

std::string waveformFallback(std::uint32_t id)
{
    return "Waveform " + std::to_string(id);
}

// The name that a Waveform's samples carry into the application: the entry's name, else its title.
std::string displayName(const Wave& wave)
{
    // The title is used as it stands, prefix included and not shortened, unlike in
    // waveformPerformanceName().
    const auto& text = wave.entry.name.empty() ? wave.entry.title : wave.entry.name;
    return text.empty() ? waveformFallback(wave.entry.id) : printable(text);
}

// In waveforms-only import each Waveform is a Performance of its own, named after the Waveform without the
// "256:" style prefix of its title.
std::string waveformPerformanceName(const Wave& wave)
{
    auto text = wave.entry.name.empty() ? wave.entry.title : wave.entry.name;
    // Everything up to the first colon is dropped; for example, the title "256:Strings" gives
    // "Strings". The result is cut to 20 bytes before unprintable bytes are replaced, and a blank
    // result falls back to "Waveform" and the id.
    const auto colon = text.find(':');
    if (colon != std::string::npos)
        text = text.substr(colon + 1);
    text = printable(text.substr(0, nameLengthLimit));
    return blank(text) ? waveformFallback(wave.entry.id) : text;
}

// One keybank record, whatever the library version.
struct Keybank
{
    // Positions and rate are 64-bit so that the loop start, a word times 16 plus a byte, cannot
    // overflow.
    std::uint32_t lowKey = 0, highKey = 0, lowVelocity = 0, highVelocity = 0, root = 0;
    std::uint32_t channels = 0, loopMode = 0;
    std::uint64_t sampleRate = 0, start = 0, loopStart = 0, loopEnd = 0, length = 0;
};

struct Buffer
{
    // Offset of the first PCM byte in the audio data, past the buffer's own length word, and its
    // length in bytes.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class WaveDecoder
{
public:
    // Holds a reference, so the Wave must outlive the decoder; decode() fills buffers before any
    // keybank is checked.
    WaveDecoder(const Wave& w, int versionNumber) : wave(w), version(versionNumber) {}

    // Hands each sample's WAV file to the sink and returns the manifest records of the samples.
    std::vector<ImportSample> decode(const ExtractSink& sink)
    {
        const auto& list = wave.entry.data;
        const auto& audio = wave.audio.data;
        const auto recordSize = keybankRecordSize(version);
        // The list must be the 4-byte head plus whole records; this also keeps every fixed-offset
        // read of a record inside the list.
        require(list.size() >= layout::keybankHeadSize && (list.size() - layout::keybankHeadSize) % recordSize == 0,
                "Invalid Yamaha keybank layout");
        require(audio.size() >= 4, "Truncated input");

        const auto keybanks = (list.size() - layout::keybankHeadSize) / recordSize;
        const auto bufferCount = read32(audio, 0, Order::bigEndian);
        require(keybanks >= 1 && keybanks <= layout::maximumKeybanks && bufferCount <= maximumAudioBuffers,
                "Invalid waveform channel count");
        splitBuffers(bufferCount);

        std::vector<ImportSample> records;
        std::uint64_t p = 0;
        std::uint64_t sampleNumber = 0;

        // k indexes keybank records and p indexes PCM buffers. On 4.x a stereo pair spends two
        // records, so k steps by the channel count; older versions step by one record even for
        // stereo. Example on 4.x with records stereo-left, stereo-right, mono: k goes 0, 2, 3 and
        // p goes 0, 2, 3.
        for (std::uint64_t k = 0; k < keybanks;)
        {
            const auto at = layout::keybankHeadSize + k * recordSize;
            const auto bank = checkedKeybank(at, k, keybanks, p);

            // Names count samples, not records, so a stereo pair yields one file; for example,
            // Waveform 7's second sample is P0_W7_S1.wav.
            const auto wavName = "P0_W" + std::to_string(wave.entry.id) + "_S" + std::to_string(sampleNumber) + ".wav";
            sink(wavName, wavFile(bank, p));
            records.push_back(record(bank, wavName));

            ++sampleNumber;
            p += bank.channels;
            k += versionFour(version) ? bank.channels : 1;
        }

        // Every buffer must belong to some keybank; leftover buffers are refused.
        require(p == buffers.size(), "Unreferenced Yamaha PCM channels");
        return records;
    }

private:
    void splitBuffers(std::uint32_t count)
    {
        const auto& audio = wave.audio.data;
        // Buffers follow the count word, each as a BE32 length and its bytes. Example: count 2
        // with lengths 8 and 6 gives buffers at offsets 8 and 20, and the audio must then be
        // exactly 26 bytes.
        std::uint64_t position = 4;
        buffers.reserve(count);

        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint64_t length = read32(audio, position, Order::bigEndian);
            require(inside(audio.size(), position + 4, length), "Yamaha field outside file");
            buffers.push_back({position + 4, length});
            position += 4 + length;
        }

        require(position == audio.size(), "Unexpected waveform audio");
    }

    Keybank fields(std::uint64_t at) const
    {
        const auto& list = wave.entry.data;
        Keybank bank;
        bank.lowKey = list[at + keybank::lowKey];
        bank.highKey = list[at + keybank::highKey];
        bank.lowVelocity = list[at + keybank::lowVelocity];
        bank.highVelocity = list[at + keybank::highVelocity];
        bank.root = list[at + keybank::rootKey];
        bank.channels = list[at + keybank::channels];
        bank.loopMode = list[at + keybank::loopMode];

        const auto word = [&](std::uint64_t offset, Order order) -> std::uint64_t
        { return read32(list, at + offset, order); };

        if (versionFour(version))
        {
            bank.sampleRate = word(keybank::sampleRate, Order::littleEndian);
            bank.start = word(keybank::start, Order::littleEndian);
            // The loop start is a word in units of 16 plus a remainder byte; for example, a high
            // word of 100 and a low byte of 3 give 1603. checkedKeybank() refuses a low byte above
            // 15.
            bank.loopStart = word(keybank::loopStartHigh, Order::littleEndian) * 16 + list[at + keybank::loopStartLow];
            bank.loopEnd = word(keybank::loopEnd, Order::littleEndian);
            bank.length = word(keybank::length, Order::littleEndian);
        }
        else
        {
            // 1.0.1 and 1.0.2 keep the five words little-endian from byte 32, 1.0.3 big-endian from byte 36.
            const auto order = version == 103 ? Order::bigEndian : Order::littleEndian;
            const std::uint64_t first = version == 103 ? 36 : 32;
            bank.sampleRate = word(first, order);
            bank.start = word(first + 4, order);
            bank.loopStart = word(first + 8, order);
            bank.loopEnd = word(first + 12, order);
            bank.length = word(first + 16, order);
        }

        return bank;
    }

    Keybank checkedKeybank(std::uint64_t at, std::uint64_t k, std::uint64_t keybanks, std::uint64_t p) const
    {
        const auto& list = wave.entry.data;
        const auto bank = fields(at);
        // Channel count and buffer supply are checked first, because the PCM size check below
        // indexes buffers p onward.
        require((bank.channels == 1 || bank.channels == 2) && p + bank.channels <= buffers.size(),
                "Unsupported Yamaha channel layout");

        const auto format = list[at + keybank::format];
        require((format == 0 || format == 5) && (! versionFour(version) || list[at + keybank::encoded] == 0),
                "Compressed/encrypted Yamaha audio cannot be decoded. Original file unchanged.");
        require(bank.loopMode <= 1 && (! versionFour(version) || list[at + keybank::loopStartLow] <= 15),
                "Reverse/alternate Yamaha loops cannot be previewed faithfully");

        // The right record of a 4.x pair is not decoded; it must only exist and match the left
        // one.
        if (versionFour(version) && bank.channels == 2)
        {
            require(k + 1 < keybanks, "Missing right keybank");
            require(sameStereoSide(at, at + layout::keybankRecordSize), "Unsupported unequal stereo keybanks");
        }

        require(bank.length != 0 && bank.sampleRate >= minimumSampleRate && bank.sampleRate <= maximumSampleRate &&
                    bank.start < bank.length && bank.loopEnd <= bank.length,
                "Invalid sample bounds");
        // Loop positions are checked only for forward loops; a non-looping record's loop fields
        // are not tested.
        if (bank.loopMode == 0)
            require(bank.loopStart >= bank.start && bank.loopStart < bank.loopEnd, "Invalid Yamaha loop");
        require(bank.highKey >= bank.lowKey && bank.highKey <= 127 && bank.root <= 127 &&
                    bank.highVelocity >= bank.lowVelocity && bank.highVelocity <= 127,
                "Invalid Yamaha key/velocity mapping");

        // Each channel buffer must hold exactly length 16-bit frames, so wavFile() can read every
        // frame without further bounds checks.
        for (std::uint64_t channel = 0; channel < bank.channels; ++channel)
            require(buffers[p + channel].length == bank.length * 2,
                    "Unsupported Yamaha PCM size (only 16-bit linear supported)");
        return bank;
    }

    // The two records of a stereo pair describe the same sample apart from their keybank numbers.
    bool sameStereoSide(std::uint64_t left, std::uint64_t right) const
    {
        const auto& list = wave.entry.data;
        const auto same = [&](std::uint64_t from, std::uint64_t to)
        {
            for (auto i = from; i <= to; ++i)
                if (list[left + i] != list[right + i])
                    return false;
            return true;
        };
        // Compares key and velocity ranges, root key, format and loop mode, the low loop byte,
        // bytes 36-51 (rate through loop end) and length. Bytes such as the running number at 56
        // are not compared, and the right record's channel byte must also read 2.
        return list[right + keybank::channels] == 2 && same(0, 3) && same(8, 8) && same(14, 15) && same(18, 18) &&
               same(36, 51) && same(60, 63);
    }

    Bytes wavFile(const Keybank& bank, std::uint64_t firstBuffer) const
    {
        const std::uint64_t channels = bank.channels;
        // The whole buffer from frame 0 is written, and the start position goes to the manifest.
        // Example: stereo with length 1000 gives 4000 data bytes and a RIFF size of 4036.
        const auto dataBytes = channels * bank.length * 2;
        Bytes wav;
        wav.reserve(44 + dataBytes);
        text(wav, "RIFF");
        word32(wav, dataBytes + 36, Order::littleEndian);
        text(wav, "WAVEfmt ");
        number(wav, 16, 4, Order::littleEndian);
        number(wav, 1, 2, Order::littleEndian);
        number(wav, channels, 2, Order::littleEndian);
        number(wav, bank.sampleRate, 4, Order::littleEndian);
        // Byte rate is rate × channels × 2 and block align is channels × 2, for 16-bit PCM.
        number(wav, bank.sampleRate * channels * 2, 4, Order::littleEndian);
        number(wav, channels * 2, 2, Order::littleEndian);
        number(wav, 16, 2, Order::littleEndian);
        text(wav, "data");
        word32(wav, dataBytes, Order::littleEndian);

        const auto& audio = wave.audio.data;
        // Frames are interleaved one channel after another, and sample bytes are copied unchanged,
        // since the buffers and WAV both hold little-endian 16-bit samples.
        for (std::uint64_t frame = 0; frame < bank.length; ++frame)
            for (std::uint64_t channel = 0; channel < channels; ++channel)
            {
                const auto from = buffers[firstBuffer + channel].offset + frame * 2;
                wav.push_back(audio[from]);
                wav.push_back(audio[from + 1]);
            }
        return wav;
    }

    ImportSample record(const Keybank& bank, const std::string& wavName) const
    {
        const bool loops = bank.loopMode == 0;
        ImportSample sample;
        sample.wavName = wavName;
        sample.displayName = displayName(wave);
        sample.root = bank.root;
        sample.lowKey = bank.lowKey;
        sample.highKey = bank.highKey;
        sample.lowVelocity = bank.lowVelocity;
        sample.highVelocity = bank.highVelocity;
        // Every position lies within the length, which is itself a 32-bit word.
        sample.start = static_cast<std::uint32_t>(bank.start);
        // A sample without a loop gets loop points from start to length and loop set to 0.
        sample.loopStart = static_cast<std::uint32_t>(loops ? bank.loopStart : bank.start);
        sample.loopEnd = static_cast<std::uint32_t>(loops ? bank.loopEnd : bank.length);
        sample.end = static_cast<std::uint32_t>(bank.length);
        sample.loop = loops ? 1 : 0;
        return sample;
    }

    const Wave& wave;
    const int version;
    std::vector<Buffer> buffers;
};

std::vector<Perf> waveformPerformances(const File& file)
{
    require(file.waves.size() <= maximumImportPerformances, "Maximum 128 waveforms per import");
    std::vector<Perf> performances;

    // One Perf per Waveform, holding only that Waveform and named by waveformPerformanceName().
    for (const auto& [id, wave] : file.waves)
    {
        Perf perf;
        perf.entry.id = id;
        perf.entry.name = waveformPerformanceName(*wave);
        perf.waves.emplace(id, wave);
        perf.version = file.version;
        performances.push_back(std::move(perf));
    }

    return performances;
}

// The Performance's name as the application will show it; a name of spaces alone, which the application would
// refuse, becomes "Performance" and the Performance's number.
std::string performanceName(const Perf& perf, std::size_t index)
{
    auto name = perf.entry.name;
    if (name.empty())
    {
        // Without an entry name, the name is read from the Performance data at offset 4 with a
        // 22-byte limit, so up to 21 bytes; the check below then refuses an empty name or one over
        // 20 bytes.
        std::uint64_t position = layout::performanceNameOffset;
        name = string(perf.entry.data, position, performanceNameLimit);
    }
    require(! name.empty() && name.size() <= nameLengthLimit, "Invalid Performance name");
    // Example: a blank name at index 0 becomes "Performance 1".
    return blank(name) ? "Performance " + std::to_string(index + 1) : printable(name);
}

std::string notes(const Perf& perf, bool waveformsOnly)
{
    std::string text = waveformsOnly
                           ? "Waveforms only: original Yamaha Voices/Performances and synthesis settings were not "
                             "imported."
                           : std::to_string(perf.partCount) + " Parts; " + std::to_string(perf.presetElements) +
                                 " preset Elements. Native programming retained. Preview is raw samples, "
                                 "without Yamaha synthesis, FX or articulation switching.";
    return text + " Keybank level, pan, tuning and trigger behaviour are retained only in native data.";
}
} // namespace

void extractFiles(const Bytes& library, ExtractMode mode, const ExtractSink& sink)
{
    const bool waveformsOnly = mode == ExtractMode::waveformsOnly;
    File file(library, waveformsOnly);
    if (waveformsOnly)
        file.performances = waveformPerformances(file);

    // The unchanged library goes to the sink first, only in full mode, and the manifest names it
    // as each Performance's source; in waveforms-only mode the source is "-".
    if (! waveformsOnly)
        sink(importSourceCopyName, library);

    // Every user Waveform is extracted, also those that no Performance uses.
    std::map<std::uint32_t, std::vector<ImportSample>> samples;
    // Every Waveform is decoded before any Performance is built, so a sample error stops the run
    // before the manifest is written.
    for (const auto& [id, wave] : file.waves)
        samples.emplace(id, WaveDecoder(*wave, file.versionNumber).decode(sink));

    std::vector<ImportPerformance> performances;
    for (std::size_t i = 0; i < file.performances.size(); ++i)
    {
        const auto& perf = file.performances[i];
        ImportPerformance performance;
        performance.name = performanceName(perf, i);
        performance.source = waveformsOnly ? "-" : importSourceCopyName;
        performance.index = static_cast<std::uint32_t>(i);
        performance.version = file.version;
        performance.notes = notes(perf, waveformsOnly);

        // The limit counts the samples of all the Performance's Waveforms before any are copied.
        std::uint64_t count = 0;
        for (const auto& item : perf.waves)
            count += samples.at(item.first).size();
        require(count <= maximumSamplesPerPerformance, "Maximum 1024 samples per Performance");

        // A Waveform that several Performances use is listed, with the same WAV names, in each of them.
        for (const auto& item : perf.waves)
            for (const auto& sample : samples.at(item.first))
                performance.samples.push_back(sample);
        performances.push_back(std::move(performance));
    }

    // The manifest comes last, after every file it lists has gone through the sink.
    sink(importManifestFileName, importManifest(performances));
}

void extract(const std::string& library, const std::string& folder, ExtractMode mode)
{
    std::error_code error;
    // The folder is checked and the library loaded before anything is written.
    require(std::filesystem::is_directory(folder, error), "Choose a working folder");
    const auto bytes = load(library);

    // Only files that this run created are removed on failure; save() never touches one that existed before.
    std::vector<std::filesystem::path> written;
    try
    {
        // A path is recorded only after save() succeeds; a failing save removes its own partial
        // file itself.
        extractFiles(bytes, mode,
                     [&](const std::string& name, const Bytes& contents)
                     {
                         const auto path = std::filesystem::path(folder) / name;
                         save(path.string(), contents);
                         written.push_back(path);
                     });
    }
    catch (...)
    {
        // Removal errors go into error and are ignored, so cleanup cannot replace the original
        // exception, which is rethrown.
        for (const auto& path : written)
            std::filesystem::remove(path, error);
        throw;
    }
}
} // namespace native
