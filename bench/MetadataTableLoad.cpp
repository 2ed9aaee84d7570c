// Loading WAV and AIFF files of at most 64 MiB whose metadata asks the most of the decoder: the largest
// tables each chunk can hold (cue points, sampler loops, labels, notes, regions, INFO entries, markers,
// comments, category tags), XML texts of millions of elements, long texts, as many small chunks as the
// container walk lists, and the most of each kind of metadata the decoder is still shown, beside audio
// long enough to be decoded by four readers at once. Each file is loaded (AudioFileService::load) and
// checked as library audio (checkedMedia, as project files and Yamaha imports check theirs; the other
// importers load their samples), each in a child process of its own, so that the peak resident size is
// that read's. The floor is the peak of loading one second of plain audio. A read may end in the file or
// in a refusal; stderr tells which.
// Target: every file loads or is refused within 1 s, with a peak below the floor + 3 x its size.
// Usage: bench_MetadataTableLoad [runs] [case name ...]  (the floor's case always runs first)
#include "engine/io/AudioFileService.h"
#include "library/LibraryMedia.h"
#include "support/InChild.h"
#include "support/Timing.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

constexpr size_t mebibyte = size_t(1) << 20;
constexpr size_t fileLimit = 64 * mebibyte;
constexpr size_t chunkLimit = 32 * mebibyte; // the largest metadata chunk the container walk lists

void le(Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

void be(Bytes& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char(value >> (8 * i));
}

/** A container of chunks; sizes in its byte order, odd payloads padded. */
class Container
{
public:
    explicit Container(bool aiffContainer) : aiff(aiffContainer) {}

    void add(const std::string& id, const Bytes& payload)
    {
        body += id;
        aiff ? be(body, payload.size(), 4) : le(body, payload.size(), 4);
        body += payload;
        if (payload.size() % 2 != 0)
            body += '\0';
    }

    /** Room left for one more chunk's payload within the file limit. */
    size_t room() const { return fileLimit - 12 - body.size() - 8; }

    void write(const std::filesystem::path& file) const
    {
        Bytes header = aiff ? "FORM" : "RIFF";
        aiff ? be(header, body.size() + 4, 4) : le(header, body.size() + 4, 4);
        header += aiff ? "AIFF" : "WAVE";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << header << body;
        if (! out)
        {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::exit(1);
        }
    }

    Bytes body;

private:
    bool aiff;
};

/** "fmt " of 16-bit PCM. */
Bytes wavFormat(uint16_t channels)
{
    Bytes format;
    le(format, 1, 2);
    le(format, channels, 2);
    le(format, 44100, 4);
    le(format, 44100 * 2 * channels, 4);
    le(format, 2 * channels, 2);
    le(format, 16, 2);
    return format;
}

/** Seeded noise of the given number of bytes. */
Bytes noise(size_t bytes, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(bytes, '\0');
    for (auto& c : out)
        c = char(random() & 0x3F);
    return out;
}

/** A mono 16-bit WAV: "fmt ", the chunks that fill builds, then one second of noise. */
Container wav(const std::function<void(Container&)>& fill, size_t audioBytes = 88200)
{
    Container file(false);
    file.add("fmt ", wavFormat(1));
    fill(file);
    file.add("data", noise(audioBytes, 7));
    return file;
}

/** A mono 16-bit AIFF: "COMM", the chunks that fill builds, then one second of noise. */
Container aiff(const std::function<void(Container&)>& fill)
{
    constexpr uint32_t frames = 44100;
    Container file(true);
    Bytes common;
    be(common, 1, 2);
    be(common, frames, 4);
    be(common, 16, 2);
    const uint8_t rate[] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}; // 44,100 as an 80-bit float
    common.append(reinterpret_cast<const char*>(rate), sizeof rate);
    file.add("COMM", common);
    fill(file);
    Bytes sound;
    be(sound, 0, 8);
    sound += noise(frames * 2, 7);
    file.add("SSND", sound);
    return file;
}

/** Room for the audio chunk that follows: its header and one second of audio. */
constexpr size_t audioRoom = 8 + 88200 + 64;

