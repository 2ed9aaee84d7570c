#pragma once

#include "instrument/ExportItem.h"
#include "library/import/SamplerImport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quillmere
{
/** One chunk of a Logic EXS instrument: an 84-byte header and its data. Its views point into the
    file image, which must outlive it. */
struct ExsChunk
{
    enum Kind
    {
        instrument = 0,
        zone = 1,
        group = 2,
        sample = 3,
    };

    int kind = 0;           // the low four bits of header byte 3
    uint32_t id = 0;        // identifies groups
    std::string_view name;  // the header's 64-byte name field up to its first zero byte
    std::string_view data;  // the bytes after the header
    bool bigEndian = false; // the byte order of this chunk's numbers, from its magic

    /** The 32-bit number at offset in the data, in the chunk's byte order; offset + 4 <= data size. */
    uint32_t word(size_t offset) const noexcept;
    /** The byte at offset in the data; offset < data size. */
    uint8_t byte(size_t offset) const noexcept { return static_cast<uint8_t>(data[offset]); }
};

/** The chunks that fill the file image exactly, in file order. Each chunk declares its own byte
    order. Throws std::runtime_error on a truncated header or data, an unknown magic, or more than
    8,192 chunks. */
std::vector<ExsChunk> exsChunks(std::string_view file);

/** The one Performance of a Logic EXS instrument: every zone with its keys, velocities (narrowed
    by its group's), root, Start/End, forward loop and volume, named after the instrument file. Zones
    and groups that play in a way a plain key/velocity zone cannot refuse the whole instrument. Throws
    std::runtime_error with a message for the user.

    The instrument names each audio file but holds no audio; the first regular file found is loaded
    with load and released once its sample is made. With F the instrument's folder and S its stem, the
    places tried are: F joined with the stored folder (an absolute one replaces F), F, F/Samples,
    F/Samples/S, F/S, F/../Samples/<F's name>/S and F/../Samples/S. cancel (may be null) is read before
    each zone (LibraryCancelled). */
YamahaPerformance exsPerformance(const std::filesystem::path& instrument, const ZoneLoader& load,
                                 const std::atomic<bool>* cancel = nullptr);
} // namespace quillmere
