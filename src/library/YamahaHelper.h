#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace quillmere
{
/** The helper program QuillmereYamaha: in a "Helpers" folder beside the executable's folder, else
    beside the executable itself. Throws "Yamaha helper is missing from this build." when neither exists. */
juce::File yamahaHelper();

/** Runs the helper with these arguments on the caller's thread until it ends. Killed after 300 s or
    when cancel (may be null) is set: "Yamaha operation cancelled or timed out". A non-zero exit gives
    "Yamaha: " followed by the helper's output unchanged. */
void yamahaProcess(const juce::StringArray& arguments, const std::atomic<bool>* cancel);

/** yamahaProcess with a given helper program; a missing one gives "Yamaha helper is missing from this build.". */
void yamahaProcessWith(const juce::File& helper, const juce::StringArray& arguments, const std::atomic<bool>* cancel);

/** Where the helper is looked for first and second, for the running executable. */
juce::File yamahaHelperInHelpersFolder();
juce::File yamahaHelperBesideExecutable();
} // namespace quillmere