Bytes cueTable(size_t points)
{
    Bytes cue;
    le(cue, points, 4);
    for (size_t i = 0; i < points; ++i)
    {
        le(cue, i + 1, 4);     // id
        le(cue, i, 4);         // play order
        cue += "data";         // chunk id
        le(cue, 0, 8);         // chunk start, block start
        le(cue, i % 44100, 4); // sample offset
    }
    return cue;
}

Bytes samplerTable(size_t loops)
{
    Bytes smpl;
    le(smpl, 0, 12);
    le(smpl, 60, 4);
    le(smpl, 0, 12);
    le(smpl, loops, 4);
    le(smpl, 0, 4);
    for (size_t i = 0; i < loops; ++i)
    {
        le(smpl, i + 1, 4);
        le(smpl, 0, 4);
        le(smpl, 100, 4);
        le(smpl, 1000, 4);
        le(smpl, 0, 8);
    }
    return smpl;
}

/** A "LIST" "adtl" of entries of the given id, each bytes long (a 4-byte cue id first). */
Bytes labelList(const char* id, size_t entryBytes, size_t payloadBytes)
{
    Bytes list = "adtl";
    while (list.size() + 8 + entryBytes <= payloadBytes)
    {
        list += id;
        le(list, entryBytes, 4);
        le(list, 1, 4);
        list.append(entryBytes - 4, 'x');
        if (entryBytes % 2 != 0)
            list += '\0';
    }
    return list;
}

/** A "LIST" "INFO" of the given sub-chunk repeated to fill payloadBytes. */
Bytes infoList(const Bytes& entry, size_t payloadBytes)
{
    Bytes list = "INFO";
    while (list.size() + entry.size() <= payloadBytes)
        list += entry;
    return list;
}

Bytes infoEntry(const char* id, const std::string& text)
{
    Bytes entry = id;
    le(entry, text.size(), 4);
    entry += text;
    return entry;
}

/** An XML text of one root holding elements of the same name up to payloadBytes. */
Bytes xmlElements(size_t payloadBytes)
{
    Bytes xml = "<BWFXML><ASWG>";
    const Bytes element = "<a/>";
    const Bytes close = "</ASWG></BWFXML>";
    while (xml.size() + element.size() + close.size() <= payloadBytes)
        xml += element;
    return xml + close;
}

Bytes markerTable(size_t markers, size_t nameLength)
{
    Bytes mark;
    be(mark, markers, 2);
    for (size_t i = 0; i < markers; ++i)
    {
        be(mark, i + 1, 2);
        be(mark, i, 4);
        mark += char(nameLength);
        mark.append(nameLength, 'm');
        if ((1 + nameLength) % 2 != 0)
            mark += '\0';
    }
    return mark;
}

Bytes commentTable(size_t comments)
{
    Bytes comt;
    be(comt, comments, 2);
    for (size_t i = 0; i < comments; ++i)
        be(comt, 0, 8); // time stamp, marker id, empty text
    return comt;
}

/** A "cate" payload: 4 bytes, then category tags in 50-byte fields, each naming a tag of three letters. */
Bytes categoryTags(size_t payloadBytes)
{
    Bytes cate(4, '\0');
    while (cate.size() + 50 <= payloadBytes)
    {
        Bytes field = "Abc";
        field.resize(50, 'x');
        cate += field;
    }
    return cate;
}

struct Case
{
    const char* name;
    std::function<Container()> build;
};

/** A fill that adds the chunk count times. */
std::function<void(Container&)> repeated(const std::string& id, const Bytes& payload, size_t count)
{
    return [=](Container& file)
    {
        for (size_t i = 0; i < count; ++i)
            file.add(id, payload);
    };
}

/** A fill that adds two chunks of the payload that build gives for a size: 32 MiB, then what the
    file limit leaves. */
std::function<void(Container&)> twice(const std::string& id, const std::function<Bytes(size_t)>& build)
{
    return [=](Container& file)
    {
        file.add(id, build(chunkLimit));
        file.add(id, build(file.room() - audioRoom));
    };
}

constexpr size_t longAudio = 32 * mebibyte; // 16 M mono frames: decoded by four readers at once

