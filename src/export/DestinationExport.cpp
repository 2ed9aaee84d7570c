/*
 * Exports a list of items to one of four instrument destinations, staging all output in a hidden
 * folder beside the target and publishing it only at the end. A table gives each destination its
 * extension and writers: SF2 and Yamaha write the main file from the items themselves, while Nord
 * and Decent Sampler first get every item prepared, checked and rendered to WAV files in a staged
 * media folder, then a main file that refers to them. The media is moved to its final folder
 * before the main file is hard-linked onto the target; any failure removes the staging folder and
 * a media folder this call created. It also derives a sample's key mapping from the zone declared
 * in its file or its filename.
 */
#include "export/DestinationExport.h"

#include "engine/io/AudioFileService.h"
#include "export/DecentPreset.h"
#include "export/NordProject.h"
#include "export/SamplePreparation.h"
#include "export/SoundFontWriter.h"
#include "export/YamahaExport.h"
#include "instrument/ExportNaming.h"

#include <juce_core/juce_core.h>

#include <set>
#include <stdexcept>
#include <utility>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

// Fewest frames between Start and loop start that checkNordSample accepts; its message states the
// same 92.
constexpr int64_t nordLoopLead = 92;

/** One export as its destination's writer sees it: the request and the staged paths. */
struct StagedExport
{
    // These references point into write's arguments, so a StagedExport must not outlive that call.
    const std::vector<ExportItem>& items;
    const fs::path& existingNordProject;
    const std::optional<DecentTemplate>& decentTemplate;
    const std::atomic<bool>* cancel;
    std::string stem;
    fs::path main;         // the staged main file
    std::string mediaName; // "<stem>_Media"
    fs::path media;        // the staged media folder
};

/** A destination: its file extension and its writer. A writer of rendered media gets every item
    prepared, checked and rendered into the media folder first, which is then published beside the
    target; the other writers prepare and render the items themselves. */
struct Destination
{
    ExportDestination id;
    const char* extension;
    // Set only for destinations that write everything themselves; write calls it when writeMedia
    // is null.
    void (*writeItems)(const StagedExport&);
    // Called for each prepared item before it is rendered; throws to refuse the sample.
    void (*checkSample)(const Prepared&);
    // Non-null marks a media-folder destination; it receives the infos of every rendered file.
    void (*writeMedia)(const StagedExport&, const std::vector<ExportSampleInfo>&);

    bool hasMediaFolder() const noexcept { return writeMedia != nullptr; }
};

void writeSoundFont(const StagedExport& staged)
{
    soundFont(staged.items, staged.main, staged.stem, staged.cancel);
}

void writeYamaha(const StagedExport& staged)
{
    // One performance named after the target's stem carries all items.
    YamahaPerformance performance;
    performance.name = staged.stem;
    performance.samples = staged.items;
    yamahaLibrary({performance}, staged.main, staged.cancel);
}

void checkNordSample(const Prepared& prepared)
{
    const auto& info = prepared.info;
    // A looping sample needs at least 92 frames between Start and loop start: start 0 with
    // loopStart 91 is refused, 92 passes. Samples that do not loop always pass.
    require(! info.loop || info.loopStart - info.start >= nordLoopLead,
            "Nord Sample Editor moves loops beginning within 92 samples of Start. Use WAV/AIFF or SF2 to keep this "
            "exact loop: " +
                info.name);
}

void writeNord(const StagedExport& staged, const std::vector<ExportSampleInfo>& samples)
{
    NordProject::write(samples, staged.main, staged.media, staged.existingNordProject);
}

void checkDecentSample(const Prepared& prepared)
{
    // vh below 1 leaves no playable velocity, since the preset raises loVel to at least 1: vl 0
    // and vh 0 would give loVel 1 and hiVel 0.
    require(prepared.channels() <= 2 && prepared.info.mapping.vh >= 1,
            "Decent Sampler requires mono/stereo audio and a playable velocity range.");
}

