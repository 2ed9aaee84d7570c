// Feeds arbitrary bytes to the container walk and the loop-metadata extraction, to the whole load
// of a file that passes them (the decoder sees only what the walk accepted), and straight into the
// sampler-chunk and own-record parsers. Refusals are expected; crashes, hangs, sanitizer reports and
// allocations beyond the 32 MiB payload limit are not.
#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/phrase/LoopMetadata.h"
#include "engine/phrase/LoopRecord.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
/** One scratch file per process, rewritten for every input, removed at exit. */
const std::filesystem::path& scratchFile()
{
    static const std::filesystem::path file = []
    {
        const std::filesystem::path shm = "/dev/shm";
        const auto folder = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        auto path = folder / ("quillmere-fuzz-" + std::to_string(::getpid()) + ".bin");
        static const auto remove = path;
        std::atexit([] { std::filesystem::remove(remove); });
        return path;
    }();
    return file;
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
    const auto& file = scratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    refusalsAllowed(
        [&]
        {
            const auto index = quillmere::LoopMetadataReader::inspect(file);
            quillmere::LoopMetadataReader::read(file, index);
            quillmere::AudioFileService::load(file);
        });

    const std::vector<uint8_t> bytes(data, data + size);
    refusalsAllowed([&] { harrowgleam::decodeQuillmereRecord(data, size); });
    refusalsAllowed([&] { harrowgleam::loopmetadata::wavSampler(bytes); });
    refusalsAllowed(
        [&]
        {
            // A MARK table followed by a 20-byte INST, when the input is long enough to hold one.
            const auto split = bytes.size() >= 20 ? bytes.size() - 20 : 0;
            const std::vector<uint8_t> mark(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(split));
            const std::vector<uint8_t> inst(bytes.begin() + static_cast<std::ptrdiff_t>(split), bytes.end());
            harrowgleam::loopmetadata::aiffSustain(harrowgleam::loopmetadata::markers(mark), inst);
        });
    return 0;
}
