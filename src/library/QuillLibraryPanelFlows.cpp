// The operations behind the panel's file, naming and export buttons.
#include "library/QuillLibraryPanel.h"

#include "export/DestinationExport.h"
#include "library/LibraryJobs.h"
#include "ui/Text.h"

namespace quillmere
{
using quillui::fromUtf8;

// Shows the import notes of the selected performance in a non-modal message box. Nothing happens
// when no performance row is selected, that is, when selectedPerformance() is below zero.
void QuillLibraryPanel::showImportDetails()
{
    const auto index = selectedPerformance();
    if (index < 0)
        return;
    // The index was checked to be non-negative above, so the cast to size_t keeps its value.
    const auto& performance = library->performances[static_cast<size_t>(index)];
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon,
                                           "Import Details - " + fromUtf8(performance.name),
                                           fromUtf8(performance.importNotes), "OK", this);
}

void QuillLibraryPanel::newLibrary()
{
    // The fresh library is built and swapped in inside the try. If either step throws, the message
    // goes to the status line. The name editor and controls are still refreshed afterwards from
    // whatever library is then held.
    try
    {
        QuillLibrary fresh;
        // The row is collapsed and the selection cleared before the swap, so no row index is left
        // pointing into the old list of performances.
        expanded = -1;
        list.deselectAllRows();
        library->replaceWith(std::move(fresh));
    }
    catch (const std::exception& failure)
    {
        showStatus(juce::String::fromUTF8(failure.what()));
    }
    // dontSendNotification keeps this programmatic text change from firing the editor's change
    // handling.
    nameEditor.setText(fromUtf8(library->name), juce::dontSendNotification);
    update();
}

void QuillLibraryPanel::save()
{
    // A library with an empty path has no file to write to. Saving then falls back to the Save
    // chooser, which continues in chosen() with a path.
    if (library->path.empty())
    {
        choose(false, false);
        return;
    }
    // The job captures the path by value and a pointer to the panel's stop flag, through which the
    // save can be cancelled.
    run([path = library->path, cancel = &stop](QuillLibrary& copy) { copy.save(path, cancel); },
        "Project saved - includes all source audio and edits.", nullptr);
}

void QuillLibraryPanel::rename()
{
    const auto index = selectedPerformance();
    if (index < 0)
        return;
    // askName answers later, possibly after the panel is gone. The callback therefore reaches the
    // panel through a SafePointer and returns if it was deleted. The captured index is the
    // selection at the time the prompt opened.
    askName("Rename Performance", library->performances[static_cast<size_t>(index)].name,
            [safe = SafePointer<QuillLibraryPanel>(this), index](std::string name)
            {
                auto* panel = safe.getComponent();
                if (panel == nullptr)
                    return;
                try
                {
                    // A name that rename() refuses by throwing is shown on the status line.
                    // update() runs in either case.
                    panel->library->rename(static_cast<size_t>(index), name);
                }
                catch (const std::exception& failure)
                {
                    panel->showStatus(juce::String::fromUTF8(failure.what()));
                }
                panel->update();
            });
}

void QuillLibraryPanel::remove()
{
    const auto index = selectedPerformance();
    // Removal is skipped when there is no selection or when the panel is not idle.
    if (index < 0 || ! isIdle())
        return;
    library->remove(static_cast<size_t>(index));
    expanded = -1;
    update();
    // The selection stays at the same index, clamped to the new last row. Removing index 3 of 4
    // performances leaves a count of 3, so row 2 is selected. Removing the only performance gives
    // min(0, -1) = -1.
    const auto count = static_cast<int>(library->performances.size());
    selectPerformance(std::min(index, count - 1));
    showStatus("Performance removed from this project. Save to keep the change.");
    // update() runs a second time so the controls reflect the new selection and the status text.
    update();
}

void QuillLibraryPanel::exportSelected()
{
    // A selected sample row exports that sample as an audio file. Otherwise a selected performance
    // goes to the exportInstrument callback, if one is set, anchored at the export button.
    if (sampleIndex(list.getSelectedRow()) >= 0)
    {
        exportSample();
        return;
    }
    if (const auto index = selectedPerformance(); index >= 0 && exportInstrument)
        exportInstrument(static_cast<size_t>(index), exportButton);
}

void QuillLibraryPanel::yamahaClicked()
{
    // The same button starts and stops the Yamaha export. While exportingYamaha is set, a click
    // raises the stop flag that the export job was given as its cancel pointer, and no chooser
    // opens.
    if (exportingYamaha)
    {
        stop = true;
        showStatus("Stopping the Yamaha export...");
        return;
    }
    choose(true, false);
}

// Choosers ---------------------------------------------------------------------------------------------