void writeDecent(const StagedExport& staged, const std::vector<ExportSampleInfo>& samples)
{
    decentPreset(samples, staged.main, juce::String(staged.mediaName), staged.decentTemplate);
}

// Looked up by id, so the order does not matter; an id not listed makes write refuse the export
// and extensionOf return "".
constexpr Destination destinations[] = {
    {ExportDestination::nord, ".nsmpproj", nullptr, checkNordSample, writeNord},
    {ExportDestination::soundFont2, ".sf2", writeSoundFont, nullptr, nullptr},
    {ExportDestination::yamaha, ".X7L", writeYamaha, nullptr, nullptr},
    {ExportDestination::decentSampler, ".dspreset", nullptr, checkDecentSample, writeDecent},
};

const Destination* destinationOf(ExportDestination id) noexcept
{
    for (const auto& destination : destinations)
        if (destination.id == id)
            return &destination;
    return nullptr;
}

// The first of base, base_2, base_3, ... whose lower-case form no earlier media file has taken.
std::string uniqueName(const std::string& base, std::set<juce::String>& used)
{
    for (int counter = 1;; ++counter)
    {
        const auto name = counter == 1 ? base : base + "_" + std::to_string(counter);
        // Names are compared in lower case so none differ only by case: "Pad", "pad", "PAD" become
        // Pad, pad_2 and PAD_3, since "PAD_2" folds to the taken "pad_2".
        if (used.insert(juce::String(name).toLowerCase()).second)
            return name;
    }
}

/** Prepares, checks and renders every item into the staged media folder, one at a time, and
    describes each rendered file. */
std::vector<ExportSampleInfo> renderMediaFiles(const Destination& destination, const StagedExport& staged)
{
    std::vector<ExportSampleInfo> infos;
    std::set<juce::String> used;
    for (const auto& item : staged.items)
    {
        // Cancellation is checked between items; renderMedia also receives the flag.
        checkCancelled(staged.cancel);
        auto prepared = prepare(item);
        // The check runs before rendering, so a refused sample costs no render and stops the
        // export.
        destination.checkSample(prepared);
        auto& info = prepared.info;
        const auto base = ExportNaming::fileBase(info.name);
        // An empty base would give a file named only ".wav", so it is refused.
        require(! base.empty(), "Sample name is empty.");
        // The path points into the staging folder, which is what the writer sees; write maps each
        // file name to the final media folder for its return value.
        info.media = (staged.media / (uniqueName(base, used) + ".wav")).string();
        info.exportedAs = item.exportedAs;
        renderMedia(prepared, staged.cancel);
        infos.push_back(info);
    }
    return infos;
}
} // namespace

UnreadableSource::UnreadableSource(fs::path source)
    : std::runtime_error("Cannot read source mapping."), path(std::move(source))
{
}

