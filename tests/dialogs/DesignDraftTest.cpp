/*
 * Checks DesignDraft, which holds a DecentTemplate being edited together with a default title for
 * the window. fieldTexts gives what the text fields show, and shows the default title in place of
 * an empty one. design() gives the stored template, into which setTexts writes the fields exactly
 * as typed. reset and replace swap the whole template but keep the default title. Colours are set
 * one slot at a time through DesignColour.
 */
#include "dialogs/DesignDraft.h"

#include "support/PictureBytes.h"

#include <gtest/gtest.h>

namespace quillmere
{
TEST(DesignDraftTest, DefaultTitleStandsInForAnEmptyTitle)
{
    DesignDraft draft(DecentTemplate(), "Grand Piano");
    const auto shown = draft.fieldTexts();
    EXPECT_EQ(shown.title, "Grand Piano");
    // The credit is not filled in by the draft: a default DecentTemplate already carries this
    // text, as the reset check below confirms.
    EXPECT_EQ(shown.credit, "Prepared with Quillmere");

    // The fields are copied back on every edit: an untouched title field makes the title the default.
    draft.setTexts(shown);
    // Writing the untouched fields back stores the default title that was shown, so the title is
    // no longer empty.
    EXPECT_EQ(draft.design().title, "Grand Piano");

    // A cleared field leaves the title empty; the fields still show the default.
    draft.setTexts({"", "Soft felt", "Me"});
    EXPECT_EQ(draft.design().title, "");
    EXPECT_EQ(draft.design().description, "Soft felt");
    // The stored title stays empty while the field goes on showing the default.
    EXPECT_EQ(draft.fieldTexts().title, "Grand Piano");

    DecentTemplate named;
    named.title = "Old Keys";
    EXPECT_EQ(DesignDraft(named, "Grand Piano").fieldTexts().title, "Old Keys");
}

TEST(DesignDraftTest, ResetAndReplaceSwapTheWholeDesign)
{
    DecentTemplate start;
    start.title = "Mine";
    start.credit = "Me";
    start.background = juce::Colours::red;
    start.logo = test::solid(4, 4, juce::Colours::white);
    DesignDraft draft(start, "Default");

    draft.reset();
    EXPECT_EQ(draft.fieldTexts().title, "Default");
    EXPECT_EQ(draft.design().credit, "Prepared with Quillmere");
    EXPECT_EQ(draft.design().background, DecentTemplate().background);
    // reset drops pictures as well as texts and colours.
    EXPECT_FALSE(draft.design().logo.isValid());

    DecentTemplate loaded;
    loaded.description = "Loaded";
    loaded.backgroundImage = test::solid(2, 2, juce::Colours::blue);
    draft.replace(loaded);
    // replace keeps the draft's default title; the loaded template has no title, so the field
    // shows Default.
    EXPECT_EQ(draft.fieldTexts().title, "Default");
    EXPECT_EQ(draft.fieldTexts().description, "Loaded");
    EXPECT_TRUE(draft.design().backgroundImage.isValid());
}

TEST(DesignDraftTest, ColoursAreEditedOneAtATime)
{
    const DesignColour all[] = {DesignColour::background, DesignColour::text, DesignColour::accent};
    for (const auto which : all)
    {
        SCOPED_TRACE(static_cast<int>(which));
        DesignDraft draft(DecentTemplate(), "T");
        draft.setColour(which, juce::Colour(0xff123456));
        for (const auto other : all)
            EXPECT_EQ(draft.colour(other) == juce::Colour(0xff123456), other == which);
    }
    DesignDraft draft(DecentTemplate(), "T");
    draft.setColour(DesignColour::accent, juce::Colours::pink);
    EXPECT_EQ(draft.design().accent, juce::Colours::pink);
}
} // namespace quillmere
