/*
 * Holds the data behind the Nord mapping dialog as parallel lists: export items, starting mappings
 * (initial), edited mappings (working), lengths in seconds, and original indices (sources). An
 * optional distribution proposal sits alongside them, and while it exists edits go into the
 * proposal instead of working. The constructor picks each sample's starting mapping from file-name
 * detection, a matching block of an existing project, or an imported mapping. modify and the drag
 * methods push a Snapshot of all parallel lists onto a bounded undo stack only when working
 * actually changes. Status, summary, warning and the export gate are recomputed from
 * NordMappingModel::inspect on every call, and rootOk records root texts that were refused.
 */
#include "dialogs/NordMappingReview.h"

#include "engine/io/AudioFileService.h"
#include "export/DestinationExport.h"
#include "export/NordProject.h"
#include "instrument/ExportNaming.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillmere
{
namespace
{
namespace fs = std::filesystem;

// The 88 piano keys, 21..108. This is the key window for mappings that were not imported.
constexpr int windowLow = 21;
constexpr int windowHigh = 108;

/** Gives every rooted entry without an explicit range the zone autoMap gives it among the rooted
    entries; its edited flag stays as it was. */
void fillMissingRanges(std::vector<SampleMapping>& maps)
{
    // autoMap runs on a copy, so only the range of entries that have a root but no range is taken
    // from it; all other fields stay as they are.
    auto spread = maps;
    NordMappingModel::autoMap(spread);
    for (size_t i = 0; i < maps.size(); ++i)
    {
        if (maps[i].hasRoot && ! maps[i].hasRange)
        {
            maps[i].low = spread[i].low;
            maps[i].high = spread[i].high;
            maps[i].hasRange = true;
        }
    }
}

/** The project block whose mapping a sample starts with: the first block that is its very file (or a
    file it was exported as), else the first block that only its file name matches and no other sample
    of the export shares. */
std::optional<size_t> projectBlockOf(size_t item, const std::vector<NordProject::SourceMatch>& matches)
{
    // First pass: an exact block whose sample list contains this item. Such a block may list
    // several samples.
    for (size_t block = 0; block < matches.size(); ++block)
    {
        const auto& samples = matches[block].samples;
        if (matches[block].exact && std::find(samples.begin(), samples.end(), item) != samples.end())
            return block;
    }
    // Second pass: a name-only block counts only if this item is its sole sample. If a name
    // matches samples 2 and 5, neither of them gets that block.
    for (size_t block = 0; block < matches.size(); ++block)
        if (! matches[block].exact && matches[block].samples == std::vector<size_t>{item})
            return block;
    return std::nullopt;
}

/** Seconds of the item's audio: from its decoded asset when loaded, else from the file's header. */
double lengthOf(const ExportItem& item)
{
    const auto& source = item.state.source;
    if (source != nullptr && source->asset != nullptr)
    {
        const auto& asset = *source->asset;
        return asset.sampleRate > 0.0 ? double(asset.frameCount()) / asset.sampleRate : 0.0;
    }
    const auto reader = AudioFileService::reader(item.sourcePath);
    // Writing ! (rate > 0) also rejects a NaN rate.
    if (reader == nullptr || ! (reader->sampleRate > 0.0))
        return 0.0;
    return double(reader->lengthInSamples) / reader->sampleRate;
}

juce::String utf8(const std::string& text)
{
    // Decoding as UTF-8 keeps non-ASCII names intact in juce::String.
    return juce::String::fromUTF8(text.c_str());
}
} // namespace

NordMappingReview::NordMappingReview(std::vector<ExportItem> items, const fs::path& existingProject)
    : itemList(std::move(items))
{
    // The list counts as imported only if every item has a mapping and a sample group id; one item
    // without them makes the whole list non-imported. An empty list counts as imported.
    imported = std::all_of(itemList.begin(), itemList.end(),
                           [](const ExportItem& item)
                           { return item.state.mapping.has_value() && ! item.state.sampleGroupId.empty(); });
    // Imported lists start in pitched mode; all others start in one-shot mode.
    keyMode = imported ? NordKeyMode::pitched : NordKeyMode::oneShot;

    std::vector<std::pair<fs::path, SampleMapping>> pairs;
    // Without a project path, pairs stays empty, so no block matches and detection alone decides.
    if (! existingProject.empty())
        pairs = NordProject::readMappings(existingProject);
    std::vector<fs::path> media;
    for (const auto& pair : pairs)
        media.push_back(pair.first);
    std::vector<fs::path> paths;
    std::vector<std::vector<fs::path>> exportedAs;
    for (const auto& item : itemList)
    {
        paths.emplace_back(item.sourcePath);
        exportedAs.emplace_back(item.exportedAs.begin(), item.exportedAs.end());
    }
    const auto matches = NordProject::matchSources(media, paths, exportedAs);

    // Priority rises in this order: detection from the file name with the loop flag from the
    // item's state, then a matching project block, then the imported mapping. initial stores the
    // result. working prefers the item's own mapping when it has one, even in a non-imported list,
    // so a reset can differ from what was first shown.
    for (size_t i = 0; i < itemList.size(); ++i)
    {
        const auto& state = itemList[i].state;
        AudioFileModel file;
        file.path = paths[i];
        auto found = DestinationExport::detectedMapping(file);
        found.loopOn = state.hasLoop || state.candidateActive;
        if (const auto block = projectBlockOf(i, matches))
            found = pairs[*block].second;
        if (imported)
            found = *state.mapping;
        initial.push_back(found);
        working.push_back(state.mapping.value_or(found));
        seconds.push_back(lengthOf(itemList[i]));
    }
    // Only working gets ranges filled here. resetMapping fills a copy of initial in the same way.
    fillMissingRanges(working);

    // sources starts as 0, 1, 2 and so on. Removals erase entries at the same positions, so
    // sources[row] is always the row's position in the constructor's list.
    sources.resize(itemList.size());
    std::iota(sources.begin(), sources.end(), size_t(0));
    rootOk.assign(itemList.size(), true);
}

std::pair<int, int> NordMappingReview::keyWindow() const noexcept
{
    return imported ? std::pair{0, 127} : std::pair{windowLow, windowHigh};
}

//======================================================================================================

void NordMappingReview::setMode(NordKeyMode mode)
{
    // Changing mode discards any proposal and clears all root refusals.
    keyMode = mode;
    dropProposal();
    validateAllRoots();
}

// Start key and spacing are always stored. The return value says whether a pending proposal was
// discarded because of the change.
bool NordMappingReview::setDistribution(int startKey, int spacing)
{
    firstKey = startKey;
    keySpacing = spacing;
    if (! proposal)
        return false;
    dropProposal();
    validateAllRoots();
    return true;
}

bool NordMappingReview::select(size_t row)
{
    if (row >= size())
        return false;
    selection = row;
    return true;
}

bool NordMappingReview::step(int delta)
{
    if (size() == 0)
        return false;
    // The step is clamped at both ends: with 5 rows, selection 4 plus 3 stays 4, and selection 0
    // minus 1 stays 0.
    const auto target = std::clamp(int64_t(selection) + delta, int64_t(0), int64_t(size()) - 1);
    return select(size_t(target));
}

//======================================================================================================

NordMappingIssues NordMappingReview::issues() const
{
    return NordMappingModel::inspect(active(), imported);
}

bool NordMappingReview::hasLoopPoints(size_t row) const
{
    return itemList[row].state.hasLoop || itemList[row].state.candidateActive;
}

bool NordMappingReview::canExport() const
{
    // The gate stays closed while a proposal is pending and when no rows remain.
    if (proposal || size() == 0)
        return false;
    const auto found = issues();
    for (size_t i = 0; i < size(); ++i)
    {
        // One failing row closes the gate: a refused root, an overlap, an invalid range or a
        // missing root.
        if (! rootOk[i] || found.overlap[i] || found.invalid[i] || found.missingRoot[i])
            return false;
        // A loop switch turned on needs loop points, either real ones or an active candidate.
        if (working[i].loopOn && ! hasLoopPoints(i))
            return false;
    }
    return true;
}

NordMappingReview::Status NordMappingReview::status(size_t row) const
{
    if (row >= size())
        return {};
    const auto found = issues();
    const auto& m = active()[row];
    // rootOutside is computed even without a root; it only matters together with hasRoot or
    // imported.
    const bool rootOutside = m.root < m.low || m.root > m.high;

    // The first problem found, in this order, sets the status. The lines after it only change the
    // text of an OK status, apart from the loop check.
    Status s{"OK", Tone::ok};
    if (found.missingRoot[row])
        s = {"Choose key first", Tone::warning};
    else if (! rootOk[row])
        s = {"Invalid root key", Tone::error};
    else if (found.invalid[row])
        s = {m.hasRoot && (! m.hasRange || rootOutside) ? "Root outside zone" : "Invalid range", Tone::error};
    else if (found.overlap[row])
        s = {"Overlap", Tone::warning};
    else if (found.gap[row] && ! oneShot())
        s = {"Gap", Tone::warning};

    // An imported root outside its own zone stays green, with text that says it was kept.
    if (imported && s.text == "OK" && rootOutside)
        s.text = "Imported root retained";
    if (oneShot() && m.hasRoot && m.low != m.high && s.text == "OK")
        s.text = "Custom range";
    // The loop check comes last and overrides every other status as an error.
    if (m.loopOn && ! hasLoopPoints(row))
        s = {"No loop points", Tone::error};
    return s;
}

juce::String NordMappingReview::introduction() const
{
    return imported ? "Imported roots and MIDI ranges retained. Keyboard shows the 88-key window."
                    : "Check and adjust the mapping before exporting to Nord Sample Editor.";
}

juce::String NordMappingReview::target() const
{
    return juce::String("Target: Nord Sample Editor (.nsmpproj)") + (canExport() ? "  |  Verified" : "");
}

juce::String NordMappingReview::hint() const
{
    return proposal ? "PROPOSED - Apply Mapping to keep these keys"
                    : "Choose a mode, preview the keys, then apply the mapping.";
}

namespace
{
struct Counts
{
    int gaps = 0;
    int overlaps = 0;
    int missing = 0;
    int invalid = 0;
};

Counts countsOf(const NordMappingIssues& issues)
{
    // Each count is the number of rows whose flag is set.
    const auto count = [](const std::vector<bool>& flags) { return int(std::count(flags.begin(), flags.end(), true)); };
    return {count(issues.gap), count(issues.overlap), count(issues.missingRoot), count(issues.invalid)};
}
} // namespace

juce::String NordMappingReview::summary() const
{
    const auto c = countsOf(issues());
    // One-shot mode does not count gaps, because gaps between one-shot keys are allowed.
    juce::String text = oneShot() ? juce::String("One-shot gaps allowed") : "Internal gaps " + juce::String(c.gaps);
    return text + "   Overlaps " + juce::String(c.overlaps) + "   Missing keys " + juce::String(c.missing) +
           "   Invalid ranges " + juce::String(c.invalid);
}

bool NordMappingReview::summaryWarns() const
{
    const auto c = countsOf(issues());
    return c.overlaps > 0 || c.missing > 0 || c.invalid > 0 || (c.gaps > 0 && ! oneShot());
}

juce::String NordMappingReview::warning() const
{
    const auto c = countsOf(issues());
    // Blocking problems take priority over gaps; gaps only warn in pitched mode.
    if (c.missing > 0 || c.overlaps > 0 || c.invalid > 0)
        return "Resolve keys, ranges and overlaps before export.";
    if (c.gaps > 0 && ! oneShot())
        return "Check highlighted gaps before export.";
    return {};
}

juce::String NordMappingReview::selectedLine() const
{
    // The selection is 0 even when the list is empty, so this guard avoids indexing an empty list.
    if (selection >= size())
        return {};
    const auto& m = active()[selection];
    // Low and high are clamped only for their displayed names; the stored values are left as they
    // are.
    const auto clampKey = [](int key) { return std::clamp(key, 0, 127); };
    juce::String line = oneShot() ? "Trigger: " : "Root: ";
    line << (m.hasRoot ? noteName(m.root) : juce::String("-")) << "    Range: ";
    line << (m.hasRoot ? noteName(clampKey(m.low)) + " - " + noteName(clampKey(m.high))
                       : juce::String("Choose key first"));
    line << "    Loop: " << (m.loopOn ? "On" : "Off") << "    Nord Level: " << m.level << " dB";
    return line;
}

juce::String NordMappingReview::title(size_t row) const
{
    const auto& name = itemList[row].state.name;
    // ".wav" is always appended. With no state name, "/a/Piano C3.aif" becomes "Piano C3.wav".
    return (name.empty() ? utf8(fs::path(itemList[row].sourcePath).stem().string()) : utf8(name)) + ".wav";
}

juce::String NordMappingReview::fileName(size_t row) const
{
    return utf8(fs::path(itemList[row].sourcePath).filename().string());
}

juce::String NordMappingReview::removalName(size_t row) const
{
    const auto& name = itemList[row].state.name;
    // The item's own name when it has one, otherwise the source file name with its extension.
    return name.empty() ? fileName(row) : utf8(name);
}

//======================================================================================================

std::vector<size_t> NordMappingReview::modify(const std::function<void(std::vector<SampleMapping>&)>& change,
                                              std::vector<size_t> rows)
{
    // While a proposal is pending, the change edits the proposal in place and adds no undo entry.
    if (proposal)
    {
        change(*proposal);
    }
    else
    {
        auto next = working;
        change(next);
        // An edit that leaves working unchanged, such as choosing the current level again, records
        // no undo entry.
        if (next != working)
        {
            remember(snapshot());
            working = std::move(next);
        }
    }
    // The given rows are returned, and their refusal flags cleared, whether or not anything
    // changed.
    for (const auto row : rows)
        rootOk[row] = true;
    return rows;
}

std::vector<size_t> NordMappingReview::editRoot(size_t row, const std::string& text)
{
    if (row >= size())
        return {};
    // A key outside keyWindow is refused: rootOk is set to false, nothing changes and an empty
    // list is returned.
    const auto key = ExportNaming::midiNote(text);
    const auto [lo, hi] = keyWindow();
    if (key < lo || key > hi)
    {
        rootOk[row] = false;
        return {};
    }

    const bool pitched = ! oneShot();
    return modify(
        [&](std::vector<SampleMapping>& list)
        {
            auto& m = list[row];
            // For an imported list, a root outside the 88 keys moves only the root; the range and
            // range flag stay as they were.
            if (imported && (key < windowLow || key > windowHigh))
            {
                m.root = key;
                m.hasRoot = m.edited = true;
                return;
            }
            // Example: low 48, high 59, root 52, new key 72 gives width 11 and offset 4, so the
            // zone becomes 68..79. With new key 106, low would be 102 but is capped at 108 - 11 =
            // 97, giving 97..108 with the root still inside. With new key 22, low would be 18 and
            // is raised to 21.
            if (pitched && m.hasRoot && m.hasRange && m.high >= m.low)
            {
                // The zone keeps its width (at most the 88 keys) and its root's place within it.
                const auto width = std::min<int64_t>(int64_t(m.high) - m.low, 87);
                const auto offset = std::clamp<int64_t>(int64_t(m.root) - m.low, 0, width);
                auto low = key - offset;
                low = low < windowLow ? windowLow : std::min<int64_t>(low, windowHigh - width);
                m.low = int(low);
                m.high = int(low + width);
            }
            else
            {
                // With no usable range, or in one-shot mode, the zone becomes the single key that
                // was typed.
                m.low = m.high = key;
            }
            m.root = key;
            m.hasRoot = m.hasRange = m.edited = true;
        },
        {row});
}

std::vector<size_t> NordMappingReview::editKeyRange(size_t row, bool upper, int key)
{
    // Rows without a root are refused. The key is stored without checking it against the other
    // edge.
    if (row >= size() || ! active()[row].hasRoot)
        return {};
    return modify(
        [&](std::vector<SampleMapping>& list)
        {
            (upper ? list[row].high : list[row].low) = key;
            list[row].hasRange = list[row].edited = true;
        },
        {row});
}

std::vector<size_t> NordMappingReview::editLevel(size_t row, int level)
{
    if (row >= size())
        return {};
    return modify(
        [&](std::vector<SampleMapping>& list)
        {
            list[row].level = level;
            list[row].edited = true;
        },
        {row});
}

std::vector<size_t> NordMappingReview::editLoop(size_t row, bool on)
{
    if (row >= size())
        return {};
    return modify(
        [&](std::vector<SampleMapping>& list)
        {
            list[row].loopOn = on;
            list[row].edited = true;
        },
        {row});
}

void NordMappingReview::beginDrag()
{
    // The state before the drag is stored once; the first move that dragEdge accepts pushes it
    // onto the undo stack.
    dragging = true;
    dragStart = snapshot();
}

std::vector<size_t> NordMappingReview::dragEdge(size_t row, bool upper, int key)
{
    if (row >= size())
        return {};
    // A move outside a begin/end pair, with no proposal pending, records its own undo entry.
    auto before = proposal || dragging ? std::optional<Snapshot>() : snapshot();
    const auto neighbour = NordMappingModel::resizeEdge(proposal ? *proposal : working, row, upper, key);
    // -2 means resizeEdge made no change. Any value of 0 or more names a second row that also
    // changed.
    if (neighbour == -2)
        return {};

    // The first move of a drag records the state from before the drag.
    if (! proposal && dragStart)
    {
        remember(std::move(*dragStart));
        dragStart.reset();
    }
    else if (before)
    {
        remember(std::move(*before));
    }

    std::vector<size_t> rows{row};
    if (neighbour >= 0)
        rows.push_back(size_t(neighbour));
    for (const auto r : rows)
        rootOk[r] = true;
    return rows;
}

void NordMappingReview::endDrag()
{
    dragging = false;
    dragStart.reset();
}

//======================================================================================================

bool NordMappingReview::previewDistribution()
{
    // Uses the current mode and the start key and spacing last given to setDistribution.
    return previewMapping(oneShot(), firstKey, keySpacing);
}

bool NordMappingReview::previewMapping(bool oneShotKeys, int startKey, int spacing)
{
    // The proposal is always built from working, never from an earlier proposal. On failure, any
    // earlier proposal stays.
    auto result = NordMappingModel::propose(working, oneShotKeys, startKey, spacing);
    if (! result)
        return false;
    proposal = std::move(result);
    validateAllRoots();
    return true;
}

bool NordMappingReview::applyNeedsConfirmation() const
{
    // Confirmation is needed only if a row the user edited would get a different root or edges;
    // level and loop do not count.
    if (! proposal)
        return false;
    for (size_t i = 0; i < size(); ++i)
    {
        const auto& now = working[i];
        const auto& next = (*proposal)[i];
        if (now.edited && (now.root != next.root || now.low != next.low || now.high != next.high))
            return true;
    }
    return false;
}

std::vector<size_t> NordMappingReview::applyProposal()
{
    if (! proposal)
        return {};
    // The proposal is moved out before it is dropped, so modify writes working and records one
    // undo entry for the whole apply.
    auto next = std::move(*proposal);
    dropProposal();
    return modify([&](std::vector<SampleMapping>& list) { list = std::move(next); }, everyRow());
}

std::vector<size_t> NordMappingReview::resetMapping()
{
    // Dropping the proposal first makes modify restore working rather than edit the proposal.
    dropProposal();
    auto next = initial;
    fillMissingRanges(next);
    return modify([&](std::vector<SampleMapping>& list) { list = std::move(next); }, everyRow());
}

std::vector<size_t> NordMappingReview::applyLevelToAll(int level)
{
    // While a proposal is pending, this sets levels in the proposal and not in working.
    return modify(
        [&](std::vector<SampleMapping>& list)
        {
            for (auto& m : list)
            {
                m.level = level;
                m.edited = true;
            }
        },
        everyRow());
}

std::optional<std::vector<size_t>> NordMappingReview::distributeKeyRanges()
{
    // Refused unless every row has a root and the roots are distinct. Refused too if the lowest
    // and highest existing edges do not enclose all roots.
    if (size() == 0)
        return std::nullopt;
    if (! std::all_of(working.begin(), working.end(), [](const SampleMapping& m) { return m.hasRoot; }))
        return std::nullopt;

    int lowest = 127;
    int highest = 0;
    for (const auto& m : working)
    {
        lowest = std::min(lowest, m.low);
        highest = std::max(highest, m.high);
    }
    // Rows are placed by ascending root; an equal pair of roots is found as neighbours in this
    // order.
    auto order = everyRow();
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return working[a].root < working[b].root; });
    for (size_t j = 1; j < order.size(); ++j)
        if (working[order[j - 1]].root == working[order[j]].root)
            return std::nullopt;
    if (lowest < 0 || highest > 127 || lowest > working[order.front()].root || highest < working[order.back()].root)
        return std::nullopt;

    // The undo entry is taken before the mode is forced to pitched. keyMode is not part of a
    // Snapshot, so undo does not restore the mode.
    remember(snapshot());
    dropProposal();
    keyMode = NordKeyMode::pitched;

    // Roots lie within lowest..highest here, so every midpoint stays inside 0..127.
    const auto k = order.size();
    for (size_t j = 0; j < k; ++j)
    {
        auto& m = working[order[j]];
        // Each zone runs to the midpoint between neighbouring roots. Roots 48, 55 and 60 with
        // edges 36..72 give 36..51, 52..57 and 58..72: each low is one above the previous high.
        m.low = j == 0 ? lowest : (working[order[j - 1]].root + m.root) / 2 + 1;
        m.high = j + 1 == k ? highest : (m.root + working[order[j + 1]].root) / 2;
        m.hasRange = m.edited = true;
    }
    validateAllRoots();
    return everyRow();
}

