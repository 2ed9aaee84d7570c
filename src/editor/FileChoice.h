#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quillmere
{
/** One question to a file chooser: its title, where it starts, its file patterns ("" for none) and the
    juce::FileBrowserComponent flags (open or save, files or folders). Tests answer a choice themselves
    instead of driving a dialog. */
struct FileChoice
{
    juce::String title;
    juce::File initial;
    juce::String patterns;
    int flags = 0;
};

/** Asks the platform's chooser, kept in holder (which it replaces, ending a chooser in flight), and
    calls done with the chosen file, or an empty file when the dialog was cancelled. Message thread. */
void launchFileChoice(std::unique_ptr<juce::FileChooser>& holder, const FileChoice& choice,
                      std::function<void(const juce::File&)> done);
} // namespace quillmere
