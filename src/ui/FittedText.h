#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillui
{
/** A text laid out in whole lines of one font height. */
struct FittedText
{
    float fontHeight = 0.0f;
    juce::StringArray lines;
    bool whole = true; // false when the text did not fit even at the smallest height: the last line is cut short
};

/** Lays text out within width and height, at most maxLines lines: on one line when it fits there at a
    height down to 85% of fontHeight; else wrapped between words (a word wider than a line between its
    characters) at fontHeight, or at smaller heights down to 70% of it (never below 8). Only a text that
    fits none of these is cut, at the smallest height, and drawFitted ends its last line in an ellipsis. */
FittedText fitText(const juce::String& text, float width, float height, float fontHeight, int maxLines);

/** Draws the lines as a block placed in area by justification (a single line takes the whole area, as
    Graphics::drawText places it), each line placed across by the horizontal part of justification. The
    colour is the one already set. Message thread, inside a paint call. */
void drawFitted(juce::Graphics& g, const FittedText& text, juce::Rectangle<int> area,
                juce::Justification justification);

/** How a button caption fits area: made smaller or wrapped onto two lines before any of it is cut. */
FittedText fitCaption(const juce::String& caption, juce::Rectangle<int> area, float fontHeight);

/** A button caption, centred in area, laid out by fitCaption. */
void drawCaption(juce::Graphics& g, const juce::String& caption, juce::Rectangle<int> area, float fontHeight);
} // namespace quillui
