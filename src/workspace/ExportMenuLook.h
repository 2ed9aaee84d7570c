#pragma once

#include "ui/QuillLook.h"

namespace quillmere
{
/** The look of the workspace's export destination list and its pop-up: a dark panel of 36-pixel rows
    that opens upwards from the list, a cyan dot on the chosen destination, and a badge after the
    destinations whose state the user should know: "Verified" for the Nord Sample Editor, "Experimental"
    for the Yamaha library. Everything else is the application's look. Message thread only. */
class ExportMenuLook : public QuillLook
{
public:
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
};
} // namespace quillmere
