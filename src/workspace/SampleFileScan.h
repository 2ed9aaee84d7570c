#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace quillmere
{
/** Finds the sample files among paths the user chose or dropped: files and whole folders.

    Runs on a worker thread (it lists folders); the cancel flag is only read. */
class SampleFileScan
{
public:
    /** Whether a file name has the extension wav, aif, aiff or aifc, in any case. */
    static bool isSampleFileName(const juce::String& fileName);

    /** The sample files the paths name, each once, sorted by full path compared code point by code
        point (upper case before lower case). A folder is walked with all its sub-folders, never through
        a symbolic link to a folder, passing over folders it may not read; a given folder that is itself
        a link is walked, since the user chose it. Regular files count, also through a link; FIFOs,
        devices and anything else do not. Stops early, with what it has, once cancel is set.
        Throws std::runtime_error with a sentence for the user when a folder cannot be listed. */
    static std::vector<juce::File> collect(const juce::Array<juce::File>& paths, const std::atomic<bool>& cancel);
};
} // namespace quillmere
