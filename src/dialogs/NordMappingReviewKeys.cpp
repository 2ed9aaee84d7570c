#include "dialogs/NordMappingReview.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The review's one reading of a window event: a KeyPress and its key codes come with the window
// modules, so this definition builds with the dialogs while the rest of the class stays window-free.
namespace quillmere
{
NordReviewKey NordMappingReview::keyCommand(const juce::KeyPress& key, bool insideEditor, bool insideField)
{
    const auto mods = key.getModifiers();
    if (key.isKeyCode(juce::KeyPress::deleteKey) || key.isKeyCode(juce::KeyPress::backspaceKey))
        return insideField ? NordReviewKey::none : NordReviewKey::remove;
    // Platforms report a letter's key code in either case.
    if (mods.isCommandDown() && juce::CharacterFunctions::toUpperCase(juce::juce_wchar(key.getKeyCode())) == 'Z')
        return insideField ? NordReviewKey::none : NordReviewKey::undo;
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return NordReviewKey::none;
    if (key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::downKey))
    {
        if (insideField)
            return NordReviewKey::none;
        return key.isKeyCode(juce::KeyPress::upKey) ? NordReviewKey::selectPrevious : NordReviewKey::selectNext;
    }
    if (key.isKeyCode(juce::KeyPress::spaceKey))
        return insideEditor ? NordReviewKey::none : NordReviewKey::audition;
    return NordReviewKey::none;
}
} // namespace quillmere
