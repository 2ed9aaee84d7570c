#pragma once

#include "engine/model/DeclaredZone.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace quillmere
{
/** Reads what one sample file says about its root key and velocity: the metadata of its
    WAV smpl/inst or AIFF INST chunks, and the note and velocity marks of its file name.
    Stateless: safe on any thread. */
class VelocityRecognition
{
public:
    struct Result
    {
        std::optional<int> root;                          // 0..127
        std::optional<int> velocity;                      // 1..127, from the file name
        std::optional<std::pair<int, int>> velocityRange; // from metadata, 0 <= low <= high <= 127
    };

    /** Never throws: a file that cannot be opened as audio yields an empty result, without
        consulting its name either. */
    static Result inspect(const std::filesystem::path& file);

    /** inspect() from what was already read of the file (AudioFileService::declaredZone); nothing read
        is a file that cannot be opened. */
    static Result inspect(const std::filesystem::path& file, const std::optional<DeclaredZone>& declared);
};
} // namespace quillmere
