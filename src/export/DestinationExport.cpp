#include "export/DestinationExport.h"

#include "engine/io/AudioFileService.h"
#include "instrument/ExportNaming.h"

#include <stdexcept>

namespace quillmere
{
SampleMapping DestinationExport::detectedMapping(const AudioFileModel& model)
{
    const auto reader = AudioFileService::reader(model.path);
    if (reader == nullptr)
        throw std::runtime_error("Cannot read source mapping.");

    const auto& metadata = reader->metadataValues;
    const auto has = [&](const char* key) { return metadata.containsKey(key); };
    const auto value = [&](const char* key) { return metadata[key].getIntValue(); };

    SampleMapping mapping;
    if (has("MidiUnityNote"))
    {
        mapping.root = value("MidiUnityNote");
        mapping.hasRoot = true;
    }
    else if (const auto note = ExportNaming::filenameRoot(model.path); note != -1)
    {
        mapping.root = note;
        mapping.hasRoot = true;
    }

    mapping.hasRange = has("LowNote") && has("HighNote");
    mapping.low = has("LowNote") ? value("LowNote") : mapping.root;
    mapping.high = has("HighNote") ? value("HighNote") : mapping.root;
    mapping.vl = has("LowVelocity") ? value("LowVelocity") : 0;
    mapping.vh = has("HighVelocity") ? value("HighVelocity") : 127;
    return mapping;
}
} // namespace quillmere