void QuillLibraryPanel::choose(bool exportYamaha, bool open)
{
    if (! isIdle())
        return;
    // modal is set and the controls refreshed before the chooser opens; chosen() clears it again.
    modal = true;
    update();

    // open takes precedence over exportYamaha. With both false the request is a project save.
    const auto task = open           ? LibraryFileTask::open
                      : exportYamaha ? LibraryFileTask::exportYamaha
                                     : LibraryFileTask::save;
    // The first performance's nativeVersion goes into the request. An empty library passes an
    // empty string instead.
    const auto version = library->performances.empty() ? std::string() : library->performances.front().nativeVersion;
    chooseFile(LibraryFiles::request(task, library->name, version, LibraryFiles::documents()),
               [safe = SafePointer<QuillLibraryPanel>(this), exportYamaha, open](juce::File file)
               {
                   // The chooser's answer is re-posted to the message thread with callAsync. The
                   // SafePointer drops it if the panel was deleted in the meantime.
                   juce::MessageManager::callAsync(
                       [safe, file, exportYamaha, open]
                       {
                           if (auto* panel = safe.getComponent())
                               panel->chosen(file, exportYamaha, open);
                       });
               });
}

void QuillLibraryPanel::chosen(const juce::File& file, bool exportYamaha, bool open)
{
    // modal is cleared first, so a cancelled chooser, which yields an empty juce::File, also
    // restores the controls.
    modal = false;
    update();
    if (file == juce::File())
        return;
    const std::filesystem::path path = file.getFullPathName().toStdString();

    if (open)
    {
        expanded = -1;
        list.deselectAllRows();
        // A file with an .sf2 extension, in any letter case, goes to preset listing instead of
        // being opened as a library.
        if (file.getFileExtension().equalsIgnoreCase(".sf2"))
        {
            chooseSoundFont(path);
            return;
        }
        // The job replaces the library it is given with the one read from path. The stop flag lets
        // the read be cancelled.
        run([path, cancel = &stop](QuillLibrary& copy) { copy = QuillLibrary::open(path, cancel); },
            "Library opened. Select an instrument or expand it to select a sample.", nullptr);
    }
    else if (exportYamaha)
    {
        // Cancellable from its button and bounded by the helper's time limit, so a stuck helper never
        // keeps the panel busy or the window from closing.
        start([path, cancel = &stop, helper = yamahaHelper](QuillLibrary& copy)
              { DestinationExport::writeYamahaLibrary(copy.performances, path, cancel, helper); },
              "Yamaha library exported. Save the .qmlibrary project to keep editing later.", nullptr, true);
    }
    else
    {
        // This is the same save job as save(), but written to the newly chosen path.
        run([path, cancel = &stop](QuillLibrary& copy) { copy.save(path, cancel); },
            "Project saved with all samples and edits.", nullptr);
    }
}

void QuillLibraryPanel::chooseSoundFont(const std::filesystem::path& file)
{
    if (! isIdle())
        return;
    // An earlier worker must be joined before worker is reassigned, because assigning to a
    // joinable std::thread calls std::terminate.
    if (worker.joinable())
        worker.join();
    // busy marks the panel as occupied until the background read reports back.
    busy = true;
    showStatus("Reading SoundFont presets...");
    update();

    // The presets are read on a worker thread. The listing or the error text is passed back to the
    // message thread by value, so nothing on the worker's stack is used after it ends.
    worker = std::thread(
        [safe = SafePointer<QuillLibraryPanel>(this), file]
        {
            LibraryJobs::PresetListing listing;
            juce::String error;
            try
            {
                listing = LibraryJobs::listPresets(file);
            }
            catch (const std::exception& failure)
            {
                // The exception is caught on the worker, because an exception escaping a
                // std::thread's function terminates the program.
                error = juce::String::fromUTF8(failure.what());
            }
            juce::MessageManager::callAsync(
                [safe, file, listing, error]
                {
                    auto* panel = safe.getComponent();
                    if (panel == nullptr)
                        return;
                    // busy is cleared before either the error path or the success path continues.
                    panel->busy = false;
                    if (error.isNotEmpty())
                    {
                        panel->showStatus(error);
                        panel->update();
                        return;
                    }
                    // On success, control moves to presetsListed with the labels and fingerprint
                    // returned by listPresets.
                    panel->presetsListed(file, listing.labels, listing.fingerprint);
                });
        });
}

