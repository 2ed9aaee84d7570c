/*
 * Draws the mapping preview dialog and its two child views: one Row editor per sample and the
 * Keyboard strip. All drawing uses fixed pixel positions, and every value shown is read from the
 * dialog's NordMappingReview on each paint, so a repaint is enough to show a change. A Row sends
 * each edit to the review and passes the row indices it gets back to the dialog's report; sync
 * writes the review's entry back into the controls without change notifications, so showing a
 * value never counts as a new edit. The Keyboard converts mouse positions to keys through
 * NordKeyboardLayout. A click selects a zone, and dragging a handle moves a zone edge through
 * dragEdge between beginDrag and endDrag.
 */
#include "dialogs/NordKeyboardLayout.h"
#include "dialogs/NordMappingPreview.h"

#include "ui/Design.h"
#include "ui/Fonts.h"
#include "ui/Menus.h"

namespace quillmere
{
namespace
{
namespace design = quillui::design;

// Indexed by int(status.tone), so the three entries must stay in the order of the Tone values.
const juce::Colour statusColours[] = {juce::Colour(0xff43da65), juce::Colour(0xffffad62), juce::Colour(0xffff6972)};
const juce::Colour invalidOutline{0xffff6972};
// Zone j uses colour j % 8, so zones 0 and 8 share a colour.
const juce::Colour zoneColours[] = {juce::Colour(0xff166da5), juce::Colour(0xff0a899c), juce::Colour(0xff299450),
                                    juce::Colour(0xffb49413), juce::Colour(0xffb96613), juce::Colour(0xffba4334),
                                    juce::Colour(0xff7653a7), juce::Colour(0xffa84c9d)};

/** One line of text, fitted into area: centred-left, squeezed to three quarters before it is cut. */
void label(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int fontHeight, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(quillui::font(float(fontHeight)));
    // At most one line; the text may shrink to 75% of its width before it is cut off.
    g.drawFittedText(text, area, juce::Justification::centredLeft, 1, 0.75f);
}

juce::String lengthText(double seconds)
{
    // Two decimals, so 1.5 gives "1.50 s". A length of zero, which lengthOf returns for unreadable
    // audio, shows "-".
    return seconds > 0.0 ? juce::String(seconds, 2) + " s" : juce::String("-");
}
} // namespace

//======================================================================================================
// The dialog

void NordMappingPreview::paint(juce::Graphics& g)
{
    g.fillAll(design::background);
    label(g, "Nord Export - Mapping Preview", {26, 15, 760, 46}, 29, design::text);
    label(g, review.introduction(), {28, 59, 850, 25}, 14, design::muted);
    label(g, review.target(), {990, 31, 465, 24}, 14, design::cyan);

    g.setColour(design::raised);
    g.fillRoundedRectangle({26.0f, 104.0f, 1428.0f, 86.0f}, 5.0f);
    g.setColour(design::border);
    g.drawRoundedRectangle({26.0f, 104.0f, 1428.0f, 86.0f}, 5.0f, 1.0f);
    label(g, "Apply to All: Nord Level", {795, 154, 208, 27}, 13, design::muted);
    // The hint turns cyan while a distribution proposal is waiting to be applied.
    label(g, review.hint(), {840, 111, 590, 30}, 13, review.hasProposal() ? design::cyan : design::muted);

    g.setColour(design::raised);
    g.fillRect(26, 198, 1428, 35);
    label(g, "#", {42, 201, 130, 30}, 12, design::muted);
    label(g, "Sample name / source file", {88, 201, 250, 30}, 12, design::muted);
    // In one-shot mode the root column is headed "Trigger Key", matching the name sync gives each
    // row's root box.
    const std::pair<int, juce::String> headings[] = {
        {447, review.oneShot() ? "Trigger Key" : "Root Key"},
        {562, "Key Range Low"},
        {672, "Key Range High"},
        {782, "Loop"},
        {856, "Nord Level"},
        {996, "Length"},
        {1148, "Status"},
    };
    for (const auto& [x, text] : headings)
        label(g, text, {x, 201, 130, 30}, 12, design::muted);

    label(g, "Keyboard Preview  |  88 keys  |  Drag zone handles", {30, 560, 720, 31}, 19, design::text);
    // The summary turns orange whenever summaryWarns reports overlaps, missing keys, invalid
    // ranges or pitched-mode gaps.
    label(g, review.summary(), {885, 566, 560, 25}, 12,
          review.summaryWarns() ? juce::Colour(0xffffb063) : design::muted);

    g.setColour(design::border);
    g.drawRoundedRectangle({26.0f, 731.0f, 1055.0f, 133.0f}, 5.0f, 1.0f);
    label(g, "Selected Sample", {42, 743, 220, 25}, 15, design::text);
    const auto selected = review.selected();
    // The selection index stays 0 when the list is empty, so this guard keeps the dialog from
    // reading a row that does not exist.
    if (selected < review.size())
    {
        label(g, review.title(selected), {300, 754, 740, 27}, 16, design::text);
        label(g, "Original: " + review.fileName(selected), {300, 781, 740, 21}, 12, design::muted);
        label(g, review.selectedLine(), {300, 805, 750, 24}, 13, design::muted);
        // An empty peaks vector shows the placeholder text instead of a waveform.
        if (peaks.empty())
        {
            label(g, "Waveform available when the sample is open", {46, 786, 235, 30}, 11, design::muted);
        }
        else
        {
            g.setColour(design::cyan.withAlpha(0.8f));
            // Column i is a one-pixel vertical line at x 46 + i, centred on y 813 and scaled by
            // 34. A peak of 1.0 therefore spans y 779 to 847, and a peak of 0 draws only a dot.
            for (size_t i = 0; i < peaks.size(); ++i)
            {
                const auto x = 46.0f + float(i);
                g.drawLine(x, 813.0f - 34.0f * peaks[i], x, 813.0f + 34.0f * peaks[i]);
            }
        }
    }
    // warning() is empty when nothing needs resolving, so nothing is drawn here in that case.
    label(g, review.warning(), {1098, 808, 350, 22}, 12, juce::Colour(0xffffad62));
}

//======================================================================================================
// Rows

NordMappingPreview::Row::Row(NordMappingPreview& dialog, size_t row) : owner(dialog), index(row)
{
    // Each key box lists MIDI notes 0..127 with item id key + 1, because a ComboBox id of 0 means
    // "nothing selected". Key 60 is therefore id 61.
    for (auto* box : {&rootBox, &lowBox, &highBox})
        for (int k = 0; k < 128; ++k)
            box->addItem(NordMappingReview::noteName(k), k + 1);
    // Ids 1..4 stand for 0, 3, 6 and 9 dB. The onChange handler maps an id to a level with 3 * id
    // - 3, and sync maps back with level / 3 + 1.
    nordLevelBox.addItem("0 dB", 1);
    nordLevelBox.addItem("+3 dB", 2);
    nordLevelBox.addItem("+6 dB", 3);
    nordLevelBox.addItem("+9 dB", 4);
    // Only the root box accepts typed text; rootEdited parses that text through the review.
    rootBox.setEditableText(true);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&rootBox, &lowBox, &highBox, &nordLevelBox, &loopToggle})
        addAndMakeVisible(c);

    const auto i = juce::String(index);
    rootBox.setName("Root Key " + i);
    lowBox.setName("Key Range Low " + i);
    highBox.setName("Key Range High " + i);
    nordLevelBox.setName("Nord Level " + i);
    loopToggle.setName("Loop " + i);

    const auto tip = "Sample: " + owner.review.title(index) + "\nOriginal: " + owner.review.fileName(index);
    setTooltip(tip);
    lowBox.setTooltip(tip);
    highBox.setTooltip(tip);
    nordLevelBox.setTooltip(tip);
    rootBox.setTooltip("Type a note such as C3 or F#3, or a MIDI note number; the arrow opens the note list.");

    // This fires for typed text and for picks from the list alike, because rootEdited reads the
    // box text in both cases.
    rootBox.onChange = [this] { rootEdited(); };
    lowBox.onChange = [this]
    {
        // Only ids 1..128 are real choices, and subtracting 1 turns them into keys 0..127.
        if (lowBox.getSelectedId() >= 1)
            apply(owner.review.editKeyRange(index, false, lowBox.getSelectedId() - 1));
    };
    highBox.onChange = [this]
    {
        if (highBox.getSelectedId() >= 1)
            apply(owner.review.editKeyRange(index, true, highBox.getSelectedId() - 1));
    };
    nordLevelBox.onChange = [this] { apply(owner.review.editLevel(index, 3 * nordLevelBox.getSelectedId() - 3)); };
    loopToggle.onClick = [this] { apply(owner.review.editLoop(index, loopToggle.getToggleState())); };
    sync();
}

