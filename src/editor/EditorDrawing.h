#pragma once

#include <juce_graphics/juce_graphics.h>

/** What every view of the single-sample editor draws with beside the shared palette: the editor's own
    colours and its one-line text routine. */
namespace quillmere
{
inline const juce::Colour editorBackground{0xff08151e}; // the main window and the audio settings window
inline const juce::Colour editorField{0xff0d202b};      // text field background
inline const juce::Colour editorButton{0xff102a36};     // button fill
inline const juce::Colour editorAccent{0xff16c8ef};     // loop markers, slider thumb and track
inline const juce::Colour editorMuted{0xff8fa9b9};      // captions and placeholder text
inline const juce::Colour editorText{0xffedf5fa};       // button, field and marker text

/** One line of text in a plain font of the given height and colour: left-aligned, vertically centred
    in area and shortened with an ellipsis when it does not fit. */
void text(juce::Graphics& g, const juce::String& line, juce::Rectangle<int> area, float size, juce::Colour colour);
} // namespace quillmere
