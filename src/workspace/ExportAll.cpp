/*
 * Runs Export All on the message thread as a chain of passes. Each startExport pass asks
 * ExportFlow for the next step and copies the pass's rows into exportRows. It then either stops
 * with a status, or asks for a Nord project, opens the naming or a review dialog, or opens the
 * target chooser of the write step. A confirmed dialog records its step in flow and calls
 * startExport again, so the chain moves one step per pass. The chooser's answer moves the copied
 * rows into a destination or per-file job and hands it to the host; choosing blocks new passes
 * until that answer arrives.
 */
#include "workspace/ExportAll.h"

#include "dialogs/DecentTemplateEditor.h"
#include "dialogs/ExportNamingPreview.h"
#include "dialogs/ModalDialog.h"
#include "dialogs/NordMappingPreview.h"
#include "dialogs/SoundFontVelocityPreview.h"
#include "export/DestinationExport.h"
#include "ui/Design.h"
#include "workspace/ExportMenu.h"

namespace quillmere
{
ExportAll::ExportAll(ExportRowSource& rows, ExportRowStore& rowStore, ExportHost& workspace)
    : source(rows), store(rowStore), host(workspace)
{
    // The default file question: the request's mode picks the chooser flags, and the chooser lives
    // in the chooser member so it stays alive while its asynchronous window is open. A later
    // request replaces and destroys it.
    presentation.chooseFile = [this](const FileRequest& request, FileAnswer answer)
    {
        using Flags = juce::FileBrowserComponent::FileChooserFlags;
        // Save requests select files in save mode, openFolder selects directories in open mode,
        // and openFile falls through to selecting files in open mode.
        int flags = request.mode == FileRequest::Mode::saveFile     ? Flags::saveMode | Flags::canSelectFiles
                    : request.mode == FileRequest::Mode::openFolder ? Flags::openMode | Flags::canSelectDirectories
                                                                    : Flags::openMode | Flags::canSelectFiles;
        chooser = std::make_unique<juce::FileChooser>(request.title, request.initial, request.pattern, true);
        chooser->launchAsync(flags,
                             [answer = std::move(answer)](const juce::FileChooser& done) { answer(done.getResult()); });
    };
    presentation.showDialog = [](std::unique_ptr<juce::Component> dialog, const juce::String& title)
    { showModalDialog(std::move(dialog), title, quillui::design::background); };
    presentation.showDecentTemplate = showDecentTemplate;
}

ExportAll::~ExportAll() = default;

void ExportAll::startExport()
{
    // While a target chooser waits for its answer, or the host runs a job, a new pass returns at
    // once and shows nothing.
    if (choosing || host.busy())
        return;

    const auto menuId = host.destinationId();
    const auto* item = exportMenuItem(menuId);
    // flow.next picks the step from the chosen destination and the candidates. The old copies are
    // dropped first, so rows of an earlier pass never reach this one.
    const auto step = flow.next(menuId, source.candidates());
    exportRows.clear();

    using Kind = ExportStep::Kind;
    // Steps that only stop are handled here: none does nothing; conflict selects the first
    // conflicting row so the user sees which take needs choosing.
    switch (step.kind)
    {
    case Kind::none:
        return;
    case Kind::conflict:
        host.selectRow(step.conflictRow);
        host.showStatus(step.status);
        return;
    case Kind::noRows:
    case Kind::previewing:
        host.showStatus(step.status);
        return;
    default:
        break;
    }

    // Every remaining step works on copies of this pass's rows taken now. captured refers to
    // step.rows, which lives until this function returns; the open functions copy it into their
    // callbacks.
    exportRows = source.copyRows(step.rows);
    const auto& captured = step.rows;
    switch (step.kind)
    {
    // Each of these opens one asynchronous question and returns; its answer starts the next pass.
    case Kind::chooseNordProject:
        chooseNordProject();
        return;
    case Kind::naming:
        openNaming(captured, item->destination, item->nameTarget);
        return;
    case Kind::nordMapping:
        openNordMapping(captured, menuId);
        return;
    case Kind::velocityPreview:
        openVelocityPreview(captured, menuId);
        return;
    default:
        break;
    }

    // The write step.
    host.stopAudition();
    // choosing is set before the chooser opens and cleared only by the answer handlers.
    // destination is kept so the answer writes for the destination chosen at this step.
    choosing = true;
    destination = item->destination;
    if (step.kind == Kind::chooseFolder)
    {
        host.showStatus(step.status);
        chooseFolder();
    }
    else
    {
        chooseDestinationFile();
    }
}

void ExportAll::chooseNordProject()
{
    // The answer is posted with callAsync, so the next pass runs after the chooser's callback has
    // returned. flow refuses any file that does not exist, including the empty file of a cancel,
    // and then nothing further happens.
    presentation.chooseFile(
        {"Choose Nord project to update into a new copy", {}, "*.nsmpproj", FileRequest::Mode::openFile},
        [weak = juce::WeakReference<ExportAll>(this)](const juce::File& chosen)
        {
            juce::MessageManager::callAsync(
                [weak, chosen]
                {
                    if (auto* self = weak.get(); self != nullptr && self->flow.chooseNordProject(chosen))
                        self->startExport();
                });
        });
}

void ExportAll::openNaming(const std::vector<size_t>& captured, ExportDestination to, AudioNameTarget target)
{
    std::vector<ExportNameInput> inputs;
    // One naming input per copied row, in the order of captured, so the dialog's answer lists line
    // up with captured.
    for (const auto& copy : exportRows)
        inputs.push_back(exportNameInput(copy.row.source, copy.row.state, copy.channels, copy.analysed));

    auto dialog =
        std::make_unique<ExportNamingPreview>(std::move(inputs), to, target, source.performanceName().toStdString());
    // The accepted answer gives names and root keys by position in captured; applyExportNames maps
    // them back to batch rows.
    dialog->onAccept = [weak = juce::WeakReference<ExportAll>(this), captured,
                        target](std::string projectName, std::vector<std::string> names, std::vector<int> rootKeys)
    {
        if (auto* self = weak.get())
            self->applyExportNames(captured, projectName, names, rootKeys, target);
    };
    presentation.showDialog(std::move(dialog), "Export Naming Preview");
}

void ExportAll::applyExportNames(const std::vector<size_t>& captured, const std::string& projectName,
                                 const std::vector<std::string>& names, const std::vector<int>& rootKeys,
                                 AudioNameTarget target)
{
    // Names that no longer fit the batch change nothing, and the chain stops here.
    if (! store.applyNames(captured, names, rootKeys, target))
        return;
    // The project name is kept for the save chooser's suggested file name.
    project = juce::String::fromUTF8(projectName.c_str());
    flow.namingConfirmed();
    // The naming step is marked done, so this pass moves on to the review or write step.
    startExport();
}

std::vector<ExportItem> ExportAll::exportItems() const
{
    std::vector<ExportItem> items;
    items.reserve(exportRows.size());
    for (const auto& copy : exportRows)
        items.push_back(exportItemOf(copy.row));
    return items;
}

template <class Review, class... Arguments>
std::unique_ptr<Review> ExportAll::makeReview(const std::vector<size_t>& captured, Arguments&&... arguments)
{
    std::unique_ptr<Review> review;
    try
    {
        review = std::make_unique<Review>(std::forward<Arguments>(arguments)...);
    }
    catch (const std::exception& failure)
    {
        // A sample (or the project to update) cannot be read any more: the review cannot open, and says why.
        std::vector<juce::File> sources;
        // Sources follow exportRows, whose order matches captured, and reviewRefusal pairs them
        // position by position.
        for (const auto& copy : exportRows)
            sources.push_back(copy.row.source);
        const auto refusal = reviewRefusal(failure, captured, sources);
        if (refusal.row)
            host.selectRow(*refusal.row);
        host.showStatus(refusal.status);
        return nullptr;
    }

    // Both reviews report edits and auditions by their item index, the position in the rows of this pass.
    const juce::WeakReference<ExportAll> weak(this);
    // Both handlers pass the dialog's item index with captured, so an index beyond the pass's rows
    // is ignored (capturedRow returns nothing).
    review->onMappingChanged = [weak, captured](size_t index, const SampleMapping& mapping)
    {
        if (auto* self = weak.get())
            self->store.storeMapping(captured, index, mapping);
    };
    review->onAudition = [weak, captured](size_t index)
    {
        if (auto* self = weak.get())
            if (const auto row = capturedRow(captured, index))
                self->host.toggleRowPlayback(*row);
    };
    return review;
}

void ExportAll::openNordMapping(const std::vector<size_t>& captured, int menuId)
{
    const auto* item = exportMenuItem(menuId);
    // Only the project update hands the review the existing project's path; other destinations
    // pass an empty string.
    const auto existing = item->updatesProject ? flow.nordProject().getFullPathName().toStdString() : std::string();
    auto dialog = makeReview<NordMappingPreview>(captured, exportItems(), existing);
    // Null means the review could not be built and makeReview has already shown why; the chain
    // stops here.
    if (dialog == nullptr)
        return;

    const juce::WeakReference<ExportAll> weak(this);
    dialog->onStop = [weak]
    {
        if (auto* self = weak.get())
            self->host.stopAudition();
    };
    dialog->onExportRetained = [weak, captured](std::vector<size_t> indices)
    {
        if (auto* self = weak.get())
        {
            // The item positions the dialog kept become flow's kept batch rows, and the next pass
            // exports only those.
            self->flow.nordMappingConfirmed(indices, captured);
            self->startExport();
        }
    };
    dialog->publishMappings();
    presentation.showDialog(std::move(dialog), item->reviewTitle);
}

void ExportAll::openVelocityPreview(const std::vector<size_t>& captured, int menuId)
{
    const auto* item = exportMenuItem(menuId);
    auto dialog = makeReview<SoundFontVelocityPreview>(captured, exportItems(), item->yamahaReview);
    if (dialog == nullptr)
        return;

    const juce::WeakReference<ExportAll> weak(this);
    // The Decent Sampler controls are set up only when the menu item asks for them; a chosen
    // template is stored in design and given to the job at the write step.
    if (item->decentReview)
    {
        dialog->setDecentSamplerDestination();
        dialog->showDecentTemplate = presentation.showDecentTemplate;
        dialog->onDecentTemplate = [weak](DecentTemplate chosen)
        {
            if (auto* self = weak.get())
                self->design = std::move(chosen);
        };
    }
    dialog->onExportRetained = [weak, captured](std::vector<size_t> indices)
    {
        if (auto* self = weak.get())
        {
            self->flow.velocityPreviewConfirmed(indices, captured);
            self->startExport();
        }
    };
    // Note auditions map the item index through captured like the other handlers, so an
    // out-of-range index plays nothing.
    dialog->onNoteOn = [weak, captured](size_t index, int note, int velocity, InstrumentEnvelope envelope)
    {
        if (auto* self = weak.get())
            if (const auto row = capturedRow(captured, index))
                self->host.auditionNote(*row, note, velocity, envelope);
    };
    dialog->onNoteOff = [weak]
    {
        if (auto* self = weak.get())
            self->host.releaseNote(false);
    };
    dialog->onStop = [weak]
    {
        if (auto* self = weak.get())
            self->host.releaseNote(true);
    };
    dialog->onEnvelope = [weak](InstrumentEnvelope envelope)
    {
        if (auto* self = weak.get())
            self->store.storeEnvelope(envelope);
    };
    dialog->publishMappings();
    presentation.showDialog(std::move(dialog), item->reviewTitle);
}

void ExportAll::chooseFolder()
{
    // Any answer that is not an existing folder, including a cancel, is treated as cancelled by
    // finishExportChoice.
    presentation.chooseFile({"Export all samples - choose output folder", {}, "*", FileRequest::Mode::openFolder},
                            [weak = juce::WeakReference<ExportAll>(this)](const juce::File& folder)
                            {
                                if (auto* self = weak.get())
                                    self->finishExportChoice(folder);
                            });
}

void ExportAll::chooseDestinationFile()
{
    // With no copied rows there is nothing to name a file after, so no chooser opens.
    if (exportRows.empty())
        return;
    host.showStatus(exportStatus::chooseFile(exportRows.size()));
    const auto initial = initialExportFile(project, exportRows.front().row.source, destination);
    presentation.chooseFile({"Export all samples", initial,
                             juce::String("*") + DestinationExport::extensionOf(destination),
                             FileRequest::Mode::saveFile},
                            [weak = juce::WeakReference<ExportAll>(this), to = destination](const juce::File& chosen)
                            {
                                if (auto* self = weak.get())
                                    self->finishDestinationExport(exportTarget(chosen, to));
                            });
}

void ExportAll::cancelled()
{
    // Cancelling drops the copies, so no rows remain from this pass.
    exportRows.clear();
    host.showStatus(exportStatus::cancelled);
    host.focusPlayback();
}

void ExportAll::finishDestinationExport(const juce::File& target)
{
    // An answer that arrives while no chooser is pending is ignored, so one write step cannot
    // start two jobs.
    if (! choosing)
        return;
    choosing = false;
    if (target == juce::File())
    {
        cancelled();
        return;
    }

    DestinationExportJob job;
    job.target = target;
    job.destination = destination;
    // At the write step flow has already forgotten the Nord project for every destination except
    // the project update, so this is the empty file unless that destination was chosen.
    job.existingProject = flow.nordProject();
    job.design = design;
    // The job takes the rows by move; the emptied copies are then cleared.
    for (auto& copy : exportRows)
        job.rows.push_back(std::move(copy.row));
    exportRows.clear();

    // The job's count is the number of rows, for example 3 rows give a total of 3 for the host's
    // progress.
    const auto total = static_cast<int32_t>(job.rows.size());
    host.startExportJob(total, exportSummary::exportingAll(),
                        [job = std::move(job), report = statusSink()](const ExportProgress& progress)
                        { return runDestinationExport(job, progress, report); });
}

ExportStatusSink ExportAll::statusSink() const
{
    // The sink captures the store by reference, not this object, and the job calls it on the
    // worker thread.
    return [&rows = store](const juce::File& file, const juce::String& text, RowMatch match, const juce::File& written)
    { rows.rowStatus(file, text, match, written); };
}

void ExportAll::finishExportChoice(const juce::File& folder)
{
    if (! choosing)
        return;
    choosing = false;
    // isDirectory is false for the empty file of a cancel, so a cancel ends here too.
    if (! folder.isDirectory())
    {
        cancelled();
        return;
    }

    PerFileExportJob job;
    job.folder = folder;
    for (auto& copy : exportRows)
        job.rows.push_back(std::move(copy.row));
    exportRows.clear();

    const auto total = static_cast<int32_t>(job.rows.size());
    host.startExportJob(total, exportSummary::exportingCount(total),
                        [job = std::move(job), report = statusSink()](const ExportProgress& progress)
                        { return runPerFileExport(job, progress, report); });
}
} // namespace quillmere
