/*
 * Turns picture files and template files into results the design editor can show, with every
 * failure given as a sentence instead of an exception. readPicture wraps decodePicture, which
 * checks the file, its size and its declared dimensions before decoding, then shrinks the image
 * with pictureSize. loadTemplate and saveTemplate wrap DecentTemplate's load and save. An
 * allocation failure becomes a fixed text and any other standard exception becomes its what()
 * text. saveTemplate first passes the chosen path through templateFile.
 */
#include "dialogs/DesignFiles.h"

#include "export/ImageReading.h"

#include <fstream>
#include <new>
#include <system_error>
#include <vector>

namespace quillmere
{
namespace
{
constexpr auto tooLarge = "Choose an image smaller than 20 MB.";
constexpr auto unreadable = "Cannot read this image (maximum 8192 pixels per side).";
// A template that does not fit in memory is refused like one over the file size limit.
constexpr auto templateTooLarge = "Template is too large";
constexpr auto cannotSave = "Cannot save template";

// Builds the failure form of Picture: a default, null image with the reason as its error.
DesignFiles::Picture refused(const char* reason)
{
    return {{}, reason};
}

DesignFiles::Picture decodePicture(const std::filesystem::path& file)
{
    std::error_code error;
    // A missing path, or one that cannot be queried, also gives false here, so both are reported
    // as unreadable.
    if (! std::filesystem::is_regular_file(file, error))
        return refused(unreadable);
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return refused(unreadable);
    // Checked before any byte is read, so a file over the limit is never loaded; a file of exactly
    // maxPictureBytes is accepted.
    if (size > static_cast<uintmax_t>(DesignFiles::maxPictureBytes))
        return refused(tooLarge);

    std::vector<char> bytes(size);
    std::ifstream input(file, std::ios::binary);
    if (! input || ! input.read(bytes.data(), static_cast<std::streamsize>(size)))
        return refused(unreadable);

    // Dimensions come from the header only, so a picture declaring, say, 10000 by 10 is refused
    // here before the costlier decode.
    const auto declared = imageDimensions(bytes.data(), bytes.size());
    const auto fits = [](int width, int height) {
        return width > 0 && height > 0 && width <= DesignFiles::maxPictureSide && height <= DesignFiles::maxPictureSide;
    };
    if (! declared || ! fits(declared->first, declared->second))
        return refused(unreadable);

    auto image = decodeImage(bytes.data(), bytes.size(), DesignFiles::maxPictureSide);
    // The decoded size is checked again in case it differs from what the header declared.
    if (! image.isValid() || ! fits(image.getWidth(), image.getHeight()))
        return refused(unreadable);

    // Example: 4000 by 3000 becomes 2048 by 1536, while a picture already within storedSide keeps
    // its size and skips the rescale.
    const auto [width, height] = DesignFiles::pictureSize(image.getWidth(), image.getHeight());
    if (width != image.getWidth() || height != image.getHeight())
        image = image.rescaled(width, height, juce::Graphics::highResamplingQuality);
    return {image, {}};
}
} // namespace

DesignFiles::Picture DesignFiles::readPicture(const std::filesystem::path& file)
{
    try
    {
        return decodePicture(file);
    }
    catch (const std::exception&)
    {
        // Allocation failures of the file buffer, the decoder or the downscale.
        return refused(unreadable);
    }
}

std::pair<int, int> DesignFiles::pictureSize(int width, int height) noexcept
{
    // int64 keeps side * storedSide from overflowing for any int side. Worked example: 8000 by 2
    // gives 2048 and 2 * 2048 / 8000 = 0, which the max lifts to 1.
    const int64_t longer = std::max(width, height);
    if (longer <= storedSide)
        return {width, height};
    // Whole-number arithmetic, so the longer side lands exactly on storedSide.
    const auto scaled = [longer](int64_t side)
    { return static_cast<int>(std::max<int64_t>(1, side * storedSide / longer)); };
    return {scaled(width), scaled(height)};
}

std::filesystem::path DesignFiles::templateFile(const std::filesystem::path& chosen)
{
    auto file = chosen;
    // replace_extension changes the copy in place: "song.png" becomes "song.qmdstemplate", and
    // "song" gains the extension.
    return file.replace_extension(templateExtension);
}

DesignFiles::Loaded DesignFiles::loadTemplate(const std::filesystem::path& file)
{
    try
    {
        return {DecentTemplate::load(file), {}};
    }
    catch (const std::bad_alloc&)
    {
        return {std::nullopt, templateTooLarge};
    }
    catch (const std::exception& refusal)
    {
        return {std::nullopt, juce::String::fromUTF8(refusal.what())};
    }
}

juce::String DesignFiles::saveTemplate(const DecentTemplate& design, const std::filesystem::path& chosen)
{
    try
    {
        design.save(templateFile(chosen));
        return {};
    }
    catch (const std::bad_alloc&)
    {
        return cannotSave;
    }
    catch (const std::exception& refusal)
    {
        return juce::String::fromUTF8(refusal.what());
    }
}
} // namespace quillmere
