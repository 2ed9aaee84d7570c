/*
 * Implements the library panel's setup and teardown, its list model, its job runner, its
 * confirmation dialogs and drag and drop of Performances between panels. Buttons route into member
 * actions. Changes of selection, view, expansion and job state end in update(), which hands the
 * flags and the selection to LibraryControls::decide and applies the answer to the buttons. Row
 * layout comes from a LibraryRows built fresh from the library and the expanded index on each
 * call, so row-to-Performance mapping is never stored. Jobs and drops go through start(), which
 * works on a copy; finish() on the message thread commits it.
 */
#include "library/QuillLibraryPanel.h"

#include "dialogs/SoundFontVelocityPreview.h"
#include "engine/session/Session.h"
#include "library/LibraryControls.h"
#include "ui/Design.h"
#include "ui/Menus.h"
#include "ui/Text.h"

namespace quillmere
{
using quillui::fromUtf8;

namespace
{
// A drag description is this prefix plus the dragged row, e.g. "QuillmerePerformance:3";
// isInterestedInDragSource tests the prefix and itemDropped reads the number after the colon.
const juce::String dragPrefix = "QuillmerePerformance:";

// The chooser goes into the caller's unique_ptr so it outlives this call while the asynchronous
// dialog is shown; a new request replaces the previous chooser.
void openFileChooser(std::unique_ptr<juce::FileChooser>& chooser, const LibraryFileRequest& request,
                     QuillLibraryPanel::FileAnswer answer)
{
    chooser =
        std::make_unique<juce::FileChooser>(fromUtf8(request.title), request.start, fromUtf8(request.pattern), false);
    int flags = juce::FileBrowserComponent::canSelectFiles;
    flags |= request.open ? juce::FileBrowserComponent::openMode : juce::FileBrowserComponent::saveMode;
    if (request.warnOverwrite)
        flags |= juce::FileBrowserComponent::warnAboutOverwriting;
    // getResult gives an empty juce::File when the user cancels, which is what FileAnswer expects.
    chooser->launchAsync(flags, [answer = std::move(answer)](const juce::FileChooser& c) { answer(c.getResult()); });
}
} // namespace

QuillLibraryPanel::QuillLibraryPanel(std::shared_ptr<QuillLibrary> shown) : library(std::move(shown))
{
    // Every method dereferences library without checking it.
    jassert(library != nullptr);
    // Undone in the destructor, before the member look is destroyed.
    setLookAndFeel(&look);
    for (auto* button : {&importDetailsButton, &newButton, &openButton, &saveButton, &saveAsButton, &addCurrentButton,
                         &openInMultisamplesButton, &previewButton, &replaceButton, &renameButton, &removeButton,
                         &yamahaButton, &exportButton})
        addAndMakeVisible(*button);
    addAndMakeVisible(nameEditor);

    // dontSendNotification keeps this fill-in from running onTextChange and marking the library
    // modified.
    nameEditor.setText(fromUtf8(library->name), juce::dontSendNotification);
    nameEditor.setTitle("Library name");
    nameEditor.onTextChange = [this]
    {
        // Stored as typed; the name rules apply when the library is saved.
        library->name = nameEditor.getText().toStdString();
        // Marking it modified makes New and Open ask before discarding the edit.
        library->modified = true;
        repaint();
    };

    list.setModel(this);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff111b22));
    addAndMakeVisible(list);
    status.setColour(juce::Label::textColourId, quillui::design::muted);
    status.setJustificationType(juce::Justification::topLeft);
    status.setBorderSize({}); // in line with the buttons above it
    addAndMakeVisible(status);

    importDetailsButton.onClick = [this] { showImportDetails(); };
    // New and Open go through discardThen because they replace the library; Save As keeps it, so
    // it does not ask.
    newButton.onClick = [this] { discardThen([this] { newLibrary(); }); };
    openButton.onClick = [this] { discardThen([this] { choose(false, true); }); };
    saveButton.onClick = [this] { save(); };
    saveAsButton.onClick = [this] { choose(false, false); };
    addCurrentButton.onClick = [this] { addCurrent(false); };
    openInMultisamplesButton.onClick = [this]
    {
        // selectedPerformance gives -1 with nothing selected, and a sample row gives its parent.
        if (const auto index = selectedPerformance(); index >= 0 && openInMultisamples)
            openInMultisamples(static_cast<size_t>(index));
    };
    previewButton.onClick = [this] { previewSelected(); };
    replaceButton.onClick = [this] { addCurrent(true); };
    renameButton.onClick = [this] { rename(); };
    removeButton.onClick = [this] { remove(); };
    yamahaButton.onClick = [this] { yamahaClicked(); };
    exportButton.onClick = [this] { exportSelected(); };
    openButton.setTooltip("Open SFZ, SoundFont, Decent Sampler, Logic EXS, Yamaha or Quillmere libraries.");
    openInMultisamplesButton.setTooltip(
        "Open this instrument in Multisamples to edit or export to Nord, Decent Sampler, SoundFont or Yamaha.");

    // These are the defaults; tests overwrite the members after construction.
    chooseFile = [this](const LibraryFileRequest& request, FileAnswer answer)
    { openFileChooser(chooser, request, std::move(answer)); };
    chooseMenuItem = [](const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> answer)
    { quillui::showMenu(menu, target, std::move(answer)); };
    startPreviewDevice = [](Session& session) { session.startDevice(); };

    showStatus("Open a library, then select an instrument or expand it to select a sample.");
    setSize(1050, 600);
    // update first so the list has its rows; selectRow then calls selectedRowsChanged, which
    // updates again.
    update();
    if (! library->performances.empty())
        list.selectRow(0);
}