bool NordMappingReview::removeFromExport(size_t row)
{
    if (row >= size())
        return false;
    remember(snapshot());
    dropProposal();
    // All parallel lists are erased at the same position so that they stay aligned.
    const auto at = std::ptrdiff_t(row);
    itemList.erase(itemList.begin() + at);
    initial.erase(initial.begin() + at);
    working.erase(working.begin() + at);
    seconds.erase(seconds.begin() + at);
    sources.erase(sources.begin() + at);
    // The selection moves to the row that took the removed row's place, or to the new last row.
    // Removing row 4 of 5 selects row 3.
    selection = size() == 0 ? 0 : std::min(row, size() - 1);
    rootOk.assign(size(), true);
    return true;
}

bool NordMappingReview::undo()
{
    if (undoStack.empty())
        return false;
    // Undo restores items, mappings, lengths, sources and selection together, so an undone removal
    // brings the row back. There is no redo.
    auto last = std::move(undoStack.back());
    undoStack.pop_back();
    itemList = std::move(last.items);
    initial = std::move(last.initial);
    working = std::move(last.working);
    seconds = std::move(last.seconds);
    sources = std::move(last.sources);
    selection = last.selection;
    dropProposal();
    rootOk.assign(size(), true);
    return true;
}

//======================================================================================================