void NordMappingPreview::Row::apply(const std::vector<size_t>& changedRows)
{
    // The review may be gone from under a late notification; owner.changed checks the row.
    owner.report(changedRows);
}

// editRoot returns an empty list when it refuses the text, for example a key outside the key
// window, and it has then set this row's rootOk to false.
void NordMappingPreview::Row::rootEdited()
{
    const auto changedRows = owner.review.editRoot(index, rootBox.getText().toStdString());
    if (changedRows.empty())
    {
        rootBox.setColour(juce::ComboBox::outlineColourId, invalidOutline);
        // No report follows a refusal, so the export button is disabled directly; canExport is
        // already false because rootOk is false.
        owner.exportButton.setEnabled(false);
        repaint();
        owner.repaint();
        return;
    }
    apply(changedRows);
}

void NordMappingPreview::Row::sync()
{
    // Rows whose index lies past the end of the active list show nothing.
    if (index >= owner.review.size())
        return;
    const auto& m = owner.review.active()[index];
    // Syncing clears the red outline. paintOverChildren still draws red on top while rootValid is
    // false.
    rootBox.setColour(juce::ComboBox::outlineColourId, design::border);
    rootBox.setName((owner.review.oneShot() ? "Trigger Key " : "Root Key ") + juce::String(index));

    // Without a root, all three key boxes are cleared, not only the root box. A key outside 0..127
    // is also shown as nothing.
    const auto show = [&](juce::ComboBox& box, int key)
    {
        if (m.hasRoot && key >= 0 && key <= 127)
            box.setSelectedId(key + 1, juce::dontSendNotification);
        else
            box.setSelectedId(0, juce::dontSendNotification);
    };
    show(rootBox, m.root);
    show(lowBox, m.low);
    show(highBox, m.high);
    // The range boxes are disabled without a root, which matches editKeyRange refusing rows that
    // have no root.
    lowBox.setEnabled(m.hasRoot);
    highBox.setEnabled(m.hasRoot);
    loopToggle.setToggleState(m.loopOn, juce::dontSendNotification);
    // For example, 6 dB gives id 3, the "+6 dB" item.
    nordLevelBox.setSelectedId(m.level / 3 + 1, juce::dontSendNotification);
    repaint();
}

