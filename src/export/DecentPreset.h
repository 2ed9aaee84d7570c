#pragma once

#include "export/DecentTemplate.h"
#include "instrument/ExportRecords.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace quillmere
{
/** Writes a Decent Sampler preset (".dspreset") for samples already rendered as media files.
    mediaFolder is the media folder's name (not a path) as the preset refers to it, the folder beside
    preset. With a design, its artwork "Quillmere_Design.png" is written into that folder. Creates new
    files only and throws std::runtime_error with a sentence for the user; files written before a
    failure stay for the caller's cleanup. Runs on the export's worker thread. */
void decentPreset(const std::vector<ExportSampleInfo>& samples, const std::filesystem::path& preset,
                  const juce::String& mediaFolder, const std::optional<DecentTemplate>& design);
} // namespace quillmere
