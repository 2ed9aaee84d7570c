#pragma once

#include "export/DecentTemplate.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace quillmere
{
/** The files of the design editor: pictures chosen for the artwork and design template files.
    Every function reports failure as a sentence for the user instead of throwing, an allocation
    failure included, so they can run on a worker whose result the message thread only shows.
    Stateless: any thread may call them. */
class DesignFiles
{
public:
    /** A picture ready to store in a design, or a null image and the reason. */
    struct Picture
    {
        juce::Image image;
        juce::String error;
    };

    /** A loaded design, or nothing and the reason. */
    struct Loaded
    {
        std::optional<DecentTemplate> design;
        juce::String error;
    };

    /** Reads a PNG, JPEG or GIF file for the artwork. Refused: a file larger than maxPictureBytes, and
        a picture whose header declares a side above maxPictureSide, before anything is decoded;
        unreadable or damaged bytes. The picture is stored downscaled to pictureSize. */
    static Picture readPicture(const std::filesystem::path& file);

    /** The stored size of a picture: unchanged up to storedSide on its longer side, else scaled so
        that side is storedSide and the other side rounds down (never below 1). */
    static std::pair<int, int> pictureSize(int width, int height) noexcept;

    /** The file a design template is saved to: the chosen one with its extension replaced. */
    static std::filesystem::path templateFile(const std::filesystem::path& chosen);

    /** DecentTemplate::load, with its refusal as the error. */
    static Loaded loadTemplate(const std::filesystem::path& file);

    /** DecentTemplate::save to templateFile(chosen); an empty text on success. An existing file is
        never replaced. */
    static juce::String saveTemplate(const DecentTemplate& design, const std::filesystem::path& chosen);

    static constexpr int64_t maxPictureBytes = int64_t{20} * 1024 * 1024;
    static constexpr int maxPictureSide = 8192;
    static constexpr int storedSide = 2048;
    static constexpr const char* templateExtension = ".qmdstemplate";
};
} // namespace quillmere
