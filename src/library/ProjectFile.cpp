// QuillLibrary::save, QuillLibrary::open and the project reader they share.
#include "library/QuillLibrary.h"

#include "engine/io/AudioFileService.h"
#include "engine/io/TemporaryFile.h"
#include "library/AssetNames.h"
#include "library/LibraryCancel.h"
#include "library/LibraryFiles.h"
#include "library/ProjectArchive.h"
#include "library/ProjectManifest.h"
#include "library/import/Sf2Import.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>

namespace quillmere
{
namespace
{
[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

/** The manifest an extraction left in the folder; its entry was declared, and copied, below 8 MiB. */
std::string manifestText(const std::filesystem::path& file)
{
    std::error_code error;
    if (! std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        fail("Missing library manifest");
    std::ifstream in(file, std::ios::binary);
    std::string text;
    text.resize(static_cast<size_t>(ProjectManifest::maxBytes) + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(ProjectManifest::maxBytes))
        fail("Project manifest too large");
    return text;
}

/** Every audio and native entry must hold the content its name tells; those the manifest used were
    verified while it was read, the others are fingerprinted here. */
void checkUnreferenced(const QuillLibrary& library, const std::vector<std::string>& entries,
                       const ProjectManifest::Caches& caches)
{
    for (const auto& entry : entries)
    {
        if (entry == ProjectArchive::manifestName)
            continue;
        const auto file = library.assets->file(entry);
        const bool audio = AssetNames::safeMedia(entry);
        if (audio ? caches.media.checked.count(file) != 0 : caches.natives.count(file) != 0)
            continue;
        stopIfCancelled(caches.media.cancel);
        if (AudioFileService::fingerprint(file) != AssetNames::shaOf(entry))
            fail(audio ? "Missing or damaged project audio" : "Damaged native Yamaha asset");
    }
}

/** Reads a project file into a new library. cancel is read between the pieces of the extraction, before
    and while each audio file is decoded, and between the fingerprints of the files no sample names
    (LibraryCancelled); what the manifest's own reading costs between two of those is small. */
QuillLibrary readProject(const std::filesystem::path& file, const std::atomic<bool>* cancel)
{
    QuillLibrary library;
    const auto entries = ProjectArchive::extract(file, library.assets->file({}), cancel);
    ProjectManifest::Caches caches;
    caches.media.cancel = cancel;
    ProjectManifest::read(library, manifestText(library.assets->file(ProjectArchive::manifestName)), caches);
    checkUnreferenced(library, entries, caches);
    library.path = file;
    library.modified = false;
    return library;
}

/** The permission bits of the file a save replaces, or those a new file would get under the umask. */
mode_t projectMode(const std::filesystem::path& target)
{
    struct stat existing = {};
    if (::stat(target.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    return static_cast<mode_t>(LibraryFiles::newFileMode());
}

std::string lowerExtension(const std::filesystem::path& file)
{
    const auto name = file.filename().string();
    const auto dot = name.rfind('.');
    auto extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

/** The project file of library, written beside target, read back and renamed over target. cancel is read
    before each fingerprint, while the archive is written and while it is read back (LibraryCancelled). */
void writeProject(const QuillLibrary& library, const std::filesystem::path& target, const std::atomic<bool>* cancel)
{
    if (target.extension() != ".qmlibrary")
        fail("Use .qmlibrary for editable Quillmere projects.");
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code error;
    if (! std::filesystem::is_directory(folder, error))
        fail("Choose an existing output folder");
    QuillLibrary::checkName(library.name);

    // Audio and native files in first-use order, each entry once.
    std::vector<ProjectArchive::Stored> files;
    std::set<std::string> entries;
    const auto store = [&](std::string entry, const std::filesystem::path& file)
    {
        if (entries.insert(entry).second)
            files.push_back({std::move(entry), file});
    };
    for (const auto& performance : library.performances)
    {
        for (const auto& sample : performance.samples)
        {
            stopIfCancelled(cancel);
            const std::filesystem::path source(sample.sourcePath);
            if (AudioFileService::fingerprint(source) != sample.sourceSha256)
                fail("Library audio changed");
            store(AssetNames::media(sample.sourceSha256, source.filename().string()), source);
        }
        if (! performance.native.empty())
        {
            stopIfCancelled(cancel);
            if (AudioFileService::fingerprint(performance.native) != performance.nativeSha256)
                fail("Native library asset changed");
            store(AssetNames::native(performance.nativeSha256), performance.native);
        }
    }
    const auto manifest = ProjectManifest::write(library);
    ProjectArchive::checkLimits(files, manifest.size());

    std::optional<TemporaryFile> temporary;
    try
    {
        temporary.emplace(folder);
    }
    catch (const std::runtime_error&)
    {
        fail("Cannot save library project");
    }
    if (::fchmod(temporary->fd, projectMode(target)) != 0)
        fail("Cannot save library project");
    if (! ProjectArchive::write(files, manifest, temporary->fd, cancel))
        fail("Cannot save library project");
    try
    {
        temporary->flush();
    }
    catch (const std::runtime_error&)
    {
        fail("Cannot finish project file");
    }

    if (readProject(temporary->path, cancel).performances.size() != library.performances.size())
        fail("Saved project verification failed");

    if (std::rename(temporary->path.c_str(), target.c_str()) != 0)
        fail("Cannot replace the project file; previous project preserved");
    temporary->release();
}
} // namespace

void QuillLibrary::save(const std::filesystem::path& target, const std::atomic<bool>* cancel)
{
    try
    {
        writeProject(*this, target, cancel);
    }
    catch (const LibraryCancelled&)
    {
        fail("Project save cancelled. Nothing was written.");
    }
    path = target;
    modified = false;
}

QuillLibrary::OpenFormat QuillLibrary::formatOf(const std::filesystem::path& file)
{
    const auto extension = lowerExtension(file);
    const auto among = [&](std::initializer_list<const char*> list)
    {
        for (const auto* candidate : list)
            if (extension == candidate)
                return true;
        return false;
    };
    if (extension == ".sf2")
        return OpenFormat::soundFont2;
    if (extension == ".sf3")
        return OpenFormat::soundFont3;
    if (extension == ".dspreset")
        return OpenFormat::decentSampler;
    if (extension == ".exs")
        return OpenFormat::exs;
    if (among({".sfz", ".sfz2"}))
        return OpenFormat::sfz;
    if (among({".x7l", ".x7u", ".x8l", ".x8u"}))
        return OpenFormat::yamaha;
    if (among({".y2l", ".y2u"}) || extension.rfind(".x0", 0) == 0 || extension.rfind(".x3", 0) == 0 ||
        extension.rfind(".x6", 0) == 0)
        return OpenFormat::yamahaWaveforms;
    if (among({".x7a", ".x8a", ".y2a", ".y2m", ".y2w"}))
        return OpenFormat::yamahaRefused;
    return OpenFormat::project;
}

QuillLibrary QuillLibrary::open(const std::filesystem::path& file, const std::atomic<bool>* cancel)
{
    switch (formatOf(file))
    {
    case OpenFormat::soundFont2:
        return importSf2(file, -1, cancel);
    case OpenFormat::soundFont3:
        sf2::refuseCompressedBank();
    case OpenFormat::decentSampler:
        return importDecentSampler(file, cancel);
    case OpenFormat::exs:
        return importExs(file, cancel);
    case OpenFormat::sfz:
        return importSfz(file, cancel);
    case OpenFormat::yamaha:
        return importYamaha(file, false, cancel);
    case OpenFormat::yamahaWaveforms:
        return importYamaha(file, true, cancel);
    case OpenFormat::yamahaRefused:
        fail("Yamaha backup/split files are not supported. Save an uncompressed, self-contained Library or User "
             "file on your instrument first.");
    case OpenFormat::project:
        break;
    }
    try
    {
        return readProject(file, cancel);
    }
    catch (const LibraryCancelled&)
    {
        fail("Project open cancelled.");
    }
}
} // namespace quillmere
