#pragma once

#include <juce_core/juce_core.h>

namespace quillmere::settings
{
/** The per-user settings file, ~/.config/Quillmere/Quillmere.settings, unless useFile chose another.
    It holds one key, "mappingKeyboardKeys". No object keeps the file open: every read and write opens
    it afresh. Message thread only. */
juce::File file();

/** Makes file() return this file (tests point it into a temporary folder); an empty File restores
    the per-user file. */
void useFile(const juce::File& settingsFile);

/** The stored keyboard size of the mapping review, 88 when the file or the key is missing. Any
    stored number is returned as it is; the caller decides which sizes it accepts. */
int mappingKeyboardKeys();

/** Stores the keyboard size; a failure to write is not reported. */
void setMappingKeyboardKeys(int keys);
} // namespace quillmere::settings
