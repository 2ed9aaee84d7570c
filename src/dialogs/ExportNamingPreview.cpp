/*
 * Builds the export naming dialog on top of ExportNamingModel: a project field, a scrolling list
 * with one Row per input, and Reset, Cancel and Continue buttons. Each Row keeps its own texts and
 * creates its text fields lazily, once the viewport shows it or a neighbouring field gets the
 * focus. rowTexts reads those stored texts, so rows without fields still count. Every edit calls
 * validate, which uses the model's gate to enable Continue and set the status line. Continue goes
 * through the model's accept, closes the window, then posts the result to onAccept through the
 * message loop.
 */
#include "dialogs/ExportNamingPreview.h"

#include "ui/Design.h"
#include "ui/Fonts.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace quillmere
{
namespace design = quillui::design;

namespace
{
constexpr int rowHeight = ExportNamingModel::rowHeight;
const juce::Colour oddRow{0xff0d2531};

// Draws one line of text, squeezing it horizontally down to 0.8 of its width before shortening it
// when it does not fit.
void draw(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height, juce::Colour colour)
{
    g.setColour(colour);
    g.setFont(quillui::font(height));
    g.drawFittedText(text, area, juce::Justification::centredLeft, 1, 0.8f);
}

juce::String fromUtf8(const std::string& text)
{
    // The explicit length makes the whole std::string decode as UTF-8.
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

/** A row's text field that reports when it gains the keyboard focus. */
class RowEditor : public juce::TextEditor
{
public:
    std::function<void()> onFocusGained;

    void focusGained(FocusChangeType cause) override
    {
        // The base handler runs first, so the field already has the focus when the owner scrolls
        // to it.
        juce::TextEditor::focusGained(cause);
        if (onFocusGained)
            onFocusGained();
    }
};
} // namespace

/** One input: its file, its editable name and root key, and the name it exports under.

    A text field costs a round trip to the display server when it is made and when it is destroyed, so
    a row holds its texts itself and makes its fields only once it is scrolled into view or a
    neighbour's field takes the focus (so Tab still walks from row to row). Until then nothing of it
    is seen that the fields would show. */
class ExportNamingPreview::Row : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The texts are filled from the suggestion at once, so the row can paint and be validated
    // before it has any fields.
    Row(ExportNamingPreview& ownerToUse, size_t indexToUse) : owner(ownerToUse), index(indexToUse)
    {
        setSuggestion();
        setTooltip(fromUtf8(owner.model.inputs()[index].source.filename().string()));
    }

    const ExportNamingRow& texts() const noexcept { return typed; }

    void setValue(const std::string& name)
    {
        // setText with false sends no change notification, so edited does not run here; typed
        // already holds the new texts, and the caller validates afterwards.
        setSuggestion(name);
        if (sampleName)
            sampleName->setText(fromUtf8(typed.sampleName), false);
        if (rootKey)
            rootKey->setText(fromUtf8(typed.rootKey), false);
        repaint();
    }

    void showEditors()
    {
        // Fields are made only once; later calls return here, so scrolling back over a row never
        // recreates or removes them.
        if (sampleName)
            return;
        // Accessible names count from 1, so row index 0 is "Export sample name 1".
        const auto number = juce::String(static_cast<juce::int64>(index) + 1);
        sampleName = std::make_unique<RowEditor>();
        addAndMakeVisible(*sampleName);
        sampleName->setText(fromUtf8(typed.sampleName), false);
        sampleName->setName("Export sample name " + number);
        sampleName->onTextChange = [this] { edited(); };
        sampleName->onFocusGained = [this] { owner.rowFocused(index); };
        if (owner.model.showsRootKeys())
        {
            rootKey = std::make_unique<RowEditor>();
            addAndMakeVisible(*rootKey);
            rootKey->setName("Export root key " + number);
            rootKey->setText(fromUtf8(typed.rootKey), false);
            rootKey->onTextChange = [this] { edited(); };
            rootKey->onFocusGained = [this] { owner.rowFocused(index); };
        }
        // Places the new fields at once, since the row already has its bounds and resized would
        // not otherwise run again.
        resized();
    }

    void paint(juce::Graphics& g) override
    {
        // Odd rows get oddRow, and a one-pixel line closes each row at its bottom.
        g.fillAll(index % 2 == 1 ? oddRow : design::background);
        g.setColour(design::border);
        g.fillRect(0, getHeight() - 1, getWidth(), 1);

        const auto withRoot = owner.model.showsRootKeys();
        // The filename column narrows from 330 to 252 pixels when a root key field takes room.
        draw(g, fromUtf8(owner.model.inputs()[index].source.filename().string()),
             {12, 0, withRoot ? 252 : 330, getHeight()}, 12.0f, design::text);
        // The output column is drawn from typed, so it follows the user's typing without needing a
        // field of its own.
        draw(g, fromUtf8(owner.model.outputColumn(index, typed)), {626, 0, 244, getHeight()}, 12.0f, design::cyan);
    }

    void resized() override
    {
        // Before showEditors there are no fields to place.
        if (! sampleName)
            return;
        if (rootKey)
        {
            sampleName->setBounds(274, 6, 237, 29);
            rootKey->setBounds(521, 6, 91, 29);
        }
        else
            sampleName->setBounds(360, 6, 252, 29);
    }

private:
    /** The suggested texts, as a text field holds them once they are set into it. */
    void setSuggestion(std::optional<std::string> name = std::nullopt)
    {
        const auto suggested = owner.model.suggestedRow(index);
        // Passing through juce::String stores the texts as a field would return them, so a row's
        // texts compare the same before and after its fields exist.
        typed.sampleName = fromUtf8(name.value_or(suggested.sampleName)).toStdString();
        // For the plain target the root key stays empty whatever the suggestion holds.
        typed.rootKey = owner.model.showsRootKeys() ? fromUtf8(suggested.rootKey).toStdString() : std::string();
    }

    void edited()
    {
        // Both fields are read on every change, and validate then reruns the gate over all rows.
        typed.sampleName = sampleName->getText().toStdString();
        if (rootKey)
            typed.rootKey = rootKey->getText().toStdString();
        owner.validate();
        repaint();
    }

    ExportNamingPreview& owner;
    size_t index;
    ExportNamingRow typed;
    std::unique_ptr<RowEditor> sampleName;
    std::unique_ptr<RowEditor> rootKey;
};

/** The rows' viewport, which makes the fields of the rows that come into view. */
class ExportNamingPreview::RowsViewport : public juce::Viewport
{
public:
    std::function<void(juce::Rectangle<int>)> onVisibleArea;

    // Called as the viewport scrolls or resizes; the dialog uses it to make fields for the rows
    // now in view.
    void visibleAreaChanged(const juce::Rectangle<int>& area) override
    {
        if (onVisibleArea)
            onVisibleArea(area);
    }
};

ExportNamingPreview::ExportNamingPreview(std::vector<ExportNameInput> inputs, ExportDestination destination,
                                         AudioNameTarget target, std::string project)
    : model(std::move(inputs), destination, target, project)
{
    // The dialog's own look and feel, cleared again in the destructor.
    setLookAndFeel(&look);

    // Added hidden and shown only for destinations that name a project; validate and accept read
    // its text either way.
    addChildComponent(projectName);
    projectName.setVisible(model.showsProject());
    // false sends no onTextChange, so validate does not run before the rows exist.
    projectName.setText(fromUtf8(model.plan().project), false);
    projectName.setName("Export project name");
    projectName.onTextChange = [this] { validate(); };

    addAndMakeVisible(resetButton);
    addAndMakeVisible(cancelButton);
    addAndMakeVisible(continueButton);
    addAndMakeVisible(status);
    resetButton.onClick = [this] { resetSuggestions(); };
    cancelButton.onClick = [this] { closeWindow(); };
    continueButton.onClick = [this] { accept(); };
    continueButton.getProperties().set("primary", true);

    viewport = std::make_unique<RowsViewport>();
    addAndMakeVisible(*viewport);
    // false: the viewport does not own rowsContent, which is a member of the dialog.
    viewport->setViewedComponent(&rowsContent, false);
    viewport->setScrollBarsShown(true, false);
    viewport->onVisibleArea = [this](juce::Rectangle<int> area) { showEditorsIn(area); };

    for (size_t i = 0; i < model.inputs().size(); ++i)
    {
        rows.push_back(std::make_unique<Row>(*this, i));
        rowsContent.addAndMakeVisible(*rows.back());
    }

    // Typing and pasting are filtered; names the dialog sets itself are not cut.
    if (destination == ExportDestination::yamaha)
        projectName.setInputRestrictions(ExportNamingModel::yamahaProjectLength,
                                         ExportNamingModel::yamahaProjectCharacters);

    // validate sets Continue and the status before the first show; setSize then calls resized,
    // which lays out the rows and makes the first fields.
    validate();
    setSize(900, model.preferredHeight());
}

ExportNamingPreview::~ExportNamingPreview()
{
    // The viewport lets go of rowsContent and the look and feel is cleared before the members,
    // look among them, are destroyed, so no component still points at look when it goes.
    viewport->setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
}

std::vector<ExportNamingRow> ExportNamingPreview::rowTexts() const
{
    // One entry per row in input order, taken from the rows' stored texts, which is the form gate
    // and accept expect.
    std::vector<ExportNamingRow> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows)
        texts.push_back(row->texts());
    return texts;
}

