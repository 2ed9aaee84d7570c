#pragma once

#include "editor/MainComponent.h"
#include "engine/session/Session.h"
#include "library/QuillLibrary.h"
#include "ui/QuillLook.h"
#include "ui/TipWindow.h"
#include "workspace/BatchListPainter.h"
#include "workspace/BatchPanel.h"
#include "workspace/BatchRow.h"
#include "workspace/BatchWorker.h"
#include "workspace/ExportAll.h"
#include "workspace/ExportMenuLook.h"
#include "workspace/ExportPorts.h"
#include "workspace/MultisamplePool.h"
#include "workspace/TakeAssignment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace quillmere
{
class QuillLibraryBrowser;

/** The main window's content: the single-sample editor (the Single view) or the "Multisamples" batch view
    of sample rows with its controls, and the review of one batch row in the editor.

    The batch is a list of rows guarded by rowsMutex. Jobs run one at a time on the worker (worker.busy,
    worker.cancel, worker.done, worker.total): a job start on the message thread joins the previous
    thread, sets busy and starts a new thread with copies of its inputs; the job publishes under the
    mutex (new rows into pendingRows, rows changed in place, a loaded state, a closing message) and clears
    busy as its last action. A 30 Hz timer merges what jobs published, posts the closing status and
    decides every control's enablement. While isBusy() holds, every entry point that starts a job or
    changes rows or views returns at once.

    Threads: everything here runs on the message thread except job bodies, which touch only their own
    copies, the atomics of the worker and what rowsMutex guards. The worker never calls a component. */
class Workspace final : public juce::Component,
                        public juce::FileDragAndDropTarget,
                        public juce::KeyListener,
                        public juce::ListBoxModel,
                        public juce::TooltipClient,
                        private juce::Timer,
                        private ExportRowSource,
                        private ExportRowStore,
                        private ExportHost
{
public:
    using Row = BatchRow;

    /** The Performance of a library whose samples the rows hold for editing. */
    struct LibraryEdit
    {
        std::shared_ptr<QuillLibrary> library; // the shown library itself, never a copy
        juce::Uuid id;                         // YamahaPerformance::id
    };

    explicit Workspace(Session& session);
    ~Workspace() override;

    // juce::Component
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;

    // juce::FileDragAndDropTarget: in the Single view the editor's, which also shows where a drag hovers
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;

    // juce::KeyListener: keys of every child but the editor
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;

    // juce::ListBoxModel: one line per PoolRow
    int getNumRows() override;
    juce::String getNameForRow(int rowNumber) override;
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;
    void selectedRowsChanged(int lastRowSelected) override;
    /** The texts of a sample line that it cuts short, whole (see lineTooltip), else nothing. */
    juce::String getTooltipForRow(int rowNumber) override;

    // juce::TooltipClient: in the batch view, the whole status line or audio status under the mouse when
    // either is drawn cut short
    juce::String getTooltip() override;

    /** Shows the editor with its own sample again, ending a review (its edits go into the row). Refused
        while busy and while the Session loads or analyses. */
    void showSingle();
    /** Shows the batch view; the editor's own sample is kept aside, or a reviewed row stays loaded for
        batch playback. Refused like showSingle. */
    void showBatch();
    /** Keyboard focus to the Workspace in the batch view and while a row loads, else to the editor; only
        while the Workspace is showing and no modal component is open. */
    void focusPlayback() override;

    /** Work that quitting would lose: an unsaved library, an edited Single sample, an unexported proposal. */
    bool hasUnsavedWork() const;
    /** A job runs, Export All's target chooser is open or a library save runs. */
    bool isBusy() const;

    // The Performance library
    /** Opens the library window, or brings it forward. Refused while busy. */
    void showLibrary();
    /** The rows that take part in the instrument, as library samples. Throws std::runtime_error with a
        message for the user while busy, while a take conflicts with another and when a row never loaded. */
    std::vector<ExportItem> currentLibrarySamples();
    /** Loads the Performance at index of library (null: the import library) into the rows, replacing them
        once every sample loaded; destination 0 opens it for editing ("Save & Return to Library"), any
        other destination list id starts Export All with it. Asks first when rows would be replaced or
        when the Performance retains Yamaha data. The editor's own sample and a review's edits are kept. */
    void editLibraryPerformance(size_t index, std::shared_ptr<QuillLibrary> library, int destination);
    /** "Save & Return to Library": stores the rows over the Performance they were loaded from; confirmed
        skips the question before a retained Yamaha Performance is replaced. */
    void saveLibraryEdits(bool confirmed);

    /** The waveform box of a list line width x height; clicks and painting share it. */
    static juce::Rectangle<float> waveformBounds(int width, int height);
    static void cacheAudio(Row& row, const AudioFileModel& model) { quillmere::cacheAudio(row, model); }
    static juce::String proposalStatus(const EditorState& state) { return quillmere::proposalStatus(state); }

private:
    friend struct WorkspaceProbe; // tests and benchmarks

    // Construction
    void setUpControls();
    /** The batch view's row commands and analysis options: shown only in the batch view, and enabled
        only while nothing runs (ControlStates::general). */
    std::array<juce::Component*, 17> batchControls();
    void listenToChildren();

    // Views and layout
    void layoutBatch(int w, int h);
    bool sessionIdle() const;

    // Rows and the pool
    int sourceRow(int line) const;
    int selectedSourceRow() const;
    void refreshPool();
    void selectSourceRow(int row);
    void toggleChecked(int row);
    void skipSelected();
    void checkAllForAnalysis();
    void selectAll(bool checked);
    void removeSelected();
    void resetExportSteps();
    void destinationChanged();

    // Export All (the steps and their jobs live in exportAll, which reaches the rows, the views, the
    // Session and the worker through these)
    /** One pass of the stepwise Export All with the selected destination. */
    void startExport();
    std::vector<ExportCandidate> candidates() override;
    std::vector<ExportRowCopy> copyRows(const std::vector<size_t>& indices) override;
    juce::String performanceName() const override { return instrumentName; }
    bool applyNames(const std::vector<size_t>& captured, const std::vector<std::string>& names,
                    const std::vector<int>& rootKeys, AudioNameTarget target) override;
    void storeMapping(const std::vector<size_t>& captured, size_t item, const SampleMapping& mapping) override;
    void storeEnvelope(const InstrumentEnvelope& envelope) override;
    void rowStatus(const juce::File& source, const juce::String& text, RowMatch match,
                   const juce::File& written) override;
    bool busy() const override { return worker.busy || librarySaving; }
    int destinationId() const override { return destinationBox.getSelectedId(); }
    void startExportJob(int32_t total, const juce::String& text,
                        std::function<juce::String(const ExportProgress&)> body) override;
    void showStatus(const juce::String& text) override;
    void selectRow(size_t row) override { selectSourceRow(static_cast<int>(row)); }
    void stopAudition() override { session.command(Audition::stop); }
    void toggleRowPlayback(size_t row) override;
    void auditionNote(size_t row, int note, int velocity, InstrumentEnvelope envelope) override
    {
        auditionMappedNote(row, note, velocity, envelope);
    }
    void releaseNote(bool stop) override { releaseMappedNote(stop); }

    // Jobs
    /** The protocol every job start follows after its own checks and preparation: join the previous
        thread, clear cancel, reset the progress to count (kept when empty), set busy, mark the closing
        status as pending, show startText and run job on the worker. A std::exception leaving job becomes
        the closing message "Error: " + its text. */
    void startJob(const juce::String& startText, std::optional<int32_t> count, std::function<void()> job);
    void timerCallback() override;
    void applyControlStates(bool idle, bool ready);
    /** The timer's repaint in the batch view: the panel when what it draws changed since the last tick, and
        each list line on screen whose face changed since it was last drawn or asked to be. */
    void repaintChanged();

    // Adding and processing rows
    /** The analysis options the controls ask for. */
    BatchOptions options() const;
    /** Opens the file or folder chooser; what is chosen is added. */
    void choose(bool folder);
    /** Starts the add-files job over files and folders (dropped or chosen). */
    void addPaths(juce::Array<juce::File> paths);
    /** Puts the Single editor's sample into the batch (or updates its row) and shows the batch. */
    void addCurrentToMultisample();
    /** The "Remove Silence..." menu of presets; choosing one removes silence from the checked rows. */
    void showSilenceMenu();
    /** A preset of the menu by its item id; 0 (the menu dismissed) does nothing. */
    void silencePresetChosen(int id);
    /** Starts the analysis job over the checked rows, or with removeSilenceOnly the silence removal. */
    void startAnalysis(bool removeSilenceOnly);
    void applyBatchNormalize();
    void undoBatchNormalize();
    /** What the Session plays gets the Normalize state of the row it holds. */
    void syncAuditionNormalization();
    // Job bodies, on the worker thread.
    void addFiles(const juce::Array<juce::File>& paths);
    /** A new row of the file, loaded; a file that cannot be loaded gives a row with its error. */
    Row loadRow(const juce::File& file) const;
    void processRows(const BatchOptions& opts, bool removeSilenceOnly, const std::vector<int64_t>& weights);
    void analyseRow(size_t index, const juce::File& file, const BatchOptions& opts);
    void removeSilence(size_t index, const juce::File& file, const std::string& sha256, SilenceSettings settings);

    // Painting
    /** What the batch view's own drawing shows now. */
    PanelView panelView() const;
    /** What the list line of lineRow draws at width x height; none for a row that is gone. The caller
        holds the row mutex. */
    std::optional<LineFace> lineFace(PoolRow lineRow, int width, int height, bool selected) const;

    // Takes and their assignment
    /** "Use this recording": the row becomes the one take of its note and velocity in the instrument. */
    void chooseTake(int row);
    /** The "Sample assignment" dialog for a row's root note and recorded velocity. */
    void editAssignment(int row);
    /** The dialog's outcome for the row of source; an entry that did not parse only sets the status. */
    void applyAssignment(const juce::File& source, const std::optional<TakeAssignment::Entry>& entry);

    // Review and batch playback
    void loadSample(int row, bool review);
    /** Puts a loaded row into the Session. Returns false when a mapped note waits for another row: that row's
        load was started instead and the timer's tick ends. */
    bool completeRowLoad(EditorState state);
    void captureReview(bool finish);
    void startReview(int row);
    void stepReview(int delta);
    void toggleBatchPlayback();
    /** Plays a note of a row as an instrument zone (the mapping review's keyboard), loading the row first
        when the Session does not hold it. */
    void auditionMappedNote(size_t row, int note, int velocity, InstrumentEnvelope envelope);
    /** Releases the auditioned note, or with stop silences playback; a note still waiting for its load
        is dropped. */
    void releaseMappedNote(bool stop);

    /** A mapped note waiting for its row to load. */
    struct PendingAudition
    {
        int note = 60;
        int root = 60;
        int velocity = 127;
        InstrumentEnvelope envelope;
        bool loopOn = false;
    };

    // The Performance library
    class LibraryWindow;
    QuillLibraryBrowser* libraryBrowser() const;
    void retitleLibraryWindow(bool yamahaView);
    void chooseLibraryExport(size_t index, juce::Component& anchor);
    /** The destination list's items a library Performance can be exported to. */
    static juce::PopupMenu libraryExportMenu();
    void startLibraryLoad(size_t index, std::shared_ptr<QuillLibrary> library, int destination);
    /** The timer's end of a library load: the rows were replaced (applied) or not. */
    void finishLibraryLoad(bool applied);
    void libraryEditsSaved(const LibraryEdit& edit, size_t index, const std::string& name, const juce::String& error);

    std::shared_ptr<QuillLibrary> importLibrary = std::make_shared<QuillLibrary>();
    std::shared_ptr<QuillLibrary> instrumentLibrary, pendingInstrumentLibrary;
    juce::String instrumentName, pendingInstrumentName;
    std::shared_ptr<QuillLibrary> yamahaLibrary = std::make_shared<QuillLibrary>();
    std::unique_ptr<juce::DocumentWindow> libraryWindow;
    juce::TextButton importLibraryButton{"Import Library..."};
    juce::TextButton saveLibraryButton{"Save & Return to Library"};
    std::optional<LibraryEdit> libraryEdit, pendingLibraryEdit;
    bool librarySaving = false;
    bool libraryLoaded = false;
    int pendingDestination = 0;
    // A library load runs, started from the Single view: the editor's own sample was put aside in
    // singleState and comes back when the load fails.
    bool libraryLoading = false;
    bool libraryLoadFromSingle = false;

    Session& session;
    MainComponent editor{session};
    QuillLook look;
    // The editor's own tooltip window lies inside the editor, so it shows nothing while the editor is
    // hidden; this one serves the batch view then, and leaves the editor's components to it otherwise.
    quillui::TipWindow tooltips{this, [this] { return ! editor.isVisible(); }};

    juce::TextButton singleButton{"Single"};
    juce::TextButton batchButton{"Multisamples"};
    juce::TextButton addFilesButton{"Add Files..."};
    juce::TextButton addFolderButton{"Add Folder..."};
    juce::TextButton analyzeSelectedButton{"Analyze Selected"};
    juce::TextButton removeSilenceButton{"Remove Silence..."};
    juce::TextButton exportAllButton{"Export All..."};
    juce::TextButton reviewButton{"Review Selected"};
    juce::TextButton skipButton{"Skip"};
    juce::TextButton analyzeAllButton{"Analyze All"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton removeSelectedButton{"Remove Selected"};
    juce::TextButton selectAllButton{"Select All"};
    juce::TextButton selectNoneButton{"Select None"};
    juce::TextButton playButton{"Play"};
    juce::TextButton previousButton{"Previous"};
    juce::TextButton nextButton{"Next"};

    SilenceSettings silence{-45.0, 80.0};
    juce::ToggleButton removeSilenceToggle{"Remove Silence"};
    juce::ToggleButton findLoopToggle{"Find Loop"};
    juce::TextButton normalizeAllButton{"Normalize All"};
    juce::ComboBox normalizeMode;
    juce::Slider normalizeTarget;
    juce::TextButton undoButton{"Undo"};
    ExportMenuLook exportMenuLook;
    juce::ComboBox destinationBox;
    std::vector<double> normalizeUndo;
    juce::ComboBox modeBox, meterBox, barsBox;
    juce::Slider bpmSlider, lengthSlider;
    juce::ListBox list;
    std::unique_ptr<juce::FileChooser> chooser;

    mutable std::mutex rowsMutex;
    std::vector<Row> rows;
    std::vector<PoolSample> pool;
    std::vector<PoolRow> poolRows;
    std::set<int> expandedRoots;
    BatchWorker worker;
    std::vector<Row> pendingRows;
    ExportAll exportAll{*this, *this, *this};
    juce::String jobMessage;
    std::optional<PendingAudition> pendingAudition;
    size_t auditionRow = 0;
    std::optional<EditorState> loadedState;
    EditorState singleState;
    int reviewRow = -1;
    int loadedRow = -1;
    int loadingRow = -1;
    bool batchView = false;
    bool finishPending = false;
    bool loading = false;
    bool loadForReview = true;
    bool playWhenLoaded = true;
    bool spaceHeld = false;
    juce::String status = "Add files or drop a folder. Analyze proposes changes; export writes new copies.";

    PanelCards cards;
    // What the panel showed at the last tick, and what each list line on screen last drew (or was asked
    // to draw): the timer repaints only what differs, so an idle batch view draws nothing.
    std::optional<PanelView> shownPanel;
    std::map<int, std::optional<LineFace>> shownLines;

    /** The components this Workspace listens to for keys, so that it stops listening to exactly those. */
    std::vector<juce::Component::SafePointer<juce::Component>> keySources;
};
} // namespace quillmere
