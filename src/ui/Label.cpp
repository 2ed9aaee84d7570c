/*
 * Text helpers built on the shared font: label draws one line cut with an ellipsis, labelFits
 * predicts whether label would show a text whole, and fittedLabel sets the colour, then hands the
 * text to fitText and drawFitted.
 */
#include "ui/Label.h"

#include "ui/FittedText.h"
#include "ui/Fonts.h"

namespace quillui
{
void label(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight,
           juce::Colour colour, juce::Justification justification)
{
    g.setColour(colour);
    g.setFont(font(fontHeight));
    // The last argument asks drawText for an ellipsis when the text is too wide.
    g.drawText(text, area, justification, true);
}

bool labelFits(const juce::String& text, int width, float fontHeight)
{
    // Graphics::drawText lets a line overhang its area by one pixel before it cuts it.
    return font(fontHeight).getStringWidthFloat(text) <= static_cast<float>(width) + 1.0f;
}

void fittedLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight,
                 juce::Colour colour, juce::Justification justification, int maxLines)
{
    g.setColour(colour);
    const auto fitted =
        fitText(text, static_cast<float>(area.getWidth()), static_cast<float>(area.getHeight()), fontHeight, maxLines);
    drawFitted(g, fitted, area, justification);
}
} // namespace quillui
