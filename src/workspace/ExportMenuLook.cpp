/*
 * Paints the export destination pop-up as a bordered panel of fixed-size rows. Each row can show a
 * rounded highlight, a dot on the ticked item and a coloured badge at the right of the text for
 * the Nord and Yamaha items. Badges are chosen by matching the item text against the menu texts,
 * so a renamed item loses its badge. The combo box pop-up options fix the row height, allow a
 * single column and open upwards.
 */
#include "workspace/ExportMenuLook.h"

#include "ui/Design.h"
#include "ui/Fonts.h"

#include <algorithm>

namespace quillmere
{
namespace
{
// Also used as the standard item height of the combo box pop-up, so measured and drawn rows agree.
constexpr int itemHeight = 36;
constexpr int itemWidth = 340;

/** A badge after a destination's name. */
struct Tag
{
    const char* text = nullptr;
    int width = 0;
    juce::Colour colour;
};

// Matches the exact item texts from the export menu table; any other text gets a Tag with null
// text, which means no badge.
Tag tagFor(const juce::String& item)
{
    if (item == "Nord Sample Editor")
        return {"Verified", 65, quillui::design::cyan};
    if (item == "Yamaha MONTAGE / MODX")
        return {"Experimental", 91, juce::Colour(0xffe9af60)};
    return {};
}
} // namespace

void ExportMenuLook::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    using namespace quillui::design;
    g.fillAll(panel);
    g.setColour(muted.withAlpha(0.3f));
    g.drawRect(0, 0, width, height, 1);
}

void ExportMenuLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                       const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    using namespace quillui::design;
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // Rows are inset 2 pixels at top and bottom; max keeps the size non-negative for rows shorter
    // than 4 pixels.
    const auto inner = std::max(h - 4, 0);

    if (isSeparator)
    {
        g.setColour(muted.withAlpha(0.2f));
        g.fillRect(x + 12, y + 4, std::max(w - 24, 0), std::max(h - 8, 0));
        return;
    }

    if (isActive && isHighlighted)
    {
        g.setColour(cyan.withAlpha(0.13f));
        g.fillRoundedRectangle(juce::Rectangle<int>(x + 6, y + 2, std::max(w - 12, 0), inner).toFloat(), 4.0f);
    }

    if (isTicked)
    {
        // For a 36-pixel row inner is 32, so the 6-pixel dot spans y+15 to y+21, centred on the
        // row.
        const int dotTop = y + inner / 2 - 1; // whole pixels, as the text rows are
        g.setColour(cyan);
        g.fillEllipse(static_cast<float>(x + 14), static_cast<float>(dotTop), 6.0f, 6.0f);
    }

    // Text starts right of the dot column and ends 16 pixels before the row's right edge; a
    // 340-pixel row gives a width of 293, and max keeps it non-negative on narrow rows.
    juce::Rectangle<int> textArea(x + 31, y + 2, std::max(w - 12, 35) - 35, inner);
    if (const auto tag = tagFor(text); tag.text != nullptr)
    {
        // The 20-pixel badge sits at the right end of the text area, centred vertically in the
        // inner row. The text area then shrinks by the badge width plus an 8-pixel gap so the name
        // never runs under it.
        const juce::Rectangle<int> badge(textArea.getRight() - tag.width, y + 2 + (inner - 20) / 2, tag.width, 20);
        g.setColour(tag.colour.withAlpha(0.1f));
        g.fillRoundedRectangle(badge.toFloat(), 4.0f);
        g.setColour(tag.colour);
        g.setFont(quillui::font(11.0f));
        g.drawText(tag.text, badge, juce::Justification::centred, false);
        textArea.setWidth(std::max(textArea.getWidth() - tag.width - 8, 0));
    }

    // Inactive items draw their text at 45 percent of its alpha.
    g.setColour(quillui::design::text.withMultipliedAlpha(isActive ? 1.0f : 0.45f));
    g.setFont(quillui::font(13.0f));
    g.drawText(text, textArea, juce::Justification::centredLeft, true);
}

void ExportMenuLook::getIdealPopupMenuItemSize(const juce::String&, bool isSeparator, int, int& idealWidth,
                                               int& idealHeight)
{
    idealWidth = itemWidth;
    // A 9-pixel separator leaves a 1-pixel line after the 4-pixel insets at top and bottom in
    // drawPopupMenuItem.
    idealHeight = isSeparator ? 9 : itemHeight;
}

juce::PopupMenu::Options ExportMenuLook::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label&)
{
    // The pop-up is at least as wide as the box and starts on the box's selected id.
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withParentComponent(box.getTopLevelComponent())
        .withInitiallySelectedItem(box.getSelectedId())
        .withMinimumWidth(box.getWidth())
        .withMaximumNumColumns(1)
        .withStandardItemHeight(itemHeight)
        .withPreferredPopupDirection(juce::PopupMenu::Options::PopupDirection::upwards);
}
} // namespace quillmere
