/*
 * Draws the library window's buttons and text fields on top of the application look. The
 * constructor re-colours text editors and combo boxes, and each paint reads the button's
 * ButtonStyle properties afresh, so no state is kept between paints. drawButtonBackground picks
 * one of two gradients, or draws nothing for tab buttons. drawButtonText draws a transport glyph
 * or hands the caption to the application look. shortensCaption follows the same branch, so the
 * tooltip window offers the whole caption only where drawButtonText really cut it.
 */
#include "ui/LibraryLook.h"

#include "ui/ButtonStyle.h"
#include "ui/Design.h"

namespace quillmere
{
namespace
{
// Field colours for editors and combo boxes; fieldOutline is also the outline of ordinary buttons.
const juce::Colour fieldBackground{0xff101b22};
const juce::Colour fieldOutline{0xff365260};

// Top and bottom stops of a button's vertical gradient, plus the colour of its outline.
struct Gradient
{
    juce::Colour top, bottom, outline;
};

// Used for buttons whose style marks them primary; every other non-tab button uses ordinaryButton.
const Gradient primaryButton{juce::Colour(0xff20c8e4), juce::Colour(0xff08a8ce), juce::Colour(0xff54def1)};
const Gradient ordinaryButton{juce::Colour(0xff1b303b), juce::Colour(0xff101c24), fieldOutline};
} // namespace

LibraryLook::LibraryLook()
{
    // Replaces the editor and combo box colours the application look set; the focused outline
    // colour is not replaced, so it is inherited.
    setColour(juce::TextEditor::backgroundColourId, fieldBackground);
    setColour(juce::TextEditor::outlineColourId, fieldOutline);
    setColour(juce::ComboBox::backgroundColourId, fieldBackground);
}

void LibraryLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                       bool down)
{
    // Tab buttons get no background because the window paints its own tab strip behind them.
    const auto style = quillui::ButtonStyle::of(button);
    if (style.tab)
        return;

    // Takes a copy, so brightening and dimming below never alter the shared constants.
    auto colours = style.primary ? primaryButton : ordinaryButton;
    if (highlighted)
    {
        colours.top = colours.top.brighter(0.1f);
        colours.bottom = colours.bottom.brighter(0.1f);
    }
    // When pressed, the top stop takes the bottom colour, flattening the gradient into one colour.
    // This runs after the highlight step, so a hovered, pressed button is the brightened bottom
    // colour throughout.
    if (down)
        colours.top = colours.bottom;
    // Disabled buttons drop their fills to 40% alpha and their outline to 45%, whatever their
    // highlight or press state.
    if (! button.isEnabled())
    {
        colours.top = colours.top.withMultipliedAlpha(0.4f);
        colours.bottom = colours.bottom.withMultipliedAlpha(0.4f);
        colours.outline = colours.outline.withMultipliedAlpha(0.45f);
    }

    // Inset by half a pixel so the one-pixel outline lands on whole pixels. The size is clamped at
    // zero, so a button narrower than one pixel yields an empty rectangle rather than a negative
    // one.
    const juce::Rectangle<float> r(0.5f, 0.5f, std::max(static_cast<float>(button.getWidth()) - 1.0f, 0.0f),
                                   std::max(static_cast<float>(button.getHeight()) - 1.0f, 0.0f));
    // The gradient runs from y 0 to the bottom of the inset rectangle.
    g.setGradientFill(juce::ColourGradient::vertical(colours.top, 0.0f, colours.bottom, r.getBottom()));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(colours.outline);
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
}

void LibraryLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto transport = quillui::ButtonStyle::of(button).transport;
    // Buttons with no transport value are drawn by the application look: step signs, scissors,
    // drop area or a plain caption.
    if (transport.isEmpty())
    {
        QuillLook::drawButtonText(g, button, highlighted, down);
        return;
    }

    const auto centre = button.getLocalBounds().toFloat().getCentre();
    const auto cx = centre.x;
    const auto cy = centre.y;
    g.setColour(quillui::design::text);
    // The transport value "stop" draws a 12 by 12 square. Any other non-empty value draws a
    // right-pointing triangle 13 wide and 16 tall around the centre.
    if (transport == "stop")
    {
        g.fillRoundedRectangle(cx - 6.0f, cy - 6.0f, 12.0f, 12.0f, 1.0f);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle(cx - 5.0f, cy - 8.0f, cx - 5.0f, cy + 8.0f, cx + 8.0f, cy);
        g.fillPath(triangle);
    }
}

// Transport buttons report false. Other buttons defer to the application look, which measures the
// caption the same way its drawButtonText draws it.
bool LibraryLook::shortensCaption(const juce::TextButton& button)
{
    // A transport button shows its glyph, never its caption.
    return quillui::ButtonStyle::of(button).transport.isEmpty() && QuillLook::shortensCaption(button);
}

// Fills with the editor's own background colour, which is fieldBackground unless the editor sets
// its own. The 5-pixel radius matches the buttons.
void LibraryLook::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 5.0f);
}

// Uses the focused outline colour while the editor or any of its children holds keyboard focus.
void LibraryLook::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Drawn for disabled and read-only editors alike.
    g.setColour(editor.findColour(editor.hasKeyboardFocus(true) ? juce::TextEditor::focusedOutlineColourId
                                                                : juce::TextEditor::outlineColourId));
    // Same half-pixel inset and 5-pixel radius as the background, so outline and fill line up.
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 5.0f, 1.0f);
}
} // namespace quillmere
