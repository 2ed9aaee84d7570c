#pragma once

#include <string>

namespace native
{
enum class ExtractMode
{
    full,         // "--import": every Performance, with a copy of the library as "Source.X7L"
    waveformsOnly // "--waveforms": every user Waveform becomes a Performance of its own
};

// Writes the library's samples as WAV files and the import manifest into `folder`, or throws std::runtime_error.
void extract(const std::string& library, const std::string& folder, ExtractMode mode);
} // namespace native
