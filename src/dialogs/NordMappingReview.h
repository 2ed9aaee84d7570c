#pragma once

#include "instrument/ExportItem.h"
#include "instrument/NordMappingModel.h"
#include "instrument/SampleMapping.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
class KeyPress;
}

namespace quillmere
{
/** How the Nord mapping review distributes keys and words its rows. */
enum class NordKeyMode
{
    oneShot = 1, // one trigger key per sample; gaps are allowed
    pitched = 2, // zones spread between root keys
};

/** What a key press asks of the Nord mapping review. */
enum class NordReviewKey
{
    none,
    remove,
    undo,
    selectPrevious,
    selectNext,
    audition,
};

/** State and decisions of the Nord key-zone mapping review: per sample its working mapping, the
    mapping found when the review began, its length and its position in the owner's list; a pending
    distribution proposal; the selection; the export gate with its texts; the editing operations and
    their undo history. It knows nothing of windows; the dialog shows it and forwards gestures.

    Two index spaces: rows (every index argument here), which shift when samples are removed, and
    source indices (sourceIndices()), the positions in the list given to the constructor, which are
    what owners see. The *active* list is the proposal while one is pending, else the working list;
    the gate, the texts and every row or keyboard edit work on it.

    Editing operations return the rows whose active entry they changed, in the order to report them;
    the owner is told of them only while no proposal is pending. Every change of the working list is
    one undo step (a keyboard drag is one step however far it goes); a proposal is no change until it
    is applied. Message thread only. */
class NordMappingReview
{
public:
    static constexpr size_t undoLimit = 32;
    static constexpr size_t peakColumns = 240;

    enum class Tone
    {
        ok,
        warning,
        error,
    };

    struct Status
    {
        juce::String text;
        Tone tone = Tone::ok;
    };

    /** Reads every source's declared mapping and length and, when existingProject is not empty, the
        mappings of that Nord project. Throws std::runtime_error with a sentence for the user when a
        source or the project cannot be read; nothing is left behind then. */
    NordMappingReview(std::vector<ExportItem> items, const std::filesystem::path& existingProject);

    size_t size() const noexcept { return itemList.size(); }
    const std::vector<ExportItem>& items() const noexcept { return itemList; }
    const std::vector<size_t>& sourceIndices() const noexcept { return sources; }
    const std::vector<SampleMapping>& mappings() const noexcept { return working; }
    const std::vector<SampleMapping>& initialMappings() const noexcept { return initial; }
    const std::vector<SampleMapping>& active() const noexcept { return proposal ? *proposal : working; }
    /** Seconds per row; 0 when unknown. */
    const std::vector<double>& lengths() const noexcept { return seconds; }
    bool hasProposal() const noexcept { return proposal.has_value(); }
    /** Every item carried its own mapping and a sample group: roots and ranges were imported and
        may use all 128 keys. */
    bool importedRoots() const noexcept { return imported; }
    /** Lowest and highest key a root may have: 21..108, or 0..127 with imported roots. */
    std::pair<int, int> keyWindow() const noexcept;

    //==================================================================================================
    // Mode, distribution settings and selection

    NordKeyMode mode() const noexcept { return keyMode; }
    bool oneShot() const noexcept { return keyMode == NordKeyMode::oneShot; }
    /** Changes the wording, the gap rules and the next distribution, never a mapping; drops a
        pending proposal. */
    void setMode(NordKeyMode mode);
    int startKey() const noexcept { return firstKey; }
    int spacing() const noexcept { return keySpacing; }
    /** Takes the first key and spacing of the next distribution; a pending proposal is dropped.
        Returns whether one was. */
    bool setDistribution(int startKey, int spacing);

    size_t selected() const noexcept { return selection; }
    /** False (nothing changes) when row is not a row. */
    bool select(size_t row);
    /** Moves the selection by step, held to the rows; false without rows. */
    bool step(int delta);

    //==================================================================================================
    // The export gate and the texts it drives

    NordMappingIssues issues() const;
    /** False while the text last typed as the row's root was no key of the window. */
    bool rootValid(size_t row) const { return row < rootOk.size() && rootOk[row]; }
    /** Rows remain, no proposal is pending, every typed root was valid, no row overlaps, is invalid
        or lacks a root, and every looping row has loop points. Gaps do not block. */
    bool canExport() const;
    Status status(size_t row) const;

    juce::String introduction() const;
    /** The target line; it says "Verified" only while the gate is open. */
    juce::String target() const;
    juce::String hint() const;
    /** The gap, overlap, missing-key and invalid-range counts. */
    juce::String summary() const;
    bool summaryWarns() const;
    /** What still blocks or deserves a look before export; empty when nothing does. */
    juce::String warning() const;
    /** Root, range, loop and level of the selected row; empty without rows. */
    juce::String selectedLine() const;

