// Design template files come from anywhere: any bytes must end in a template or a refusal.
#include "export/DecentTemplate.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The path is built once per process, and the pid in it keeps fuzzing processes running side
    // by side from writing the same file.
    static const auto file = std::filesystem::temp_directory_path() /
                             ("quillmere-template-fuzz-" + std::to_string(::getpid()) + ".qmdstemplate");
    {
        // The inner scope closes the stream, so the bytes are on disk before load reads them, and
        // trunc drops a longer earlier input.
        std::ofstream output(file, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try
    {
        const auto design = quillmere::DecentTemplate::load(file);
        if (design.logo.getWidth() > quillmere::DecentTemplate::maxImageSide)
            std::abort();
    }
    catch (const std::runtime_error&)
    {
    }
    // The file is removed after each input, whether load gave a template or a refusal.
    std::filesystem::remove(file);
    return 0;
}
