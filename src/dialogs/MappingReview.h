#pragma once

#include "instrument/ExportItem.h"
#include "instrument/ExportRecords.h"
#include "instrument/VelocityLayerModel.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere
{
/** The five mapping fields of the review, in the order they are shown. */
enum class MappingField
{
    root,
    lowKey,
    highKey,
    lowVelocity,
    highVelocity,
};

/** State and decisions of the key and velocity mapping review: the working copy of the layers, the
    selection, the texts of the mapping fields, the export gate with its texts, the editing operations
    and their undo history. It knows nothing of windows; the dialog shows it and forwards gestures.

    Two index spaces: layer positions (selection, every index argument here), which shift when
    samples are removed, and item positions (VelocityLayer::item), the positions in the list given
    to the constructor, which are what owners see. Editing operations return the layer positions
    whose mapping the owner must be told about, in the order to tell it; an empty list means nothing
    changed. Message thread only. */
class MappingReview
{
public:
    static constexpr size_t undoLimit = 32;
    static constexpr size_t yamahaVelocityRanges = 8;

    /** Counts of the export gate, over all layers. */
    struct Gate
    {
        bool ready = false;
        bool valid = false; // layers remain, the fields parse, no layer is flagged
        size_t gaps = 0;
        size_t overlaps = 0;
        size_t unresolved = 0;
        size_t invalid = 0;
        size_t suggested = 0;
        bool tooManyForYamaha = false;
    };

    /** The layers must hold one entry per item, each naming its own item position. */
    MappingReview(std::vector<ExportItem> items, std::vector<VelocityLayer> layers, bool yamaha);

    const std::vector<ExportItem>& items() const noexcept { return itemList; }
    const std::vector<VelocityLayer>& layers() const noexcept { return layerList; }
    const std::vector<VelocityLayerIssues>& issues() const noexcept { return issueList; }
    const ExportItem& itemOf(size_t layer) const { return itemList[layerList[layer].item]; }

    //==================================================================================================
    // Modes

    bool yamaha() const noexcept { return yamahaDestination; }
    bool decent() const noexcept { return decentDestination; }
    bool readOnly() const noexcept { return locked; }
    /** One-way: the export runs the design step first and its caption becomes "Export Decent Sampler". */
    void setDecentSampler();
    /** One-way: the gate is always ready, and neither fields nor editing operations change a layer. */
    void setReadOnly();
    const juce::String& exportCaption() const noexcept { return caption; }
    void setExportCaption(const juce::String& text);

    //==================================================================================================
    // Sample groups and selection

    /** Distinct sample group ids of the items, in order of first appearance. */
    const std::vector<std::string>& groupIds() const noexcept { return groups; }
    /** One entry per group: its name ("Samples" when empty) and its item count, "Piano (3)". */
    std::vector<juce::String> groupLabels() const;
    size_t selectedGroup() const noexcept { return shownGroup; }
    size_t selected() const noexcept { return selection; }
    bool hasSelection() const noexcept { return selection < layerList.size(); }
    /** The layer's item belongs to the group the list, map and audition show. */
    bool sampleVisible(size_t layer) const;
    size_t visibleSampleCount() const;

    /** Moves the selection and rewrites every field from the new layer. Refused (false) when the
        index is out of range or, outside read-only mode, while a field holds text that does not parse. */
    bool select(size_t layer);
    /** Whether the selection may move: outside read-only mode only while every field parses. */
    bool canLeaveSelection() const { return locked || inputsValid(); }
    /** The first remaining layer of the group. */
    std::optional<size_t> firstLayerOfGroup(size_t group) const;
    /** Selects the first remaining layer of the group; false when it has none or the index is out
        of range (the shown group then stays as it was). */
    bool selectSampleGroup(size_t group);

    //==================================================================================================
    // Mapping fields

    const std::string& fieldText(MappingField field) const { return fields[index(field)]; }
    void setFieldText(MappingField field, std::string text) { fields[index(field)] = std::move(text); }
    /** The text a field shows for the selected layer: note names for keys, numbers for velocities,
        an empty root when the layer has no explicit root. */
    std::string displayText(MappingField field) const;
    /** Rewrites every field but keep (if given) from the selected layer. */
    void syncFields(std::optional<MappingField> keep = std::nullopt);
    /** A layer is selected and all five fields parse. */
    bool inputsValid() const;
    /** The value a field's text stands for, -1 when it does not parse. */
    int fieldValue(MappingField field) const;

    /** Velocity field rule: one to three decimal digits whose value is below 128; -1 otherwise. */
    static int velocityValue(const std::string& text);

    //==================================================================================================
    // The export gate

    /** Recomputes the issues and the gate; call after every change of layers or fields. */
    const Gate& refresh();
    const Gate& gate() const noexcept { return gateState; }
    bool ready() const noexcept { return gateState.ready; }
    /** The status line for the current gate. */
    juce::String statusLine() const;
    /** What the blocked-export alert lists. */
    juce::String reviewMessage() const;

    static juce::String readOnlyNote();
    static juce::String distributeRefusal();

    //==================================================================================================
    // Editing. Every operation does nothing in read-only mode.

    /** Applies a field that the user confirmed (Return, or leaving it after typing), when every field
        parses. A root moves the selected layer's whole root-key group with its zones; a key or velocity
        edge moves through the layer rules. The layer then counts as the user's own (explicit root, keys
        and velocities, no recognition marks), also when the value did not change; an undo entry and the
        layers to publish follow only when the layers changed. */
    std::vector<size_t> commitField(MappingField field);
    std::vector<size_t> resizeKeyEdge(size_t layer, bool upper, int key);
    std::vector<size_t> resizeVelocityEdge(size_t layer, bool upper, int velocity);
    /** Between these two, edge drags make one undo entry, and none when they end where they began. */
    void beginMappingEdit();
    void endMappingEdit();
    std::vector<size_t> expandFullRange();
    /** Splits each sample group's key span between its roots; nullopt when refused. */
    std::optional<std::vector<size_t>> distributeKeyRanges();
    std::vector<size_t> undo();
    bool canUndo() const noexcept { return ! undoStack.empty(); }
    /** Takes the layer out of the export (undo brings it back). */
    bool remove(size_t layer);

    /** Item positions of the layers still in the export, in list order. */
    std::vector<size_t> retainedIndices() const;
    /** Marks every layer's key and velocity ranges as explicit for the writers; returns the layers to
        publish (none in read-only mode). Kept out of the undo history. */
    std::vector<size_t> markExplicitForExport();

    //==================================================================================================
    // Keyboard, audition and texts

    int keyboardKeys() const noexcept { return keys; }
    /** Accepts 61, 76 and 88 only; resets zoom and fit. */
    bool setKeyboardKeys(int count);
    /** Lowest and highest key of a keyboard of that size; any size but 61 and 76 counts as 88. */
    static std::pair<int, int> keyboardRange(int keyboardKeys) noexcept;
    std::pair<int, int> keyboardRange() const noexcept { return keyboardRange(keys); }
    int zoom() const noexcept { return zoomStep; }
    void zoomIn() noexcept { zoomStep = zoomStep < 5 ? zoomStep + 1 : 6; }
    void zoomOut() noexcept { zoomStep = zoomStep < 2 ? 0 : zoomStep - 1; }
    bool fitted() const noexcept { return fit; }
    /** Zoom back to 0 and toggle between the fitted zones and the whole keyboard. */
    void toggleFitted() noexcept;
    /** The inclusive range of keys the map shows. */
    std::pair<int, int> noteWindow() const;
    /** Some layer of the shown group reaches outside the window. */
    bool zonesOutsideWindow() const;

    /** The first rooted layer of the shown group that answers to note and velocity. */
    std::optional<size_t> zoneFor(int note, int velocity) const;
    /** The velocity Play / Stop sends for the selected layer: the test velocity held inside the
        layer's range, never below 1. */
    int auditionVelocity(int testVelocity) const;

    juce::String fileName(size_t layer) const;
    /** The sample's name, else its file stem. */
    juce::String title(size_t layer) const;
    /** The sample's name, else its file name, as the removal question names it. */
    juce::String removalName(size_t layer) const;
    /** The default title of the Decent Sampler design: the first item's name, else its file stem. */
    juce::String designTitle() const;

private:
    static size_t index(MappingField field) noexcept { return static_cast<size_t>(field); }
    void remember(const std::vector<VelocityLayer>& before);
    std::vector<size_t> edgeEdit(const std::function<std::vector<size_t>()>& edit);
    std::vector<size_t> everyLayer() const;
    void clampSelection() noexcept;
    void followSelectedGroup();

    std::vector<ExportItem> itemList;
    std::vector<VelocityLayer> layerList;
    std::vector<VelocityLayerIssues> issueList;
    std::vector<std::string> groups;
    std::array<std::string, 5> fields;
    std::vector<std::vector<VelocityLayer>> undoStack;
    std::optional<std::vector<VelocityLayer>> dragSnapshot;
    Gate gateState;
    juce::String caption;
    size_t selection = 0;
    size_t shownGroup = 0;
    int keys = 88;
    int zoomStep = 0;
    bool fit = false;
    bool yamahaDestination = false;
    bool decentDestination = false;
    bool locked = false;
};
} // namespace quillmere
