#pragma once

#include "dialogs/ExportNamingModel.h"
#include "ui/QuillLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere
{
/** The modal "Export Naming Preview": before an export it shows the name every sample is written
    under and lets the user edit the sample names, the project name and, for targets that write
    note names, the root keys. It writes nothing.

    Owner contract: create it with new, set onAccept, and show it in a juce::DialogWindow that owns
    it. "Continue" (open only while the names pass the gate) closes the window first and then posts
    one call of onAccept with copies of the trimmed project name, the output names and the root keys
    (-1 each for the plain target), so the callback runs after the dialog is gone and must not touch
    it. Cancel, the close button and Escape deliver nothing. Message thread only. */
class ExportNamingPreview : public juce::Component
{
public:
    ExportNamingPreview(std::vector<ExportNameInput> inputs, ExportDestination destination, AudioNameTarget target,
                        std::string project);
    ~ExportNamingPreview() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void(std::string project, std::vector<std::string> names, std::vector<int> rootKeys)> onAccept;

    /** Recomputes the gate: the status line, whether Continue is enabled, and the rows' output column. */
    void validate();
    /** The "Continue" action. */
    void accept();

private:
    class Row;
    class RowsViewport;

    std::vector<ExportNamingRow> rowTexts() const;
    void resetSuggestions();
    void closeWindow();
    /** Makes the fields of the rows that area (in the rows' coordinates) shows. */
    void showEditorsIn(juce::Rectangle<int> area);
    /** Makes the fields of the rows above and below row index, which Tab and Shift+Tab reach next. */
    void showEditorsAround(size_t index);
    /** A field of row index took the focus: the list follows it, so what is typed lands in a row the
        user sees, and the row's neighbours get their fields for the next Tab or Shift+Tab. */
    void rowFocused(size_t index);

    ExportNamingModel model;
    QuillLook look;
    juce::TextEditor projectName;
    juce::TextButton resetButton{"Reset Suggestions"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton continueButton{"Continue"};
    juce::Label status;
    std::unique_ptr<RowsViewport> viewport;
    juce::Component rowsContent;
    std::vector<std::unique_ptr<Row>> rows;
};
} // namespace quillmere