QuillLibraryPanel::~QuillLibraryPanel()
{
    // Stopped first so timerCallback cannot run during teardown.
    stopTimer();
    if (auto* dialog = review.getComponent())
    {
        // The dialog outlives the panel for a moment: it must not call back into it when it goes.
        dialog->onClosed = nullptr;
        dialog->onStop = nullptr;
        dialog->onNoteOff = nullptr;
        // Ends the dialog window's modal state so it closes without the panel.
        if (auto* window = dialog->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    }
    stopNote();
    // The job may still run; its posted result finds no panel through the SafePointer and only
    // releases the copy's assets.
    joinWorker();
    // The ListBox is destroyed after this body; clearing its model stops it calling back into the
    // half-destroyed panel.
    list.setModel(nullptr);
    setLookAndFeel(nullptr);
}

void QuillLibraryPanel::joinWorker()
{
    if (! worker.joinable())
        return;
    // Set before the join so a job that polls the flag returns early instead of making the join
    // wait.
    stop = true;
    worker.join();
}

void QuillLibraryPanel::update()
{
    // Computed once so the sample-row test and the list use the same layout.
    const auto shownRows = rows();
    const auto selected = selectedPerformance();
    LibraryControls::Facts facts;
    facts.idle = isIdle();
    facts.exportingYamaha = exportingYamaha;
    facts.instrumentView = instrumentView;
    facts.yamahaRole = yamahaRole;
    facts.performances = library->performances.size();
    facts.selected = selected;
    facts.sampleRow = shownRows.sampleOf(list.getSelectedRow()) >= 0;
    if (selected >= 0)
    {
        const auto& performance = library->performances[static_cast<size_t>(selected)];
        facts.selectedSamples = performance.samples.size();
        facts.selectedHasNotes = ! performance.importNotes.empty();
    }
    if (! library->performances.empty())
        facts.firstNativeVersion = library->performances.front().nativeVersion;
    const auto controls = LibraryControls::decide(facts);

    yamahaButton.setButtonText(fromUtf8(controls.yamahaCaption));
    // Makes the ListBox ask getNumRows again after an expansion or a committed job changed the row
    // count.
    list.updateContent();
    list.repaint();

    importDetailsButton.setEnabled(controls.importDetails);
    newButton.setEnabled(controls.newLibrary);
    openButton.setEnabled(controls.open);
    saveButton.setEnabled(controls.save);
    saveAsButton.setEnabled(controls.saveAs);
    addCurrentButton.setEnabled(controls.addCurrent);
    openInMultisamplesButton.setEnabled(controls.openInMultisamples);
    previewButton.setEnabled(controls.preview);
    replaceButton.setEnabled(controls.replace);
    renameButton.setEnabled(controls.rename);
    removeButton.setEnabled(controls.remove);
    yamahaButton.setEnabled(controls.exportYamaha);
    exportButton.setEnabled(controls.exportInstrument);
    yamahaButton.setVisible(controls.exportYamahaShown);
    exportButton.setVisible(controls.exportInstrumentShown);
    previewButton.setButtonText(fromUtf8(controls.previewCaption));
    exportButton.setButtonText(fromUtf8(controls.exportCaption));
    exportButton.getProperties().set("primary", controls.exportInstrument);
    yamahaButton.getProperties().set("primary", controls.exportYamaha);
    nameEditor.setEnabled(controls.fields);
    list.setEnabled(controls.fields);
    repaint();
}

void QuillLibraryPanel::setView(bool instrument, bool yamaha)
{
    // Kept as a Performance index, not a row, because clearing the expansion moves rows;
    // selectPerformance maps it back to its new row.
    const auto selected = selectedPerformance();
    // The row height and layout change under any audition, so it is ended.
    stopNote();
    instrumentView = instrument;
    yamahaRole = yamaha;
    expanded = -1;
    list.setRowHeight(instrumentView ? 44 : 60);
    update();
    selectPerformance(selected);
    resized();
}

LibraryRows QuillLibraryPanel::rows() const
{
    const auto& performances = library->performances;
    // Guards an expanded index past the end, e.g. after a committed job removed Performances; such
    // an index counts zero samples.
    const bool named = expanded >= 0 && static_cast<size_t>(expanded) < performances.size();
    return {performances.size(), expanded, named ? performances[static_cast<size_t>(expanded)].samples.size() : 0};
}

int QuillLibraryPanel::performanceRow(int row) const
{
    return rows().performanceOf(row);
}

int QuillLibraryPanel::sampleIndex(int row) const
{
    return rows().sampleOf(row);
}

int QuillLibraryPanel::selectedPerformance() const
{
    return performanceRow(list.getSelectedRow());
}

std::optional<ExportItem> QuillLibraryPanel::selectedSample() const
{
    const auto row = list.getSelectedRow();
    const auto sample = sampleIndex(row);
    if (sample < 0)
        return std::nullopt;
    // A sample index of zero or more means the row lies under a valid Performance, so both indices
    // are in range.
    return library->performances[static_cast<size_t>(performanceRow(row))].samples[static_cast<size_t>(sample)];
}

void QuillLibraryPanel::selectPerformance(int index)
{
    const auto row = rows().rowOf(index);
    // A negative row (no such Performance, or -1 passed in) clears the selection.
    if (row < 0)
        list.deselectAllRows();
    else
        list.selectRow(row);
}

void QuillLibraryPanel::showStatus(const juce::String& text)
{
    status.setText(text, juce::dontSendNotification);
}

void QuillLibraryPanel::toggleSamples(int row)
{
    const auto index = performanceRow(row);
    // Only in the instrument view, only on a Performance row, and only when it has samples.
    if (! instrumentView || index < 0 || sampleIndex(row) >= 0 ||
        library->performances[static_cast<size_t>(index)].samples.empty())
        return;
    // Toggling the expanded Performance collapses it; toggling another moves the expansion, so at
    // most one is open.
    expanded = expanded == index ? -1 : index;
    update();
    // Rows below the toggled Performance moved, so its row is selected again by index.
    selectPerformance(index);
}

// The job runner ---------------------------------------------------------------------------------------

void QuillLibraryPanel::run(Job job, juce::String successMessage, std::function<void(juce::String)> done)
{
    // run never marks the job as a Yamaha export, so the Yamaha button cannot cancel it.
    start(std::move(job), std::move(successMessage), std::move(done), false);
}

void QuillLibraryPanel::start(Job job, juce::String successMessage, std::function<void(juce::String)> done,
                              bool yamahaExport)
{
    // Busy or modal: the request is dropped and done is never called.
    if (! isIdle())
        return;
    // The last worker posted its result and cleared busy through finish, but its thread may not
    // have exited yet; this join waits only for that exit.
    if (worker.joinable())
        worker.join();
    busy = true;
    exportingYamaha = yamahaExport;
    stop = false;
    showStatus("Working...");
    update();

    // Copied on the message thread before the thread starts, so the job never touches the shared
    // library.
    auto copy = std::make_shared<QuillLibrary>(*library);
    worker = std::thread(
        [safe = SafePointer<QuillLibraryPanel>(this), copy, job = std::move(job), message = std::move(successMessage),
         done = std::move(done)]() mutable
        {
            juce::String error;
            try
            {
                // The job may throw; any exception becomes the error text that finish shows
                // instead of committing.
                job(*copy);
            }
            catch (const std::exception& failure)
            {
                error = juce::String::fromUTF8(failure.what());
            }
            catch (...)
            {
                error = "The library operation failed.";
            }
            job = nullptr; // what the job captured goes here, not on the message thread
            // Only the message thread changes the panel, through this posted call.
            juce::MessageManager::callAsync(
                [safe, copy, message, error, done]
                {
                    // The SafePointer is null once the panel is gone, so the result is dropped.
                    if (auto* panel = safe.getComponent())
                        panel->finish(*copy, message, error, done);
                    // A copy that was not committed may be the last holder of a new library's folder.
                    QuillLibrary::releaseInBackground(std::move(copy->assets));
                });
        });
}

void QuillLibraryPanel::finish(QuillLibrary& copy, const juce::String& message, const juce::String& error,
                               const std::function<void(juce::String)>& done)
{
    busy = false;
    exportingYamaha = false;
    if (error.isEmpty())
    {
        // Committed only when the job threw nothing; on error the shared library stays as it was.
        library->replaceWith(std::move(copy));
        nameEditor.setText(fromUtf8(library->name), juce::dontSendNotification);
    }
    showStatus(error.isEmpty() ? message : error);
    update();
    // After a successful job with nothing selected, e.g. opening into an empty list, the first row
    // is selected.
    if (error.isEmpty() && getNumRows() > 0 && list.getSelectedRow() < 0)
        list.selectRow(0);
    if (done)
        done(error);
}

// Dialogs ----------------------------------------------------------------------------------------------

void QuillLibraryPanel::askName(const juce::String& title, const std::string& initialName,
                                std::function<void(std::string)> onName)
{
    // Created with new and entered with deleteWhenDismissed true, so the window deletes itself
    // when closed.
    auto* window = new juce::AlertWindow(title, "Use up to 20 plain characters.", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor("name", fromUtf8(initialName), "Performance name");
    window->addButton("OK", 1, juce::KeyPress(), juce::KeyPress());
    window->addButton("Cancel", 0, juce::KeyPress(), juce::KeyPress());
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safe = SafePointer<QuillLibraryPanel>(this), window, onName](int result)
                                {
                                    // OK answers 1 and Cancel 0; nothing is asked of a panel that
                                    // is gone.
                                    if (result == 1 && safe != nullptr)
                                        onName(window->getTextEditorContents("name").trim().toStdString());
                                }),
                            true);
}

