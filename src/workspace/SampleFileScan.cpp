/*
 * Gathers sample files from the paths the user chose. Each folder is walked recursively into UTF-8
 * path strings, and each single file is checked directly. The strings are then sorted and
 * deduplicated before they become juce::File objects. The cancel flag is read once per chosen path
 * and once per folder entry. A folder that cannot be listed ends the scan with a runtime_error
 * that carries a sentence for the user.
 */
#include "workspace/SampleFileScan.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

[[noreturn]] void cannotList(const fs::path& folder, const std::error_code& error)
{
    throw std::runtime_error("Cannot read the folder " + folder.string() + ": " + error.message() + ".");
}

bool isSampleFile(const fs::path& file)
{
    std::error_code error;
    // The error_code overload returns false when the file cannot be examined, so such a path
    // counts as not a sample instead of throwing.
    return fs::is_regular_file(file, error) &&
           SampleFileScan::isSampleFileName(juce::String(juce::CharPointer_UTF8(file.filename().c_str())));
}

void walk(const fs::path& folder, const std::atomic<bool>& cancel, std::vector<std::string>& found)
{
    std::error_code error;
    // skip_permission_denied passes over unreadable sub-folders; an error here means the chosen
    // folder itself could not be opened.
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        cannotList(folder, error);
    // Links to folders are listed but never entered: only follow_directory_symlink would enter them.
    for (const fs::recursive_directory_iterator end; entries != end; entries.increment(error))
    {
        if (error)
            cannotList(folder, error);
        // Cancelling returns quietly and keeps what was found so far, so collect still sorts and
        // returns a partial list.
        if (cancel)
            return;
        if (isSampleFile(entries->path()))
            found.push_back(entries->path().string());
    }
    if (error)
        cannotList(folder, error);
}
} // namespace

bool SampleFileScan::isSampleFileName(const juce::String& fileName)
{
    const auto dot = fileName.lastIndexOfChar('.');
    if (dot < 0)
        return false;
    const auto extension = fileName.substring(dot + 1).toLowerCase();
    return extension == "wav" || extension == "aif" || extension == "aiff" || extension == "aifc";
}

std::vector<juce::File> SampleFileScan::collect(const juce::Array<juce::File>& paths, const std::atomic<bool>& cancel)
{
    std::vector<std::string> found;
    for (const auto& chosen : paths)
    {
        if (cancel)
            break;
        const fs::path path(chosen.getFullPathName().toStdString());
        std::error_code error;
        if (fs::is_directory(path, error))
            walk(path, cancel, found);
        else if (isSampleFile(path))
            found.push_back(path.string());
    }

    // Byte order of UTF-8 text is code point order.
    std::sort(found.begin(), found.end());
    std::vector<juce::File> files;
    files.reserve(found.size());
    for (const auto& path : found)
    {
        juce::File file(juce::String(juce::CharPointer_UTF8(path.c_str())));
        // Sorting placed duplicates next to each other, so comparing with the last kept file is
        // enough; a file named directly and also through its folder is kept once.
        if (files.empty() || files.back() != file)
            files.push_back(std::move(file));
    }
    return files;
}
} // namespace quillmere