void ExportNamingPreview::showEditorsIn(juce::Rectangle<int> area)
{
    // Rows are laid out top to bottom, rowHeight apart; the end of the area is exclusive.
    const auto first = std::max(0, area.getY() / rowHeight);
    // Example: an area from y 100 to 300 gives first = 100 / 43 = 2 and last = (300 + 42) / 43 =
    // 7, so rows 2 to 6 get fields; row 6 spans 258 to 301 and is partly in view. last is capped
    // at the row count.
    const auto last = std::min(static_cast<int>(rows.size()), (area.getBottom() + rowHeight - 1) / rowHeight);
    for (auto i = first; i < last; ++i)
        rows[static_cast<size_t>(i)]->showEditors();
}

void ExportNamingPreview::showEditorsAround(size_t index)
{
    for (const auto neighbour : {index - 1, index + 1})
        if (neighbour < rows.size()) // index 0 has no row above: the wrapped value is out of range
            rows[neighbour]->showEditors();
}

void ExportNamingPreview::rowFocused(size_t index)
{
    // Scrolling only makes fields, never removes one, so the field that has the focus keeps it.
    const auto top = ExportNamingModel::viewTopShowing(index, viewport->getViewPositionY(), viewport->getViewHeight());
    // Only the vertical position moves; the horizontal one is kept.
    viewport->setViewPosition(viewport->getViewPositionX(), top);
    // Fields for the rows above and below let Tab and Shift-Tab reach them even when they are out
    // of view.
    showEditorsAround(index);
}

