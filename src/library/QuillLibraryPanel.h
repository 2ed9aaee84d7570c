#pragma once

#include "export/YamahaExport.h"
#include "instrument/ExportItem.h"
#include "library/LibraryFiles.h"
#include "library/LibraryRows.h"
#include "library/PreviewAudition.h"
#include "library/QuillLibrary.h"
#include "ui/LibraryLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmere
{
class Session;
class SoundFontVelocityPreview;

/** One half of the library window: one shared QuillLibrary shown as a list of Performances (in the
    instrument view one of them can be expanded into its samples), the library name, thirteen buttons
    and a status line.

    Every operation that takes time is a job: a function of a QuillLibrary, run by run() on the panel's
    worker thread on a copy of the library that shares its asset folder. On success the message thread
    commits the copy over the shared library (QuillLibrary::replaceWith, so a replaced asset folder is
    deleted on a background thread), and whoever else holds the library sees the change at once; on
    failure the copy is dropped and the exception's message becomes the status line. One job (or one
    listing of a SoundFont's presets) runs at a time; a request while the panel is not idle is ignored.

    Closing never waits long: the destructor sets the running job's cancel flag and joins the worker.
    Imports, project saves and opens stop within about a second and keep nothing; a Yamaha export or
    import stops its helper program at once; what else a job does is one sample or one Performance. A
    job's result posted after that finds no panel and is dropped.

    The panel also stores the workspace's current samples as a Performance and reviews a Performance's
    mapping in the mapping review dialog, and it auditions library samples through a preview Session of
    its own (never the application's), made by the first audition and driven by a 30 Hz timer that runs
    only while an audition waits for that Session to load.

    Threads: everything here runs on the message thread, except the jobs, which see only their copy of
    the library and what they captured by value, and report back only through a posted call that
    checks a SafePointer. The preview Session loads on its own worker and plays on its audio callback. */
class QuillLibraryPanel : public juce::Component,
                          private juce::ListBoxModel,
                          private juce::Timer,
                          public juce::DragAndDropTarget
{
public:
    /** A library operation on a copy of the library. Refuses by throwing a std::exception whose message
        is meant for the user; the copy is then dropped. */
    using Job = std::function<void(QuillLibrary&)>;

    /** Answers a file request with the chosen file, or an empty juce::File when the user cancelled. */
    using FileAnswer = std::function<void(juce::File)>;

    explicit QuillLibraryPanel(std::shared_ptr<QuillLibrary> library);
    ~QuillLibraryPanel() override;

    /** The workspace's current samples (set on both panels); may throw with a message. */
    std::function<std::vector<ExportItem>()> currentSamples;
    /** Opens the Performance at an index in the workspace for editing (set on both panels). */
    std::function<void(size_t)> openInMultisamples;
    /** Offers the workspace's export destinations for the Performance at an index, at the anchor (set on
        the import panel only). */
    std::function<void(size_t, juce::Component&)> exportInstrument;
    /** Opens the preview Session's output device once, when the first audition makes the Session;
        by default Session::startDevice. Tests leave the Session offline or drive its callback. */
    std::function<void(Session&)> startPreviewDevice;

    /** How the panel asks for a file: by default a file chooser; tests answer in its place. */
    std::function<void(const LibraryFileRequest&, FileAnswer)> chooseFile;
    /** How the panel offers a short menu at a component (the sample export's format): by default a
        pop-up menu; the answer is an item id, 0 when dismissed. Tests answer in its place. */
    std::function<void(const juce::PopupMenu&, juce::Component& target, std::function<void(int)>)> chooseMenuItem;
    /** The helper program and time limit of the Yamaha export. */
    YamahaHelperOptions yamahaHelper;

    /** Re-derives captions, enablement and the list from the library, the selection and the flags.
        Called after every change, also by the workspace. */
    void update();

    /** Instrument view (expandable rows, "Export Instrument...") and Yamaha role (the Yamaha export
        button). Clears the expansion and keeps the selected Performance. */
    void setView(bool instrumentView, bool yamahaRole);

    /** Runs job on a copy of the library; on success commits the copy and shows successMessage, else
        shows the error; then calls done (may be empty) with the error text (empty on success). Does
        nothing, and never calls done, unless the panel is idle. */
    void run(Job job, juce::String successMessage, std::function<void(juce::String)> done);

    /** Asks for a name ("OK" / "Cancel"); onName gets the trimmed text after "OK" while the panel exists. */
    void askName(const juce::String& title, const std::string& initialName, std::function<void(std::string)> onName);

    /** Runs then at once when the library has no unsaved changes, else only after the user chose
        "Discard" (and while the panel exists). */
    void discardThen(std::function<void()> then);

    /** The file chooser of Open (open), Save As (neither) and the Yamaha export (exportYamaha), and the
        job that follows a chosen file. Only when idle. */
    void choose(bool exportYamaha, bool open);

    /** Lists the presets of a SoundFont 2 bank on the worker and lets the user import one or all. */
    void chooseSoundFont(const std::filesystem::path& file);

    /** Format menu, chooser and export job for the selected sample row. */
    void exportSample();

    /** "Add Current Multisamples..." (false) and "Replace with Current..." (true): the workspace's
        current samples in the mapping review, then a name, then a job that stores them. Only when idle. */
    void addCurrent(bool replace);

    /** The selected Performance (a sample row gives its parent) in the mapping review: read-only for a
        Performance that retains Yamaha data or was imported with notes, else "Keep Mapping" stores the
        edited mapping. Only when idle. */
    void previewPerformance();

    /** "Preview / Samples": on a sample row plays that sample at its root key, or stops it while it
        plays or waits; on a Performance row previewPerformance(). */
    void previewSelected();

    /** Connects an open review dialog's audition to the preview Session and its closing to the panel's
        modal flag; samples are the dialog's items as the mapping store keeps them. */
    void wireAudition(SoundFontVelocityPreview& dialog, std::shared_ptr<std::vector<ExportItem>> samples);

    /** Auditions sample at note and velocity: the preview Session opens its file unless it holds it
        already, then plays it as an instrument note. With no output device the audio status is shown
        instead (in the review dialog when one is open) and nothing plays. */
    void playNote(const ExportItem& sample, int note, int velocity);

    /** Ends any audition: the timer stops, a waiting note is dropped, the preview Session stops. */
    void stopNote();

    /** The preview Session; null until the first audition. */
    Session* previewSession() const noexcept { return preview.get(); }
    PreviewAudition::Phase auditionPhase() const noexcept { return audition.phase(); }

    /** The Performance a row belongs to (a sample row gives its parent), -1 for none. */
    int performanceRow(int row) const;
    /** The sample index of a sample row, -1 otherwise. */
    int sampleIndex(int row) const;
    int selectedPerformance() const;
    std::optional<ExportItem> selectedSample() const;

    /** No job or preset listing runs (busy) and no chooser or dialog is open (modal). */
    bool isIdle() const noexcept { return ! busy && ! modal; }
    bool isBusy() const noexcept { return busy; }
    bool isModal() const noexcept { return modal; }
    bool isInstrumentView() const noexcept { return instrumentView; }
    bool isYamahaRole() const noexcept { return yamahaRole; }

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

    /** Drag and drop of a Performance from the other panel of the window (outside the instrument view). */
    bool isInterestedInDragSource(const SourceDetails&) override;
    void itemDragEnter(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;

private:
    LibraryLook look;

public:
    /** The library shown; the same object the workspace holds. */
    const std::shared_ptr<QuillLibrary> library;
    juce::ListBox list;
    juce::TextEditor nameEditor;
    juce::TextButton importDetailsButton{"Import Details..."};
    juce::TextButton newButton{"New"};
    juce::TextButton openButton{"Open..."};
    juce::TextButton saveButton{"Save"};
    juce::TextButton saveAsButton{"Save As..."};
    juce::TextButton addCurrentButton{"Add Current Multisamples..."};
    juce::TextButton openInMultisamplesButton{"Open in Multisamples"};
    juce::TextButton previewButton{"Preview / Samples"};
    juce::TextButton replaceButton{"Replace with Current..."};
    juce::TextButton renameButton{"Rename..."};
    juce::TextButton removeButton{"Remove"};
    juce::TextButton yamahaButton;
    juce::TextButton exportButton{"Export Instrument..."};
    juce::Label status;
    /** The Performance whose samples are shown below it; -1 = none. */
    int expanded = -1;

private:
    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getNameForRow(int row) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;
    void returnKeyPressed(int row) override;
    void selectedRowsChanged(int lastRowSelected) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

    // Timer: polls the preview Session while an audition waits for it.
    void timerCallback() override;

    LibraryRows rows() const;
    void toggleSamples(int row);
    void selectPerformance(int index);
    void showStatus(const juce::String& text);

    void start(Job job, juce::String successMessage, std::function<void(juce::String)> done, bool yamahaExport);
    void finish(QuillLibrary& copy, const juce::String& message, const juce::String& error,
                const std::function<void(juce::String)>& done);
    void joinWorker();

    // Button actions.
    void showImportDetails();
    void newLibrary();
    void save();
    void rename();
    void remove();
    void exportSelected();
    void yamahaClicked();
    void chosen(const juce::File& file, bool exportYamaha, bool open);
    void presetsListed(const std::filesystem::path& file, const std::vector<std::string>& labels,
                       const std::string& fingerprint);
    QuillLibraryPanel* dragSource(const SourceDetails&) const;
    void showAuditionStatus(const juce::String& text);

    bool instrumentView = false;
    bool yamahaRole = false;
    std::unique_ptr<juce::FileChooser> chooser;
    std::thread worker;
    bool busy = false;
    bool modal = false;
    bool dropHighlight = false;
    bool exportingYamaha = false;  // the running job is a Yamaha export, which its button cancels
    std::atomic<bool> stop{false}; // the running job's cancel flag; set to stop it

    std::unique_ptr<Session> preview;
    PreviewAudition audition;
    juce::Component::SafePointer<SoundFontVelocityPreview> review; // the open mapping review dialog
};
} // namespace quillmere
