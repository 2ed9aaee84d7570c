#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace quillui
{
/** A text of the program's models (UTF-8 bytes in a std::string) as a JUCE string for display. */
inline juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}
} // namespace quillui
