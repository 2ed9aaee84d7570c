#pragma once

#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's one dark look, shared by every window: the palette (ui/Palette.h), the card panel and
    the small vector icons. Everything here draws on the message thread inside a paint call and keeps no state. */
namespace quillui::design
{
/** A panel card over area: a rounded rectangle (radius 8) filled with a diagonal gradient from the
    panel colour, slightly brightened, at the top-left to the background colour at the bottom-right,
    with a faint border. */
void card(juce::Graphics& g, juce::Rectangle<float> area);

/** Draws the named icon in colour, scaled to area. Known names, compared exactly: "play", "stop",
    "folder", "wave", "check", "close", "loop", "settings", "reset", "upload". Any other name, the
    empty one included, draws an information mark. A zero-sized area draws nothing visible. */
void icon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour);
} // namespace quillui::design
