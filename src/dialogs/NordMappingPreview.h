#pragma once

#include "dialogs/NordMappingReview.h"
#include "ui/QuillLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace quillmere
{
/** The modal dialog "Nord Export - Mapping Preview" between a Nord Sample Editor export command and
    the writer: one row per sample with its key zone, Nord Level, loop switch, length and status, the
    zones on an 88-key keyboard, automatic key distribution, one level for all, removal and undo, and
    an export button that opens only for an exportable mapping. It writes no file and changes no
    sample; every decision lives in its NordMappingReview, which this view shows and edits.

    Owner contract: create it with new (the constructor reads the sources and the existing project and
    throws std::runtime_error with a sentence for the user before anything is built), assign the
    callbacks, call publishMappings() and show it with launch(). Mapping changes reach onMappingChanged
    at once (never while a proposal is pending; never for removals). Export leaves the modal state with
    0 and then posts onExportRetained (when set, else onExport) with MessageManager::callAsync, so it
    runs after the window is gone. Closing delivers nothing; the destructor calls onStop. Indices are
    positions in the list given to the constructor.

    Message thread only. Waveform peaks of the selected sample are read on a worker and applied only
    while the selection they were read for is still the newest. */
class NordMappingPreview final : public juce::Component, public juce::KeyListener, private juce::Timer
{
public:
    class Row;
    class Keyboard;

    NordMappingPreview(std::vector<ExportItem> items, const std::filesystem::path& existingProject);
    ~NordMappingPreview() override;

    std::function<void(size_t sourceIndex, const SampleMapping&)> onMappingChanged;
    std::function<void()> onExport;
    std::function<void(std::vector<size_t>)> onExportRetained;
    std::function<void(size_t sourceIndex)> onAudition;
    std::function<void()> onStop;

    /** Shows the dialog modally in a dialog window that owns it ("Nord Export - Mapping Preview"). */
    static void launch(std::unique_ptr<NordMappingPreview> dialog);

    /** Tells onMappingChanged every row's source index and working mapping, in row order. */
    void publishMappings();
    bool canExport() const { return review.canExport(); }
    const NordMappingReview& model() const noexcept { return review; }

    /** The one notification after row's entry of the active list changed: reports it (unless a
        proposal is pending), shows it again and re-evaluates the export gate. */
    void changed(size_t row);
    /** Selects a row and reads its waveform peaks; nothing when row is not a row. */
    void select(size_t row);

    void previewDistribution();
    void applyProposal();
    /** Asks "Replace edited mapping?" and runs action on "Replace mapping". */
    void confirmOverwrite(std::function<void()> action);
    void resetMapping();
    void distributeKeyRanges();
    void applyLevelToAll();
    /** Asks before the row leaves this export. */
    void requestRemoveFromExport(size_t row);
    void removeFromExport(size_t row);
    void undoExportEdit();
    /** The export button: only while the gate is open. */
    void exportMapping();

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* originator) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originator) override;

private:
    void timerCallback() override;

    void rebuildRows();
    void syncAllRows();
    /** Enablement of the buttons that follow the review: Apply, Undo, Remove and Export. */
    void refreshControls();
    void report(const std::vector<size_t>& rows);
    void showPeaks(std::vector<float> columns, uint64_t generation);

    NordMappingReview review; // first: reading the files fails before anything else exists
    QuillLook look;
    std::vector<float> peaks;
    uint64_t peakGeneration = 0;
    std::vector<std::unique_ptr<Row>> rows;
    juce::Component rowList;
    juce::Viewport viewport;
    std::unique_ptr<Keyboard> keyboard;
    juce::TextButton previewButton{"Preview Distribution"};
    juce::TextButton applyButton{"Apply Mapping"};
    juce::TextButton resetButton{"Reset Mapping"};
    juce::TextButton checkButton{"Find Gaps / Overlaps"};
    juce::TextButton exportButton{"Export Nord Project (.nsmpproj)"};
    juce::ComboBox levelBox{"Apply Nord Level"};
    juce::ComboBox modeBox{"Key distribution mode"};
    juce::ComboBox startKeyBox{"Distribute starting key"};
    juce::ComboBox spacingBox{"Keys per sample"};
    juce::TextButton applyLevelButton{"Apply to All"};
    juce::TextButton removeButton{"Remove from Export"};
    juce::TextButton undoButton{"Undo"};
    juce::TextButton distributeButton{"Distribute Key Ranges"};
    bool highlightGaps = true;
    bool spaceDown = false;
    bool removeConfirmPending = false;
    juce::ThreadPool peakReader{1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NordMappingPreview)
};

/** One sample's zone editor: root key (typed or chosen), lowest and highest key, Nord Level and loop
    switch, with its name, source file, length and status. Edits go straight into the dialog's review. */
class NordMappingPreview::Row final : public juce::Component, public juce::SettableTooltipClient
{
public:
    Row(NordMappingPreview& owner, size_t index);
    ~Row() override = default;

    /** Shows the row's entry of the active list, without change notifications. */
    void sync();
    bool rootValid() const { return owner.review.rootValid(index); }

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

private:
    void rootEdited();
    void apply(const std::vector<size_t>& changedRows);

    NordMappingPreview& owner;
    size_t index;
    juce::ComboBox rootBox;
    juce::ComboBox lowBox;
    juce::ComboBox highBox;
    juce::ComboBox nordLevelBox;
    juce::ToggleButton loopToggle;
};

/** The 88 keys 21..108 with every rooted zone above them, gap and overlap marks, selection by click
    and zone edges moved by dragging their handles. */
class NordMappingPreview::Keyboard final : public juce::Component
{
public:
    explicit Keyboard(NordMappingPreview& owner);
    ~Keyboard() override = default;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

private:
    NordMappingPreview& owner;
    int64_t dragIndex = -1;
    bool dragUpper = false;
};
} // namespace quillmere