void QuillLibraryPanel::discardThen(std::function<void()> then)
{
    // With no unsaved changes the action runs at once, inside the caller's call.
    if (! library->modified)
    {
        then();
        return;
    }
    // Discard, the first button, answers 1 and Cancel 0.
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::WarningIcon)
                                     .withTitle("Unsaved library changes")
                                     .withMessage("Save first to keep your changes, or discard them to continue.")
                                     .withButton("Discard")
                                     .withButton("Cancel")
                                     .withAssociatedComponent(this),
                                 [safe = SafePointer<QuillLibraryPanel>(this), then = std::move(then)](int result)
                                 {
                                     if (result == 1 && safe != nullptr)
                                         then();
                                 });
}

// The list ---------------------------------------------------------------------------------------------

int QuillLibraryPanel::getNumRows()
{
    return rows().count();
}

juce::String QuillLibraryPanel::getNameForRow(int row)
{
    const auto shownRows = rows();
    // A row past the end gives -1 and an empty name.
    const auto index = shownRows.performanceOf(row);
    if (index < 0)
        return {};
    const auto& performance = library->performances[static_cast<size_t>(index)];
    if (const auto sample = shownRows.sampleOf(row); sample >= 0)
        return fromUtf8(
            std::filesystem::path(performance.samples[static_cast<size_t>(sample)].sourcePath).filename().string());
    auto name = fromUtf8(performance.name);
    // In the instrument view the name also says whether the Performance is expanded.
    if (instrumentView)
        name += index == shownRows.expanded() ? " - expanded" : " - collapsed";
    return name;
}

