/*
 * Exports one instrument: write checks the request, makes a hidden staging folder beside the
 * target and hands the work to the soundFont2, yamaha, decentSampler or nord writer. For
 * decentSampler and nord, renderMediaFiles first renders every item into a staged media folder
 * under names that differ even when case is ignored, and the preset or project is built from the
 * returned descriptions. Nothing is published until all writing succeeds: the media files move
 * into a newly created media folder, then the main file is hard-linked to the target. Any
 * exception removes the staging folder, and a media folder this call created, before it is
 * rethrown.
 */
#include "export/DecentPreset.h"
#include "export/DestinationExport.h"
#include "export/NordProject.h"
#include "export/SamplePreparation.h"
#include "export/SoundFontWriter.h"
#include "instrument/ExportNaming.h"

#include <juce_core/juce_core.h>

#include <set>
#include <stdexcept>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

// Least gap in frames between Start and the loop start that the nord destination accepts; a nearer
// loop is refused, as the message below says.
constexpr int64_t nordLoopLead = 92;

// The first of base, base_2, base_3, ... whose lower-case form no earlier media file has taken.
std::string uniqueName(const std::string& base, std::set<juce::String>& used)
{
    // Counter 1 tries the bare base and later passes append "_2", "_3", and so on. For example,
    // "Kick" and then "kick" give "Kick" and "kick_2".
    for (int counter = 1;; ++counter)
    {
        const auto name = counter == 1 ? base : base + "_" + std::to_string(counter);
        // The set holds lower-case forms, so insert fails for a name that differs from an earlier
        // one only in case, and the loop moves on to the next suffix.
        if (used.insert(juce::String(name).toLowerCase()).second)
            return name;
    }
}

// Renders every item's media file into the staged media folder and describes it.
std::vector<ExportSampleInfo> renderMediaFiles(ExportDestination destination, const std::vector<ExportItem>& items,
                                               const fs::path& stagedMedia, const std::atomic<bool>* cancel)
{
    std::vector<ExportSampleInfo> infos;
    std::set<juce::String> used;
    for (const auto& item : items)
    {
        checkCancelled(cancel);
        auto prepared = prepare(item);
        auto& info = prepared.info;
        // Applies only to looped samples. Start 1000 with loopStart 1050 is refused, while
        // loopStart 1092 passes.
        if (destination == ExportDestination::nord)
            require(
                ! info.loop || info.loopStart - info.start >= nordLoopLead,
                "Nord Sample Editor moves loops beginning within 92 samples of Start. Use WAV/AIFF or SF2 to keep this "
                "exact loop: " +
                    info.name);
        // Besides the channel limit, vh must be at least 1. A range whose top velocity is 0 cannot
        // be played.
        if (destination == ExportDestination::decentSampler)
            require(prepared.channels() <= 2 && info.mapping.vh >= 1,
                    "Decent Sampler requires mono/stereo audio and a playable velocity range.");
        const auto base = ExportNaming::fileBase(info.name);
        // An empty base would leave a file named only ".wav", so the export stops here instead.
        require(! base.empty(), "Sample name is empty.");
        // info refers into prepared, so the staged path set here is the one renderMedia writes to,
        // and it travels on in the description.
        info.media = (stagedMedia / (uniqueName(base, used) + ".wav")).string();
        renderMedia(prepared, cancel);
        // The description is copied only after its file is rendered, and infos keeps item order.
        infos.push_back(info);
    }
    return infos;
}
} // namespace

// write compares this text, case-sensitively, with the target's extension. none gives "", but
// write has already refused none by then.
const char* DestinationExport::extensionOf(ExportDestination destination) noexcept
{
    switch (destination)
    {
    case ExportDestination::nord:
        return ".nsmpproj";
    case ExportDestination::soundFont2:
        return ".sf2";
    case ExportDestination::yamaha:
        return ".X7L";
    case ExportDestination::decentSampler:
        return ".dspreset";
    case ExportDestination::none:
        break;
    }
    return "";
}

void DestinationExport::write(ExportDestination destination, const std::vector<ExportItem>& items,
                              const fs::path& requestedTarget, const fs::path& existingNordProject,
                              const std::atomic<bool>* cancel, const std::optional<DecentTemplate>& decentTemplate)
{
    require(destination != ExportDestination::none && ! items.empty(),
            "Choose an instrument export target and at least one sample.");
    // An absolute path gives a real parent even for a bare name, so "Piano.sf2" resolves to the
    // current folder rather than an empty path.
    const auto target = fs::absolute(requestedTarget);
    const auto folder = target.parent_path();
    std::error_code error;
    require(fs::is_directory(folder, error), "Output folder does not exist.");
    // If a file appears at the target after this check, the final create_hard_link still fails,
    // because link creation never replaces an existing entry.
    require(! fs::exists(target, error), "Export requires a new file. Existing files are never overwritten.");
    // The match is exact: "Piano.SF2" is refused for soundFont2.
    require(target.extension().string() == extensionOf(destination), "Choose the correct export extension.");

    // The random UUID gives each export its own staging folder. create_directory returns false
    // when the name is already taken, and that counts as failure.
    const auto staging = folder / (".Quillmere-export-" + juce::Uuid().toString().toStdString());
    if (! fs::create_directory(staging))
        throw std::runtime_error("Cannot create export staging folder.");

    const auto stem = target.stem().string();
    const auto stagedMain = staging / target.filename();
    // "Piano.dspreset" gives "Piano_Media", both beside the target and inside staging.
    const auto mediaName = stem + "_Media";
    const auto media = folder / mediaName;
    const auto stagedMedia = staging / mediaName;
    // This is set only once this call has created the destination media folder, so cleanup never
    // deletes a folder that existed before.
    bool mediaReserved = false;

    try
    {
        if (destination == ExportDestination::soundFont2)
        {
            soundFont(items, stagedMain, stem, cancel);
        }
        else if (destination == ExportDestination::yamaha)
        {
            YamahaPerformance performance;
            performance.name = stem;
            performance.samples = items;
            yamahaLibrary({performance}, stagedMain, cancel);
        }
        else
        {
            // symlink_status also treats a dangling link of that name as taken.
            require(! fs::exists(fs::symlink_status(media, error)),
                    "Choose a new project name; its media folder already exists.");
            fs::create_directory(stagedMedia);
            const auto infos = renderMediaFiles(destination, items, stagedMedia, cancel);
            // The decentSampler preset gets the media folder's name, while the nord writer gets
            // the staged folder itself.
            if (destination == ExportDestination::decentSampler)
                decentPreset(infos, stagedMain, juce::String(mediaName), decentTemplate);
            else
                NordProject::write(infos, stagedMain, stagedMedia, existingNordProject);

            // A folder that appeared since the check above makes this return false, so the export
            // stops rather than mixing files into it.
            require(fs::create_directory(media), "Cannot reserve destination media folder.");
            mediaReserved = true;
            // Staging and media share one parent folder, so each rename moves a file within one
            // file system.
            for (const auto& entry : fs::directory_iterator(stagedMedia))
                fs::rename(entry.path(), media / entry.path().filename());
        }

        // This is the last cancellation point. After the link is made, nothing is undone.
        checkCancelled(cancel);
        fs::create_hard_link(stagedMain, target);
    }
    catch (...)
    {
        if (mediaReserved)
            fs::remove_all(media, error);
        // Cleanup errors land in error and are ignored, so the original exception is the one
        // rethrown.
        fs::remove_all(staging, error);
        throw;
    }
    // The target keeps its data through its own link when the staged name is removed.
    fs::remove_all(staging, error);
}
} // namespace quillmere
