#pragma once

#include "editor/CommandRules.h"
#include "editor/ExportEntry.h"
#include "editor/FileChoice.h"
#include "editor/LibraryScanner.h"
#include "editor/WaveOverview.h"
#include "editor/Waveform.h"
#include "engine/session/Session.h"
#include "export/DecentTemplate.h"
#include "instrument/ExportRecords.h"
#include "ui/QuillLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmere
{
/** The single-sample editor screen: the open sample's waveform with its markers, the commands for
    finding and editing its loop, crossfade, trim, tempo and normalisation, a file list over a folder
    browser, and the entries into saving and exporting.

    It owns no document state. A 30 Hz timer polls Session::view() and, when the revision differs from
    the one last shown, refresh() brings every widget's value, text and enabled state in line with it;
    every command goes through a Session operation and comes back the same way.

    Children are laid out on a fixed design canvas of 1586 x 960 units: each gets its bounds in design
    units and the transform that scales the canvas to the editor's size, each axis on its own.

    Message thread only. Its folder browser reads folders on libraryThread; the only value it writes
    across threads is Session::bypass, and it reads the Session's play atomics without locking. */
class MainComponent final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            private juce::Timer,
                            public juce::ListBoxModel,
                            public juce::FileBrowserListener,
                            public juce::KeyListener
{
public:
    explicit MainComponent(Session& session);
    ~MainComponent() override;

    /** Set by the workspace; the export menu's "Add Current Sample to Multisample" calls it. */
    std::function<void()> addToMultisample;

    /** Answers the editor's file choosers in place of the platform's dialog when set (tests do): called
        with the question and the continuation to call with the chosen file, or an empty one. */
    std::function<void(const FileChoice&, std::function<void(const juce::File&)>)> chooseFile;

    /** Takes a fresh view and, when its revision differs from shownRevision, shows it in full. */
    void refresh();

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&, juce::Component* origin) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* origin) override;

    // File drops; the workspace forwards drops on its window here.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;

    // The recent or favourite files list.
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;

    // The folder browser.
    void selectionChanged() override {}
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override;
    void browserRootChanged(const juce::File&) override {}

    /** Recomputes crossfadePeak from the state last shown. */
    void updateFadeInfo();

    // File flows: every open asks before unsaved edits are discarded; a save never replaces a file.
    /** Runs action now, or once the user agreed to discard unsaved edits. */
    void discardAction(std::function<void()> action);
    void requestOpen(const juce::File& file);
    void openFile();
    /** file itself when nothing (not even a dangling link) is there, else "stem (n).ext" for the first free n from 2.
     */
    static juce::File unusedSaveFile(const juce::File& file);
    /** The suggested target of a new copy of the loaded sample; an empty file without one. */
    static juce::File suggestedSaveFile(const EditorState& state);
    /** Whether a new copy of source may be written now: it is still the loaded file and nothing runs. */
    bool saveNewReady(const std::shared_ptr<const AudioFileModel>& source) const;
    void saveNew(juce::File file);
    void acceptSaveNew(const juce::File& file, const std::shared_ptr<const AudioFileModel>& source);
    void finishSaveNewChoice(const juce::File& alternative, const std::shared_ptr<const AudioFileModel>& source,
                             int result);
    void chooseFolder();
    /** Rebuilds the rows of fileList from the recent files or the favourites and the search text. */
    void updateLibrary();

    // Export entry, utilities and audio settings.
    /** The export entry's flow, which asks for its target through chooseFile like every file flow. */
    const EditorExport& exportEntry() const noexcept { return exporter; }
    void showExportMenu();
    void previewExport(ExportDestination destination);
    void chooseExportFile(ExportDestination destination);
    void settings();
    void showUtilities();

    // The loop seam and tempo windows.
    void showSeam();
    void showTempo();

    /** The revision last applied by refresh(); the workspace sets it to -1 to force a full refresh. */
    int64_t shownRevision = -1;
    /** Set by the workspace while a multisample assignment is edited here. */
    bool assignmentMode = false;