void QuillLibraryPanel::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // A plain single click in the left strip, 0 to 41 pixels, toggles; right and Ctrl clicks are
    // left alone.
    if (event.getNumberOfClicks() == 1 && event.x <= 41 && ! event.mods.isRightButtonDown() &&
        ! event.mods.isCtrlDown())
        toggleSamples(row);
}

void QuillLibraryPanel::listBoxItemDoubleClicked(int row, const juce::MouseEvent& event)
{
    // In the strip the first click already toggled, so the double click must not act again.
    if (event.x < 42)
        return;
    if (sampleIndex(row) >= 0)
        previewSelected();
    else
        toggleSamples(row);
}

void QuillLibraryPanel::returnKeyPressed(int row)
{
    // Return does what a double click outside the strip does.
    if (sampleIndex(row) >= 0)
        previewSelected();
    else
        toggleSamples(row);
}

void QuillLibraryPanel::selectedRowsChanged(int)
{
    // Any change of selection ends the audition.
    stopNote();
    update();
}

// Drag and drop between the two panels of the window ----------------------------------------------------

juce::var QuillLibraryPanel::getDragSourceDescription(const juce::SparseSet<int>& selection)
{
    // No drag in the instrument view, while either state is not idle, or for anything but one
    // Performance row.
    if (instrumentView || ! isIdle() || selection.size() != 1 || performanceRow(selection[0]) < 0)
        return {};
    // Outside the instrument view nothing is expanded, so the row is the Performance index.
    return dragPrefix + juce::String(selection[0]);
}

