#pragma once

#include "export/DecentTemplate.h"
#include "instrument/ExportItem.h"
#include "instrument/SampleMapping.h"
#include "workspace/ExportFlow.h"
#include "workspace/ExportJobs.h"
#include "workspace/ExportPorts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere
{
/** The batch view's "Export All...": a chain of steps on the message thread from the button to a job on
    the workspace's worker. Each pass runs from the top (ExportFlow decides the step): it stops with a
    status, or opens one review dialog or chooser and returns; the dialog's confirmation records its
    step and starts the next pass; a dialog closed without confirming ends the chain silently. The write
    step ends in a target chooser whose answer starts the destination export job or the per-file job
    (ExportJobs) through the workspace's job protocol.

    The workspace owns one and is reached through three narrow interfaces it implements: the rows to export,
    the store of names, mappings and row statuses, and the host of jobs, status and audition (each says which
    thread calls what). Dialog and chooser callbacks hold a weak reference to this object and do nothing once
    it is gone. */
class ExportAll
{
public:
    /** A question for a file or folder: the chooser's title, where it starts, its pattern, and its mode. */
    struct FileRequest
    {
        enum class Mode
        {
            openFile,
            openFolder,
            saveFile,
        };
        juce::String title;
        juce::File initial;
        juce::String pattern;
        Mode mode = Mode::openFile;
    };
    using FileAnswer = std::function<void(const juce::File& chosen)>; // the empty file when cancelled

    /** How Export All asks its questions; tests put answers in place of a person's here. */
    struct Presentation
    {
        /** Asks for a file or folder; by default an asynchronous juce::FileChooser owned by this object. */
        std::function<void(const FileRequest&, FileAnswer)> chooseFile;
        /** Shows a review dialog: by default in an asynchronous DialogWindow that owns it. */
        std::function<void(std::unique_ptr<juce::Component> dialog, const juce::String& title)> showDialog;
        /** The Decent Sampler design step of the velocity preview; by default the design editor. */
        std::function<void(const juce::String& title, std::function<void(DecentTemplate)> onUse)> showDecentTemplate;
    };

    ExportAll(ExportRowSource& rows, ExportRowStore& store, ExportHost& host);
    ~ExportAll();
    ExportAll(const ExportAll&) = delete;
    ExportAll& operator=(const ExportAll&) = delete;

    Presentation presentation;

    /** One pass of the chain; returns at once while the workspace is busy or a target chooser is open. */
    void startExport();

    /** The save chooser of the write step of an instrument export. */
    void chooseDestinationFile();

    /** The save chooser's answer: the empty file when cancelled. */
    void finishDestinationExport(const juce::File& target);

    /** The folder chooser's answer: anything but an existing folder counts as cancelled. */
    void finishExportChoice(const juce::File& folder);

    /** "Export All...", a new destination or another take chosen: the steps start over. */
    void restart() noexcept { flow.restart(); }

    /** A corrected sample assignment: names and mappings are asked again, the kept rows stay. */
    void reviewAgain() noexcept { flow.reviewAgain(); }

    /** A target chooser of the write step is open; the workspace counts as busy. */
    bool exporting() const noexcept { return choosing; }

    const ExportFlow& steps() const noexcept { return flow; }
    ExportFlow& steps() noexcept { return flow; }
    const std::optional<DecentTemplate>& decentTemplate() const noexcept { return design; }
    const juce::String& projectName() const noexcept { return project; }

private:
    void applyExportNames(const std::vector<size_t>& captured, const std::string& projectName,
                          const std::vector<std::string>& names, const std::vector<int>& rootKeys,
                          AudioNameTarget target);
    void openNaming(const std::vector<size_t>& captured, ExportDestination destination, AudioNameTarget target);
    /** A review dialog on this pass's rows with its edit and audition handlers set, or null after showing
        why it could not be built. */
    template <class Review, class... Arguments>
    std::unique_ptr<Review> makeReview(const std::vector<size_t>& captured, Arguments&&... arguments);
    void openNordMapping(const std::vector<size_t>& captured, int menuId);
    void openVelocityPreview(const std::vector<size_t>& captured, int menuId);
    void chooseNordProject();
    void chooseFolder();
    void cancelled();
    std::vector<ExportItem> exportItems() const;
    /** The jobs' report into the store, on the worker thread. */
    ExportStatusSink statusSink() const;

    ExportRowSource& source;
    ExportRowStore& store;
    ExportHost& host;
    ExportFlow flow;
    std::vector<ExportRowCopy> exportRows;
    std::optional<DecentTemplate> design;
    juce::String project;
    ExportDestination destination = ExportDestination::none;
    bool choosing = false;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ExportAll)
};
} // namespace quillmere
