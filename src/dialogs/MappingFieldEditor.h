#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillmere
{
/** A one-line mapping field that is confirmed, not applied per keystroke: onCommit runs when the user
    presses Return (leaving false) or when the field loses the keyboard focus inside a shown window
    (leaving true). Both run at once, before the click or key that moved the focus is handled, so the
    confirmed text reaches the sample it was typed for. A field of a window being closed commits nothing.
    Message thread only. */
class MappingFieldEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    std::function<void(bool leaving)> onCommit;

protected:
    void returnPressed() override
    {
        juce::TextEditor::returnPressed();
        if (onCommit)
            onCommit(false);
    }

    void focusLost(FocusChangeType cause) override
    {
        juce::TextEditor::focusLost(cause);
        if (onCommit && isShowing())
            onCommit(true);
    }
};
} // namespace quillmere
