/*
 * Checks the static key mapping NordMappingReview::keyCommand against a table. Each row gives a
 * key press, whether focus is inside a text editor and whether it is inside any field, and the
 * command expected. Delete, Backspace, undo and the bare arrows act only outside fields, and
 * shifted arrows do nothing. Space auditions even from a combo box but not from a text editor, and
 * a plain letter maps to none.
 */
#include "dialogs/NordMappingReview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace quillmere
{
TEST(NordMappingReviewTest, KeysAreTakenOutsideFieldsOnly)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // Each row's what text is streamed into its EXPECT_EQ so that a failure names its case. In
    // every row that sets insideEditor, insideField is set too.
    const struct
    {
        const char* what;
        K key;
        bool insideEditor;
        bool insideField;
        NordReviewKey command;
    } cases[] = {
        {"delete", K(K::deleteKey), false, false, NordReviewKey::remove},
        {"backspace with shift", K(K::backspaceKey, M::shiftModifier, 0), false, false, NordReviewKey::remove},
        {"delete in a combo box", K(K::deleteKey), false, true, NordReviewKey::none},
        {"command Z", K('z', M::commandModifier, 'z'), false, false, NordReviewKey::undo},
        {"command shift Z", K('Z', M::commandModifier | M::shiftModifier, 'Z'), false, false, NordReviewKey::undo},
        {"command Z in a field", K('z', M::commandModifier, 'z'), true, true, NordReviewKey::none},
        {"up", K(K::upKey), false, false, NordReviewKey::selectPrevious},
        {"down", K(K::downKey), false, false, NordReviewKey::selectNext},
        {"down in a combo box", K(K::downKey), false, true, NordReviewKey::none},
        {"shift down", K(K::downKey, M::shiftModifier, 0), false, false, NordReviewKey::none},
        {"space", K(K::spaceKey), false, false, NordReviewKey::audition},
        {"space in a combo box", K(K::spaceKey), false, true, NordReviewKey::audition},
        {"space in a text editor", K(K::spaceKey), true, true, NordReviewKey::none},
        {"a letter", K('a'), false, false, NordReviewKey::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NordMappingReview::keyCommand(c.key, c.insideEditor, c.insideField), c.command) << c.what;
}
} // namespace quillmere
