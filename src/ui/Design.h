#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's one dark look, shared by every window: the palette, the card panel and the small
    vector icons. Everything here draws on the message thread inside a paint call and keeps no state. */
namespace quillui::design
{
// The palette. Inline constants, so every source file sees the same objects.
inline const juce::Colour background{0xff04141d}; // fields and boxes; the dark end of a card
inline const juce::Colour panel{0xff061c27};      // popup menus; the light end of a card (brightened)
inline const juce::Colour raised{0xff0c2938};     // ordinary buttons, highlighted menu rows
inline const juce::Colour border{0xff305667};     // outlines and slider tracks
inline const juce::Colour text{0xffecf6ff};       // primary text
inline const juce::Colour muted{0xff91b3c8};      // secondary and disabled text, quiet icons
inline const juce::Colour cyan{0xff00c8ee};       // the accent: focus, primary outlines, slider fill
inline const juce::Colour loop{0xff00536a};       // the loop region of the waveform

/** A panel card over area: a rounded rectangle (radius 8) filled with a diagonal gradient from the
    panel colour, slightly brightened, at the top-left to the background colour at the bottom-right,
    with a faint border. */
void card(juce::Graphics& g, juce::Rectangle<float> area);

/** Draws the named icon in colour, scaled to area. Known names, compared exactly: "play", "stop",
    "folder", "wave", "check", "close", "loop", "settings", "reset", "upload". Any other name, the
    empty one included, draws an information mark. A zero-sized area draws nothing visible. */
void icon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour);
} // namespace quillui::design
