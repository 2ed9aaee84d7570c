/*
 * Decodes PNG, JPEG and GIF pictures from memory, refusing any whose declared side exceeds maxSide
 * before pixel memory is allocated, and also reports declared sizes through imageDimensions.
 * decodeImage picks the format with the header parsers. PNG and JPEG then go through libpng and
 * libjpeg, whose error handlers longjmp back to a setjmp in the decode function, which returns a
 * null image. GIF goes to JUCE's decoder only after its first image's size passes the limit.
 * Decoder state sits in heap objects whose destructors free the library structures on every return
 * path, the error jumps included.
 */
#include "export/ImageReading.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace quillmere
{
namespace
{
using Size = std::optional<std::pair<int, int>>;

int bigEndian16(const uint8_t* p) noexcept
{
    return (p[0] << 8) | p[1];
}
int littleEndian16(const uint8_t* p) noexcept
{
    return p[0] | (p[1] << 8);
}

// Also serves decodeImage as the PNG format test.
Size pngSize(const uint8_t* data, size_t size) noexcept
{
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 24 || std::memcmp(data, signature, sizeof signature) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return {};

    const auto side = [data](size_t at) -> int64_t
    { return (int64_t{data[at]} << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]; };
    const auto width = side(16);
    const auto height = side(20);
    // PNG sides are at most 2^31 - 1; anything larger is damaged and reported as an impossible size.
    if (width > INT32_MAX || height > INT32_MAX)
        return std::pair{INT32_MAX, INT32_MAX};
    return std::pair{static_cast<int>(width), static_cast<int>(height)};
}

bool isStartOfFrame(uint8_t marker) noexcept
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Also serves decodeImage as the JPEG format test.
Size jpegSize(const uint8_t* data, size_t size) noexcept
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return {};

    size_t at = 2;
    for (;;)
    {
        if (at >= size || data[at] != 0xFF)
            return {};
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return {};

        const auto marker = data[at++];
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a segment
        if (marker == 0xD9 || marker == 0xDA || at + 2 > size)
            return {}; // the image data begins (or the file ends) before any frame header

        const auto length = static_cast<size_t>(bigEndian16(data + at));
        if (length < 2)
            return {};
        if (isStartOfFrame(marker))
        {
            if (at + 7 > size)
                return {};
            return std::pair{bigEndian16(data + at + 5), bigEndian16(data + at + 3)};
        }
        at += length;
    }
}

Size gifSize(const uint8_t* data, size_t size) noexcept
{
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return {};
    if (littleEndian16(data + 6) == 0 || littleEndian16(data + 8) == 0)
        return {};

    size_t at = 13;
    if ((data[10] & 0x80) != 0)
        at += 3 * (size_t{2} << (data[10] & 7));

    // The decoder allocates the first image descriptor's size; extensions and stray bytes before it
    // are skipped the way the decoder skips them.
    while (at < size)
    {
        const auto introducer = data[at++];
        if (introducer == ';')
            return {};
        if (introducer == '!')
        {
            ++at; // extension label
            for (;;)
            {
                if (at >= size)
                    return {};
                const auto blockSize = data[at++];
                if (blockSize == 0)
                    break;
                at += blockSize;
            }
            continue;
        }
        if (introducer != ',')
            continue;
        if (at + 9 > size)
            return {};
        return std::pair{littleEndian16(data + at + 4), littleEndian16(data + at + 6)};
    }
    return {};
}

/** PNG decoding state. It lives on the heap so that nothing the decoder's error jump skips over is
    an automatic object changed after setjmp. */
struct PngDecode
{
    // The input bytes and the read cursor that readPng advances; at never exceeds size.
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Decoded RGBA bytes, with one row pointer per line into them for png_read_image.
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;

    ~PngDecode()
    {
        // The info struct is destroyed only if it was created, and nothing is freed when creation
        // failed.
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

void readPng(png_structp png, png_bytep out, png_size_t count)
{
    auto* decode = static_cast<PngDecode*>(png_get_io_ptr(png));
    // A read past the end raises png_error, which reaches pngFailed and jumps out. size - at
    // cannot underflow, because at stays at or below size.
    if (count > decode->size - decode->at)
        png_error(png, "truncated");
    std::memcpy(out, decode->data + decode->at, count);
    decode->at += count;
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp)
{
    // libpng's error handler must not return, so this jumps to the setjmp in decodePng.
    png_longjmp(png, 1);
}
// Warnings are dropped, so damaged but readable files still decode.
void pngWarning(png_structp, png_const_charp) {}

juce::Image decodePng(const uint8_t* data, size_t size, int maxSide)
{
    const auto decode = std::make_unique<PngDecode>();
    decode->data = data;
    decode->size = size;
    decode->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarning);
    // Failures before setjmp is armed return directly.
    if (decode->png == nullptr)
        return {};
    decode->info = png_create_info_struct(decode->png);
    if (decode->info == nullptr)
        return {};

    // Every libpng error after this point returns here as a null image, and PngDecode's destructor
    // frees the structures.
    if (setjmp(png_jmpbuf(decode->png)) != 0)
        return {};

    auto* png = decode->png;
    auto* info = decode->info;
    png_set_read_fn(png, decode.get(), readPng);
    // libpng itself then refuses larger sides while reading the header.
    png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    png_read_info(png, info);

    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    const auto colourType = png_get_color_type(png, info);
    // Zero sides are refused here too, before any pixel buffer exists.
    if (width < 1 || height < 1 || width > static_cast<png_uint_32>(maxSide) ||
        height > static_cast<png_uint_32>(maxSide))
        return {};

    // Every layout becomes 8-bit RGBA.
    png_set_strip_16(png);
    png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Lets png_read_image deliver whole assembled rows for interlaced files.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Any layout not exactly 4 bytes per pixel after the transforms is refused rather than
    // misread.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        return {};

    // The size is computed in size_t. It is at most maxSide × maxSide × 4 bytes, because of the
    // checks above.
    decode->pixels.resize(static_cast<size_t>(width) * 4 * height);
    decode->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        decode->rows[y] = decode->pixels.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, decode->rows.data());

    juce::Image image(juce::Image::ARGB, static_cast<int>(width), static_cast<int>(height), false);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (png_uint_32 y = 0; y < height; ++y)
    {
        const auto* source = decode->rows[y];
        for (png_uint_32 x = 0; x < width; ++x, source += 4)
        {
            auto* pixel =
                reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(static_cast<int>(x), static_cast<int>(y)));
            // The source bytes are R, G, B, A. JUCE ARGB images hold premultiplied colour, hence
            // premultiply after setting.
            pixel->setARGB(source[3], source[0], source[1], source[2]);
            pixel->premultiply();
        }
    }
    return image;
}