void NordMappingPreview::Row::mouseDown(const juce::MouseEvent& event)
{
    // Any click selects the row and gives the dialog keyboard focus, so the dialog's key handling
    // keeps working after clicking a row.
    owner.select(index);
    owner.grabKeyboardFocus();
    if (! event.mods.isPopupMenu())
        return;
    juce::PopupMenu menu;
    menu.addItem(1, "Remove from export");
    // The menu callback reaches the dialog only through a SafePointer, which is null once the
    // dialog is deleted. It uses a copy of the row index rather than this Row.
    juce::Component::SafePointer<NordMappingPreview> dialog(&owner);
    quillui::showMenu(menu, *this,
                      [dialog, row = index](int result)
                      {
                          if (result == 1 && dialog != nullptr)
                              dialog->requestRemoveFromExport(row);
                      });
}

void NordMappingPreview::Row::paint(juce::Graphics& g)
{
    if (index >= owner.review.size())
        return;
    const auto h = getHeight();
    const bool selected = owner.review.selected() == index;
    // The selected row is tinted and marked by a cyan bar at its left edge; odd rows are striped.
    g.fillAll(selected ? juce::Colour(0xff0b4052) : index % 2 == 1 ? juce::Colour(0xff0c202c) : design::background);
    g.setColour(design::border);
    g.fillRect(0, h - 1, getWidth(), 1);
    if (selected)
    {
        g.setColour(design::cyan);
        g.fillRect(0, 0, 3, h);
    }

    // Row numbers are shown from 1, while index counts from 0.
    label(g, juce::String(index + 1), {18, 0, 35, h}, 12, design::muted);
    label(g, owner.review.title(index), {64, 2, 338, 19}, 14, design::text);
    label(g, "From: " + owner.review.fileName(index), {64, 21, 338, 16}, 11, design::muted);
    label(g, "-", {633, 0, 12, h}, 13, design::muted);
    // lengths() holds seconds, in the same order as the active list.
    label(g, lengthText(owner.review.lengths()[index]), {992, 0, 97, h}, 12, design::muted);

    const auto status = owner.review.status(index);
    const auto colour = statusColours[int(status.tone)];
    g.setColour(colour);
    g.fillEllipse(1128.0f, 16.0f, 8.0f, 8.0f);
    label(g, status.text, {1145, 0, 170, h}, 12, colour);
}

