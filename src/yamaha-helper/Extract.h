#pragma once

#include "Bytes.h"

#include <functional>
#include <string>

// Extraction of a Yamaha library for the application's import: every sample of every user Waveform becomes a
// 16-bit WAV file, and the import manifest "import.bin" lists the Performances with their samples, key and
// velocity ranges and loops. Nothing of Yamaha's synthesis is rendered; compressed or encrypted audio is refused.
namespace native
{
enum class ExtractMode
{
    full,         // "--import": every Performance, with a copy of the library as "Source.X7L"
    waveformsOnly // "--waveforms": every user Waveform becomes a Performance of its own
};

// Receives each output file by name, in the order of writing: "Source.X7L" (full import only), the WAV files
// Waveform by Waveform, then "import.bin".
using ExtractSink = std::function<void(const std::string& fileName, const Bytes& contents)>;

// Reads and validates the library's bytes, decodes them and hands every output file to `sink`. Throws a
// std::runtime_error with a message for the user at the first problem; files already handed over stay with the
// sink.
void extractFiles(const Bytes& library, ExtractMode mode, const ExtractSink& sink);

// Writes the files into `folder`, which must exist, never replacing anything there. On any failure the files that
// this run wrote are removed again, so the folder holds either the complete extraction, marked by "import.bin",
// or nothing new.
void extract(const std::string& library, const std::string& folder, ExtractMode mode);
} // namespace native