NordMappingReview::Snapshot NordMappingReview::snapshot() const
{
    // A Snapshot copies the parallel lists and the selection only; the proposal, rootOk and
    // keyMode are not included.
    return {itemList, initial, working, seconds, sources, selection};
}

void NordMappingReview::remember(Snapshot before)
{
    // When the stack is full, the oldest entry is dropped first.
    if (undoStack.size() >= undoLimit)
        undoStack.erase(undoStack.begin());
    undoStack.push_back(std::move(before));
}

std::vector<size_t> NordMappingReview::everyRow() const
{
    std::vector<size_t> rows(size());
    std::iota(rows.begin(), rows.end(), size_t(0));
    return rows;
}

void NordMappingReview::dropProposal()
{
    proposal.reset();
}

void NordMappingReview::validateAllRoots()
{
    rootOk.assign(size(), true);
}

//======================================================================================================

juce::String NordMappingReview::noteName(int key)
{
    const auto name = ExportNaming::noteName(key, AudioNameTarget::mainStage);
    // Keys without a name, for example keys outside the range naming accepts, show "-".
    return name.empty() ? juce::String("-") : juce::String(name);
}

std::vector<float> NordMappingReview::columnPeaks(int64_t frames, const std::function<float(int64_t)>& sampleAt)
{
    std::vector<float> peaks(peakColumns, 0.0f);
    // Column i covers frames [i * frames / N, (i + 1) * frames / N). With no frames, every column
    // stays 0.
    for (size_t i = 0; i < peakColumns && frames > 0; ++i)
    {
        // Whole numbers: frames of decodable audio times 240 stay far inside 64 bits.
        const auto c = int64_t(i) * frames / int64_t(peakColumns);
        const auto d = int64_t(i + 1) * frames / int64_t(peakColumns);
        if (d <= c)
            continue;
        // About 32 frames are read per column. A 1500-frame column has stride 46, so 33 frames are
        // read: 0, 46, up to 1472.
        const auto stride = std::max<int64_t>(1, (d - c) / 32);
        for (auto p = c; p < d; p += stride)
            peaks[i] = std::max(peaks[i], std::abs(sampleAt(p)));
    }
    return peaks;
}

