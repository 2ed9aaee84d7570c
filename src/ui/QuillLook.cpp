/*
 * Paints in two layers. quillui::QuillLook draws the shared theme from the design palette;
 * quillmere::QuillLook adds step buttons, scissors, the drop area and file rows, and otherwise
 * defers to the shared theme. Every method reads the button's ButtonStyle and state at paint time
 * and keeps nothing between paints. In each layer, drawButtonText and shortensCaption must lay out
 * the caption with the same area and font height. The tooltip window relies on shortensCaption to
 * know when drawButtonText cut a caption.
 */
#include "ui/QuillLook.h"

#include "ui/ButtonStyle.h"
#include "ui/Design.h"
#include "ui/FittedText.h"
#include "ui/Fonts.h"

#include <cmath>

namespace quillui
{
namespace
{
// Two colours used only here and not in the shared palette: the fill of primary buttons and the
// slider thumb.
const juce::Colour primaryFill{0xff008db6};
const juce::Colour sliderThumb{0xff53ddf7};

/** The local bounds inset by half a pixel, so one-pixel outlines fall on whole pixels. */
juce::Rectangle<float> outlineArea(const juce::Component& component)
{
    // The size is clamped at zero, so a component under one pixel wide or high gives an empty
    // rectangle.
    return {0.5f, 0.5f, std::max(static_cast<float>(component.getWidth()) - 1.0f, 0.0f),
            std::max(static_cast<float>(component.getHeight()) - 1.0f, 0.0f)};
}
} // namespace

// Setting these colour ids makes framework-drawn parts (editors, labels, slider boxes, popup
// menus) use the palette. Derived looks may overwrite some of them in their own constructors.
QuillLook::QuillLook()
{
    using namespace design;
    setColour(juce::TextEditor::backgroundColourId, background);
    setColour(juce::TextEditor::textColourId, text);
    setColour(juce::TextEditor::outlineColourId, border.withAlpha(0.55f));
    setColour(juce::TextEditor::focusedOutlineColourId, cyan);
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::Label::textColourId, text);
    setColour(juce::Slider::textBoxTextColourId, text);
    setColour(juce::Slider::textBoxBackgroundColourId, background);
    setColour(juce::Slider::textBoxOutlineColourId, border);
    setColour(juce::PopupMenu::backgroundColourId, panel);
    setColour(juce::PopupMenu::textColourId, text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, raised);
}

void QuillLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                     bool down)
{
    using namespace design;
    const auto style = ButtonStyle::of(button);
    const auto r = outlineArea(button);
    const auto enabled = button.isEnabled();

    // A drop area is a card. When enabled and hovered, pressed or focused, it gets a cyan wash
    // (12% alpha when pressed, 6% otherwise) and a cyan outline at the card's 8-pixel radius. It
    // returns before the ordinary gradient is drawn.
    if (style.dropArea)
    {
        card(g, r);
        if (enabled && (highlighted || down || button.hasKeyboardFocus(true)))
        {
            g.setColour(cyan.withAlpha(down ? 0.12f : 0.06f));
            g.fillRoundedRectangle(r, 8.0f);
            g.setColour(cyan.withAlpha(0.75f));
            g.drawRoundedRectangle(r, 8.0f, 1.0f);
        }
        return;
    }

    // A toggle button that is on is painted exactly like a primary one.
    const auto asPrimary = style.primary || button.getToggleState();
    auto fill = asPrimary ? primaryFill : raised;
    const auto outline = asPrimary ? cyan : border;
    // The adjustments stack in order. A hovered, pressed button is first brightened by 0.17 and
    // then darkened by 0.2; a disabled one then drops to 40% alpha.
    if (highlighted)
        fill = fill.brighter(0.17f);
    if (down)
        fill = fill.darker(0.2f);
    if (! enabled)
        fill = fill.withMultipliedAlpha(0.4f);

    // The gradient goes from the fill at the top to the fill darkened by 0.3 at the bottom. The
    // reduced alpha of a disabled button carries into both stops.
    g.setGradientFill(juce::ColourGradient::vertical(fill, r.getY(), fill.darker(0.3f), r.getBottom()));
    g.fillRoundedRectangle(r, 5.0f);
    // The outline is kept at 90% alpha when enabled and 45% when disabled.
    g.setColour(outline.withAlpha(enabled ? 0.9f : 0.45f));
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
}

void QuillLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    using namespace design;
    const auto style = ButtonStyle::of(button);
    const auto enabled = button.isEnabled();
    const auto colour = enabled ? text : muted.withAlpha(0.48f);
    // The layout includes an icon area only when the style names an icon. The caption then goes in
    // textArea at layout.fontHeight.
    const auto layout = buttonTextLayout(button.getLocalBounds(), style.icon.isNotEmpty());

    if (layout.iconArea)
        icon(g, style.icon, *layout.iconArea, style.primary ? colour : cyan.withMultipliedAlpha(enabled ? 1.0f : 0.4f));

    g.setColour(colour);
    drawCaption(g, button.getButtonText(), layout.textArea, layout.fontHeight);
}

