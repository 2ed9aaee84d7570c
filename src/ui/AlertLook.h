#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillui
{
/** The program's default look-and-feel, which every message box is drawn with: the framework's own
    dark look, except that a message box keeps its icon, at a size that suits the text, in a column
    of its own left of the title and message instead of a large mark behind them. Windows that style
    their widgets install a look of their own over it. Message thread only; keeps no state. */
class AlertLook : public juce::LookAndFeel_V4
{
public:
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
};
} // namespace quillui
