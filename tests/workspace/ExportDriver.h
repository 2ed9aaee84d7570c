#pragma once

#include "support/windows/Driving.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

/** Drives the real review dialogs of Export All in tests: waits for the message loop, finds the open
    dialog window of a content type and a button by its caption, and confirms the dialogs as a user would. */
namespace quillmere::test
{
/** The open dialog window whose content is a T, and that content; both null when none is open. */
template <typename T> std::pair<juce::DialogWindow*, T*> openDialog()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (auto* content = dynamic_cast<T*>(window->getContentComponent()))
                return {window, content};
    return {nullptr, nullptr};
}

/** The text button under root whose caption is caption, or null. */
juce::TextButton* buttonCaptioned(juce::Component& root, const juce::String& caption);

/** Waits for the naming dialog, confirms the names it suggests and waits for it to close; returns the
    window's title, or an empty text when no naming dialog opened. */
juce::String acceptNames();

/** Waits for the velocity review and presses its export button (captioned caption); returns the window's
    title, or an empty text when no review opened or it has no such button. */
juce::String confirmVelocityReview(const juce::String& caption);

/** Waits for the Nord key-zone dialog and confirms its mapping when it may be exported, first removing
    the rows given (row positions as the dialog shows them, highest first); returns the window's title, or
    an empty text when no dialog opened or its mapping cannot be exported. */
juce::String confirmNordMapping(std::vector<size_t> removeRows = {});

/** Closes every dialog window left open and lets the deletions happen. */
void closeDialogs();
} // namespace quillmere::test
