// Feeds arbitrary bytes to the container walk and the loop-metadata extraction, to the whole load
// of a file that passes them (the decoder sees only what the walk accepted), to the decoder and its
// metadata as the program's other readers open it (files the strict walk refuses included), and
// straight into the sampler-chunk and own-record parsers. Refusals are expected; crashes, hangs,
// sanitizer reports and allocations beyond the 32 MiB payload limit are not.
#include "FuzzSupport.h"
#include "engine/io/AudioFileService.h"
#include "engine/io/LoopMetadataReader.h"
#include "engine/phrase/LoopMetadata.h"
#include "engine/phrase/LoopRecord.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = fuzz::scratchFolder("quillmere-fuzz") / "input.bin";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    fuzz::refusalsAllowed(
        [&]
        {
            const auto index = quillmere::LoopMetadataReader::inspect(file);
            quillmere::LoopMetadataReader::read(file, index);
            quillmere::AudioFileService::load(file);
        });

    if (const auto decoder = quillmere::AudioFileService::reader(file))
        quillmere::AudioFileService::zoneIn(decoder->metadataValues);

    const std::vector<uint8_t> bytes(data, data + size);
    fuzz::refusalsAllowed([&] { harrowgleam::decodeQuillmereRecord(data, size); });
    fuzz::refusalsAllowed([&] { harrowgleam::loopmetadata::wavSampler(bytes); });
    fuzz::refusalsAllowed(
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
