/*
 * Keeps the state of Export All's steps and the helper functions the dialogs and jobs rely on.
 * next reports the first conflict for instrument exports and collects the pass's rows, filtered by
 * instrument membership and the kept list. It stops for no rows or a running preview, then picks
 * the first step not yet confirmed, in this order: Nord project, naming, Nord mapping, velocity
 * preview, write. Review confirmations turn dialog item positions into batch rows through
 * captured. The remaining functions build naming inputs, write names and roots into states, check
 * naming answers, and compose refusal texts, status lines and target files.
 */
#include "workspace/ExportFlow.h"

#include "export/DestinationExport.h"
#include "workspace/ExportMenu.h"

#include <algorithm>

namespace quillmere
{
namespace
{
// Indices are positions in captured. For example, captured {2, 5, 7} with indices {0, 2, 9} gives
// {2, 7}, and 9 is dropped.
std::vector<size_t> keptFrom(const std::vector<size_t>& indices, const std::vector<size_t>& captured)
{
    std::vector<size_t> rows;
    for (const auto index : indices)
        if (const auto row = capturedRow(captured, index))
            rows.push_back(*row);
    return rows;
}

ExportStep stop(ExportStep::Kind kind, juce::String status)
{
    ExportStep step;
    step.kind = kind;
    step.status = std::move(status);
    return step;
}
} // namespace

void ExportFlow::restart() noexcept
{
    // Clears the three flags first, then forgets the kept rows, which reviewAgain alone leaves in
    // place.
    reviewAgain();
    kept.reset();
}

void ExportFlow::reviewAgain() noexcept
{
    naming = false;
    nordMapping = false;
    velocityPreview = false;
}

void ExportFlow::nordMappingConfirmed(const std::vector<size_t>& indices, const std::vector<size_t>& captured)
{
    kept = keptFrom(indices, captured);
    nordMapping = true;
}

void ExportFlow::velocityPreviewConfirmed(const std::vector<size_t>& indices, const std::vector<size_t>& captured)
{
    kept = keptFrom(indices, captured);
    velocityPreview = true;
}

bool ExportFlow::chooseNordProject(const juce::File& chosen)
{
    // existsAsFile is false for the empty file and for folders, so a cancelled or wrong answer
    // leaves the previous project as it was.
    if (! chosen.existsAsFile())
        return false;
    project = chosen;
    return true;
}

ExportStep ExportFlow::next(int menuId, const std::vector<ExportCandidate>& rows)
{
    const auto* item = exportMenuItem(menuId);
    // An unknown menu id yields the default step, Kind::none, with no rows and no status.
    if (item == nullptr)
        return {};

    // Conflicts matter only for instrument exports and are checked before rows are collected, so a
    // conflict step carries no rows.
    if (item->instrument)
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].conflict)
            {
                auto step = stop(ExportStep::Kind::conflict, exportStatus::conflict);
                step.conflictRow = row;
                return step;
            }

    ExportStep step;
    for (size_t row = 0; row < rows.size(); ++row)
    {
        // Without a kept list every row counts as kept. Per-file exports take every row whatever
        // inInstrument or kept say; for example, kept {1, 3} over four instrument rows gives {1,
        // 3}.
        const bool keptRow = ! kept || std::find(kept->begin(), kept->end(), row) != kept->end();
        if (! item->instrument || (rows[row].inInstrument && keptRow))
            step.rows.push_back(row);
    }
    if (step.rows.empty())
        return stop(ExportStep::Kind::noRows, exportStatus::noRows);
    if (std::any_of(step.rows.begin(), step.rows.end(), [&](size_t row) { return rows[row].previewing; }))
        return stop(ExportStep::Kind::previewing, exportStatus::previewing);

    // The order of these tests is the order of the steps, so each pass stands at the first one not
    // confirmed.
    if (item->updatesProject && ! project.existsAsFile())
        step.kind = ExportStep::Kind::chooseNordProject;
    else if (! naming)
        step.kind = ExportStep::Kind::naming;
    else if (item->review == ExportReview::nordMapping && ! nordMapping)
        step.kind = ExportStep::Kind::nordMapping;
    else if (item->review == ExportReview::velocityPreview && ! velocityPreview)
        step.kind = ExportStep::Kind::velocityPreview;
    else
    {
        // Reaching the write step clears the flags, so the next Export All asks naming and reviews
        // again; kept survives.
        reviewAgain();
        if (! item->updatesProject)
            project = juce::File();
        step.kind = item->instrument ? ExportStep::Kind::chooseFile : ExportStep::Kind::chooseFolder;
        // Only the folder step carries a status; chooseDestinationFile shows the file step's own
        // status.
        if (! item->instrument)
            step.status = exportStatus::chooseFolder(step.rows.size());
    }
    return step;
}