QuillLibraryPanel* QuillLibraryPanel::dragSource(const SourceDetails& details) const
{
    auto* component = details.sourceComponent.get();
    // Walks up from the component the drag started in to the panel that holds it.
    return component == nullptr ? nullptr : component->findParentComponentOfClass<QuillLibraryPanel>();
}

bool QuillLibraryPanel::isInterestedInDragSource(const SourceDetails& details)
{
    const auto* source = dragSource(details);
    // Both panels must be idle and outside the instrument view, and a panel never accepts its own
    // drag.
    return isIdle() && ! instrumentView && source != nullptr && source != this && source->isIdle() &&
           ! source->instrumentView && details.description.toString().startsWith(dragPrefix);
}

void QuillLibraryPanel::itemDragEnter(const SourceDetails& details)
{
    // Highlights only when the drop would be accepted.
    dropHighlight = isInterestedInDragSource(details);
    repaint();
}

void QuillLibraryPanel::itemDragExit(const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void QuillLibraryPanel::itemDropped(const SourceDetails& details)
{
    dropHighlight = false;
    repaint();
    // Checked again because either panel may have changed state since the drag entered.
    if (! isInterestedInDragSource(details))
        return;
    const auto* source = dragSource(details);
    const auto index = details.description.toString().fromFirstOccurrenceOf(":", false, false).getLargeIntValue();
    // Checked against the source's current count, which may differ from when the drag began.
    if (index < 0 || static_cast<uint64_t>(index) >= source->library->performances.size())
        return;
    // The job's own copy of the source: the other panel may change its library meanwhile.
    auto from = std::make_shared<const QuillLibrary>(*source->library);
    // The copy is added to this panel's job copy and committed by finish; no done callback is
    // needed.
    run([from, index](QuillLibrary& copy) { copy.copyFrom(*from, static_cast<size_t>(index)); },
        "Performance copied with all samples and Yamaha data. Save this library to keep it.", nullptr);
}
} // namespace quillmere