std::vector<Case> cases()
{
    const auto cues = [](size_t bytes) { return cueTable((bytes - 4) / 24); };
    const auto xml = [](size_t bytes) { return xmlElements(bytes); };
    return {
        // The floor of every peak, and a file of audio alone.
        {"plain: one second of 16-bit audio", [] { return wav([](Container&) {}); }},
        {"plain: 64 MiB of 16-bit audio", [] { return wav([](Container&) {}, fileLimit - 64); }},

        // Tables the decoder is not shown, and chunks the walks and the own readers go through.
        {"cue: 174,000 points (4 MiB)", [] { return wav([](Container& f) { f.add("cue ", cueTable(174000)); }); }},
        {"cue: two chunks of 1,398,101 points", [=] { return wav(twice("cue ", cues)); }},
        {"cue: 99,997 chunks of one point", [] { return wav(repeated("cue ", cueTable(1), 99997)); }},
        {"smpl: 1,398,100 loops",
         [] { return wav([](Container& f) { f.add("smpl", samplerTable((chunkLimit - 36) / 24)); }); }},
        {"adtl: two lists of 12-byte labels",
         [] { return wav(twice("LIST", [](size_t bytes) { return labelList("labl", 4, bytes); })); }},
        {"adtl: two lists of 12-byte notes",
         [] { return wav(twice("LIST", [](size_t bytes) { return labelList("note", 4, bytes); })); }},
        {"adtl: two lists of 28-byte regions",
         [] { return wav(twice("LIST", [](size_t bytes) { return labelList("ltxt", 20, bytes); })); }},
        {"AIFF MARK: 32,767 markers of 255-byte names",
         [] { return aiff([](Container& f) { f.add("MARK", markerTable(32767, 255)); }); }},
        {"AIFF COMT: chunks of 65,535 comments",
         []
         {
             return aiff(
                 [](Container& f)
                 {
                     const auto table = commentTable(65535);
                     while (f.room() > table.size() + audioRoom + 8)
                         f.add("COMT", table);
                 });
         }},
        {"AIFF APPL: two 32 MiB chunks",
         [] { return aiff(twice("APPL", [](size_t bytes) { return "abcd" + Bytes(bytes - 4, 'a'); })); }},
        {"AIFF APPL: 99,997 chunks of 4 bytes", [] { return aiff(repeated("APPL", "abcd", 99997)); }},

        // Metadata the decoder parses, far beyond real files: refused.
        {"INFO: two lists of unknown 8-byte entries",
         [] { return wav(twice("LIST", [](size_t bytes) { return infoList(infoEntry("ZZZZ", ""), bytes); })); }},
        {"INFO: two lists of 10-byte artists",
         [] { return wav(twice("LIST", [](size_t bytes) { return infoList(infoEntry("IART", "ab"), bytes); })); }},
        {"iXML and axml: 8 million elements each",
         [=]
         {
             return wav(
                 [=](Container& f)
                 {
                     f.add("iXML", xml(chunkLimit));
                     f.add("axml", xml(f.room() - audioRoom));
                 });
         }},
        {"bext: two 32 MiB coding histories",
         [] { return wav(twice("bext", [](size_t bytes) { return Bytes(bytes, 'h'); })); }},
        {"Trkn: two 32 MiB texts", [] { return wav(twice("Trkn", [](size_t bytes) { return Bytes(bytes, 't'); })); }},
        {"acid: 99,997 chunks", [] { return wav(repeated("acid", Bytes(24, '\0'), 99997)); }},
        {"AIFF cate: 1 MiB of category tags",
         [] { return aiff([](Container& f) { f.add("cate", categoryTags(mebibyte)); }); }},
        {"AIFF cate: 32 MiB without a tag",
         [] { return aiff([](Container& f) { f.add("cate", Bytes(chunkLimit, '\0')); }); }},

        // The most of each that the decoder is shown, with audio long enough for four readers.
        {"INFO: 256 KiB of 10-byte artists, 32 MiB of audio",
         [] {
             return wav([](Container& f) { f.add("LIST", infoList(infoEntry("IART", "ab"), 256 * 1024)); }, longAudio);
         }},
        {"iXML: 16,384 elements, 32 MiB of audio",
         [] { return wav([](Container& f) { f.add("iXML", xmlElements(14 + 16382 * 4 + 16)); }, longAudio); }},
        {"acid: 1,024 chunks, 32 MiB of audio", [] { return wav(repeated("acid", Bytes(24, '\0'), 1023), longAudio); }},
        {"AIFF cate: 50 tags copying 63,750 bytes",
         [] { return aiff([](Container& f) { f.add("cate", categoryTags(4 + 50 * 50)); }); }},
        {"iXML: a text of 1 MiB, 32 MiB of audio",
         [] {
             return wav([](Container& f) { f.add("iXML", "<BWFXML>" + Bytes(mebibyte - 17, 'x') + "</BWFXML>"); },
                        longAudio);
         }},
        {"smpl: 1,296,000 loops, 32 MiB of audio",
         [] { return wav([](Container& f) { f.add("smpl", samplerTable(1296000)); }, longAudio - 2 * mebibyte); }},
        {"bext: a coding history of 1 MiB, 32 MiB of audio",
         [] { return wav([](Container& f) { f.add("bext", Bytes(mebibyte, 'h')); }, longAudio); }},
        {"inst: two 32 MiB chunks", [] { return wav(twice("inst", [](size_t bytes) { return Bytes(bytes, '\1'); })); }},
    };
}

