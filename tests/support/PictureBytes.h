#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>

namespace quillmere::test
{
/** Whether two pictures are alike pixel for pixel: both missing, or of one size with the same colour at
    every pixel. */
bool samePixels(const juce::Image& a, const juce::Image& b);

/** A picture of one colour. */
juce::Image solid(int width, int height, juce::Colour colour);

/** The picture as PNG file bytes, written by JUCE's encoder. */
std::string pngBytes(const juce::Image& image);

/** A PNG of a few dozen bytes that declares width x height pixels: a valid header and no pixels. */
std::string pngHeaderOnly(uint32_t width, uint32_t height);

/** A complete 8-bit grey PNG of width x height black pixels. Its pixel data compresses to almost
    nothing, so even the largest pictures are small files. */
std::string blackPng(uint32_t width, uint32_t height);
} // namespace quillmere::test
