/*
 * Implements the review model the dialog drives. The constructor collects the distinct sample
 * group ids, fills the five field texts from the first layer and computes the gate. Gestures
 * arrive through select, commitField, the edge resizes and the other editing operations. Each edit
 * copies layerList first, changes it directly or through VelocityLayerModel, and passes the copy
 * to remember, which adds an undo entry only when the layers differ. The editing operations do not
 * recompute the gate, so statusLine and reviewMessage reflect the last refresh until the owner
 * calls it again.
 */
#include "dialogs/MappingReview.h"

#include "instrument/ExportNaming.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>

namespace quillmere
{
namespace
{
// Decodes the literal as UTF-8, so the en dash and bullet escapes in the messages below come
// through as single characters.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// Compares every layer field that decides whether an edit changed anything. The four-iterator
// std::equal also fails on different lengths, so a removal always counts as a change.
bool sameLayers(const std::vector<VelocityLayer>& a, const std::vector<VelocityLayer>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const VelocityLayer& x, const VelocityLayer& y)
                      {
                          return x.item == y.item && x.mapping == y.mapping && x.velocity == y.velocity &&
                                 x.velocitySplit == y.velocitySplit && x.ambiguous == y.ambiguous;
                      });
}

/** Key or velocity range out of order or outside 0..127, whatever the root. */
bool rangesInvalid(const SampleMapping& m) noexcept
{
    return m.low < 0 || m.high > 127 || m.low > m.high || m.vl < 0 || m.vh > 127 || m.vl > m.vh;
}

// Any of these four marks blocks the gate and gives the layer its own entry in reviewMessage.
bool flagged(const VelocityLayerIssues& issue) noexcept
{
    return issue.invalid || issue.gap || issue.overlap || issue.duplicate;
}

// Counts distinct (vl, vh) pairs, not layers. For example, two samples at different roots that
// both span 1–127 count as one range against the Yamaha limit.
size_t velocityRanges(const std::vector<VelocityLayer>& layers)
{
    std::set<std::pair<int, int>> ranges;
    for (const auto& layer : layers)
        ranges.emplace(layer.mapping.vl, layer.mapping.vh);
    return ranges.size();
}

// Key fields use the mainStage note-name spelling whatever the export destination, and fieldValue
// parses them back through ExportNaming::midiNote.
std::string noteText(int note)
{
    return ExportNaming::noteName(note, AudioNameTarget::mainStage);
}

juce::String pathText(const std::string& path)
{
    return juce::String::fromUTF8(path.c_str());
}
} // namespace

// Groups keep their order of first appearance. The selection starts at 0, so the first layer's
// group is shown and its values fill the fields. With no layers, hasSelection is false, shownGroup
// stays 0 and the fields stay empty.
MappingReview::MappingReview(std::vector<ExportItem> items, std::vector<VelocityLayer> layers, bool yamaha)
    : itemList(std::move(items)), layerList(std::move(layers)), yamahaDestination(yamaha)
{
    for (const auto& item : itemList)
        if (std::find(groups.begin(), groups.end(), item.state.sampleGroupId) == groups.end())
            groups.push_back(item.state.sampleGroupId);
    caption = yamaha ? "Export Yamaha (.X7L)" : "Export SoundFont (.sf2)";
    followSelectedGroup();
    syncFields();
    refresh();
}

//======================================================================================================
// Modes

void MappingReview::setDecentSampler()
{
    decentDestination = true;
    caption = "Export Decent Sampler";
    refresh();
}

void MappingReview::setReadOnly()
{
    // refresh is needed so that ready turns true at once, whatever issues the layers still have.
    locked = true;
    refresh();
}

void MappingReview::setExportCaption(const juce::String& text)
{
    caption = text;
    refresh();
}

//======================================================================================================
// Sample groups and selection

