/*
 * Draws one line of text with the editor font, setting its colour and font on the Graphics first.
 */
#include "editor/EditorDrawing.h"

#include "ui/Fonts.h"

namespace quillmere
{
void text(juce::Graphics& g, const juce::String& line, juce::Rectangle<int> area, float size, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(quillui::font(size));
    g.drawText(line, area, juce::Justification::centredLeft, true);
}
} // namespace quillmere