    /** The sample's name with ".wav", as rows and the selected-sample panel title it. */
    juce::String title(size_t row) const;
    juce::String fileName(size_t row) const;
    /** The sample's name, else its file name, as the removal question names it. */
    juce::String removalName(size_t row) const;

    //==================================================================================================
    // Row edits

    /** A root typed or chosen: a note name or MIDI number. A text that names no key of the window
        only marks the row invalid. In Pitched mode an explicit zone moves with its root and keeps
        its width; otherwise the zone becomes the root alone. */
    std::vector<size_t> editRoot(size_t row, const std::string& text);
    /** The zone's lower or upper key, stored as chosen (the status reports an inverted range); only
        for a row with a root. */
    std::vector<size_t> editKeyRange(size_t row, bool upper, int key);
    /** Nord level in dB: 0, 3, 6 or 9. */
    std::vector<size_t> editLevel(size_t row, int level);
    std::vector<size_t> editLoop(size_t row, bool on);

    /** Keyboard edge drags: between these two, moves make one undo step, and none when nothing moved. */
    void beginDrag();
    /** Moves the row's lower or upper edge to key and the facing edge of the neighbouring zone with it;
        nothing when the move is refused. */
    std::vector<size_t> dragEdge(size_t row, bool upper, int key);
    void endDrag();

    //==================================================================================================
    // Whole-list operations

    /** A proposal from the mode, start key and spacing; false (nothing changes) when none fits. */
    bool previewDistribution();
    bool previewMapping(bool oneShot, int startKey, int spacing);
    /** Applying would replace a row the user edited. */
    bool applyNeedsConfirmation() const;
    std::vector<size_t> applyProposal();
    /** Back to the mappings found when the review began, missing ranges filled as then. */
    std::vector<size_t> resetMapping();
    /** The Nord level of every row of the active list. */
    std::vector<size_t> applyLevelToAll(int level);
    /** Keeps the roots and the outermost keys and splits the ranges halfway between neighbouring
        roots; switches to Pitched mode. Nothing when a row lacks a root or two share one. */
    std::optional<std::vector<size_t>> distributeKeyRanges();

    /** Takes the row out of this export; undo brings it back. */
    bool removeFromExport(size_t row);
    bool canUndo() const noexcept { return ! undoStack.empty(); }
    size_t undoDepth() const noexcept { return undoStack.size(); }
    /** Restores the rows, mappings and selection before the last change; drops a proposal. */
    bool undo();

    //==================================================================================================
    // Rules shared with the dialog's views

    /** "C3" for 60, with the octave key / 12 - 2; "-" for a key outside 0..127. */
    static juce::String noteName(int key);

    /** Peak magnitudes of peakColumns columns over frames samples: each column looks at about 32
        evenly spaced samples of its share; columns without samples stay 0. */
    static std::vector<float> columnPeaks(int64_t frames, const std::function<float(int64_t)>& sampleAt);
    /** columnPeaks of a decoded asset's first channel; all zeros without a channel. */
    static std::vector<float> assetPeaks(const AudioAsset& asset);
    /** columnPeaks of a file's first channel, read sample by sample through its decoder (the file is
        never decoded whole); empty when it cannot be read. Any thread. */
    static std::vector<float> filePeaks(const std::filesystem::path& file);

    /** What a key press asks for, given whether the component that has it is (inside) a text
        editor, or a text editor or combo box. Defined with the window code (NordMappingReviewKeys.cpp),
        which alone has key codes to compare with. */
    static NordReviewKey keyCommand(const juce::KeyPress& key, bool insideEditor, bool insideField);

private:
    struct Snapshot
    {
        std::vector<ExportItem> items;
        std::vector<SampleMapping> initial;
        std::vector<SampleMapping> working;
        std::vector<double> seconds;
        std::vector<size_t> sources;
        size_t selection = 0;
    };

    Snapshot snapshot() const;
    void remember(Snapshot before);
    /** Runs change on the active list: on a pending proposal as it is, on the working list as one
        undo step when it changes anything. Returns rows, or nothing when the list did not change. */
    std::vector<size_t> modify(const std::function<void(std::vector<SampleMapping>&)>& change,
                               std::vector<size_t> rows);
    std::vector<size_t> everyRow() const;
    void dropProposal();
    void validateAllRoots();
    bool hasLoopPoints(size_t row) const;

    std::vector<ExportItem> itemList;
    std::vector<size_t> sources;
    std::vector<SampleMapping> initial;
    std::vector<SampleMapping> working;
    std::vector<double> seconds;
    std::optional<std::vector<SampleMapping>> proposal;
    std::vector<bool> rootOk;
    std::vector<Snapshot> undoStack;
    std::optional<Snapshot> dragStart; // the state before a drag, until its first move records it
    bool dragging = false;
    bool imported = true;
    NordKeyMode keyMode = NordKeyMode::oneShot;
    int firstKey = 36;
    int keySpacing = 1;
    size_t selection = 0;
};
} // namespace quillmere
