/*
 * Draws the library panel and places its controls. paint() draws the gradient background, the
 * title, the name label and a summary line. paintOverChildren() adds the empty-library hint and
 * the drop outline over the list. paintListBoxItem() draws a performance row or a sample row,
 * chosen through the rows() mapping. resized() stacks the controls from the top in fixed-height
 * bands and fixes a bottom block, using two helpers that clamp each cut to the space left, so a
 * small window yields empty rectangles rather than negative ones.
 */
#include "library/QuillLibraryPanel.h"

#include "library/LibraryControls.h"
#include "ui/Design.h"
#include "ui/Fonts.h"
#include "ui/Text.h"

namespace quillmere
{
using quillui::fromUtf8;

namespace
{

/** The next height pixels of area from its top, at most what is left. */
juce::Rectangle<int> cut(juce::Rectangle<int>& area, int height)
{
    // Clamping means a request taller than what remains takes the rest and leaves area empty.
    return area.removeFromTop(std::min(height, area.getHeight()));
}

/** The next width pixels of a row from its left, at most what is left, then the gap after it. */
juce::Rectangle<int> take(juce::Rectangle<int>& row, int width, int gap)
{
    auto cell = row.removeFromLeft(std::min(width, row.getWidth()));
    // The gap is clamped as well, so the last cell in a tight row may leave nothing behind it.
    row.removeFromLeft(std::min(gap, row.getWidth()));
    return cell;
}
} // namespace

void QuillLibraryPanel::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // The gradient runs diagonally from the top-left corner to the bottom-right corner.
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff172128), 0.0f, 0.0f, juce::Colour(0xff0b1319), w, h, false));
    g.fillAll();

    g.setColour(quillui::design::text);
    g.setFont(quillui::font(22.0f));
    g.drawText(fromUtf8(LibraryControls::title(instrumentView, yamahaRole)), 20, 10, getWidth() - 40, 32,
               juce::Justification::centredLeft, true);

    g.setColour(quillui::design::muted);
    g.setFont(quillui::font(12.0f));
    // The label lines up with the name row that resized() places: a 10 px margin plus the 32 px
    // title band plus a 7 px gap gives y 49, with a height of 28.
    g.drawText("Library name", 20, 49, 90, 28, juce::Justification::centredLeft, true);
    // The summary at y 126 sits in the 35 px band below the file buttons: 77 + 12 + 30 = 119, and
    // 119 + 35 = 154.
    g.drawText(fromUtf8(LibraryControls::summary(library->performances.size(), instrumentView, library->modified)), 20,
               126, getWidth() - 40, 25, juce::Justification::centredLeft, true);
}

void QuillLibraryPanel::paintOverChildren(juce::Graphics& g)
{
    if (library->performances.empty())
    {
        g.setColour(quillui::design::muted);
        g.setFont(quillui::font(15.0f));
        // The hint is drawn after the children, so it shows over the empty list on at most 2
        // lines.
        g.drawFittedText(fromUtf8(LibraryControls::emptyText(yamahaRole)), list.getBounds().reduced(10),
                         juce::Justification::centred, 2, 1.0f);
    }
    if (dropHighlight)
    {
        g.setColour(quillui::design::cyan);
        // The outline is 2 px wide and lies 2 px outside the list's bounds.
        g.drawRoundedRectangle(list.getBounds().expanded(2).toFloat(), 6.0f, 2.0f);
    }
}

void QuillLibraryPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto shownRows = rows();
    // rows() maps a list row to a performance index and, for sample rows, to a sample index as
    // well. A row with no performance draws nothing.
    const auto index = shownRows.performanceOf(row);
    if (index < 0)
        return;
    const auto& performance = library->performances[static_cast<size_t>(index)];
    const bool sampleRow = shownRows.sampleOf(row) >= 0;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);

    g.setColour(selected ? juce::Colour(0xff184052) : sampleRow ? juce::Colour(0xff111f28) : juce::Colour(0xff172a34));
    g.fillRoundedRectangle(0.0f, 1.0f, w, h - 2.0f, 5.0f);
    if (selected)
    {
        g.setColour(quillui::design::cyan);
        g.fillRect(0.0f, 4.0f, 3.0f, h - 8.0f);
    }
    g.setFont(quillui::font(16.0f));

    if (sampleRow)
    {
        // A small waveform mark in front of the file name.
        g.setColour(quillui::design::muted);
        // Five bars, 4 to 12 px tall and 2 px wide, are placed 4 px apart from x 45 and centred
        // vertically. They end at x 63, before the name at x 78.
        const float bars[] = {4.0f, 8.0f, 12.0f, 8.0f, 4.0f};
        for (int i = 0; i < 5; ++i)
            g.fillRect(45.0f + 4.0f * static_cast<float>(i), (h - bars[i]) / 2.0f, 2.0f, bars[i]);
        g.setColour(quillui::design::text);
        g.drawFittedText(getNameForRow(row), 78, 0, width - 94, height, juce::Justification::centredLeft, 1, 1.0f);
        return;
    }

    // The chevron appears only in the instrument view and only when the performance has samples to
    // expand.
    const bool chevron = instrumentView && ! performance.samples.empty();
    if (chevron)
    {
        juce::Path path;
        const auto mid = h / 2.0f;
        // An expanded performance shows a downward V. Otherwise the chevron points right.
        if (index == shownRows.expanded())
        {
            path.startNewSubPath(17.0f, mid - 2.0f);
            path.lineTo(22.0f, mid + 3.0f);
            path.lineTo(27.0f, mid - 2.0f);
        }
        else
        {
            path.startNewSubPath(20.0f, mid - 5.0f);
            path.lineTo(25.0f, mid);
            path.lineTo(20.0f, mid + 5.0f);
        }
        g.setColour(quillui::design::muted);
        g.strokePath(path, juce::PathStrokeType(1.6f));
    }

    // In the instrument view the text is indented to 42 px to clear the chevron.
    const int x = instrumentView ? 42 : 16;
    g.setColour(quillui::design::text);
    // The name fills the top half of the row and the sample count the bottom half; a count of 1
    // uses the singular.
    g.drawFittedText(fromUtf8(performance.name), x, 4, width - x - 16, height / 2, juce::Justification::centredLeft, 1,
                     1.0f);
    g.setColour(quillui::design::muted);
    g.setFont(quillui::font(12.0f));
    const auto count = performance.samples.size();
    g.drawText(juce::String(count) + (count == 1 ? " sample" : " samples"), x, height / 2 + 2, width - x - 16,
               height / 2 - 4, juce::Justification::centredLeft, true);
}

void QuillLibraryPanel::resized()
{
    // The margins are 20 px at the sides and 10 px at the top and bottom. fullWidth is the inner
    // width before any cuts.
    auto area = getLocalBounds().reduced(20, 10);
    const auto fullWidth = area.getWidth();

    auto top = cut(area, 32);
    importDetailsButton.setBounds(top.removeFromRight(std::min(fullWidth, 140)));
    cut(area, 7);
    auto nameRow = cut(area, 28);
    nameRow.removeFromLeft(std::min(95, nameRow.getWidth()));
    nameEditor.setBounds(nameRow);
    cut(area, 12);
    auto fileRow = cut(area, 30);
    // The four file buttons share getWidth() - 70, which is the 40 px of side margins plus three
    // 10 px gaps. A width of 470 gives buttons 100 px wide.
    const auto fileWidth = (getWidth() - 70) / 4;
    for (auto* button : {&newButton, &openButton, &saveButton, &saveAsButton})
        button->setBounds(take(fileRow, fileWidth, 10));
    cut(area, 35);

    // The bottom block is 176 px tall outside the instrument view, where the store, name and
    // Yamaha rows stack, and 136 px in the instrument view.
    auto block = area.removeFromBottom(std::min(instrumentView ? 136 : 176, area.getHeight()));
    // The list takes the space between the top bands and the block, less a 10 px gap.
    list.setBounds(area.withTrimmedBottom(std::min(10, area.getHeight())));

    const int columns = instrumentView ? 3 : 2;
    // The column width is chosen so that the columns plus their 8 px gaps fill fullWidth. For
    // example, a fullWidth of 430 with 3 columns gives (430 - 24 + 8) / 3 = 138.
    const int column = (fullWidth - 8 * columns + 8) / columns;
    auto actions = cut(block, 34);
    previewButton.setBounds(take(actions, column, 8));
    openInMultisamplesButton.setBounds(take(actions, column, 8));
    // The export button exists in this row only in the instrument view, where it takes the rest of
    // the row.
    if (instrumentView)
        exportButton.setBounds(actions);
    cut(block, 8);

    if (instrumentView)
    {
        auto edits = cut(block, 32);
        // 64 is the 40 px of side margins plus three 8 px gaps between the four edit buttons.
        const auto editWidth = (getWidth() - 64) / 4;
        for (auto* button : {&addCurrentButton, &replaceButton, &renameButton, &removeButton})
            button->setBounds(take(edits, editWidth, 8));
        status.setBounds(block);
        return;
    }

    auto stores = cut(block, 32);
    addCurrentButton.setBounds(take(stores, column, 8));
    // The second button in each two-column row takes whatever width remains.
    replaceButton.setBounds(stores);
    cut(block, 6);
    auto names = cut(block, 32);
    renameButton.setBounds(take(names, column, 8));
    removeButton.setBounds(names);
    // The space of the Yamaha export button is kept in both roles, so the two panels line up.
    const auto yamahaArea = block.removeFromBottom(std::min(34, block.getHeight()));
    if (yamahaRole)
        yamahaButton.setBounds(yamahaArea);
    status.setBounds(block);
}
} // namespace quillmere
