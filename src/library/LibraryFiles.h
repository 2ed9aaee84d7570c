#pragma once

#include "instrument/ExportItem.h"

#include <juce_core/juce_core.h>

#include <string>

namespace quillmere
{
/** What a library panel asks of a file chooser. */
struct LibraryFileRequest
{
    std::string title;
    juce::File start;    // the suggested file, in the folder the chooser starts in
    std::string pattern; // wildcards separated by ";"
    bool open = false;   // pick an existing file; otherwise name a file to write
    bool warnOverwrite = false;
};

/** The three file tasks of a library panel's chooser. */
enum class LibraryFileTask
{
    open,         // "Open...": a project, an instrument or a sound bank
    save,         // "Save As..." (and "Save" of a library never saved)
    exportYamaha, // the Yamaha library export
};

/** The file requests of the library window and the rules of the names it suggests. The suggested
    name comes from the library or sample name, which the user types freely, so it is made a plain
    file name first: it can never name another folder. Pure functions; any thread. */
struct LibraryFiles
{
    /** Every file the library window opens, in both letter cases. */
    static const std::string openPattern;

    /** Title, pattern and suggested file: the library name plus ".qmlibrary", or plus the Yamaha
        extension of its first Performance's version, in folder. Open starts from the same name. */
    static LibraryFileRequest request(LibraryFileTask task, const std::string& libraryName,
                                      const std::string& firstNativeVersion, const juce::File& folder);

    /** "Export Sample" as WAV or AIFF: the first free name in folder made from the sample's name (its
        file's stem when it has none) as a file base, numbered in brackets when taken. No overwrite
        warning: the export never replaces a file. */
    static LibraryFileRequest sampleExport(const ExportItem& sample, bool aiff, const juce::File& folder);

    /** The chosen file with the export's extension in place of its own. */
    static juce::File sampleTarget(const juce::File& chosen, bool aiff);

    /** name as a plain file name: separators ("/", "\"), the characters other systems refuse in names
        (":", "*", "?", quotation mark, "<", ">", "|") and control characters become "_"; surrounding
        spaces and leading dots go (no hidden file, no "." or ".."); at most 128 bytes, cut between
        characters. An empty result gives fallback. */
    static std::string legalName(const std::string& name, const std::string& fallback);

    /** The user's Documents folder, or the home folder when there is none. */
    static juce::File documents();

    /** The permission bits a file the user asked for gets: 0666 less the process's umask. The umask is
        read, not set and restored, which would change it for every thread for a moment. */
    static unsigned newFileMode();
};
} // namespace quillmere