private:
    void timerCallback() override;

    /** Installs the widgets' click, value, text and focus handlers. The constructor calls it once, after
        every widget became a child and before wireChildren, which wraps the click handlers found then. */
    void installHandlers();
    /** Connects the export entry to the editor's Save As flow, its file chooser and the workspace. */
    void installExportHandlers();
    /** Registers the editor as key listener of every child, recursively; buttons give up keyboard
        focus, and their click handlers grab it for the editor first. */
    void wireChildren();
    /** Writes every widget from state without change notifications; refresh() calls it once it adopted a
        new revision, before the layout. sameFile: the loaded file did not change, so a field being typed
        in keeps its text. */
    void writeWidgets(bool sameFile);
    /** Fills the metadata labels and the recent list for a newly shown file. */
    void showNewFile();

    // Command helpers: each runs one handler's rule.
    void endRegionSelection();
    void sendAnalysisSettings();
    void sendCrossfade();
    /** A marker field was left or confirmed: moves the marker when the text names a new position, and
        shows the marker's position in the field in any case. */
    void markerEntered(int marker, MarkerUnit unit);
    void fileBpmEntered();
    void showRemoveSilenceMenu();
    void fitLoop();
    void showWholeRecording();
    void removeFile();
    /** Takes the keyboard focus back from a child (a field being edited runs its own handler first). */
    void takeFocusFromChildren();

    // File flow helpers.
    void launchChooser(const FileChoice& choice, std::function<void(const juce::File&)> done);
    void folderListed(const juce::Array<juce::File>& files);
    void durationRead(const juce::String& path, const juce::String& duration);

    // Painting in design units: the backdrop (what never changes: the canvas, its cards and captions),
    // then what the state shows, one part of the screen each.
    static void paintBackdrop(juce::Graphics&);
    void paintLibraryPanel(juce::Graphics&);
    void paintHeader(juce::Graphics&);
    void paintLoopPoints(juce::Graphics&);
    void paintProposals(juce::Graphics&);
    void paintCrossfade(juce::Graphics&);
    void paintAnalysis(juce::Graphics&);
    void paintStatusBar(juce::Graphics&);

    Session& session;
    EditorState state;
    Waveform waveform;
    WaveOverview overview;
    juce::TimeSliceThread libraryThread{"Quillmere library"};
    juce::WildcardFileFilter audioFileFilter{"*.wav;*.aif;*.aiff;*.aifc", "*", "Audio"};
    juce::DirectoryContentsList folderContents{&audioFileFilter, libraryThread};
    juce::FileTreeComponent folderTree{folderContents};
    LibraryScanner libraryScanner{libraryThread}; // durations and "Places" listings, off the message thread
    juce::TextEditor searchBox;
    juce::TextButton filesButton{"Files"};
    juce::TextButton placesButton{"Places"};
    juce::TextButton favoritesButton{"Favorites"};
    juce::TextButton detectButton{"Detect"};
    juce::TooltipWindow tooltipWindow{this, 600};
    juce::TextButton helpButton{"?"};
    juce::TextButton moreButton{"..."};
    juce::TextButton saveAsButton{"Save As..."};
    juce::TextButton exportButton{"Export..."};
    juce::TextButton loopSeamButton{"Loop Seam..."};
    juce::TextButton addAudioButton{"Add Audio"};
    juce::ToggleButton bypassToggle{"Bypass (A/B)"};
    juce::ToggleButton loopOverlayToggle{"Loop Overlay"};
    bool spaceHeld = false;
    float crossfadePeak = 0.0f;
    std::array<juce::Label, 7> metadataLabels;
    juce::Array<juce::File> visibleFiles;
    juce::Array<juce::File> favorites;
    std::map<juce::String, juce::String> durationCache;
    bool showingFavorites = false;
    QuillLook look;
    juce::ListBox fileList;
    juce::Label fileNameLabel;
    juce::Array<juce::File> recentFiles;
    juce::TextButton dropAreaButton{"Click to browse or drop audio here"};
    juce::TextButton playButton{"Play"};
    juce::TextButton stopButton{"Stop"};
    juce::TextButton playLoopButton{"Play Loop"};
    juce::TextButton fitFileButton{"Fit File"};
    juce::TextButton resetEmbeddedButton{"Reset to Embedded Loop"};
    juce::TextButton settingsButton{"Settings"};
    juce::TextButton findLoopButton{"Find Loop"};
    juce::TextButton cancelButton{"Dismiss"};
    juce::TextButton previousButton{"Previous"};
    juce::TextButton nextButton{"Next"};
    juce::TextButton applyLoopButton{"Apply Loop"};
    juce::TextButton autoCrossfadeButton{"Auto X-Fade"};
    juce::TextButton selectLoopButton{"Select Loop"};
    juce::TextButton loopFromTrimButton{"Set Loop from Trim"};
    juce::TextButton loopEntireFileButton{"Loop Entire File"};
    SilenceSettings silencePreset{-45.0, 80.0};
    juce::TextButton removeSilenceButton{"Remove Silence..."};
    juce::TextButton undoEditButton{"Undo Edit"};
    juce::TextButton playSeamButton{"Play Seam"};
    juce::TextButton snapZeroButton{"Snap to Zero Crossing"};
    juce::TextButton clearRecentButton{"Clear Recent"};
    juce::TextButton analyzeAgainButton{"Analyze Again"};
    juce::TextButton metadataButton{"File Metadata..."};
    juce::TextButton openButton{"Open"};
    juce::TextButton removeFileButton{"Remove File"};
    juce::TextButton resetMarkersButton{"Reset Markers"};
    juce::TextButton revertButton{"Revert to Saved"};
    juce::TextButton fitLoopButton{"Fit Loop"};
    juce::TextButton fullWaveformButton{"Full Waveform"};
    juce::TextButton zoomInButton{"+"};
    juce::TextButton zoomOutButton{"-"};
    juce::TextButton nudgeBack10Button{"-10"};
    juce::TextButton nudgeBack1Button{"-1"};
    juce::TextButton nudgeForward1Button{"+1"};
    juce::TextButton nudgeForward10Button{"+10"};
    juce::ComboBox modeBox;
    juce::ComboBox meterBox;
    juce::ComboBox barsBox;
    juce::Slider normalizeTargetSlider;
    juce::TextButton normalizeButton{"Normalize"};
    juce::TextButton undoNormalizeButton{"Undo"};
    juce::TextEditor bpmEditor;
    juce::Slider analysisBpmSlider;
    juce::Slider targetLengthSlider;
    juce::ComboBox markerBox;
    juce::ComboBox unitBox;
    juce::Slider zoomSlider;
    juce::Slider positionSlider;
    juce::Slider fadeSlider;
    juce::ComboBox curveBox;
    std::array<juce::TextEditor, 4> sampleFields;  // Start, Loop Start, Loop End, End in samples
    std::array<juce::TextEditor, 4> secondsFields; // the same positions in seconds
    juce::Component::SafePointer<juce::DialogWindow> seamWindow;
    juce::Component::SafePointer<juce::DialogWindow> tempoWindow;
    std::unique_ptr<juce::FileChooser> chooser;
    std::optional<DecentTemplate> decentTemplate;
    EditorExport exporter{session, decentTemplate}; // the export entry's flow; it keeps the design above
    // shownRevision (public) belongs here in the order of the members.
    bool refreshing = false; // refresh() is writing the widgets: their value handlers send nothing
    // assignmentMode (public) belongs here in the order of the members.
    bool dragOver = false;
    bool showFullRecording = false;

    // What the timer last saw of the audio thread, so an idle tick repaints nothing.
    bool shownPlaying = false;
    bool shownBypass = false;
    // The backdrop rendered at the size and pixel scale of the last paint: its gradients are the
    // larger part of a repaint, and they never change.
    juce::Image backdrop;
    float backdropScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
} // namespace quillmere
