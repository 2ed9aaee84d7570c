#pragma once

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
} // namespace quillmere
