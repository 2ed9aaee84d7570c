/*
 * Lets the user choose which recording of a sample goes into the instrument export, and correct a
 * sample's root note and recorded velocity through a modal dialog. Both paths refuse to act while
 * the workspace is busy, change rows under rowsMutex, refresh the pool and repaint; the dialog's
 * result arrives later through a callback that identifies the row by its source file.
 */
#include "workspace/Workspace.h"

#include "workspace/BatchRows.h"

namespace quillmere
{
void Workspace::chooseTake(int row)
{
    if (isBusy())
        return;
    // The pool is refreshed first so that the alternatives reflect the current rows.
    refreshPool();
    const auto alternatives = MultisamplePool::alternatives(pool, row);
    // A single alternative leaves nothing to choose, so nothing changes.
    if (alternatives.size() <= 1)
        return;
    {
        const std::lock_guard lock(rowsMutex);
        TakeAssignment::choose(rows, alternatives, row);
    }
    resetExportSteps();
    status = "Chosen for instrument export. Other recordings remain available; WAV / AIFF exports all samples.";
    // Refreshed again so the list shows the new choice.
    refreshPool();
    list.repaint();
    repaint();
}

void Workspace::editAssignment(int row)
{
    if (isBusy() || row < 0)
        return;
    refreshPool();
    if (static_cast<size_t>(row) >= pool.size())
        return;
    // The root and velocity shown in the dialog come from the pool's view of the row.
    const auto shown = pool[static_cast<size_t>(row)];
    juce::File source;
    {
        const std::lock_guard lock(rowsMutex);
        if (static_cast<size_t>(row) >= rows.size())
            return;
        source = rows[static_cast<size_t>(row)].source;
    }

    // The window is deleted when dismissed, because the last argument to enterModalState is true.
    auto* window = new juce::AlertWindow("Sample assignment",
                                         "Correct the root note or recorded velocity. Source files stay unchanged.",
                                         juce::MessageBoxIconType::NoIcon);
    window->setLookAndFeel(&look);
    window->addTextEditor("root", TakeAssignment::rootText(shown.root), "Root note (e.g. C3)");
    window->addTextEditor("velocity", shown.velocity ? juce::String(*shown.velocity) : juce::String(),
                          "Recorded velocity (1-127, or blank if unknown)");
    window->addButton("Apply", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    window->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [safe = juce::Component::SafePointer<Workspace>(this), window, source, shownRoot = shown.root](int result)
            {
                // The editors are read before anything else, while the window still holds them.
                const auto rootText = window->getTextEditorContents("root").trim().toStdString();
                const auto velocityText = window->getTextEditorContents("velocity").trim().toStdString();
                window->setLookAndFeel(nullptr);
                // Only the Apply button's result 1 applies the entry; Cancel or Escape change
                // nothing. The parser also receives the root that was shown.
                if (safe != nullptr && result == 1)
                    safe->applyAssignment(source, TakeAssignment::parse(rootText, velocityText, shownRoot));
            }),
        true);
}

void Workspace::applyAssignment(const juce::File& source, const std::optional<TakeAssignment::Entry>& entry)
{
    // An entry that did not parse only reports the invalid-entry message; rows stay as they were.
    if (! entry)
    {
        status = TakeAssignment::invalidEntryMessage;
        repaint();
        return;
    }
    {
        const std::lock_guard lock(rowsMutex);
        // When no row matches the source, nothing else happens, status included.
        if (! BatchRows::assign(rows, source, *entry))
            return;
    }
    // A changed assignment puts the export back into review.
    exportAll.reviewAgain();
    refreshPool();
    status = "Sample assignment updated. Open the mapping preview to review key zones and velocity ranges.";
    list.repaint();
    repaint();
}
} // namespace quillmere
