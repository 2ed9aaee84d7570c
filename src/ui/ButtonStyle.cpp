/*
 * Reads the style entries a window put on a button, and works out where its caption and optional
 * icon go; both are plain functions with no state.
 */
#include "ui/ButtonStyle.h"

namespace quillui
{
ButtonStyle ButtonStyle::of(const juce::Component& button)
{
    const auto& properties = button.getProperties();
    ButtonStyle style;
    // getWithDefault supplies false or an empty string for any entry that was never set.
    style.primary = static_cast<bool>(properties.getWithDefault("primary", false));
    style.dropArea = static_cast<bool>(properties.getWithDefault("dropArea", false));
    style.tab = static_cast<bool>(properties.getWithDefault("tab", false));
    style.icon = properties.getWithDefault("icon", juce::String()).toString();
    style.transport = properties.getWithDefault("transport", juce::String()).toString();
    return style;
}

ButtonTextLayout buttonTextLayout(juce::Rectangle<int> bounds, bool hasIcon)
{
    ButtonTextLayout layout;
    // The width is clamped at 0, so bounds narrower than 20 give an empty caption area, not a
    // negative one.
    layout.textArea = {bounds.getX() + 10, bounds.getY(), std::max(bounds.getWidth() - 20, 0), bounds.getHeight()};
    if (hasIcon)
    {
        const auto& area = layout.textArea;
        // The icon starts 3 into the caption area (13 from the bounds' left) and is centred
        // vertically: centreY - 9 with height 18.
        layout.iconArea = juce::Rectangle<float>(static_cast<float>(area.getX() + 3),
                                                 static_cast<float>(area.getCentreY() - 9), 18.0f, 18.0f);
        // For bounds 100 wide, the caption area is 80, and the icon leaves 50 of it.
        layout.textArea.removeFromLeft(std::min(30, area.getWidth()));
    }
    layout.fontHeight = bounds.getHeight() > 35 ? 14.0f : 12.0f;
    return layout;
}
} // namespace quillui
