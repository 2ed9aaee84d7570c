/*
 * Shows the review's layers as a list box filtered by the dialog's search box, and keeps the
 * highlighted row in step with the review's selection. rows maps each visible list row to its
 * layer index in review.layers(), so list positions and layer indices differ whenever the search
 * hides layers, and every handler translates through it. filter() rebuilds rows and must run again
 * after the search text or the layers change.
 */
#include "dialogs/MappingReviewViews.h"

#include "instrument/ExportNaming.h"

namespace quillmere
{
SoundFontVelocityPreview::SampleList::SampleList(SoundFontVelocityPreview& owner) : dialog(owner)
{
    listBox.setName("Performance samples");
    listBox.setModel(this);
    listBox.setRowHeight(59);
    listBox.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible(listBox);
    // Runs last so the list starts filled and shows the review's current selection.
    filter();
}

SoundFontVelocityPreview::SampleList::~SampleList()
{
    // Detaches the model so the list box, destroyed after this body, cannot call back into a
    // half-destroyed model.
    listBox.setModel(nullptr);
}

void SoundFontVelocityPreview::SampleList::filter()
{
    rows.clear();
    const auto search = dialog.searchBox.getText();
    const auto& review = dialog.review;
    for (size_t i = 0; i < review.layers().size(); ++i)
    {
        // A layer matches when its file name or its sample name contains the search text, ignoring
        // case; an empty search keeps every layer.
        const auto text = review.fileName(i) + " " + juce::String::fromUTF8(review.itemOf(i).state.name.c_str());
        if (search.isEmpty() || text.containsIgnoreCase(search))
            rows.push_back(i);
    }
    listBox.updateContent();
    // The review's selection is highlighted only while the search shows it; otherwise nothing in
    // the list is selected.
    const auto shown = std::find(rows.begin(), rows.end(), review.selected());
    if (review.hasSelection() && shown != rows.end())
    {
        const int row = int(shown - rows.begin());
        listBox.selectRow(row, false, false);
        listBox.scrollToEnsureRowIsOnscreen(row);
    }
    else
        listBox.deselectAllRows();
    listBox.repaint();
}

void SoundFontVelocityPreview::SampleList::resized()
{
    listBox.setBounds(getLocalBounds());
}

int SoundFontVelocityPreview::SampleList::getNumRows()
{
    return int(rows.size());
}

void SoundFontVelocityPreview::SampleList::selectedRowsChanged(int lastRowSelected)
{
    // Skips rows already selected in the review, so the selectRow call made by filter() does not
    // call back into dialog.select.
    if (lastRowSelected >= 0 && size_t(lastRowSelected) < rows.size() &&
        rows[size_t(lastRowSelected)] != dialog.review.selected())
        dialog.select(rows[size_t(lastRowSelected)]);
}

void SoundFontVelocityPreview::SampleList::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool)
{
    namespace design = quillui::design;
    // Also checks the layer index, as rows can name layers the review no longer has until filter()
    // runs again.
    if (row < 0 || size_t(row) >= rows.size() || rows[size_t(row)] >= dialog.review.layers().size())
        return;
    const auto layer = rows[size_t(row)];
    const auto& review = dialog.review;
    const float w = float(width);
    const float h = float(height);

    if (layer == review.selected())
    {
        g.setGradientFill(
            juce::ColourGradient(juce::Colour(0xff174255), 0.0f, 0.0f, juce::Colour(0xff0d2c3a), w, 0.0f, false));
        g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f);
        g.setColour(design::cyan);
        g.fillRoundedRectangle(1.0f, 5.0f, 3.0f, h - 10.0f, 1.0f);
    }
    g.setColour(juce::Colour(0xff2e3b44));
    g.drawHorizontalLine(height - 1, 12.0f, w - 12.0f);
    g.setColour(juce::Colour(0xff1d2c35));
    g.fillRoundedRectangle(12.0f, 13.0f, 29.0f, 31.0f, 3.0f);
    design::icon(g, "wave", {17.0f, 20.0f, 19.0f, 17.0f}, design::text);

    drawReviewText(g, review.title(layer), {52, 9, width - 94, 22}, 13, design::text);
    drawReviewText(g, review.fileName(layer), {52, 31, width - 62, 18}, 10, design::muted);
    // The root key's note name sits in the 39 pixels at the right that the title and file name
    // leave free.
    drawReviewText(g, ExportNaming::noteName(review.layers()[layer].mapping.root, AudioNameTarget::mainStage),
                   {width - 39, 12, 35, 22}, 11, design::text);
}

void SoundFontVelocityPreview::SampleList::listBoxItemClicked(int row, const juce::MouseEvent& e)
{
    if (row < 0 || size_t(row) >= rows.size())
        return;
    const auto layer = rows[size_t(row)];
    dialog.select(layer);
    // Takes focus so keys pressed after a click reach the dialog.
    dialog.grabKeyboardFocus();
    // A popup click selects the layer first, so the removal menu acts on the row that was clicked.
    if (e.mods.isPopupMenu())
        dialog.removeMenu(layer, e.getScreenPosition());
}
} // namespace quillmere
