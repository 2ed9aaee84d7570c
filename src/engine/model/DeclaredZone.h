#pragma once

#include <optional>

namespace quillmere
{
/** The key zone and velocity range a sample file declares in the metadata its decoder reads: the
    unity note ("MidiUnityNote", from a WAV smpl or inst chunk or an AIFF INST chunk), the key range
    ("LowNote", "HighNote") and the velocity range ("LowVelocity", "HighVelocity"), each as stored and
    unchecked; absent when the file does not name it. AudioFileService reads it. */
struct DeclaredZone
{
    std::optional<int> root;
    std::optional<int> lowKey;
    std::optional<int> highKey;
    std::optional<int> lowVelocity;
    std::optional<int> highVelocity;
};
} // namespace quillmere
