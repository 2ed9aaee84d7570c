// Feeds arbitrary bytes as a SoundFont bank to the preset list, to the import of the whole bank and to
// the import of each of its first presets on its own, so that zone resolution and extraction run for
// presets behind one that is refused. Refusals are expected; crashes, hangs, sanitizer reports and
// files written outside the scratch asset folder are not.
#include "library/import/Sf2Import.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
/** One scratch folder per process, holding the bank and the asset folder, removed at exit. */
const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = []
    {
        const std::filesystem::path shm = "/dev/shm";
        const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        auto path = base / ("quillmere-sf2-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        static const auto remove = path;
        std::atexit([] { std::filesystem::remove_all(remove); });
        return path;
    }();
    return folder;
}

template <typename Function> void refusalsAllowed(Function&& function)
{
    try
    {
        function();
    }
    catch (const std::runtime_error&)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto bank = scratchFolder() / "Bank.sf2";
    const auto assets = scratchFolder() / "assets";
    {
        std::ofstream out(bank, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    size_t presets = 0;
    refusalsAllowed([&] { presets = quillmere::sf2::presetLabels(bank).size(); });
    for (int preset = -1; preset < static_cast<int>(presets) && preset < 8; ++preset)
    {
        std::filesystem::remove_all(assets);
        std::filesystem::create_directory(assets);
        refusalsAllowed([&] { quillmere::sf2::importBank(bank, preset, assets); });
    }
    return 0;
}
