// Manifests come from project archives: any text must end in a library or a refusal, with the parser
// never reached by what would overflow its stack, its counters or its key searches.
#include "engine/io/Sha256.h"
#include "library/AssetNames.h"
#include "library/ProjectManifest.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace
{
using quillmere::AssetNames;

/** 16 frames of 16-bit mono PCM at 44.1 kHz: a ramp of 0, 1000, ... 15000. Seeds name it by its SHA-256. */
std::vector<uint8_t> toneWav()
{
    std::vector<uint8_t> bytes;
    const auto put = [&](uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const auto text = [&](const char* id) { bytes.insert(bytes.end(), id, id + 4); };
    text("RIFF");
    put(36 + 32, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(88200, 4);
    put(2, 2);
    put(16, 2);
    text("data");
    put(32, 4);
    for (uint32_t i = 0; i < 16; ++i)
        put(i * 1000, 2);
    return bytes;
}

/** A library whose folder holds the tone and a native file "native" under their content names. */
struct Fixture
{
    Fixture()
    {
        const auto write = [&](const std::string& entry, const std::vector<uint8_t>& bytes)
        {
            const auto file = library.assets->file(entry);
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        const auto tone = toneWav();
        write(AssetNames::media(quillmere::sha256OfBytes(tone.data(), tone.size()), "tone.wav"), tone);
        const std::vector<uint8_t> native{'n', 'a', 't', 'i', 'v', 'e'};
        write(AssetNames::native(quillmere::sha256OfBytes(native.data(), native.size())), native);
    }

    quillmere::QuillLibrary library;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    quillmere::QuillLibrary library(fixture.library); // shares the folder, holds no Performances
    quillmere::ProjectManifest::Caches caches;
    try
    {
        quillmere::ProjectManifest::read(library, std::string_view(reinterpret_cast<const char*>(data), size), caches);
        for (const auto& performance : library.performances)
            if (performance.samples.empty() && performance.native.empty())
                std::abort(); // the reader let through what it must refuse
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