std::vector<float> NordMappingReview::assetPeaks(const AudioAsset& asset)
{
    // Only the first channel is measured; an asset without channels gives zero peaks.
    if (asset.channels.empty())
        return std::vector<float>(peakColumns, 0.0f);
    const auto& first = asset.channels.front();
    return columnPeaks(int64_t(first.size()), [&](int64_t i) { return first[size_t(i)]; });
}

std::vector<float> NordMappingReview::filePeaks(const fs::path& file)
{
    std::error_code error;
    if (! fs::is_regular_file(file, error)) // a FIFO would never answer
        return {};
    const auto reader = AudioFileService::reader(file);
    // An empty result means there is no waveform, and the dialog shows its placeholder text
    // instead.
    if (reader == nullptr || reader->numChannels < 1)
        return {};
    juce::AudioBuffer<float> one(1, 1);
    bool failed = false;
    auto peaks = columnPeaks(reader->lengthInSamples,
                             [&](int64_t i)
                             {
                                 // Each sampled frame is read on its own into a one-frame buffer,
                                 // from the left channel only. A single failed read discards all
                                 // peaks.
                                 failed = failed || ! reader->read(&one, 0, 1, i, true, false);
                                 return one.getSample(0, 0);
                             });
    return failed ? std::vector<float>() : peaks;
}
} // namespace quillmere
