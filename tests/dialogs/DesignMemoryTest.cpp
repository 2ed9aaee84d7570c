/*
 * Checks that DesignMemory is shared among SharedResourcePointer holders: a design remembered
 * through one holder is seen through another, and is gone once every holder is destroyed.
 */
#include "dialogs/DesignMemory.h"

#include "support/PictureBytes.h"

#include <gtest/gtest.h>

namespace quillmere
{
TEST(DesignMemoryTest, DesignIsFreedWithItsLastHolder)
{
    {
        juce::SharedResourcePointer<DesignMemory> application;
        DecentTemplate design;
        design.logo = test::solid(4, 4, juce::Colours::white);
        application->remember(design);
        juce::SharedResourcePointer<DesignMemory> window;
        EXPECT_TRUE(window->lastDesign().logo.isValid());
    }
    juce::SharedResourcePointer<DesignMemory> later;
    EXPECT_FALSE(later->lastDesign().logo.isValid());
}
} // namespace quillmere
