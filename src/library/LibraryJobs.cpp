#include "library/LibraryJobs.h"

#include "engine/io/AudioFileService.h"
#include "engine/session/BatchProcessor.h"

#include <stdexcept>

namespace quillmere
{
LibraryJobs::PresetListing LibraryJobs::listPresets(const std::filesystem::path& soundFont)
{
    PresetListing listing;
    listing.fingerprint = AudioFileService::fingerprint(soundFont);
    listing.labels = QuillLibrary::sf2Presets(soundFont);
    if (AudioFileService::fingerprint(soundFont) != listing.fingerprint)
        throw std::runtime_error("SoundFont changed while reading. Open it again.");
    return listing;
}

QuillLibrary LibraryJobs::importPreset(const std::filesystem::path& soundFont, const std::string& fingerprint,
                                       int presetIndex)
{
    if (AudioFileService::fingerprint(soundFont) != fingerprint)
        throw std::runtime_error("SoundFont changed after preset selection. Open it again.");
    return QuillLibrary::importSf2(soundFont, presetIndex);
}

void LibraryJobs::exportSample(const ExportItem& sample, const std::filesystem::path& target, bool aiff)
{
    const auto loaded = AudioFileService::load(sample.sourcePath);
    if (loaded->fingerprint != sample.sourceSha256)
        throw std::runtime_error("Library sample changed. Reopen the library.");
    auto state = sample.state;
    state.source = loaded;
    if (state.mapping && ! state.mapping->loopOn)
    {
        state.hasLoop = false;
        state.candidateActive = false;
    }
    BatchProcessor::exportFile(std::move(state), target, aiff ? Container::aiff : Container::wav);
}
} // namespace quillmere
