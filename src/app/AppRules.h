#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quillmere
{
/** What the application's quit check found: a job that must not be cut off, and work that quitting
    would throw away. */
struct QuitCheck
{
    bool editorBusy = false;       // a load, save or export of the editor's sample runs
    bool workspaceBusy = false;    // a workspace job, an Export All destination step or a library save
    bool editorEdited = false;     // the editor holds unsaved edits
    bool workspaceUnsaved = false; // the workspace holds unexported work
};

enum class QuitAnswer
{
    refuse, // "Operation in progress": the request is dropped
    quit,   // at once
    ask     // "Discard unexported edits and batch proposals?"
};

/** Busy refuses whatever is unsaved; otherwise unsaved work asks and nothing unsaved quits. */
QuitAnswer decideQuit(const QuitCheck& check) noexcept;

/** The sample named by the whole command line: trimmed, enclosing quotation marks removed, relative to
    the working folder ("~" is the home folder). Only an existing regular file counts; an empty line,
    a folder or a missing path give nothing. There are no options. */
std::optional<juce::File> commandLineFile(const juce::String& commandLine);
} // namespace quillmere
