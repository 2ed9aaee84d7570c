#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one place where windows make fonts. Every text of the program uses the platform's default
    sans-serif typeface (DejaVu Sans on Debian) at a height in pixels, plain or bold. */
namespace quillui
{
inline juce::Font font(float height)
{
    return juce::Font(height, juce::Font::plain);
}

inline juce::Font boldFont(float height)
{
    return juce::Font(height, juce::Font::bold);
}
} // namespace quillui