void NordMappingPreview::Row::paintOverChildren(juce::Graphics& g)
{
    // The theme outlines combo boxes by focus alone; a refused root keeps its red outline on top.
    if (rootValid())
        return;
    g.setColour(invalidOutline);
    g.drawRoundedRectangle(rootBox.getBounds().toFloat().reduced(0.5f), 3.0f, 1.5f);
}

void NordMappingPreview::Row::resized()
{
    rootBox.setBounds(420, 5, 100, 29);
    lowBox.setBounds(536, 5, 92, 29);
    highBox.setBounds(647, 5, 92, 29);
    loopToggle.setBounds(791, 5, 26, 28);
    nordLevelBox.setBounds(852, 5, 105, 29);
}

//======================================================================================================
// Keyboard

NordMappingPreview::Keyboard::Keyboard(NordMappingPreview& dialog) : owner(dialog) {}

// Paints in layers: keys first, then gap and overlap marks, then the zones with root markers on
// top.
void NordMappingPreview::Keyboard::paint(juce::Graphics& g)
{
    const NordKeyboardLayout layout{float(getWidth())};
    const auto& maps = owner.review.active();
    const auto w = layout.keyWidth();
    g.fillAll(design::background);

    for (int k = NordKeyboardLayout::firstKey; k <= NordKeyboardLayout::lastKey; ++k)
    {
        // With 0 standing for C, pitch classes 1, 3, 6, 8 and 10 are the black keys. A note name
        // is written under every C.
        const auto pitch = k % 12;
        const bool black = pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
        g.setColour(black ? juce::Colour(0xff112634) : juce::Colour(0xffd5e0e5));
        g.fillRect(layout.keyLeft(k), 39.0f, w - 0.4f, 62.0f);
        if (pitch == 0)
            label(g, NordMappingReview::noteName(k), {int(layout.keyLeft(k)), 102, 40, 19}, 10, design::muted);
    }

    // Gap and overlap marks appear only in pitched mode and only while gap highlighting is on.
    if (owner.highlightGaps && ! owner.review.oneShot())
    {
        for (const auto& run : NordKeyboardLayout::coverageRuns(maps, owner.review.issues()))
        {
            // Runs with a count of zero get the lighter orange, and all other runs a deeper one.
            g.setColour(run.count == 0 ? juce::Colour(0xffffb063) : juce::Colour(0xffffa44a));
            g.fillRoundedRectangle(layout.markLeft(run), 38.0f, 10.0f, 3.0f, 1.5f);
        }
    }

    for (size_t j = 0; j < maps.size(); ++j)
    {
        // Entries for which zoneSpan returns nothing, such as an entry that cannot be placed, are
        // not drawn.
        const auto span = layout.zoneSpan(maps[j]);
        if (! span)
            continue;
        const bool selected = owner.review.selected() == j;
        const juce::Rectangle<float> zone(span->left, 4.0f, span->width - 1.0f, 31.0f);
        g.setColour(zoneColours[j % 8].withAlpha(selected ? 1.0f : 0.72f));
        g.fillRoundedRectangle(zone, 3.0f);
        g.setColour(juce::Colours::white);
        // Only the selected zone gets an outline and edge handles. This matches mouseDown, which
        // passes the selection to pickEdge.
        if (selected)
        {
            g.drawRoundedRectangle(zone, 3.0f, 2.0f);
            g.fillRoundedRectangle(span->left - 3.0f, 12.0f, 6.0f, 16.0f, 2.0f);
            g.fillRoundedRectangle(span->left + span->width - 4.0f, 12.0f, 6.0f, 16.0f, 2.0f);
        }
        // The root's name is written only on zones wider than 36 pixels.
        if (span->width > 36.0f)
            label(g, NordMappingReview::noteName(maps[j].root),
                  {int(span->left + 3.0f), 8, int(span->width - 6.0f), 22}, 12, juce::Colours::white);
        g.setColour(juce::Colours::white);
        // The white root marker is drawn only for roots on the drawn keys.
        if (maps[j].root >= NordKeyboardLayout::firstKey && maps[j].root <= NordKeyboardLayout::lastKey)
            g.fillRect(layout.keyLeft(maps[j].root), 34.0f, 2.0f, 67.0f);
    }
}

