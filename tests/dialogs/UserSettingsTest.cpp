/*
 * Checks that settings::useFile decides where the mapping keyboard size is stored. Without a file
 * the size reads 88, and setting 61 creates the file and reads back 61.
 */
#include "dialogs/UserSettings.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace quillmere
{
TEST(UserSettingsTest, KeyboardSizeRoundTripsThroughTheChosenFile)
{
    test::TempFolder folder;
    const juce::File file(juce::String((folder / "config" / "Quillmere.settings").string()));
    settings::useFile(file);
    EXPECT_EQ(settings::file(), file);
    EXPECT_EQ(settings::mappingKeyboardKeys(), 88); // no file yet

    settings::setMappingKeyboardKeys(61);
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(settings::mappingKeyboardKeys(), 61);

    // An empty juce::File does not leave the settings without a file; it selects the default path
    // under the user application data folder.
    settings::useFile({});
    EXPECT_EQ(settings::file().getFullPathName(),
              juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                  .getChildFile("Quillmere/Quillmere.settings")
                  .getFullPathName());
}
} // namespace quillmere
