/*
 * Holds the fixed table of export destinations and looks items up by their list id. Each entry
 * pairs a display text with whether Export All writes one instrument file, its destination and
 * name target, which review dialog runs and its title, and the Yamaha, Decent and project-update
 * switches. destinationChosenStatus builds the status line from the same table.
 */
#include "workspace/ExportMenu.h"

namespace quillmere
{
const std::array<ExportMenuItem, 8>& exportMenuItems()
{
    using D = ExportDestination;
    using N = AudioNameTarget;
    using R = ExportReview;
    // Entry order must follow ExportMenuId, ids 1 to 8, because exportMenuItem indexes by id minus
    // one.
    static const std::array<ExportMenuItem, 8> items{{
        {ExportMenuId::wavAiff, "WAV / AIFF", false, D::none, N::plain, R::none, "", false, false, false},
        {ExportMenuId::nord, "Nord Sample Editor", true, D::nord, N::plain, R::nordMapping,
         "Nord Export - Mapping Preview", false, false, false},
        {ExportMenuId::soundFont2, "SoundFont 2", true, D::soundFont2, N::plain, R::velocityPreview,
         "SoundFont Velocity Preview", false, false, false},
        {ExportMenuId::updateNord, "Update existing Nord project...", true, D::nord, N::plain, R::nordMapping,
         "Nord Export - Mapping Preview", false, false, true},
        {ExportMenuId::mainStage, "MainStage / Logic Sampler", false, D::none, N::mainStage, R::none, "", false, false,
         false},
        {ExportMenuId::sampleRobot, "SampleRobot", false, D::none, N::sampleRobot, R::none, "", false, false, false},
        {ExportMenuId::yamaha, "Yamaha MONTAGE / MODX", true, D::yamaha, N::plain, R::velocityPreview,
         "Yamaha Library Preview", true, false, false},
        {ExportMenuId::decentSampler, "Decent Sampler", true, D::decentSampler, N::plain, R::velocityPreview,
         "Decent Sampler Preview", false, true, false},
    }};
    return items;
}

const ExportMenuItem* exportMenuItem(int id) noexcept
{
    const auto& items = exportMenuItems();
    // Ids start at 1, so id 3 maps to items[2], SoundFont 2; 0, negatives and ids past the last
    // entry give null.
    return id >= 1 && id <= static_cast<int>(items.size()) ? &items[static_cast<size_t>(id - 1)] : nullptr;
}

juce::String destinationChosenStatus(int id)
{
    // The two Nord items get a status describing their extra steps. Any other id shows its item
    // text, or only the prefix for an unknown id.
    if (id == static_cast<int>(ExportMenuId::nord))
        return "Nord: review sample names, then edit the key mapping before exporting a new .nsmpproj.";
    if (id == static_cast<int>(ExportMenuId::updateNord))
        return "Nord update: choose an existing .nsmpproj, review its mapping, then save a separate copy.";
    const auto* item = exportMenuItem(id);
    return juce::String("Export destination: ") + (item != nullptr ? item->text : "");
}
} // namespace quillmere
