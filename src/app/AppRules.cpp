/*
 * Pure decisions for the application shell: whether a quit request quits, asks first or is
 * refused, and which existing file, if any, the command line names.
 */
#include "app/AppRules.h"

#include <filesystem>
#include <system_error>

namespace quillmere
{
QuitAnswer decideQuit(const QuitCheck& check) noexcept
{
    // Busy is checked before unsaved work, so a running job refuses the quit even when edits are
    // also unsaved.
    if (check.editorBusy || check.workspaceBusy)
        return QuitAnswer::refuse;
    if (check.editorEdited || check.workspaceUnsaved)
        return QuitAnswer::ask;
    return QuitAnswer::quit;
}

std::optional<juce::File> commandLineFile(const juce::String& commandLine)
{
    if (commandLine.isEmpty())
        return std::nullopt;
    const auto path = commandLine.trim().unquoted();
    if (path.isEmpty())
        return std::nullopt;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    std::error_code error;
    // The error_code overload does not throw, so a path that cannot be inspected simply counts as
    // no file.
    if (! std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return std::nullopt;
    return file;
}
} // namespace quillmere
