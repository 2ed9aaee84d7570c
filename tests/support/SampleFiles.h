#pragma once

#include "instrument/ExportItem.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <vector>

namespace quillmere::test
{
/** Writes the channels (all of one length) as a WAV file, or an AIFF file, through JUCE's writers
    with the given metadata. A 32-bit WAV holds floats unchanged; other widths are integers. */
void writeSampleFile(const std::filesystem::path& file, const std::vector<std::vector<float>>& channels,
                     double sampleRate, int bits, const juce::StringPairArray& metadata = {}, bool aiff = false);

/** An export item of the file as the program holds one: loaded, fingerprinted, its whole range as
    Start..End and a loop from loopStart to loopEnd (exclusive) in force when loopEnd > loopStart. */
ExportItem loadedItem(const std::filesystem::path& file, int64_t loopStart = 0, int64_t loopEnd = 0);
} // namespace quillmere::test
