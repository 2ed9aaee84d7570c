/*
 * Opens the platform's file chooser asynchronously for a FileChoice and reports the chosen file to
 * a callback.
 */
#include "editor/FileChoice.h"

namespace quillmere
{
void launchFileChoice(std::unique_ptr<juce::FileChooser>& holder, const FileChoice& choice,
                      std::function<void(const juce::File&)> done)
{
    // Replacing holder destroys any chooser still in flight.
    holder = std::make_unique<juce::FileChooser>(choice.title, choice.initial, choice.patterns, true, false, nullptr);
    holder->launchAsync(choice.flags,
                        [done = std::move(done)](const juce::FileChooser& chooser) { done(chooser.getResult()); });
}
} // namespace quillmere