double mebibytes(double kibibytes)
{
    return kibibytes / 1024.0;
}

/** Runs one way of reading the file in a child; a refusal counts as an outcome, which is printed. */
bench::ChildMeasure measured(const std::function<std::string()>& read)
{
    return bench::inChild(
        [&]
        {
            std::string outcome;
            try
            {
                outcome = read();
            }
            catch (const std::runtime_error& error)
            {
                outcome = std::string("refused: ") + error.what();
            }
            std::fprintf(stderr, "    %s\n", outcome.c_str());
            return true;
        });
}

std::string load(const std::filesystem::path& file)
{
    return "loaded " + std::to_string(quillmere::AudioFileService::load(file)->frameCount()) + " frames";
}

std::string checkForLibrary(const std::filesystem::path& file)
{
    quillmere::MediaCache cache;
    return "checked " + std::to_string(quillmere::checkedMedia(file, cache).frames) + " frames";
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<std::string> chosen(argv + std::min(argc, 2), argv + argc);

    const auto folder =
        std::filesystem::temp_directory_path() / ("quillmere-bench-tables-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    std::printf("%d runs per case: median time, largest peak; growth = (peak - floor) / size\n", runs);
    std::printf("%-52s %-8s %6s %8s %9s %7s\n", "case", "read", "MiB", "time s", "peak MiB", "growth");
    bool met = true;
    long floor = 0; // the peak of loading the first case, a second of plain audio
    for (const auto& c : cases())
    {
        if (! chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end() && floor != 0)
            continue;
        std::filesystem::path path;
        {
            const auto container = c.build();
            path = folder / (container.body.compare(0, 4, "COMM") == 0 ? "sample.aiff" : "sample.wav");
            container.write(path);
        }
        // A child's peak counts the pages it shares with this process: give back the file's.
        ::malloc_trim(0);
        const auto size = double(std::filesystem::file_size(path));

        for (const auto& [way, read] :
             {std::pair<const char*, std::string (*)(const std::filesystem::path&)>{"load", load},
              {"library", checkForLibrary}})
        {
            std::vector<double> times;
            long peak = 0;
            bool ok = true;
            for (int run = 0; run < runs; ++run)
            {
                std::fprintf(stderr, "  %s, %s, run %d\n", c.name, way, run + 1);
                const auto measure = measured([&, read = read] { return read(path); });
                times.push_back(measure.seconds);
                peak = std::max(peak, measure.peakKiB);
                ok = ok && measure.ok;
            }
            if (floor == 0)
                floor = peak;
            const auto time = bench::median(times);
            const auto growth = double(peak - floor) * 1024.0 / size;
            std::printf("%-52s %-8s %6.1f %8.3f %9.1f %7.2f%s\n", c.name, way, size / double(mebibyte), time,
                        mebibytes(double(peak)), growth, ok ? "" : "  (failed)");
            std::fflush(stdout);
            met = met && ok && time <= 1.0 && growth <= 3.0;
        }
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(folder);
    std::printf("target (every case within 1 s, peak within floor + 3 x its size): %s\n", met ? "met" : "NOT met");
    return 0;
}
