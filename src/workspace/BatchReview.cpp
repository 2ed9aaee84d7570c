/*
 * Loads and compares the editing state of a batch row. loaded decodes the row's file and attaches
 * it only while its fingerprint still matches the row's. changed reports whether a review altered
 * anything an export would write. noteZone and withoutLoop describe how the row plays as a mapped
 * note.
 */
#include "workspace/BatchReview.h"

#include "editor/EditorTerms.h"
#include "engine/io/AudioFileService.h"

#include <stdexcept>

namespace quillmere
{
namespace
{
bool sameCrossfade(const CrossfadeSettings& a, const CrossfadeSettings& b) noexcept
{
    // Two crossfades are equal when fade length and curve match. The method counts only when the
    // fade has a length, so differing methods at fade 0 still compare equal.
    return a.fade == b.fade && a.curve == b.curve && (a.fade == 0 || a.method == b.method);
}
} // namespace

EditorState BatchReview::loaded(const juce::File& file, const std::string& rowSha256, EditorState stored)
{
    const auto model = AudioFileService::load(std::filesystem::path(file.getFullPathName().toStdString()));
    // A fingerprint mismatch throws before stored is given the new source.
    if (model->fingerprint != rowSha256)
        throw std::runtime_error("Source changed; analyze again.");
    stored.source = model;
    return stored;
}

bool BatchReview::changed(const EditorState& stored, const EditorState& reviewed) noexcept
{
    return stored.model != reviewed.model || ! sameCrossfade(activeCrossfade(stored), activeCrossfade(reviewed)) ||
           stored.selected != reviewed.selected || stored.proposals != reviewed.proposals ||
           stored.candidateActive != reviewed.candidateActive || stored.trim != reviewed.trim ||
           stored.hasLoop != reviewed.hasLoop || stored.bpm != reviewed.bpm || stored.name != reviewed.name ||
           stored.normalize.gain != reviewed.normalize.gain;
}

BatchReview::NoteZone BatchReview::noteZone(const EditorState& state) noexcept
{
    if (! state.mapping)
        return {};
    return {state.mapping->root, state.mapping->loopOn};
}

void BatchReview::withoutLoop(EditorState& state) noexcept
{
    state.hasLoop = false;
    state.candidateActive = false;
}
} // namespace quillmere