// Builds the same layout as drawButtonText and reports true when fitCaption cannot fit the whole
// caption into its area.
bool QuillLook::shortensCaption(const juce::TextButton& button)
{
    const auto layout = buttonTextLayout(button.getLocalBounds(), ButtonStyle::of(button).icon.isNotEmpty());
    return ! fitCaption(button.getButtonText(), layout.textArea, layout.fontHeight).whole;
}

void QuillLook::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    using namespace design;
    const auto on = button.getToggleState();
    // The box is 14 pixels square at x 2 and centred on the floored half height. For a height of
    // 30, half is 15 and the box spans y 8 to 22.
    const auto half = std::floor(static_cast<float>(button.getHeight()) * 0.5f);
    const juce::Rectangle<float> box(2.0f, half - 7.0f, 14.0f, 14.0f);
    g.setColour(on ? cyan : raised);
    g.fillRoundedRectangle(box, 2.0f);
    // The check mark sits 2 pixels inside the box's left edge and 3 pixels below its top.
    if (on)
        icon(g, "check", {4.0f, box.getY() + 3.0f, 10.0f, 8.0f}, text);

    g.setColour(text);
    g.setFont(font(11.5f));
    // The caption starts at x 22, right of the box, and its width is clamped at zero for very
    // narrow buttons.
    g.drawText(button.getButtonText(),
               juce::Rectangle<int>(22, 0, std::max(button.getWidth() - 22, 0), button.getHeight()),
               juce::Justification::centredLeft, true);
}

// The arrow-button arguments are ignored, so the chevron is always drawn 10 to 20 pixels from the
// right edge.
void QuillLook::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    using namespace design;
    const juce::Rectangle<float> r(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f);
    g.setColour(background);
    g.fillRoundedRectangle(r, 3.0f);
    g.setColour(box.hasKeyboardFocus(true) ? cyan : border);
    g.drawRoundedRectangle(r, 3.0f, 1.0f);

    const auto w = static_cast<float>(width);
    // The chevron is a V 10 wide and 5 tall around the floored middle. For a height of 24, m is 12
    // and the points lie at y 10, 15 and 10.
    const auto m = std::floor(static_cast<float>(height) * 0.5f);
    juce::Path chevron;
    chevron.startNewSubPath(w - 20.0f, m - 2.0f);
    chevron.lineTo(w - 15.0f, m + 3.0f);
    chevron.lineTo(w - 10.0f, m - 2.0f);
    g.setColour(muted);
    g.strokePath(chevron, juce::PathStrokeType(1.3f));
}

// Combo boxes always use the 13-pixel theme font, whatever their size.
juce::Font QuillLook::getComboBoxFont(juce::ComboBox&)
{
    return font(13.0f);
}

void QuillLook::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                 juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Every linear style, vertical ones included, is the same horizontal bar across the middle.
    using namespace design;
    // A disabled slider draws its track, fill and thumb at 35% alpha.
    const auto a = slider.isEnabled() ? 1.0f : 0.35f;
    const auto left = static_cast<float>(x);
    const auto m = static_cast<float>(y) + 0.5f * static_cast<float>(height);
    g.setColour(border.withAlpha(a));
    g.fillRoundedRectangle(left, m - 2.0f, static_cast<float>(width), 4.0f, 2.0f);
    g.setColour(cyan.withAlpha(a));
    // The cyan fill runs from the track's left edge to sliderPos. With x 10 and sliderPos 60 it is
    // 50 wide; a position left of the track gives width zero.
    g.fillRoundedRectangle(left, m - 2.0f, std::max(sliderPos - left, 0.0f), 4.0f, 2.0f);
    g.setColour(sliderThumb.withAlpha(a));
    // The 14-pixel thumb is centred on sliderPos and on the track's middle, so at either end it
    // overhangs the track by 7 pixels.
    g.fillEllipse(sliderPos - 7.0f, m - 7.0f, 14.0f, 14.0f);
}
} // namespace quillui

