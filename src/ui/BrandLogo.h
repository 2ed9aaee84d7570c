#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillui
{
/** Draws the product logo into the rectangle: the mark (a loop whose quill tail makes a Q, around a
    small wave) and the word "Quillmere" beside it, fitted to the height. Vector art of our own, so it
    stays sharp at every window scale. Message thread, inside a paint call. */
void drawBrandLogo(juce::Graphics& g, juce::Rectangle<int> area);
} // namespace quillui
