#pragma once

#include "Bytes.h"
#include "WireFormat.h"

#include <cstdint>
#include <string>
#include <vector>

// The import manifest "import.bin" ("QMX7I002"), written by extraction last, so that its presence marks a complete
// extraction, and read by the application. Layout: magic, u32 Performance count, then per Performance the members
// of ImportPerformance in order (texts and u32 words), the u32 sample count and the sample records, each the
// members of ImportSample in order.
namespace native
{
inline constexpr char importManifestFileName[] = "import.bin";
inline constexpr char importManifestMagic[] = "QMX7I002";
inline constexpr char importSourceCopyName[] = "Source.X7L";

struct ImportSample
{
    std::string wavName; // "P0_W" + resource id + "_S" + sample number + ".wav", in the same folder
    std::string displayName;
    std::uint32_t root = 0;
    std::uint32_t lowKey = 0;
    std::uint32_t highKey = 0;
    std::uint32_t lowVelocity = 0;
    std::uint32_t highVelocity = 0;
    std::uint32_t start = 0;
    std::uint32_t loopStart = 0; // the start when the sample does not loop
    std::uint32_t loopEnd = 0;   // exclusive; the length when the sample does not loop
    std::uint32_t end = 0;       // the length in frames of the WAV file
    std::uint32_t loop = 0;      // 1 when the sample loops
};

struct ImportPerformance
{
    std::string name;
    std::string source; // importSourceCopyName in full import, "-" in waveforms-only import
    std::uint32_t index = 0;
    std::string version; // the library's five-character version text
    std::string notes;
    std::vector<ImportSample> samples;
};

// The manifest's bytes. The limits (1-128 Performances, at most 1,024 samples each) are the extraction's to check.
Bytes importManifest(const std::vector<ImportPerformance>& performances);
} // namespace native
