#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillui
{
/** One line of text in the default typeface at fontHeight and colour, placed in area by justification and
    shortened with an ellipsis when it does not fit. Message thread, inside a paint call. */
void label(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight,
           juce::Colour colour, juce::Justification justification = juce::Justification::centredLeft);

/** Whether label draws text whole in a line width pixels wide at fontHeight, without its ellipsis. */
bool labelFits(const juce::String& text, int width, float fontHeight);

/** As label, but a text too long for one line is made smaller or wrapped onto up to maxLines lines
    (see fitText), and only cut when it fits none of them. */
void fittedLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight,
                 juce::Colour colour, juce::Justification justification, int maxLines);
} // namespace quillui
