// Feeds arbitrary bytes as a SoundFont bank to the preset list, to the import of the whole bank and to
// the import of each of its first presets on its own, so that zone resolution and extraction run for
// presets behind one that is refused. Refusals are expected; crashes, hangs, sanitizer reports and
// files written outside the new library's asset folder are not.
#include "FuzzSupport.h"
#include "library/QuillLibrary.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto bank = fuzz::scratchFolder("quillmere-sf2-fuzz") / "Bank.sf2";
    {
        std::ofstream out(bank, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    size_t presets = 0;
    fuzz::refusalsAllowed([&] { presets = quillmere::QuillLibrary::sf2Presets(bank).size(); });
    for (int preset = -1; preset < static_cast<int>(presets) && preset < 8; ++preset)
        fuzz::refusalsAllowed([&] { quillmere::QuillLibrary::importSf2(bank, preset); });
    return 0;
}
