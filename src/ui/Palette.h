#pragma once

#include <juce_graphics/juce_graphics.h>

/** The palette of the program's one dark look (ui/Design.h draws the cards and icons in it). Colours only,
    so code that paints without being a window can use it. */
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
} // namespace quillui::design