std::vector<juce::String> MappingReview::groupLabels() const
{
    // Counts come from itemList, which removal never shrinks, so a label still counts samples
    // taken out of the export. The find_if below always succeeds, because each id in groups came
    // from some item.
    std::vector<juce::String> labels;
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto members =
            std::count_if(itemList.begin(), itemList.end(),
                          [&](const ExportItem& item) { return item.state.sampleGroupId == groups[g]; });
        const auto first = std::find_if(itemList.begin(), itemList.end(),
                                        [&](const ExportItem& item) { return item.state.sampleGroupId == groups[g]; });
        auto name = juce::String::fromUTF8(first->state.sampleGroupName.c_str());
        labels.push_back((name.isEmpty() ? juce::String("Samples") : name) + " (" + juce::String(members) + ")");
    }
    return labels;
}

bool MappingReview::sampleVisible(size_t layer) const
{
    // False for every layer when there are no groups, so an empty review shows nothing.
    return layer < layerList.size() && shownGroup < groups.size() &&
           itemOf(layer).state.sampleGroupId == groups[shownGroup];
}

size_t MappingReview::visibleSampleCount() const
{
    size_t count = 0;
    for (size_t i = 0; i < layerList.size(); ++i)
        count += sampleVisible(i) ? 1 : 0;
    return count;
}

bool MappingReview::select(size_t layer)
{
    // Read-only fields cannot be corrected, so their text never holds the selection.
    if (layer >= layerList.size() || ! canLeaveSelection())
        return false;
    // On success the fields are rewritten from the new layer, which discards whatever text they
    // held.
    selection = layer;
    followSelectedGroup();
    syncFields();
    return true;
}

// Searches layer positions, so a group whose layers were all removed yields nullopt even though it
// remains in groups.
std::optional<size_t> MappingReview::firstLayerOfGroup(size_t group) const
{
    if (group < groups.size())
        for (size_t i = 0; i < layerList.size(); ++i)
            if (itemOf(i).state.sampleGroupId == groups[group])
                return i;
    return std::nullopt;
}

bool MappingReview::selectSampleGroup(size_t group)
{
    const auto first = firstLayerOfGroup(group);
    return first && select(*first);
}

void MappingReview::followSelectedGroup()
{
    if (! hasSelection())
        return;
    const auto& id = itemOf(selection).state.sampleGroupId;
    // The id always exists in groups, because groups was built from every item, so shownGroup
    // stays in range.
    shownGroup = size_t(std::find(groups.begin(), groups.end(), id) - groups.begin());
}

void MappingReview::clampSelection() noexcept
{
    // For example, with five layers a selection of 7 becomes 4. With no layers it becomes 0, which
    // hasSelection then reports as no selection.
    selection = layerList.empty() ? 0 : std::min(selection, layerList.size() - 1);
}

//======================================================================================================
// Mapping fields

std::string MappingReview::displayText(MappingField field) const
{
    if (! hasSelection())
        return {};
    const auto& m = layerList[selection].mapping;
    switch (field)
    {
    case MappingField::root:
        return m.hasRoot ? noteText(m.root) : std::string();
    case MappingField::lowKey:
        return noteText(m.low);
    case MappingField::highKey:
        return noteText(m.high);
    case MappingField::lowVelocity:
        return std::to_string(m.vl);
    case MappingField::highVelocity:
        return std::to_string(m.vh);
    }
    return {};
}

void MappingReview::syncFields(std::optional<MappingField> keep)
{
    if (! hasSelection())
        return;
    // keep lets a caller leave the field the user is editing untouched while the other four are
    // refreshed.
    for (auto field : {MappingField::root, MappingField::lowKey, MappingField::highKey, MappingField::lowVelocity,
                       MappingField::highVelocity})
        if (field != keep)
            setFieldText(field, displayText(field));
}

int MappingReview::velocityValue(const std::string& text)
{
    // Traced cases: "-5" fails the digit check here. "007" keeps "7" and gives 7. "0" has no
    // non-zero digit, so the min clamps to size, the digits are empty and the value is 0. "0128"
    // keeps "128" and returns -1. "1000" has four digits and returns -1.
    if (text.empty() || ! std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const auto digits = std::string_view(text).substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.size() > 3)
        return -1;
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value < 128 ? value : -1;
}

