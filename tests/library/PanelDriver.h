#pragma once

#include "library/QuillLibraryPanel.h"
#include "support/windows/Driving.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

/** Driving the library window in tests: the message loop, the dialogs it opens and the answers the
    user would give to its choosers and menus. Message thread only. */
namespace quillmere::test
{
/** How long these tests wait for the library window's work: a job may import or save a whole library. */
inline constexpr std::chrono::milliseconds libraryWait = std::chrono::minutes(2);

/** Runs the message loop for a while, so that posted calls run. */
void pump(std::chrono::milliseconds time = std::chrono::milliseconds(50));

/** Whether real windows can be shown (a display is set). */
bool haveDisplay();

/** The alert window that is modal now, or null. */
juce::AlertWindow* modalAlert();

/** Waits for a modal alert window; null when none appeared. */
juce::AlertWindow* awaitAlert();

/** The message an alert window shows. */
juce::String messageOf(const juce::AlertWindow& alert);

/** Closes the modal alert window as its button with result would, and lets its callback run. */
void answerAlert(juce::AlertWindow& alert, int result);

/** Stands in for the user at a panel's file choosers and menus: each file request is answered with the
    next file in files (an empty juce::File when none is left: cancelled), each menu with menuItem. */
class ScriptedUser
{
public:
    explicit ScriptedUser(QuillLibraryPanel& panel);

    std::deque<juce::File> files;
    std::vector<LibraryFileRequest> requests;
    int menuItem = 0;
    std::vector<juce::String> menuTexts; // the items of the last menu
};

/** A click at x pixels into a row of the list: mouse down and up on the row, or a double click
    (clicks 2: the first click, then the second with its double-click event). mods adds keys, or a button
    other than the left one. */
void clickRow(juce::ListBox& list, int row, int x, int clicks = 1, juce::ModifierKeys mods = {});

/** Holds a job on the worker until the test opens it. */
struct Gate
{
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};

    /** Called by the job: returns once the gate is open. */
    void pass();

    /** A job that only waits at the gate. */
    QuillLibraryPanel::Job job();
};

/** The accessible text of every row of a list. */
std::vector<juce::String> rowNames(juce::ListBox& list);
} // namespace quillmere::test
