/*
 * Runs the library window's worker jobs that must not act on a file that changed under them:
 * listing and importing SoundFont presets, and exporting one library sample. Each compares a
 * fingerprint of the source taken at one moment with one taken later and throws a message for the
 * user on a mismatch. A bank or sample replaced mid-job therefore never yields labels, a library
 * or a file built from changed contents.
 */
#include "library/LibraryJobs.h"

#include "engine/io/AudioFileService.h"
#include "engine/session/BatchProcessor.h"
#include "library/LibraryFiles.h"
#include "library/import/Sf2Import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace quillmere
{
LibraryJobs::PresetListing LibraryJobs::listPresets(const std::filesystem::path& soundFont)
{
    PresetListing listing;
    listing.fingerprint = AudioFileService::fingerprint(soundFont);
    listing.labels = QuillLibrary::sf2Presets(soundFont);
    // Hashing again after sf2Presets means labels read from a bank that was rewritten during the
    // read are refused, not shown.
    if (AudioFileService::fingerprint(soundFont) != listing.fingerprint)
        throw std::runtime_error("SoundFont changed while reading. Open it again.");
    return listing;
}

QuillLibrary LibraryJobs::importPreset(const std::filesystem::path& soundFont, const std::string& fingerprint,
                                       int presetIndex, const std::atomic<bool>* cancel)
{
    QuillLibrary library;
    sf2::importInto(library, soundFont, presetIndex, cancel, {},
                    [&fingerprint](const std::string& first)
                    {
                        // The import hands over the fingerprint from its own first pass, so the
                        // bank is not read a third time just for this check.
                        if (first != fingerprint)
                            throw std::runtime_error("SoundFont changed after preset selection. Open it again.");
                    });
    return library;
}

void LibraryJobs::exportSample(const ExportItem& sample, const std::filesystem::path& target, bool aiff)
{
    const auto loaded = AudioFileService::load(sample.sourcePath);
    if (loaded->fingerprint != sample.sourceSha256)
        throw std::runtime_error("Library sample changed. Reopen the library.");
    auto state = sample.state;
    state.source = loaded;
    // A zone whose mapping turns looping off loses both its loop and any active loop proposal
    // before writing.
    if (state.mapping && ! state.mapping->loopOn)
    {
        state.hasLoop = false;
        state.candidateActive = false;
    }
    BatchProcessor::exportFile(std::move(state), target, aiff ? Container::aiff : Container::wav);

    // The writer gives a new file its source's mode, and a library's copies are often private (0600).
    // The file is complete and in place already, so a mode that cannot be set is no reason to refuse it.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status = {};
    // O_NOFOLLOW and the S_ISREG test keep the mode change to a regular file opened at target
    // itself; fchmod's result is ignored.
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        (void)::fchmod(fd, static_cast<mode_t>(LibraryFiles::newFileMode()));
    if (fd >= 0)
        ::close(fd);
}
} // namespace quillmere