std::optional<size_t> capturedRow(const std::vector<size_t>& captured, size_t index) noexcept
{
    if (index >= captured.size())
        return std::nullopt;
    return captured[index];
}

ExportRefusal reviewRefusal(const std::exception& failure, const std::vector<size_t>& captured,
                            const std::vector<juce::File>& sources)
{
    ExportRefusal refusal;
    refusal.status = juce::String("Error: ") + juce::String::fromUTF8(failure.what());
    const auto* unreadable = dynamic_cast<const UnreadableSource*>(&failure);
    if (unreadable == nullptr)
        return refusal;

    // In a batch of many samples the message alone does not say which one to fix.
    const juce::File file(juce::String::fromUTF8(unreadable->file().c_str()));
    refusal.status << " (" << file.getFileName() << ")";
    // The loop runs only over positions present in both lists, and the first row whose source
    // matches the file is selected.
    const auto count = std::min(captured.size(), sources.size());
    for (size_t i = 0; i < count; ++i)
        if (sources[i] == file)
        {
            refusal.row = captured[i];
            break;
        }
    return refusal;
}

ExportNameInput exportNameInput(const juce::File& source, const EditorState& state, int channels, bool analysed)
{
    ExportNameInput input;
    input.source = source.getFullPathName().toStdString();
    input.name = state.name;
    input.channels = channels;
    input.analysed = analysed;
    // An explicit mapping root wins; only without one is the file itself read for a declared root.
    if (state.mapping && state.mapping->hasRoot)
    {
        input.root = state.mapping->root;
        return input;
    }
    try
    {
        AudioFileModel file;
        file.path = input.source;
        if (const auto detected = DestinationExport::detectedMapping(file); detected.hasRoot)
            input.root = detected.root;
    }
    catch (const std::exception&)
    {
        // A file that cannot be read has no root to suggest; the naming dialog asks for one.
    }
    return input;
}

void nameState(EditorState& state, const std::string& name, int rootKey, AudioNameTarget target)
{
    state.name = name;
    state.edited = true;
    if (target == AudioNameTarget::plain)
        return;

    // A state without a mapping gets the whole key and velocity range around the new root, looping as the
    // zone detected from the row does: an explicit mapping decides the loop of every later export.
    auto mapping = state.mapping.value_or(SampleMapping{});
    // loopOn is derived only for a newly created mapping; an existing mapping keeps its own loop
    // choice.
    if (! state.mapping)
        mapping.loopOn = state.hasLoop || state.candidateActive;
    mapping.root = rootKey;
    mapping.hasRoot = true;
    mapping.edited = true;
    state.mapping = mapping;
}

bool namesFit(const std::vector<size_t>& captured, size_t rowCount, const std::vector<std::string>& names,
              const std::vector<int>& rootKeys, AudioNameTarget target) noexcept
{
    if (names.size() != captured.size())
        return false;
    // A captured index at or beyond rowCount means the batch shrank after the dialog opened, so
    // the whole answer is refused.
    if (std::any_of(captured.begin(), captured.end(), [&](size_t row) { return row >= rowCount; }))
        return false;
    if (target == AudioNameTarget::plain)
        return true;
    // Note-naming targets need one root key per name, each a MIDI note from 0 to 127.
    return rootKeys.size() == names.size() &&
           std::all_of(rootKeys.begin(), rootKeys.end(), [](int key) { return key >= 0 && key <= 127; });
}

namespace exportStatus
{
juce::String chooseFolder(size_t rows)
{
    return "Choose a folder for " + juce::String(rows) + " samples.";
}

juce::String chooseFile(size_t rows)
{
    return "Choose a new export file for all " + juce::String(rows) + " samples.";
}
} // namespace exportStatus

juce::File initialExportFile(const juce::String& projectName, const juce::File& firstSource,
                             ExportDestination destination)
{
    // Characters not legal in file names are removed; if nothing is left the default name is used.
    auto name = juce::File::createLegalFileName(projectName);
    if (name.isEmpty())
        name = "Quillmere Samples";
    return firstSource.getSiblingFile(name + DestinationExport::extensionOf(destination));
}

juce::File exportTarget(const juce::File& chosen, ExportDestination destination)
{
    if (chosen == juce::File())
        return {};
    // withFileExtension replaces any extension the user typed, for example "Piano.txt" becomes
    // Piano with the destination's extension.
    return chosen.withFileExtension(DestinationExport::extensionOf(destination));
}
} // namespace quillmere
