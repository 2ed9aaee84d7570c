/*
 * Keeps per-user preferences in a JUCE properties file, whose location useFile can redirect for
 * the rest of the process. Each accessor builds a fresh PropertiesFile on file(), so a read sees
 * whatever the last write saved.
 */
#include "dialogs/UserSettings.h"

#include <juce_data_structures/juce_data_structures.h>

namespace quillmere::settings
{
namespace
{
juce::File& chosenFile()
{
    // A function-local static; a default-constructed File means no override, which is what file()
    // compares against.
    static juce::File chosen;
    return chosen;
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Quillmere";
    o.filenameSuffix = "settings";
    o.osxLibrarySubFolder = "Application Support";
    o.folderName = {};
    return o;
}

const char* const keyboardKeysKey = "mappingKeyboardKeys";
} // namespace

juce::File file()
{
    if (chosenFile() != juce::File())
        return chosenFile();
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quillmere")
        .getChildFile("Quillmere.settings");
}

void useFile(const juce::File& settingsFile)
{
    chosenFile() = settingsFile;
}

int mappingKeyboardKeys()
{
    juce::PropertiesFile properties(file(), options());
    // Falls back to 88 when the key cannot be read.
    return properties.getIntValue(keyboardKeysKey, 88);
}

void setMappingKeyboardKeys(int keys)
{
    juce::PropertiesFile properties(file(), options());
    properties.setValue(keyboardKeysKey, keys);
    // saveIfNeeded writes to disk only when the stored value changed.
    properties.saveIfNeeded();
}
} // namespace quillmere::settings
