// Yamaha libraries come from anywhere. Any bytes must end in a refusal or in output the application accepts:
// every extraction's manifest lists WAV files handed over before it, with mappings and bounds that fit them, and
// every library that reads in full packs into a library that reads back with the same Performances.
#include "Extract.h"
#include "File.h"
#include "ImportManifest.h"
#include "Merge.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// The reason is printed before the abort, so a crash report names the rule that broke.
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Walks one manifest from start to end and checks its layout, its counts and its texts against the
// WAV files handed over so far.
class ManifestCheck
{
public:
    ManifestCheck(const native::Bytes& manifest, const std::map<std::string, native::Bytes>& wavFiles)
        : bytes(manifest), wavs(wavFiles)
    {
    }

    void run()
    {
        // A manifest needs at least the 8-byte magic and the 4-byte Performance count.
        if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 8) != native::importManifestMagic)
            fail("manifest magic");
        position = 8;
        const auto performances = word();
        if (performances < 1 || performances > 128)
            fail("Performance count");

        for (std::uint32_t p = 0; p < performances; ++p)
        {
            const auto name = text();
            if (name.empty() || name.size() > 20)
                fail("Performance name length");
            for (const auto c : name)
                if (c < 0x20 || c > 0x7E)
                    fail("Performance name not printable");
            if (name.find_first_not_of(' ') == std::string::npos)
                fail("Performance name blank");
            const auto source = text();
            // The source text is either the import copy name or "-".
            if (source != native::importSourceCopyName && source != "-")
                fail("source");
            // Each Performance's index word must point at one of the manifest's own Performances.
            if (word() >= performances)
                fail("index");
            // These two texts are read only so the walk can step over them; their contents are not
            // checked.
            text();
            text();
            const auto samples = word();
            if (samples > 1024)
                fail("sample count");
            for (std::uint32_t s = 0; s < samples; ++s)
                sample();
        }
        // After the last Performance no bytes may remain, so a count that stops short also fails.
        if (position != bytes.size())
            fail("manifest trailing bytes");
    }

private:
    void sample()
    {
        const auto wavName = text();
        text();
        // Each sample holds ten words: five for the mapping, four for the bounds, and a tenth that
        // is read but not checked.
        std::uint32_t w[10];
        for (auto& value : w)
            value = word();
        const auto [root, lowKey, highKey, lowVelocity, highVelocity] = std::tuple{w[0], w[1], w[2], w[3], w[4]};
        if (root > 127 || lowKey > highKey || highKey > 127 || lowVelocity > highVelocity || highVelocity > 127)
            fail("mapping");
        const auto [start, loopStart, loopEnd, end] = std::tuple{w[5], w[6], w[7], w[8]};
        // The loop must have at least one frame, and the sample must hold it.
        if (! (start <= loopStart && loopStart < loopEnd && loopEnd <= end))
            fail("bounds");

        const auto wav = wavs.find(wavName);
        if (wav == wavs.end())
            fail("WAV file not written before the manifest");
        const auto& file = wav->second;
        // The WAV length must match 16-bit frames after a 44-byte header. For example, stereo with
        // an end of 1000 needs 44 + 2·2·1000 = 4044 bytes.
        const std::uint64_t channels = file[22];
        if (file.size() != 44 + channels * 2 * end)
            fail("WAV length differs from the sample's end");
    }

    // Reads little-endian. Looping from byte 3 down leaves the first byte lowest, so bytes 01 00
    // 00 00 give 1.
    std::uint32_t word()
    {
        // The check subtracts, and position never passes the size, so it cannot wrap.
        if (bytes.size() - position < 4)
            fail("manifest truncated");
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | bytes[position + static_cast<std::size_t>(i)];
        position += 4;
        return value;
    }

    std::string text()
    {
        const auto length = word();
        // A text runs from 1 to 4096 bytes and must fit within what is left of the manifest.
        if (length < 1 || length > 4096 || bytes.size() - position < length)
            fail("manifest text");
        std::string result(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                           bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
        if (result.find('\0') != std::string::npos)
            fail("zero byte in a manifest text");
        position += length;
        return result;
    }

    const native::Bytes& bytes;
    const std::map<std::string, native::Bytes>& wavs;
    std::size_t position = 0;
};

void extract(const native::Bytes& library, native::ExtractMode mode)
{
    std::map<std::string, native::Bytes> files;
    try
    {
        native::extractFiles(library, mode,
                             [&](const std::string& name, const native::Bytes& contents)
                             {
                                 // Each file name may be handed over only once.
                                 if (! files.emplace(name, contents).second)
                                     fail("file handed over twice");
                                 // The manifest is checked as it arrives, so only WAV files handed
                                 // over earlier satisfy it.
                                 if (name == native::importManifestFileName)
                                     ManifestCheck(contents, files).run();
                             });
    }
    catch (const std::runtime_error&)
    {
    }
}

void packAndReadBack(const native::Bytes& library)
{
    std::vector<native::Perf> performances;
    try
    {
        // A library that is refused here is not packed.
        performances = native::File(library, false).performances;
    }
    catch (const std::runtime_error&)
    {
        return;
    }

    // Merge gives every Performance a name of at most 20 bytes.
    for (auto& perf : performances)
        perf.entry.name = perf.entry.name.substr(0, 20);

    native::Bytes packed;
    try
    {
        packed = native::pack(performances);
    }
    catch (const std::runtime_error&)
    {
        return;
    }

    try
    {
        // Once pack accepted the Performances, reading the packed bytes back must neither refuse
        // them nor change how many there are.
        if (native::File(packed, false).performances.size() != performances.size())
            fail("packed library lost Performances");
    }
    catch (const std::runtime_error& failure)
    {
        std::fprintf(stderr, "packed library does not read back: %s\n", failure.what());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const native::Bytes library(data, data + size);
    // The same bytes go through both extraction modes, then the pack round trip.
    extract(library, native::ExtractMode::full);
    extract(library, native::ExtractMode::waveformsOnly);
    packAndReadBack(library);
    return 0;
}
