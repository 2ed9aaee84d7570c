#pragma once

#include "ui/QuillLook.h"

namespace quillmere
{
/** The look of the library window and the review dialogs: flatter gradient buttons, tab buttons
    without background (the window draws its tab strip), transport glyph buttons and rounded text
    fields. A disabled button is dimmed as in the application look. Message thread only. */
class LibraryLook : public QuillLook
{
public:
    LibraryLook();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    bool shortensCaption(const juce::TextButton& button) override;
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
};
} // namespace quillmere
