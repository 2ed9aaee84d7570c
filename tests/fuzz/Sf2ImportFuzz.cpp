// Feeds arbitrary bytes as a SoundFont bank to the preset list, to the import of the whole bank and to
// the import of each of its first presets on its own, so that zone resolution and extraction run for
// presets behind one that is refused. Refusals are expected; crashes, hangs, sanitizer reports and
// files written outside the scratch asset folder are not.
#include "FuzzSupport.h"
#include "library/import/Sf2Import.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto bank = fuzz::scratchFolder("quillmere-sf2-fuzz") / "Bank.sf2";
    const auto assets = fuzz::scratchFolder("quillmere-sf2-fuzz") / "assets";
    {
        std::ofstream out(bank, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    size_t presets = 0;
    fuzz::refusalsAllowed([&] { presets = quillmere::sf2::presetLabels(bank).size(); });
    for (int preset = -1; preset < static_cast<int>(presets) && preset < 8; ++preset)
    {
        std::filesystem::remove_all(assets);
        std::filesystem::create_directory(assets);
        fuzz::refusalsAllowed([&] { quillmere::sf2::importBank(bank, preset, assets); });
    }
    return 0;
}
