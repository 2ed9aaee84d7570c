#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace quillui
{
/** The drawing style a button asks the theme for, through entries in its component properties that
    the windows set when they build their widgets. An absent entry reads as false or empty. */
struct ButtonStyle
{
    bool primary = false;   // "primary": the main action of its window
    bool dropArea = false;  // "dropArea": a file drop target drawn as a card with fixed texts
    bool tab = false;       // "tab": no background, the window draws its tab strip itself
    juce::String icon;      // "icon": a design::icon name drawn left of the caption ("cut": scissors)
    juce::String transport; // "transport": a glyph instead of the caption, a square for exactly "stop"

    static ButtonStyle of(const juce::Component& button);
};

/** Where a button's caption and its optional icon go: the caption area is the bounds less 10 on the
    left and right; an icon takes an 18 x 18 square at its left and the caption gives up the first 30
    (or everything, when narrower). Captions are 14 high on buttons taller than 35, else 12. */
struct ButtonTextLayout
{
    std::optional<juce::Rectangle<float>> iconArea;
    juce::Rectangle<int> textArea;
    float fontHeight = 12.0f;
};

ButtonTextLayout buttonTextLayout(juce::Rectangle<int> bounds, bool hasIcon);
} // namespace quillui
