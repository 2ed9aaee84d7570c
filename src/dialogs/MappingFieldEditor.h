#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillmere
{
/** A one-line mapping field that is confirmed, not applied per keystroke: onCommit runs when the user
    presses Return (leaving false) or when the field loses the keyboard focus inside a shown window
    (leaving true). Both run at once, before the click or key that moved the focus is handled, so the
    confirmed text reaches the sample it was typed for. A field of a window being closed commits nothing.

    The field knows whether the user typed in it since the dialog last showed a value or took a commit,
    so that leaving a field one only clicked into confirms nothing. Typing the same value again counts as
    typing. Message thread only. */
class MappingFieldEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    std::function<void(bool leaving)> onCommit;

    /** Shows a value of the mapping; the field then holds no typed text. */
    void show(const juce::String& text)
    {
        setText(text, juce::dontSendNotification);
        typed = false;
        ++shown;
    }

    bool holdsTypedText() const noexcept { return typed; }
    void markCommitted() noexcept
    {
        typed = false;
        ++shown;
    }

    void insertTextAtCaret(const juce::String& text) override
    {
        juce::TextEditor::insertTextAtCaret(text);
        typed = typed || ! isReadOnly();
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        const auto edit = startEdit();
        const auto used = juce::TextEditor::keyPressed(key);
        finishEdit(edit);
        return used;
    }

protected:
    void performPopupMenuAction(int menuItemId) override
    {
        const auto edit = startEdit();
        juce::TextEditor::performPopupMenuAction(menuItemId);
        finishEdit(edit);
    }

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

private:
    struct Edit
    {
        juce::String text;
        int shownBefore = 0;
    };

    Edit startEdit() const { return {getText(), shown}; }

    /** A key or menu action that changed the text typed it, unless the dialog showed a value meanwhile
        (a commit that Return or a lost focus ran). */
    void finishEdit(const Edit& edit)
    {
        if (shown == edit.shownBefore && getText() != edit.text)
            typed = true;
    }

    bool typed = false;
    int shown = 0;
};
} // namespace quillmere