void NordMappingPreview::Keyboard::mouseDown(const juce::MouseEvent& event)
{
    // Any earlier drag state is cleared first, so a click that misses every handle never drags.
    dragIndex = -1;
    dragUpper = false;
    const NordKeyboardLayout layout{float(getWidth())};
    const auto& maps = owner.review.active();
    const auto x = event.position.x;
    // A handle is checked before a zone body, so clicking a handle starts a drag rather than only
    // selecting. beginDrag stores the state before the drag for a single undo entry.
    if (const auto edge = layout.pickEdge(maps, owner.review.selected(), x, event.position.y))
    {
        // dragIndex is signed so that -1 can mean "no drag".
        dragIndex = int64_t(edge->row);
        dragUpper = edge->upper;
        owner.review.beginDrag();
        owner.select(edge->row);
        owner.grabKeyboardFocus();
        return;
    }
    // Otherwise the click selects the zone covering the key under the pointer, if there is one.
    if (const auto row = NordKeyboardLayout::zoneAt(maps, layout.keyAt(x)))
    {
        owner.select(*row);
        owner.grabKeyboardFocus();
    }
}

void NordMappingPreview::Keyboard::mouseDrag(const juce::MouseEvent& event)
{
    if (dragIndex < 0)
        return;
    const NordKeyboardLayout layout{float(getWidth())};
    // Each movement turns x into a key for the dragged edge. report receives the dragged row and,
    // when dragEdge returns one, the neighbour it also changed.
    const auto key = layout.edgeKey(event.position.x, dragUpper);
    owner.report(owner.review.dragEdge(size_t(dragIndex), dragUpper, key));
}

void NordMappingPreview::Keyboard::mouseUp(const juce::MouseEvent&)
{
    // endDrag discards an unused start snapshot, so a drag that never moved records no undo entry.
    if (dragIndex >= 0)
        owner.review.endDrag();
    dragIndex = -1;
}
} // namespace quillmere
