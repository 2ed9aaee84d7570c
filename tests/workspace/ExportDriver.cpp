/*
 * Test helpers that wait for the real Export All dialogs, confirm them the way a user would, and
 * then wait for them to close. Each confirm helper first polls pumpUntil until a dialog with its
 * content type appears, then looks it up again with openDialog and acts on it. It then waits for
 * that dialog to disappear. It returns the window title it read, or an empty string when the
 * dialog never opened or could not be confirmed.
 */
#include "ExportDriver.h"

#include "dialogs/ExportNamingPreview.h"
#include "dialogs/NordMappingPreview.h"
#include "dialogs/SoundFontVelocityPreview.h"

namespace quillmere::test
{
// Depth-first search: a child's whole subtree is searched before its later siblings, so the first
// match in that order is returned.
juce::TextButton* buttonCaptioned(juce::Component& root, const juce::String& caption)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button && button->getButtonText() == caption)
            return button;
        if (auto* found = buttonCaptioned(*child, caption))
            return found;
    }
    return nullptr;
}

juce::String acceptNames()
{
    if (! pumpUntil([] { return openDialog<ExportNamingPreview>().second != nullptr; }))
        return {};
    const auto [window, naming] = openDialog<ExportNamingPreview>();
    // The title is read before the dialog is accepted, while the window is still known to be open.
    const auto title = window->getName();
    naming->accept();
    // The result of this wait is ignored, so the title is returned even if the dialog has not
    // closed yet.
    pumpUntil([] { return openDialog<ExportNamingPreview>().second == nullptr; });
    return title;
}

juce::String confirmVelocityReview(const juce::String& caption)
{
    if (! pumpUntil([] { return openDialog<SoundFontVelocityPreview>().second != nullptr; }))
        return {};
    const auto [window, review] = openDialog<SoundFontVelocityPreview>();
    auto* button = buttonCaptioned(*review, caption);
    if (button == nullptr)
        return {};
    const auto title = window->getName();
    button->triggerClick();
    pumpUntil([] { return openDialog<SoundFontVelocityPreview>().second == nullptr; });
    return title;
}

juce::String confirmNordMapping(std::vector<size_t> removeRows)
{
    if (! pumpUntil([] { return openDialog<NordMappingPreview>().second != nullptr; }))
        return {};
    const auto [window, nord] = openDialog<NordMappingPreview>();
    // Rows are removed in the order given, which is why callers pass positions highest first:
    // earlier removals then cannot shift the later positions.
    for (const auto row : removeRows)
        nord->removeFromExport(row);
    if (! nord->canExport())
        return {};
    const auto title = window->getName();
    nord->exportMapping();
    pumpUntil([] { return openDialog<NordMappingPreview>().second == nullptr; });
    return title;
}

void closeDialogs()
{
    // Walks the top-level windows from the last index down to zero.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            window->closeButtonPressed();
    // Runs the message loop for 50 ms so the closed windows can be deleted before the next test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}
} // namespace quillmere::test
