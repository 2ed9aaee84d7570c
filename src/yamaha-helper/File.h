#pragma once

#include "Bytes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A Yamaha library read whole into memory and validated, for extraction and merging. The reader is strict: a
// structure it does not understand, a byte that no block claims or a reference that does not resolve refuses the
// whole file with a message; nothing is repaired or skipped. All types are plain values; Waveforms are shared
// between the file and the Performances copied out of it.
namespace native
{
// One "Entr" record with its "Data" chunk.
struct Entry
{
    // 22 bytes in the 4.0.3 layout whatever the source version: BE32 data size and BE32 data offset as stored,
    // BE32 resource id, the six attribute bytes (zero for versions 1.0.x) and four zero bytes for the serial.
    Bytes header;
    Bytes data;
    std::uint32_t id = 0;
    std::string title;
    std::string name; // may be empty
    std::vector<std::uint32_t> dependencies;
};

// One user Waveform: its EWFM entry (data: the keybank list) and its EWIM entry of the same resource id (data:
// the waveform audio).
struct Wave
{
    Entry entry;
    Entry audio;
};

using WaveMap = std::map<std::uint32_t, std::shared_ptr<const Wave>>;

struct Perf
{
    Entry entry;   // data: the Performance data
    WaveMap waves; // every user Waveform that a switched-on Element uses
    // Offsets of the 149-byte bodies of the switched-on Elements that use a user Waveform, in data order.
    std::vector<std::uint64_t> elementOffsets;
    // Offsets of the bodies of switched-off Elements whose Waveform bank is the user bank. Their Waveform numbers
    // were not checked (the instrument ignores them until the Element is switched on), but they must not be left
    // pointing at a different Waveform when a merge renumbers the Waveforms.
    std::vector<std::uint64_t> idleElementOffsets;
    std::string version;
    std::uint32_t partCount = 0;
    std::uint32_t presetElements = 0; // switched-on Elements that use a preset Waveform
};

class File
{
public:
    // Loads the library at `path` (96 bytes to 1 GiB) and validates it. In waveforms-only mode only the Waveforms
    // are read, more versions are accepted and blocks other than the Waveform ones are ignored.
    File(const std::string& path, bool waveformsOnly);

    // The same for a library already in memory.
    File(const Bytes& bytes, bool waveformsOnly);

    std::vector<Perf> performances; // in EPFM order; empty in waveforms-only mode
    WaveMap waves;
    std::string version;
    int versionNumber = 0;
};

// Waveform resource ids that an Element can name: the user bank's base plus a 16-bit Waveform number.
std::uint32_t elementWaveId(const Bytes& performanceData, std::uint64_t elementOffset);
} // namespace native