std::vector<fs::path> DestinationExport::write(ExportDestination id, const std::vector<ExportItem>& items,
                                               const fs::path& requestedTarget, const fs::path& existingNordProject,
                                               const std::atomic<bool>* cancel,
                                               const std::optional<DecentTemplate>& decentTemplate)
{
    const auto* destination = destinationOf(id);
    require(destination != nullptr && ! items.empty(), "Choose an instrument export target and at least one sample.");
    // Made absolute so parent_path names a real folder even for a bare file name such as
    // "Bell.sf2".
    const auto target = fs::absolute(requestedTarget);
    const auto folder = target.parent_path();
    std::error_code error;
    require(fs::is_directory(folder, error), "Output folder does not exist.");
    // With the error_code overload a failing query returns false, so an unreadable target counts
    // as absent here; the hard link below still refuses an existing one.
    require(! fs::exists(target, error), "Export requires a new file. Existing files are never overwritten.");
    require(target.extension().string() == destination->extension, "Choose the correct export extension.");

    // A random name in the target's own folder keeps staging on the same file system, which the
    // renames and the hard link need.
    const auto staging = folder / (".Quillmere-export-" + juce::Uuid().toString().toStdString());
    // create_directory returns false when the name already exists and throws on other failures.
    if (! fs::create_directory(staging))
        throw std::runtime_error("Cannot create export staging folder.");

    StagedExport staged{items, existingNordProject, decentTemplate, cancel, target.stem().string(), {}, {}, {}};
    staged.main = staging / target.filename();
    staged.mediaName = staged.stem + "_Media";
    staged.media = staging / staged.mediaName;
    const auto media = folder / staged.mediaName;
    // Set only after this call created the final media folder, so the cleanup never removes a
    // folder made by someone else.
    bool mediaReserved = false;
    std::vector<fs::path> published;

    try
    {
        if (! destination->hasMediaFolder())
        {
            destination->writeItems(staged);
        }
        else
        {
            // symlink_status makes even a dangling link at that name count as taken.
            require(! fs::exists(fs::symlink_status(media, error)),
                    "Choose a new project name; its media folder already exists.");
            fs::create_directory(staged.media);
            const auto samples = renderMediaFiles(*destination, staged);
            destination->writeMedia(staged, samples);
            // These paths name where each file will end up after the move below.
            for (const auto& sample : samples)
                published.push_back(media / fs::path(sample.media).filename());

            // create_directory returns false if the folder appeared since the check above, so an
            // existing folder is never filled.
            require(fs::create_directory(media), "Cannot reserve destination media folder.");
            mediaReserved = true;
            // Every staged entry, WAVs and any Decent artwork, moves into the reserved folder; a
            // failing rename throws and the catch removes the partly filled folder.
            for (const auto& entry : fs::directory_iterator(staged.media))
                fs::rename(entry.path(), media / entry.path().filename());
        }

        // Last cancellation check before the target appears; once the link exists the export is
        // complete.
        checkCancelled(cancel);
        // The hard link fails when the target exists by now, so an existing file is never
        // replaced.
        fs::create_hard_link(staged.main, target);
    }
    catch (...)
    {
        if (mediaReserved)
            fs::remove_all(media, error);
        fs::remove_all(staging, error);
        throw;
    }
    // The target keeps its data through the hard link when the staged name is removed with the
    // folder.
    fs::remove_all(staging, error);
    return published;
}

const char* DestinationExport::extensionOf(ExportDestination id) noexcept
{
    const auto* destination = destinationOf(id);
    return destination != nullptr ? destination->extension : "";
}

SampleMapping DestinationExport::detectedMapping(const AudioFileModel& model)
{
    return detectedMapping(model.path, AudioFileService::declaredZone(model.path));
}

SampleMapping DestinationExport::detectedMapping(const fs::path& file, const std::optional<DeclaredZone>& declared)
{
    // No declared zone means the source could not be read; the exception carries its path for the
    // caller.
    if (! declared)
        throw UnreadableSource(file);

    SampleMapping mapping;
    // The declared root wins, then a note found in the filename, where -1 means none; with
    // neither, hasRoot stays false.
    if (declared->root)
    {
        mapping.root = *declared->root;
        mapping.hasRoot = true;
    }
    else if (const auto note = ExportNaming::filenameRoot(file); note != -1)
    {
        mapping.root = note;
        mapping.hasRoot = true;
    }

    // The range counts as declared only when both ends are; a missing end falls back to the root:
    // root 60 with only lowKey 48 gives 48 to 60 and hasRange false.
    mapping.hasRange = declared->lowKey && declared->highKey;
    mapping.low = declared->lowKey.value_or(mapping.root);
    mapping.high = declared->highKey.value_or(mapping.root);
    // Missing velocity bounds default to the full 0 to 127 range.
    mapping.vl = declared->lowVelocity.value_or(0);
    mapping.vh = declared->highVelocity.value_or(127);
    return mapping;
}
} // namespace quillmere