void ExportNamingPreview::validate()
{
    const auto gate = model.gate(projectName.getText().toStdString(), rowTexts());
    continueButton.setEnabled(gate.open);
    status.setText(fromUtf8(gate.status), juce::dontSendNotification);
    // Every row is repainted after each check.
    for (auto& row : rows)
        row->repaint();
}

void ExportNamingPreview::accept()
{
    // accept repeats the checks, so a Continue click that reaches here with unusable texts does
    // nothing.
    auto result = model.accept(projectName.getText().toStdString(), rowTexts());
    if (! result)
        return;

    // Copied before closeWindow, which may destroy this dialog along with onAccept.
    auto callback = onAccept;
    closeWindow();
    // From here on the dialog may be gone: only locals are used.
    if (callback)
        juce::MessageManager::callAsync([callback = std::move(callback), result = std::move(*result)]
                                        { callback(result.project, result.names, result.rootKeys); });
}

void ExportNamingPreview::resetSuggestions()
{
    // setText with false and setValue send no change notifications, so validate runs once at the
    // end.
    projectName.setText(fromUtf8(model.plan().project), false);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setValue(model.suggestedRow(i).sampleName);
    validate();
}

void ExportNamingPreview::closeWindow()
{
    // Outside a DialogWindow nothing closes.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
}

void ExportNamingPreview::paint(juce::Graphics& g)
{
    g.fillAll(design::background);
    draw(g, "Export Naming Preview", {22, 12, 500, 35}, 23.0f, design::text);
    draw(g, fromUtf8(model.summary()), {22, 48, 850, 23}, 13.0f, design::muted);
    if (model.showsProject())
        draw(g, fromUtf8(model.projectLabel()), {22, 84, 130, 28}, 13.0f, design::text);

    // The headers sit 28 pixels above the list, and both move up by 36 when there is no project
    // row.
    const auto headerY = model.showsProject() ? 136 : 100;
    const auto withRoot = model.showsRootKeys();
    draw(g, "Original file", {34, headerY, 320, 26}, 12.0f, design::muted);
    draw(g, "Sample name", {withRoot ? 285 : 371, headerY, 230, 26}, 12.0f, design::muted);
    if (withRoot)
        draw(g, "Root key", {532, headerY, 85, 26}, 12.0f, design::muted);
    draw(g, fromUtf8(model.outputHeader()), {637, headerY, 235, 26}, 12.0f, design::muted);

    g.setColour(design::border);
    g.drawRect(getLocalBounds().reduced(10), 1);
}

void ExportNamingPreview::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    projectName.setBounds(155, 83, 330, 30);

    const auto top = model.showsProject() ? 164 : 128;
    // 93 pixels are left below the list for the status line and the buttons.
    viewport->setBounds(20, top, width - 40, height - top - 93);
    // The content is as tall as all the rows, rowHeight each, and 12 pixels narrower than the
    // viewport, beside its vertical scroll bar.
    rowsContent.setSize(viewport->getWidth() - 12, rowHeight * static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(0, rowHeight * static_cast<int>(i), rowsContent.getWidth(), rowHeight);
    // Layout can change which rows are in view, so fields are made for the current view area here
    // too.
    showEditorsIn(viewport->getViewArea());

    resetButton.setBounds(22, height - 76, 150, 34);
    status.setBounds(185, height - 78, 410, 38);
    cancelButton.setBounds(width - 260, height - 76, 105, 34);
    continueButton.setBounds(width - 143, height - 76, 120, 34);
}
} // namespace quillmere
