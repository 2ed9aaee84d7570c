#include "ui/Label.h"

#include "ui/Fonts.h"

namespace quillui
{
void label(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight,
           juce::Colour colour, juce::Justification justification)
{
    g.setColour(colour);
    g.setFont(font(fontHeight));
    g.drawText(text, area, justification, true);
}
} // namespace quillui