/** JPEG decoding state, on the heap for the same reason as PngDecode. */
struct JpegDecode
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The target of jpegFailed's jump. created tells the destructor whether
    // jpeg_destroy_decompress is due.
    std::jmp_buf failed{};
    bool created = false;
    std::vector<uint8_t> row;

    ~JpegDecode()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    auto* decode = static_cast<JpegDecode*>(info->client_data);
    // libjpeg's error_exit must not return, so this finds the state through client_data and jumps
    // to the setjmp in decodeJpeg.
    std::longjmp(decode->failed, 1);
}

// Messages are suppressed rather than printed.
void jpegMessage(j_common_ptr) {}

juce::Image decodeJpeg(const uint8_t* data, size_t size, int maxSide)
{
    const auto decode = std::make_unique<JpegDecode>();
    // jpeg_std_error fills in default handlers, and the next two lines override the exit and
    // message ones.
    decode->info.err = jpeg_std_error(&decode->errors);
    decode->errors.error_exit = jpegFailed;
    decode->errors.output_message = jpegMessage;
    decode->info.client_data = decode.get();
    // Armed before jpeg_create_decompress, so even its failure ends in a null image. created is
    // still false then, so nothing is destroyed.
    if (setjmp(decode->failed) != 0)
        return {};

    auto* info = &decode->info;
    jpeg_create_decompress(info);
    decode->created = true;
    // Progressive pictures keep every coefficient; 4,096 x 4,096 pixels need about 100 MB of them.
    info->mem->max_memory_to_use = 256L << 20;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    // The sides are checked after the header and before jpeg_start_decompress allocates output
    // buffers.
    if (info->image_width < 1 || info->image_height < 1 || info->image_width > static_cast<JDIMENSION>(maxSide) ||
        info->image_height > static_cast<JDIMENSION>(maxSide))
        return {};

    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    // A picture that libjpeg does not deliver as three components per pixel is refused.
    if (info->output_components != 3)
        return {};

    const auto width = static_cast<int>(info->output_width);
    const auto height = static_cast<int>(info->output_height);
    // One scanline buffer is reused for every line.
    decode->row.resize(static_cast<size_t>(width) * 3);
    juce::Image image(juce::Image::RGB, width, height, false);
    {
        // Scoped inside the block, so the bitmap access ends before the image is returned.
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            auto* row = decode->row.data();
            // A scanline that is not delivered abandons the picture.
            if (jpeg_read_scanlines(info, &row, 1) != 1)
                return {};
            for (int x = 0; x < width; ++x)
            {
                const auto* pixel = row + 3 * static_cast<size_t>(x);
                pixels.setPixelColour(x, y, juce::Colour(pixel[0], pixel[1], pixel[2]));
            }
        }
    }
    return image;
}
} // namespace

std::optional<std::pair<int, int>> imageDimensions(const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr)
        return {};
    if (auto png = pngSize(bytes, size))
        return png;
    if (auto jpeg = jpegSize(bytes, size))
        return jpeg;
    return gifSize(bytes, size);
}

juce::Image decodeImage(const void* data, size_t size, int maxSide)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr)
        return {};
    // The header parsers double as format tests. A format whose header fails to parse falls
    // through to the next one.
    if (pngSize(bytes, size))
        return decodePng(bytes, size, maxSide);
    if (jpegSize(bytes, size))
        return decodeJpeg(bytes, size, maxSide);
    const auto gif = gifSize(bytes, size);
    // The GIF limit is checked here, before JUCE's decoder runs. With maxSide 4096, a first image
    // of 5000 × 10 gives a null image.
    if (! gif || gif->first < 1 || gif->second < 1 || gif->first > maxSide || gif->second > maxSide)
        return {};
    // false keeps no internal copy, so the stream reads the caller's buffer, which must outlive
    // this call.
    juce::MemoryInputStream stream(data, size, false);
    return juce::GIFImageFormat().decodeImage(stream);
}
} // namespace quillmere