int MappingReview::fieldValue(MappingField field) const
{
    const auto& text = fieldText(field);
    if (field == MappingField::lowVelocity || field == MappingField::highVelocity)
        return velocityValue(text);
    return ExportNaming::midiNote(text);
}

bool MappingReview::inputsValid() const
{
    if (! hasSelection())
        return false;
    for (auto field : {MappingField::root, MappingField::lowKey, MappingField::highKey, MappingField::lowVelocity,
                       MappingField::highVelocity})
        if (fieldValue(field) < 0)
            return false;
    return true;
}

//======================================================================================================
// The export gate

const MappingReview::Gate& MappingReview::refresh()
{
    // issueList is rebuilt from layerList on every call, so its indices always match the current
    // layer positions.
    issueList = VelocityLayerModel::inspect(layerList);
    Gate g;
    g.valid = ! layerList.empty() && inputsValid();
    for (size_t i = 0; i < layerList.size(); ++i)
    {
        const auto& issue = issueList[i];
        g.gaps += issue.gap ? 1 : 0;
        g.overlaps += issue.overlap ? 1 : 0;
        g.unresolved += issue.duplicate ? 1 : 0;
        g.invalid += issue.invalid ? 1 : 0;
        g.suggested += layerList[i].velocitySplit ? 1 : 0;
        g.valid = g.valid && ! flagged(issue);
    }
    // The Yamaha count spans all groups, not only the shown one. For example, nine distinct
    // velocity ranges block the export even when every layer is valid.
    g.tooManyForYamaha = yamahaDestination && velocityRanges(layerList) > yamahaVelocityRanges;
    // Read-only mode overrides every count; otherwise the layers must be valid and within the
    // Yamaha limit.
    g.ready = locked || (g.valid && ! g.tooManyForYamaha);
    gateState = g;
    return gateState;
}

juce::String MappingReview::statusLine() const
{
    const auto& g = gateState;
    juce::String line = g.ready ? "Ready to export  /  " : "Export blocked - Review Mapping...  /  ";
    line << juce::String(layerList.size()) << " samples  /  gaps " << juce::String(g.gaps) << "  /  overlaps "
         << juce::String(g.overlaps) << "  /  unresolved takes " << juce::String(g.unresolved) << "  /  invalid "
         << juce::String(g.invalid);
    if (g.suggested > 0)
        line << "  /  " << juce::String(g.suggested) << " suggested";
    if (g.tooManyForYamaha)
        line << "  /  Yamaha: maximum 8 layers";
    return line;
}

juce::String MappingReview::reviewMessage() const
{
    juce::String text = "Export is blocked. Fix the affected samples below, then export again.\n\n";
    if (layerList.empty())
        return text + "No samples remain. Undo a removal or add samples to the export.\n";

    // Only the selected layer has fields, so a parse failure is reported under its file name.
    if (! inputsValid())
        text << fileName(selection)
             << utf8(": Correct the selected root/key fields (MIDI 0\u2013127 or note names) and velocity fields "
                     "(0\u2013127).")
             << "\n\n";

    for (size_t i = 0; i < layerList.size(); ++i)
    {
        const auto& issue = issueList[i];
        if (! flagged(issue))
            continue;
        const auto& m = layerList[i].mapping;
        // A layer without a root holds a stand-in root that the user never chose: name what is missing.
        text << fileName(i) << (m.hasRoot ? " (root " + juce::String(m.root) : juce::String(" (no root key"))
             << ", keys " << m.low << utf8("\u2013") << m.high << ", velocity " << m.vl << utf8("\u2013") << m.vh
             << ")\n";
        if (! m.hasRoot)
            text << utf8("\u2022 Set the root key in the Root key field: MIDI 0\u2013127 or a note name such as C3.")
                 << "\n";
        // A layer flagged invalid that has no root but sound ranges gets only the root bullet
        // above, not this correction bullet.
        if (issue.invalid && (m.hasRoot || rangesInvalid(m)))
            text << utf8("\u2022 Correct the root and ranges: MIDI 0\u2013127, low <= high, root inside the key range.")
                 << "\n";
        if (issue.duplicate || issue.overlap)
            text << utf8("\u2022 Remove duplicate takes with Remove from Export; or set intentional velocity layers "
                         "without overlap or gaps. For different notes, correct their root keys before reopening "
                         "this export, then use Distribute Key Ranges.")
                 << "\n";
        if (issue.gap)
            text << utf8("\u2022 Restore the missing velocity layer or explicitly adjust its ranges to cover "
                         "velocities 1\u2013127 across the key zone. Gaps are not filled automatically.")
                 << "\n";
        text << "\n";
    }

    // The limit is over the whole set, so every remaining layer is listed, not only the ones
    // beyond eight ranges.
    if (yamahaDestination && velocityRanges(layerList) > yamahaVelocityRanges)
    {
        text << "Yamaha supports at most 8 velocity layers. Reduce or combine layers explicitly, or export separate "
                "instruments. Affected samples:\n";
        for (size_t i = 0; i < layerList.size(); ++i)
            text << utf8("\u2022 ") << fileName(i) << "\n";
    }
    return text;
}

