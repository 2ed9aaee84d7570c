// Project files come from anywhere: any bytes must end in a library or a refusal, and either way
// nothing of the attempt may remain in the temporary folder, where every library keeps its files.
#include "library/QuillLibrary.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace
{
/** A private temporary folder for the working folders of the libraries opened, and the archive's file. */
struct Places
{
    Places()
    {
        const auto base =
            std::filesystem::temp_directory_path() / ("quillmere-project-fuzz-" + std::to_string(::getpid()));
        archive = base.string() + ".qmlibrary";
        working = base;
        std::filesystem::create_directories(working);
        ::setenv("TMPDIR", working.c_str(), 1);
    }

    ~Places()
    {
        std::error_code error;
        std::filesystem::remove(archive, error);
        std::filesystem::remove_all(working, error);
    }

    Places(const Places&) = delete;
    Places& operator=(const Places&) = delete;

    std::filesystem::path archive;
    std::filesystem::path working;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Places places;
    {
        std::ofstream output(places.archive, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try
    {
        const auto library = quillmere::QuillLibrary::open(places.archive);
        if (library.performances.size() > quillmere::QuillLibrary::maxPerformances)
            std::abort();
    }
    catch (const std::runtime_error&)
    {
    }
    if (! std::filesystem::is_empty(places.working))
        std::abort(); // a working folder outlived its library, or an entry escaped it
    std::filesystem::remove(places.archive);
    return 0;
}
