#include "ui/AlertLook.h"

#include "ui/Design.h"

#include <algorithm>

namespace quillui
{
namespace
{
constexpr float iconColumn = 80.0f; // what juce::AlertWindow keeps free left of its text
constexpr float textTop = 30.0f;
constexpr float largestIcon = 40.0f;
constexpr float smallestIcon = 24.0f;

/** The icon's shape with its mark cut out: a triangle with "!" for a warning, else a disc with "i"
    (information) or "?" (question). */
juce::Path iconPath(juce::MessageBoxIconType type, juce::Rectangle<float> area)
{
    juce::Path icon;
    const auto warning = type == juce::MessageBoxIconType::WarningIcon;
    if (warning)
        icon.addTriangle(area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                         area.getBottom());
    else
        icon.addEllipse(area);

    const auto mark = warning ? "!" : type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
    const auto markArea = warning ? area.withTrimmedTop(area.getHeight() * 0.3f) : area;
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(juce::Font(markArea.getHeight() * 0.7f, juce::Font::bold), mark, markArea.getX(),
                         markArea.getY(), markArea.getWidth(), markArea.getHeight(), juce::Justification::centred, 1);
    glyphs.createPath(icon);
    icon.setUsingNonZeroWinding(false);
    return icon;
}

/** Where a message box puts its icon (empty without one) and its title and message, whose layout is
    textHeight high. juce::AlertWindow leaves 80 pixels left of the text for the icon and sets its fields
    and buttons below the text. */
struct AlertBoxLayout
{
    juce::Rectangle<float> icon;
    juce::Rectangle<float> text;
};

AlertBoxLayout alertBoxLayout(juce::Rectangle<int> bounds, bool hasIcon, float textHeight, int buttonHeight)
{
    const auto area = bounds.toFloat();
    const auto textBottom = area.getBottom() - static_cast<float>(buttonHeight) - 20.0f;
    AlertBoxLayout layout;
    if (! hasIcon)
    {
        layout.text = {area.getX(), textTop, area.getWidth(), std::max(textBottom - textTop, 0.0f)};
        return layout;
    }
    // As tall as the text at most, so that the fields and buttons set below the text stay clear of it.
    const auto size = std::clamp(textHeight, smallestIcon, largestIcon);
    layout.icon = {area.getX() + (iconColumn - size) * 0.5f, textTop, size, size};
    layout.text = {area.getX() + iconColumn, textTop, std::max(area.getWidth() - iconColumn, 0.0f),
                   std::max(textBottom - textTop, 0.0f)};
    return layout;
}
} // namespace

void AlertLook::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                             juce::TextLayout& textLayout)
{
    constexpr auto corner = 4.0f;
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(alert.getLocalBounds().toFloat(), corner, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced(1);
    g.reduceClipRegion(bounds);
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds.toFloat(), corner);

    const auto type = alert.getAlertType();
    const auto hasIcon = type != juce::MessageBoxIconType::NoIcon;
    const auto layout = alertBoxLayout(bounds, hasIcon, textLayout.getHeight(), getAlertWindowButtonHeight());
    if (hasIcon)
    {
        g.setColour(type == juce::MessageBoxIconType::WarningIcon ? juce::Colour(0xffedbc73) : design::cyan);
        g.fillPath(iconPath(type, layout.icon));
    }
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    textLayout.draw(g, layout.text);
}
} // namespace quillui