juce::String MappingReview::readOnlyNote()
{
    return "Imported sample zones retained. Root keys may lie outside their playable range. Preview plays one zone; "
           "synthesis and effects are not reproduced.";
}

juce::String MappingReview::distributeRefusal()
{
    return "Cannot distribute: choose roots and resolve overlapping velocity layers at the same root first.";
}

//======================================================================================================
// Editing

void MappingReview::remember(const std::vector<VelocityLayer>& before)
{
    // A no-op edit leaves the history untouched. Beyond undoLimit the oldest entry is dropped, so
    // the 33rd push erases the front.
    if (sameLayers(before, layerList))
        return;
    undoStack.push_back(before);
    if (undoStack.size() > undoLimit)
        undoStack.erase(undoStack.begin());
}

std::vector<size_t> MappingReview::everyLayer() const
{
    std::vector<size_t> all(layerList.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return all;
}

std::vector<size_t> MappingReview::commitField(MappingField field)
{
    // A confirmed value that the layer already holds still confirms the layer's mapping as the user's
    // own; only a layer already marked so is left without an undo entry.
    if (locked || ! hasSelection() || ! inputsValid())
        return {};

    // The copy is taken before any change, so a refused root move below returns without changing
    // the layers or the history.
    const auto before = layerList;
    auto& own = layerList[selection].mapping;
    const int newRoot = fieldValue(MappingField::root);

    // Traced case: root 60 moved to 62 gives a diff of 2, and every layer rooted at 60 shifts its
    // keys up by 2. If one of them ends at key 126, its high key would become 128, and the whole
    // move is refused.
    if (field == MappingField::root && own.hasRoot && newRoot != own.root)
    {
        // The root-key group moves as one, zones and all; refused when a zone would leave the keyboard.
        const int oldRoot = own.root;
        const int diff = newRoot - oldRoot;
        const auto member = [&](const VelocityLayer& layer)
        { return layer.mapping.hasRoot && layer.mapping.root == oldRoot; };
        // Every member is checked before any is moved, so a refusal leaves no partial shift.
        for (const auto& layer : layerList)
            if (member(layer) && (layer.mapping.low + diff < 0 || layer.mapping.high + diff > 127))
                return {};
        for (auto& layer : layerList)
        {
            if (! member(layer))
                continue;
            auto& m = layer.mapping;
            m.root = newRoot;
            m.low += diff;
            m.high += diff;
            m.hasRoot = m.hasRange = m.edited = true;
        }
    }
    else if (field == MappingField::root && ! own.hasRoot && newRoot != own.root)
    {
        // A layer without a root belongs to no root-key group: its placeholder root takes nobody along.
        const int diff = newRoot - own.root;
        if (own.low + diff < 0 || own.high + diff > 127)
            return {};
        own.root = newRoot;
        own.low += diff;
        own.high += diff;
        own.hasRoot = own.hasRange = own.edited = true;
    }
    else
    {
        const auto& m = layerList[selection].mapping;
        // The edges are captured before any resize, because a resize can move this layer's other
        // edges too. Each field is therefore compared with the value the user saw, not one an
        // earlier resize already changed.
        const int low = m.low, high = m.high, vl = m.vl, vh = m.vh;
        if (fieldValue(MappingField::lowKey) != low)
            VelocityLayerModel::resizeKeyEdge(layerList, selection, false, fieldValue(MappingField::lowKey));
        if (fieldValue(MappingField::highKey) != high)
            VelocityLayerModel::resizeKeyEdge(layerList, selection, true, fieldValue(MappingField::highKey));
        if (fieldValue(MappingField::lowVelocity) != vl)
            VelocityLayerModel::resizeVelocityEdge(layerList, selection, false, fieldValue(MappingField::lowVelocity));
        if (fieldValue(MappingField::highVelocity) != vh)
            VelocityLayerModel::resizeVelocityEdge(layerList, selection, true, fieldValue(MappingField::highVelocity));
        auto& edited = layerList[selection].mapping;
        edited.hasRoot = edited.hasRange = edited.edited = edited.hasVelocity = true;
    }

    layerList[selection].velocitySplit = false;
    layerList[selection].ambiguous = false;
    remember(before);
    // A root move or an edge resize can touch layers besides the selected one, so every layer is
    // returned for publishing.
    return sameLayers(before, layerList) ? std::vector<size_t>{} : everyLayer();
}

std::vector<size_t> MappingReview::edgeEdit(const std::function<std::vector<size_t>()>& edit)
{
    // inputsValid also requires a selection, so with no layers no edge edit runs. The result is
    // the list the model reports, not every layer.
    if (locked || ! inputsValid())
        return {};
    const auto before = layerList;
    auto changed = edit();
    if (! dragSnapshot) // a drag makes its one undo entry when it ends
        remember(before);
    return changed;
}

std::vector<size_t> MappingReview::resizeKeyEdge(size_t layer, bool upper, int key)
{
    return edgeEdit([&] { return VelocityLayerModel::resizeKeyEdge(layerList, layer, upper, key); });
}

std::vector<size_t> MappingReview::resizeVelocityEdge(size_t layer, bool upper, int velocity)
{
    return edgeEdit([&] { return VelocityLayerModel::resizeVelocityEdge(layerList, layer, upper, velocity); });
}

void MappingReview::beginMappingEdit()
{
    // A second begin keeps the first snapshot, so nested drags still make one entry.
    if (! dragSnapshot)
        dragSnapshot = layerList;
}

void MappingReview::endMappingEdit()
{
    if (! dragSnapshot)
        return;
    // The snapshot is moved out before the reset. remember then compares it with the current
    // layers, so a drag that returns to its start adds nothing.
    const auto before = std::move(*dragSnapshot);
    dragSnapshot.reset();
    remember(before);
}

std::vector<size_t> MappingReview::expandFullRange()
{
    if (locked)
        return {};
    const auto before = layerList;
    // The outer zones extend to the current keyboard, for example 36..96 on 61 keys.
    const auto [lowKey, highKey] = keyboardRange();
    VelocityLayerModel::extendOuterZones(layerList, lowKey, highKey);
    if (sameLayers(before, layerList))
        return {};
    remember(before);
    return everyLayer();
}

std::optional<std::vector<size_t>> MappingReview::distributeKeyRanges()
{
    if (locked || layerList.empty())
        return std::nullopt;

    // The work copy is filled group by group while all checks read layerList, so a refusal in any
    // group leaves every layer untouched.
    auto work = layerList;
    for (const auto& group : groups)
    {
        std::vector<size_t> members;
        for (size_t i = 0; i < layerList.size(); ++i)
            if (itemOf(i).state.sampleGroupId == group)
                members.push_back(i);
        if (members.empty())
            continue;

        std::set<int> rootSet;
        int minLow = layerList[members.front()].mapping.low;
        int maxHigh = layerList[members.front()].mapping.high;
        for (auto i : members)
        {
            const auto& m = layerList[i].mapping;
            if (! m.hasRoot)
                return std::nullopt;
            rootSet.insert(m.root);
            minLow = std::min(minLow, m.low);
            maxHigh = std::max(maxHigh, m.high);
        }
        for (auto i : members)
            for (auto j : members)
            {
                const auto& a = layerList[i].mapping;
                const auto& b = layerList[j].mapping;
                // Two members at one root refuse the split when their velocity ranges share a
                // value, for example 1–64 and 64–127.
                if (i < j && a.root == b.root && std::max(a.vl, b.vl) <= std::min(a.vh, b.vh))
                    return std::nullopt;
            }
        const std::vector<int> roots(rootSet.begin(), rootSet.end());
        if (minLow < 0 || maxHigh > 127 || roots.front() < minLow || roots.back() > maxHigh)
            return std::nullopt;

        for (auto i : members)
        {
            auto& m = work[i].mapping;
            const auto k = size_t(std::lower_bound(roots.begin(), roots.end(), m.root) - roots.begin());
            // Traced case with roots 48, 60 and 72 and a span of 36..84: root 48 gets 36..54, root
            // 60 gets (48+60)/2+1 = 55 to (60+72)/2 = 66, and root 72 gets 67..84. Layers that
            // share a root get the same keys.
            m.low = k == 0 ? minLow : (roots[k - 1] + m.root) / 2 + 1;
            m.high = k + 1 == roots.size() ? maxHigh : (m.root + roots[k + 1]) / 2;
            m.hasRange = m.edited = true;
        }
    }

    const auto before = std::exchange(layerList, std::move(work));
    remember(before);
    return everyLayer();
}

std::vector<size_t> MappingReview::undo()
{
    if (locked || undoStack.empty())
        return {};
    layerList = std::move(undoStack.back());
    undoStack.pop_back();
    // Dropping a pending drag snapshot keeps an unfinished drag from adding a second entry when it
    // ends.
    dragSnapshot.reset();
    // The restored list can differ in length, so the selection is clamped before the group and
    // fields follow it.
    clampSelection();
    followSelectedGroup();
    syncFields();
    return everyLayer();
}

bool MappingReview::remove(size_t layer)
{
    if (locked || layer >= layerList.size())
        return false;
    const auto before = layerList;
    layerList.erase(layerList.begin() + std::ptrdiff_t(layer));
    remember(before);
    dragSnapshot.reset();
    // The selection lands on the layer that slid into the removed position, or on the new last
    // layer when the last one was removed.
    selection = layer;
    clampSelection();
    followSelectedGroup();
    syncFields();
    return true;
}

std::vector<size_t> MappingReview::retainedIndices() const
{
    std::vector<size_t> retained;
    for (const auto& layer : layerList)
        retained.push_back(layer.item);
    return retained;
}

std::vector<size_t> MappingReview::markExplicitForExport()
{
    if (locked)
        return {};
    // No snapshot is taken here, so undo cannot take these marks back, and every layer is returned
    // for publishing.
    for (auto& layer : layerList)
        layer.mapping.hasRange = layer.mapping.hasVelocity = true;
    return everyLayer();
}

//======================================================================================================
// Keyboard, audition and texts

bool MappingReview::setKeyboardKeys(int count)
{
    if (count != 61 && count != 76 && count != 88)
        return false;
    keys = count;
    // Both zoom and fit reset, so the new keyboard starts out shown in full.
    zoomStep = 0;
    fit = false;
    return true;
}

std::pair<int, int> MappingReview::keyboardRange(int keyboardKeys) noexcept
{
    if (keyboardKeys == 61)
        return {36, 96};
    if (keyboardKeys == 76)
        return {28, 103};
    return {21, 108};
}

void MappingReview::toggleFitted() noexcept
{
    zoomStep = 0;
    fit = ! fit;
}

std::pair<int, int> MappingReview::noteWindow() const
{
    const auto [lo, hi] = keyboardRange();
    // Zoom takes priority over fit. Traced case on 88 keys (21..108) at zoom 1: the width is
    // max(12, 88/2) = 44, and a root of 60 gives 38..81. The start is kept within 0..128-width.
    if (zoomStep >= 1)
    {
        const int width = std::max(12, (hi - lo + 1) / (zoomStep + 1));
        const int centre = hasSelection() ? layerList[selection].mapping.root : (lo + hi) / 2;
        int start = centre - width / 2;
        start = start < 0 ? 0 : std::min(start, 128 - width);
        return {start, start + width - 1};
    }
    if (fit)
    {
        std::optional<std::pair<int, int>> span;
        for (size_t i = 0; i < layerList.size(); ++i)
        {
            const auto& m = layerList[i].mapping;
            if (! sampleVisible(i) || m.low < 0 || m.low > m.high || m.high > 127)
                continue;
            span = span ? std::pair{std::min(span->first, m.low), std::max(span->second, m.high)}
                        : std::pair{m.low, m.high};
        }
        if (! span)
            return {lo, hi};
        // The span is padded by 4 keys on each side within 0..127. For example, 40..80 becomes
        // 36..84, which is wide enough to return as is.
        int low = std::max(span->first, 4) - 4;
        const int high = std::min(span->second, 123) + 4;
        if (high - low > 22)
            return {low, high};
        // A narrow span is centred in a 24-key window. For example, 60..64 pads to 56..68 (12
        // wide), the low end moves down by (23-12)/2 = 5, and the result is 51..74.
        low = std::clamp(low - (23 - (high - low)) / 2, 0, 104);
        return {low, low + 23};
    }
    return {lo, hi};
}

bool MappingReview::zonesOutsideWindow() const
{
    const auto [lo, hi] = noteWindow();
    for (size_t i = 0; i < layerList.size(); ++i)
        if (sampleVisible(i) && (layerList[i].mapping.low < lo || layerList[i].mapping.high > hi))
            return true;
    return false;
}

std::optional<size_t> MappingReview::zoneFor(int note, int velocity) const
{
    for (size_t i = 0; i < layerList.size(); ++i)
    {
        const auto& m = layerList[i].mapping;
        // Layers are searched in layer order and rootless layers are skipped, so the first match
        // wins even when zones overlap.
        if (sampleVisible(i) && m.hasRoot && m.low <= note && note <= m.high && m.vl <= velocity && velocity <= m.vh)
            return i;
    }
    return std::nullopt;
}

int MappingReview::auditionVelocity(int testVelocity) const
{
    if (! hasSelection())
        return testVelocity;
    const auto& m = layerList[selection].mapping;
    // Traced cases for a layer with vl 0 and vh 40: a test velocity of 100 gives 40, and 0 gives
    // 1. A layer with vh 0 plays at 1.
    const int lowV = std::max(m.vl, 1);
    const int highV = std::max(m.vh, 1);
    return testVelocity < lowV ? lowV : std::min(testVelocity, highV);
}

juce::String MappingReview::fileName(size_t layer) const
{
    return pathText(std::filesystem::path(itemOf(layer).sourcePath).filename().string());
}

juce::String MappingReview::title(size_t layer) const
{
    const auto& item = itemOf(layer);
    if (! item.state.name.empty())
        return pathText(item.state.name);
    return pathText(std::filesystem::path(item.sourcePath).stem().string());
}

juce::String MappingReview::removalName(size_t layer) const
{
    const auto& name = itemOf(layer).state.name;
    return name.empty() ? fileName(layer) : pathText(name);
}

juce::String MappingReview::designTitle() const
{
    // With no items this default title is used.
    if (itemList.empty())
        return "My Instrument";
    const auto& first = itemList.front();
    if (! first.state.name.empty())
        return pathText(first.state.name);
    return pathText(std::filesystem::path(first.sourcePath).stem().string());
}
} // namespace quillmere
