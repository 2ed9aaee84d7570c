#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quillmere
{
/** Shows content modally, and returns at once, in a dialog window that owns it and deletes it when it
    closes: the native title bar, not resizable, Escape closes. The content keeps the size it had.
    Message thread only. */
juce::DialogWindow* showModalDialog(std::unique_ptr<juce::Component> content, const juce::String& title,
                                    juce::Colour background);
} // namespace quillmere
