#pragma once

#include "engine/AudioFileModel.h"
#include "instrument/SampleMapping.h"

namespace quillmere
{
/** Writes an instrument for one destination from a list of zones. */
class DestinationExport
{
public:
    /** The key and velocity zone a file declares: its metadata ("MidiUnityNote", "LowNote",
        "HighNote", "LowVelocity", "HighVelocity"), else the note in its file name, else root 60.
        Without a declared range the zone is the root alone. Only the model's path is used; the
        values are not validated (the mapping rules report impossible ones).
        Throws std::runtime_error "Cannot read source mapping." when the file cannot be opened. */
    static SampleMapping detectedMapping(const AudioFileModel& model);
};
} // namespace quillmere