namespace quillmere
{
namespace
{
/** The normalisation target sliders' small step buttons, drawn as plain signs. */
bool isNormalizeStep(const juce::TextButton& button)
{
    // Matched by the button's parent being a Slider whose name contains "Normalize target"; a
    // button with no parent, or a parent of any other type, does not match.
    const auto* slider = dynamic_cast<juce::Slider*>(button.getParentComponent());
    return slider != nullptr && slider->getName().contains("Normalize target");
}

/** Where the caption of a button with the scissors goes: right of them. */
juce::Rectangle<int> scissorsCaptionArea(const juce::TextButton& button)
{
    // The caption starts at x 45, past the scissors, and leaves 10 pixels on the right. A 100-wide
    // button gives a 45-wide area.
    return {45, 0, std::max(button.getWidth() - 55, 0), button.getHeight()};
}

void drawScissors(juce::Graphics& g, float height, juce::Colour colour)
{
    // Two rings at x 17 to 24 above and below the middle, and two blades crossing to x 37, all
    // with a 1.4-pixel stroke and centred vertically.
    const auto m = height * 0.5f;
    g.setColour(colour);
    g.drawEllipse(17.0f, m - 10.0f, 7.0f, 7.0f, 1.4f);
    g.drawEllipse(17.0f, m + 3.0f, 7.0f, 7.0f, 1.4f);
    g.drawLine(23.0f, m - 5.0f, 37.0f, m + 10.0f, 1.4f);
    g.drawLine(23.0f, m + 5.0f, 37.0f, m - 10.0f, 1.4f);
}

/** The editor's drop area: an upload mark and three fixed lines in place of the caption. Not dimmed
    when disabled; the card behind it shows the state. */
void drawDropArea(juce::Graphics& g, const juce::Button& button)
{
    const auto width = button.getWidth();
    const auto height = button.getHeight();
    using namespace quillui::design;
    // The upload mark is 34 pixels square, centred horizontally at 27% of the height. The two text
    // lines follow it, and the formats line is pinned 30 pixels above the bottom. For a height of
    // 200: py is 54, the lines sit at y 78 and 103, and the formats line at y 170.
    const auto px = static_cast<float>(width) * 0.5f;
    const auto py = static_cast<float>(height) * 0.27f;
    const auto top = static_cast<int>(py);
    icon(g, "upload", {px - 17.0f, py - 17.0f, 34.0f, 34.0f}, muted);

    const auto lineWidth = std::max(width - 16, 0);
    g.setFont(quillui::font(13.0f));
    g.setColour(text);
    g.drawText("Drag & drop audio files here", juce::Rectangle<int>(8, top + 24, lineWidth, 23),
               juce::Justification::centred, true);
    g.setColour(cyan);
    g.drawText("or click to browse", juce::Rectangle<int>(8, top + 49, lineWidth, 23), juce::Justification::centred,
               true);
    g.setFont(quillui::font(11.0f));
    g.setColour(muted);
    g.drawText("WAV / AIFF / AIFF-C", juce::Rectangle<int>(8, height - 30, lineWidth, 20), juce::Justification::centred,
               true);
}
} // namespace

// The checks run in a fixed order: step buttons first, whatever their style, then the "cut" icon,
// then everything except the drop area defers to the shared theme. Only the drop area falls
// through to the end.
void QuillLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    using namespace quillui::design;
    const auto enabled = button.isEnabled();
    const auto style = quillui::ButtonStyle::of(button);

    if (isNormalizeStep(button))
    {
        // Step signs are drawn centred at 12 pixels with no ellipsis, since they are single
        // characters.
        g.setColour(enabled ? text : muted.withAlpha(0.5f));
        g.setFont(quillui::font(12.0f));
        g.drawText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    if (style.icon == "cut")
    {
        // The scissors follow the shared icon colours (cyan, 40% when disabled). The caption
        // follows the shared caption colours and is fitted at a fixed 14 pixels into the area
        // right of the scissors.
        drawScissors(g, static_cast<float>(button.getHeight()), cyan.withMultipliedAlpha(enabled ? 1.0f : 0.4f));
        g.setColour(enabled ? text : muted.withAlpha(0.48f));
        quillui::drawCaption(g, button.getButtonText(), scissorsCaptionArea(button), 14.0f);
        return;
    }

    if (! style.dropArea)
    {
        quillui::QuillLook::drawButtonText(g, button, highlighted, down);
        return;
    }

    drawDropArea(g, button);
}

// Mirrors drawButtonText branch by branch. The cut branch measures with the same area and the same
// 14 pixels, so its answer matches what was drawn.
bool QuillLook::shortensCaption(const juce::TextButton& button)
{
    // The step buttons' signs and the drop area's fixed lines never stand for a caption of their own.
    const auto style = quillui::ButtonStyle::of(button);
    if (isNormalizeStep(button) || style.dropArea)
        return false;
    if (style.icon == "cut")
        return ! quillui::fitCaption(button.getButtonText(), scissorsCaptionArea(button), 14.0f).whole;
    return quillui::QuillLook::shortensCaption(button);
}

// Size, time, icon image and index are ignored. A selected row gets a 15% cyan wash and a
// text-coloured name; other rows show a muted name. The name starts at x 27, after the folder or
// wave icon.
void QuillLook::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                   const juce::String& filename, juce::Image*, const juce::String&, const juce::String&,
                                   bool isDirectory, bool isItemSelected, int, juce::DirectoryContentsDisplayComponent&)
{
    using namespace quillui::design;
    if (isItemSelected)
    {
        g.setColour(cyan.withAlpha(0.15f));
        g.fillRect(0, 0, width, height);
    }
    icon(g, isDirectory ? "folder" : "wave", {4.0f, static_cast<float>(height) * 0.5f - 7.0f, 15.0f, 14.0f}, muted);
    g.setColour(isItemSelected ? text : muted);
    g.setFont(quillui::font(12.0f));
    g.drawText(filename, juce::Rectangle<int>(27, 0, std::max(width - 29, 0), height), juce::Justification::centredLeft,
               true);
}
} // namespace quillmere
