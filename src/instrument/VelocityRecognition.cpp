/*
 * Works out a sample's root key, single velocity and velocity range from its declared zone
 * metadata and its file name. The first overload reads the metadata through AudioFileService; the
 * second works from metadata the caller has already read. Metadata wins for the root, the name is
 * the only source of the single velocity, and metadata is the only source of the range.
 */
#include "instrument/VelocityRecognition.h"

#include "engine/io/AudioFileService.h"
#include "instrument/ExportNaming.h"
#include "instrument/NameTokens.h"

#include <string>

namespace quillmere
{
VelocityRecognition::Result VelocityRecognition::inspect(const std::filesystem::path& file)
{
    return inspect(file, AudioFileService::declaredZone(file));
}

VelocityRecognition::Result VelocityRecognition::inspect(const std::filesystem::path& file,
                                                         const std::optional<DeclaredZone>& declared)
{
    Result result;
    if (! declared)
        return result;

    // A declared root outside 0..127 is ignored, and the note in the file name is tried instead;
    // filenameRoot reports no note as -1.
    if (const auto note = declared->root; note && *note >= 0 && *note <= 127)
        result.root = *note;
    if (! result.root)
        if (const auto note = ExportNaming::filenameRoot(file); note != -1)
            result.root = note;

    if (declared->lowVelocity && declared->highVelocity)
    {
        const auto low = *declared->lowVelocity;
        const auto high = *declared->highVelocity;
        // The range is kept only when both ends are present and ordered within 0..127. Otherwise
        // velocityRange stays empty.
        if (0 <= low && low <= high && high <= 127)
            result.velocityRange = std::make_pair(low, high);
    }

    // "(?:^|[-_])V(\d{1,3})(?=[-_.]|$)", either case of V, first match only.
    const auto name = file.filename().string();
    const auto mark = nametokens::search(
        name, "-_", [](std::string_view text, size_t at) { return nametokens::velocityTokenAt(text, at, "-_."); });
    if (mark)
    {
        // The digits are the token without its first character, the V.
        const auto value = nametokens::saturatedValue(
            std::string_view(name).substr(mark->tokenStart + 1, mark->tokenEnd - mark->tokenStart - 1));
        // A value of 0 or above 127 leaves velocity unset instead of clamping it.
        if (value >= 1 && value <= 127)
            result.velocity = int(value);
    }
    return result;
}
} // namespace quillmere
