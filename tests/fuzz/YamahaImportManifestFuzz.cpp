// The import manifest is read from a folder the helper wrote: any bytes must end in Performances or a
// refusal, without reading past the manifest or allocating beyond its texts.
#include "library/import/YamahaImport.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quillmere;
    YamahaImportFiles files;
    files.checkMedia = [](const std::filesystem::path&) { return CheckedMedia{std::string(64, '0'), 100}; };
    files.fingerprint = [](const std::filesystem::path&) { return std::string(64, '1'); };
    size_t count = 0;
    try
    {
        readYamahaImport(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent", files,
                         [&](YamahaPerformance performance)
                         {
                             ++count;
                             if (performance.samples.size() > 1024 || count > 128 ||
                                 (performance.native.empty() && performance.samples.empty()))
                                 std::abort();
                         });
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
