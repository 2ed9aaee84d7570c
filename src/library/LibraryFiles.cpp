/*
 * Prepares the file chooser requests of the library panel: the starting file, filter pattern,
 * title and overwrite warning for opening, saving, Yamaha export and single-sample export.
 * Suggested names pass through legalName or ExportNaming::fileBase. It also gives the mode new
 * files get under the process umask, and the folder choosers start in.
 */
#include "library/LibraryFiles.h"

#include "instrument/ExportNaming.h"
#include "library/LibraryControls.h"

#include <cstring>
#include <fstream>
#include <string>

namespace quillmere
{
namespace
{
// The limit counts bytes, not characters; legalName backs its cut off to a UTF-8 character
// boundary.
constexpr size_t maxNameBytes = 128;

bool refusedInNames(unsigned char c)
{
    // Control bytes, DEL and the listed path and wildcard characters each become '_' in legalName.
    return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

bool continuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}
} // namespace

// Every extension is listed in upper and lower case, so a case-sensitive filter matches either
// spelling.
const std::string LibraryFiles::openPattern =
    "*.qmlibrary;*.X7L;*.x7l;*.X7U;*.x7u;*.X8L;*.x8l;*.X8U;*.x8u;*.Y2L;*.y2l;*.Y2U;*.y2u;*.X0A;*.x0a;*.X0V;*.x0v;"
    "*.X0W;*.x0w;*.X3A;*.x3a;*.X3V;*.x3v;*.X3W;*.x3w;*.X6A;*.x6a;*.X6V;*.x6v;*.X6W;*.x6w;*.sfz;*.SFZ;*.sfz2;*.SFZ2;"
    "*.sf2;*.SF2;*.dspreset;*.DSPRESET;*.exs;*.EXS";

LibraryFileRequest LibraryFiles::request(LibraryFileTask task, const std::string& libraryName,
                                         const std::string& firstNativeVersion, const juce::File& folder)
{
    // Only Yamaha export takes its extension from the first performance's version; open and save
    // both suggest ".qmlibrary".
    const auto extension =
        task == LibraryFileTask::exportYamaha ? LibraryControls::yamahaExtension(firstNativeVersion) : ".qmlibrary";
    LibraryFileRequest request;
    request.start = folder.getChildFile(juce::String::fromUTF8(legalName(libraryName, "Library").c_str()) + extension);
    request.open = task == LibraryFileTask::open;
    // Every task but open writes a file, so only those tasks warn before overwriting one.
    request.warnOverwrite = ! request.open;
    // Opening filters on every readable format; the other tasks filter on the one extension they
    // write.
    request.pattern = request.open ? openPattern : "*" + extension;
    switch (task)
    {
    case LibraryFileTask::open:
        request.title = "Import Instrument Library";
        break;
    case LibraryFileTask::save:
        request.title = "Save Quillmere Library Project";
        break;
    case LibraryFileTask::exportYamaha:
        request.title = "Export Yamaha Library";
        break;
    }
    return request;
}

LibraryFileRequest LibraryFiles::sampleExport(const ExportItem& sample, bool aiff, const juce::File& folder)
{
    // A sample without a name of its own is named after the stem of its source file, and an empty
    // fileBase result falls back to "Sample".
    const auto name =
        sample.state.name.empty() ? std::filesystem::path(sample.sourcePath).stem().string() : sample.state.name;
    auto base = ExportNaming::fileBase(name);
    if (base.empty())
        base = "Sample";
    const juce::String extension = aiff ? ".aiff" : ".wav";

    LibraryFileRequest request;
    request.title = "Export Sample";
    // The start file is one not yet present in folder, so the suggestion never points at an
    // existing file.
    request.start = folder.getNonexistentChildFile(juce::String::fromUTF8(base.c_str()), extension, true);
    request.pattern = ("*" + extension).toStdString();
    return request;
}

juce::File LibraryFiles::sampleTarget(const juce::File& chosen, bool aiff)
{
    // Forces the extension of the chosen format, whatever extension the user typed, or none.
    return chosen.withFileExtension(aiff ? ".aiff" : ".wav");
}

std::string LibraryFiles::legalName(const std::string& name, const std::string& fallback)
{
    std::string legal;
    for (const auto c : name)
        legal += refusedInNames(static_cast<unsigned char>(c)) ? '_' : c;

    // Leading spaces and dots are stripped, so the result never starts with a dot. A name made
    // only of them, such as "...", ends up empty and gets the fallback.
    const auto first = legal.find_first_not_of(" .");
    legal = first == std::string::npos ? std::string() : legal.substr(first);
    if (legal.size() > maxNameBytes)
    {
        auto cut = maxNameBytes;
        // legal[cut] is the first byte past the kept part. Example: if byte 128 is the second byte
        // of a two-byte character, cut moves to 127 and the whole character is dropped.
        while (cut > 0 && continuationByte(static_cast<unsigned char>(legal[cut])))
            --cut;
        legal.resize(cut);
    }
    // Trimming comes after the cut, because cutting can leave spaces at the new end.
    while (! legal.empty() && legal.back() == ' ')
        legal.pop_back();
    return legal.empty() ? fallback : legal;
}

unsigned LibraryFiles::newFileMode()
{
    unsigned mask = 022; // the usual umask, should the kernel not tell
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            mask = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    return 0666u & ~mask;
}

juce::File LibraryFiles::documents()
{
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    // Falls back to the home folder when the documents location is not a directory.
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}
} // namespace quillmere
