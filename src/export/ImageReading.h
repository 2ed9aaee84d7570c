#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <optional>
#include <utility>

namespace quillmere
{
/** Width and height that a PNG, JPEG or GIF file declares in its header, read without decoding any
    pixel, so that a picture can be refused by its size before a decoder allocates it. For a GIF
    this is the first image's own size, which is what the decoder allocates. Empty when the bytes
    are none of these formats or end before the size is found. */
std::optional<std::pair<int, int>> imageDimensions(const void* data, size_t size) noexcept;

/** A PNG, JPEG or GIF picture decoded from memory, or a null image when the bytes are none of these,
    are damaged, or declare a side above maxSide. Damaged bytes of any kind end in a null image:
    PNG and JPEG are decoded here with error handlers that unwind out of the decoder, since JUCE's
    own handlers return into decoders that do not expect it when JUCE uses the system's libraries.
    Any thread may call it. */
juce::Image decodeImage(const void* data, size_t size, int maxSide);
} // namespace quillmere