void QuillLibraryPanel::presetsListed(const std::filesystem::path& file, const std::vector<std::string>& labels,
                                      const std::string& fingerprint)
{
    modal = true;
    update();

    // The dialog may outlive the panel; its look lives as long as its callback.
    auto dialogLook = std::make_shared<LibraryLook>();
    // The window is created with new. The final true passed to enterModalState asks JUCE to delete
    // it when dismissed, after the callback has run.
    auto* window = new juce::AlertWindow(
        "Import SoundFont",
        "Choose a preset or import the whole bank. Samples, key zones and velocity ranges are "
        "retained. Filters, envelopes, effects and modulation are not recreated.\n"
        "All presets opens every preset and its referenced sample zones. Yamaha export remains "
        "limited to 128 Performances; use Build Yamaha Library to copy the performances you want.",
        juce::MessageBoxIconType::NoIcon);
    window->setLookAndFeel(dialogLook.get());
    // Item 1 is "All presets (N)", where N is the number of labels. The labels follow as items 2,
    // 3 and so on.
    juce::StringArray items("All presets (" + juce::String(labels.size()) + ")");
    for (const auto& label : labels)
        items.add(fromUtf8(label));
    window->addComboBox("preset", items, "Import");
    window->addButton("Import", 1, juce::KeyPress(), juce::KeyPress());
    window->addButton("Cancel", 0, juce::KeyPress(), juce::KeyPress());
    window->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [safe = SafePointer<QuillLibraryPanel>(this), window, dialogLook, file, fingerprint](int result)
            {
                // The combo selection is read while the window still exists, and the window's look
                // is detached before the panel check. As a result the window never refers to a
                // LookAndFeel that has been freed.
                const auto id = window->getComboBoxComponent("preset")->getSelectedId();
                window->setLookAndFeel(nullptr);
                auto* panel = safe.getComponent();
                if (panel == nullptr)
                    return;
                panel->modal = false;
                panel->update();
                // Button id 1 is Import. Any other result, Cancel (0) included, leaves the library
                // unchanged.
                if (result != 1)
                {
                    panel->showStatus("SoundFont import cancelled. Library unchanged.");
                    return;
                }
                // Combo ids start at 1. "All presets" therefore becomes -1, the first label (id 2)
                // becomes 0, and id 5 becomes preset 3.
                const auto presetIndex = id - 2; // "All presets" is item 1
                panel->run([file, fingerprint, presetIndex, cancel = &panel->stop](QuillLibrary& copy)
                           { copy = LibraryJobs::importPreset(file, fingerprint, presetIndex, cancel); },
                           "SoundFont imported. Preview / Samples to listen; Open in Multisamples to adjust. Import "
                           "Details lists conversion limits.",
                           nullptr);
            }),
        true);
}

void QuillLibraryPanel::exportSample()
{
    juce::PopupMenu menu;
    // The menu returns id 1 for WAV, id 2 for AIFF and id 0 when it is dismissed.
    menu.addItem(1, "WAV");
    menu.addItem(2, "AIFF");
    chooseMenuItem(menu, exportButton,
                   [safe = SafePointer<QuillLibraryPanel>(this)](int id)
                   {
                       auto* panel = safe.getComponent();
                       // The pick is ignored if the menu was dismissed, the panel is gone, or the
                       // panel stopped being idle while the menu was open.
                       if (id == 0 || panel == nullptr || ! panel->isIdle())
                           return;
                       const auto sample = panel->selectedSample();
                       if (! sample)
                           return;
                       // Any id other than 1 is treated as AIFF.
                       const bool aiff = id != 1;
                       // A playing audition is stopped before the file chooser opens.
                       panel->stopNote();
                       panel->modal = true;
                       panel->update();
                       // The sample is copied into the chooser callback, so the export writes it
                       // as it was when the menu item was picked.
                       panel->chooseFile(LibraryFiles::sampleExport(*sample, aiff, LibraryFiles::documents()),
                                         [safe, sample = *sample, aiff](juce::File file)
                                         {
                                             juce::MessageManager::callAsync(
                                                 [safe, sample, aiff, file]
                                                 {
                                                     auto* panel = safe.getComponent();
                                                     if (panel == nullptr)
                                                         return;
                                                     panel->modal = false;
                                                     panel->update();
                                                     if (file == juce::File())
                                                         return;
                                                     // sampleTarget derives the file actually written
                                                     // from the chosen file and the format. The status
                                                     // message names that file.
                                                     const auto target = LibraryFiles::sampleTarget(file, aiff);
                                                     // This job does not touch the library it is handed.
                                                     // It only writes the captured sample to the captured
                                                     // path.
                                                     panel->run(
                                                         [sample, aiff,
                                                          path = std::filesystem::path(
                                                              target.getFullPathName().toStdString())](QuillLibrary&)
                                                         { LibraryJobs::exportSample(sample, path, aiff); },
                                                         "Exported sample: " + target.getFileName(), nullptr);
                                                 });
                                         });
                   });
}
} // namespace quillmere
