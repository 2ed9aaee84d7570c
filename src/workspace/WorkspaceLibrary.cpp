// The workspace's side of the Performance library: the library window, the current instrument as library
// samples, loading a Performance into the rows and storing the edited rows back over it.
#include "workspace/Workspace.h"

#include "engine/analysis/Normalization.h"
#include "engine/io/AudioFileService.h"
#include "library/QuillLibraryBrowser.h"
#include "ui/Design.h"
#include "ui/Menus.h"
#include "ui/Text.h"
#include "workspace/BatchRows.h"
#include "workspace/ExportMenu.h"

#include <stdexcept>

namespace quillmere
{
using quillui::fromUtf8;

namespace
{
/** A batch row of one library sample, from its file inside the library's working folder. */
BatchRow libraryRow(const ExportItem& sample)
{
    // A library sample loads only if its audio still matches the stored fingerprint. The thrown
    // error ends the whole library load, and the current rows are kept.
    const auto model = AudioFileService::load(sample.sourcePath);
    if (model->fingerprint != sample.sourceSha256)
        throw std::runtime_error("Library sample changed");
    BatchRow row;
    row.source = juce::File(fromUtf8(sample.sourcePath));
    cacheAudio(row, *model);
    row.state = sample.state;
    row.state.source = model;
    // The peak needs the audio, so the model is attached only long enough to measure it and is
    // then dropped from the row.
    row.peak = Normalization::peak(row.state);
    row.state.source.reset();
    row.checked = true;
    row.proposal = true;
    row.inInstrument = true;
    row.skipped = false;
    row.status = "From Library";
    row.recognition = VelocityRecognition::inspect(sample.sourcePath);
    return row;
}

void warn(const juce::String& title, const juce::String& message)
{
    // The warning has no callback, so nothing runs when it is dismissed.
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::WarningIcon)
                                     .withTitle(title)
                                     .withMessage(message)
                                     .withButton("OK"),
                                 nullptr);
}
} // namespace

/** The library window: closing only hides it, so the browser, its panels and their state live on until
    the workspace goes. */
class Workspace::LibraryWindow final : public juce::DocumentWindow
{
public:
    LibraryWindow() : juce::DocumentWindow("Quillmere - Import Library", quillui::design::background, closeButton)
    {
        setUsingNativeTitleBar(true);
        setResizable(true, false);
        // Width can range from 1040 to 1800 and height from 620 to 1100.
        setResizeLimits(1040, 620, 1800, 1100);
    }

    void closeButtonPressed() override { setVisible(false); }
};

QuillLibraryBrowser* Workspace::libraryBrowser() const
{
    // This is null before the window is first shown, or when its content is not a
    // QuillLibraryBrowser.
    return libraryWindow == nullptr ? nullptr
                                    : dynamic_cast<QuillLibraryBrowser*>(libraryWindow->getContentComponent());
}

void Workspace::showLibrary()
{
    if (isBusy())
        return;
    session.command(Audition::stop);
    // An existing window is only shown again and brought to the front, so the browser keeps its
    // state.
    if (libraryWindow != nullptr)
    {
        libraryWindow->setVisible(true);
        libraryWindow->toFront(true);
        return;
    }

    auto browser = std::make_unique<QuillLibraryBrowser>(importLibrary, yamahaLibrary);
    // Every browser callback captures a SafePointer. Once the workspace is gone, they do nothing,
    // and currentSamples throws instead.
    const SafePointer<Workspace> safe(this);
    const auto current = [safe]() -> std::vector<ExportItem>
    {
        auto* workspace = safe.getComponent();
        if (workspace == nullptr)
            throw std::runtime_error("Multisamples is unavailable.");
        return workspace->currentLibrarySamples();
    };
    browser->importPanel.currentSamples = current;
    browser->yamahaPanel.currentSamples = current;
    browser->importPanel.openInMultisamples = [safe](size_t index)
    {
        if (auto* workspace = safe.getComponent())
            workspace->editLibraryPerformance(index, nullptr, 0);
    };
    browser->yamahaPanel.openInMultisamples = [safe](size_t index)
    {
        if (auto* workspace = safe.getComponent())
            workspace->editLibraryPerformance(index, workspace->yamahaLibrary, 0);
    };
    browser->importPanel.exportInstrument = [safe](size_t index, juce::Component& anchor)
    {
        if (auto* workspace = safe.getComponent())
            workspace->chooseLibraryExport(index, anchor);
    };
    browser->viewChanged = [safe](bool yamahaView)
    {
        if (auto* workspace = safe.getComponent())
            workspace->retitleLibraryWindow(yamahaView);
    };

    libraryWindow = std::make_unique<LibraryWindow>();
    libraryWindow->setContentOwned(browser.release(), true);
    int width = 1100, height = 720;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // The size is clipped to the primary display. Example: a user area of 1024 by 700 gives
        // 984 by 640, while a large display keeps 1100 by 720.
        width = std::min(width, display->userArea.getWidth() - 40);
        height = std::min(height, display->userArea.getHeight() - 60);
    }
    libraryWindow->centreWithSize(width, height);
    libraryWindow->setVisible(true);
}

void Workspace::retitleLibraryWindow(bool yamahaView)
{
    if (libraryWindow != nullptr)
        libraryWindow->setName(yamahaView ? "Quillmere - Build Yamaha Library" : "Quillmere - Import Library");
}

juce::PopupMenu Workspace::libraryExportMenu()
{
    // Every destination but an update of a Nord project, which needs a project of the user's own.
    juce::PopupMenu menu;
    for (const auto& item : exportMenuItems())
        if (! item.updatesProject)
            menu.addItem(static_cast<int>(item.id), item.text);
    return menu;
}

void Workspace::chooseLibraryExport(size_t index, juce::Component& anchor)
{
    if (isBusy())
        return;
    quillui::showMenu(libraryExportMenu(), anchor,
                      [safe = SafePointer<Workspace>(this), index](int id)
                      {
                          // An id of 0 does nothing; any other id opens the import library
                          // instrument with that id as its export destination.
                          if (auto* workspace = safe.getComponent(); workspace != nullptr && id != 0)
                              workspace->editLibraryPerformance(index, workspace->importLibrary, id);
                      });
}

std::vector<ExportItem> Workspace::currentLibrarySamples()
{
    // This throws while busy, so the browser gets an error instead of rows a job may be changing.
    if (isBusy())
        throw std::runtime_error("Wait for the current operation to finish.");
    // A review's edits belong to its row before the row is handed over.
    if (reviewRow >= 0 && sessionIdle())
        captureReview(false);
    refreshPool();
    const std::lock_guard lock(rowsMutex);
    return BatchRows::librarySamples(rows, pool);
}

void Workspace::editLibraryPerformance(size_t index, std::shared_ptr<QuillLibrary> library, int destination)
{
    // A null library means the import library.
    if (library == nullptr)
        library = importLibrary;
    if (isBusy() || index >= library->performances.size())
        return;
    bool hasRows = false;
    {
        const std::lock_guard lock(rowsMutex);
        hasRows = ! rows.empty();
    }
    // The instrument opens without asking only when the workspace is empty and the performance has
    // no native data. Otherwise a confirmation appears, and its first button returns 1.
    if (! hasRows && library->performances[index].native.empty())
    {
        startLibraryLoad(index, std::move(library), destination);
        return;
    }
    juce::AlertWindow::showAsync(
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::WarningIcon)
            .withTitle("Open in Multisamples")
            .withMessage("This replaces the current Multisamples workspace with the selected instrument. Save any "
                         "edits you want to keep before continuing.")
            .withButton("Open in Multisamples")
            .withButton("Cancel"),
        [safe = SafePointer<Workspace>(this), index, library, destination](int result)
        {
            if (auto* workspace = safe.getComponent(); workspace != nullptr && result == 1)
                workspace->startLibraryLoad(index, library, destination);
        });
}

void Workspace::startLibraryLoad(size_t index, std::shared_ptr<QuillLibrary> library, int destination)
{
    // While the Session loads or analyses, its state cannot be put aside whole.
    if (isBusy() || index >= library->performances.size() || ! sessionIdle())
        return;
    // A copy of the library becomes the rows' instrumentLibrary once the load is applied, so later
    // edits in the browser do not change the loaded instrument.
    auto copy = std::make_shared<QuillLibrary>(*library);
    auto performance = library->performances[index];
    if (libraryWindow != nullptr)
        libraryWindow->setVisible(false);
    session.command(Audition::stop);

    // The window is not modal: a review or the editor's own sample may be open beside it. The review's
    // edits go into its row, which a failed load keeps; the editor's sample is put aside as the batch
    // view does, and comes back if the load fails.
    libraryLoadFromSingle = ! batchView;
    // libraryLoadFromSingle records that the load began outside the batch view, so
    // finishLibraryLoad knows whether to restore singleState.
    if (! batchView)
    {
        if (reviewRow >= 0)
            captureReview(true);
        else
            singleState = session.view();
    }
    // The session is emptied and the review and loaded rows cleared before the job starts, because
    // the old rows they point at are about to be replaced.
    session.restore(EditorState{});
    reviewRow = -1;
    loadedRow = -1;
    pendingAudition.reset();
    libraryLoading = true;
    resized();

    // The sample count is the job's progress total, and done is advanced once per sample.
    const auto count = static_cast<int32_t>(performance.samples.size());
    const auto name = fromUtf8(performance.name);
    startJob("Loading " + name + " from the library...", count,
             [this, copy, performance = std::move(performance), library, destination, name]
             {
                 std::vector<Row> loaded;
                 juce::String error;
                 bool cancelled = false;
                 try
                 {
                     for (const auto& sample : performance.samples)
                     {
                         if (worker.cancel)
                         {
                             cancelled = true;
                             break;
                         }
                         loaded.push_back(libraryRow(sample));
                         worker.done.fetch_add(1);
                     }
                 }
                 catch (const std::exception& failure)
                 {
                     error = juce::String::fromUTF8(failure.what());
                 }

                 // On a cancel or an error, only jobMessage is set and the current rows stay. On
                 // success, the pending fields are filled under the lock, and timerCallback
                 // applies them all at once when it sees libraryLoaded.
                 const std::lock_guard lock(rowsMutex);
                 if (cancelled || error.isNotEmpty())
                 {
                     jobMessage =
                         error.isNotEmpty() ? error : juce::String("Loading cancelled; previous Multisamples kept.");
                     return;
                 }
                 pendingRows = std::move(loaded);
                 pendingInstrumentLibrary = copy;
                 pendingInstrumentName = name;
                 pendingDestination = destination;
                 // Destination 0 means editing, so libraryEdit is recorded for Save & Return. Any
                 // other destination loads the instrument only to export it.
                 if (destination == 0)
                     pendingLibraryEdit = LibraryEdit{library, performance.id};
                 else
                     pendingLibraryEdit.reset();
                 libraryLoaded = true;
                 jobMessage = destination == 0 ? "Loaded " + name + ". Use Save & Return to Library to keep your edits."
                                               : "Loaded " + name + ".";
             });
}

void Workspace::finishLibraryLoad(bool applied)
{
    libraryLoading = false;
    // A load that was applied switches to the batch view; a load that failed or was cancelled
    // brings back the editor's own sample if the load began there.
    if (applied)
    {
        if (! batchView)
        {
            batchView = true;
            resized();
            focusPlayback();
        }
    }
    else if (libraryLoadFromSingle)
    {
        session.restore(singleState);
    }
    libraryLoadFromSingle = false;
}

void Workspace::saveLibraryEdits(bool confirmed)
{
    auto* browser = libraryBrowser();
    if (isBusy() || ! libraryEdit || browser == nullptr)
        return;
    // The edit is copied because libraryEditsSaved replaces libraryEdit later.
    const auto edit = *libraryEdit;
    auto& panel = edit.library == yamahaLibrary ? browser->yamahaPanel : browser->importPanel;
    try
    {
        if (! panel.isIdle())
            throw std::runtime_error("Wait for the library operation to finish.");
        const auto& performances = edit.library->performances;
        // The performance is looked up by its id, not by index, because the library may have been
        // reordered since the load.
        const auto found = std::find_if(performances.begin(), performances.end(),
                                        [&](const YamahaPerformance& p) { return p.id == edit.id; });
        if (found == performances.end())
            throw std::runtime_error("The original library instrument was removed or replaced. Use Add Current "
                                     "Multisamples to keep your edits as a new instrument.");
        // A performance that still holds native data is replaced only after confirmation. Pressing
        // Replace & Return calls this method again with confirmed set.
        if (! confirmed && ! found->native.empty())
        {
            juce::AlertWindow::showAsync(
                juce::MessageBoxOptions()
                    .withIconType(juce::MessageBoxIconType::WarningIcon)
                    .withTitle("Replace Yamaha Performance?")
                    .withMessage("Saving these edits replaces the retained Yamaha performance with a sample-based "
                                 "instrument. Yamaha-specific settings will be lost from this library entry.")
                    .withButton("Replace & Return")
                    .withButton("Cancel"),
                [safe = SafePointer<Workspace>(this)](int result)
                {
                    if (auto* workspace = safe.getComponent(); workspace != nullptr && result == 1)
                        workspace->saveLibraryEdits(true);
                });
            return;
        }
        auto items = currentLibrarySamples();
        if (items.empty())
            throw std::runtime_error("Keep at least one sample in the instrument before saving.");

        const auto index = static_cast<size_t>(found - performances.begin());
        const auto name = found->name;
        // librarySaving feeds ControlInputs on each tick and stays set until libraryEditsSaved or
        // the catch below clears it.
        librarySaving = true;
        session.command(Audition::stop);
        libraryWindow->setVisible(false);
        status = "Saving " + fromUtf8(name) + " to the library...";
        repaint();
        // The panel applies put to a copy of its library and then calls back with an empty error
        // on success.
        panel.run([name, items = std::move(items), index](QuillLibrary& copy)
                  { copy.put(name, items, static_cast<int>(index)); },
                  "Instrument updated. Use Save to write the library project.",
                  [safe = SafePointer<Workspace>(this), edit, index, name](juce::String error)
                  {
                      if (auto* workspace = safe.getComponent())
                          workspace->libraryEditsSaved(edit, index, name, error);
                  });
    }
    catch (const std::exception& failure)
    {
        // Any failure before the panel run clears the saving flag and shows a warning, and
        // libraryEdit stays as it was.
        librarySaving = false;
        warn("Could not save instrument", juce::String::fromUTF8(failure.what()));
    }
}

void Workspace::libraryEditsSaved(const LibraryEdit& edit, size_t index, const std::string& name,
                                  const juce::String& error)
{
    librarySaving = false;
    if (error.isNotEmpty())
    {
        // On an error, libraryEdit keeps its old id, so the save can be tried again.
        status = error;
        repaint();
        warn("Could not save instrument", error);
        return;
    }
    auto* browser = libraryBrowser();
    // Nothing more happens if the browser is gone or the index no longer fits the library.
    if (browser == nullptr || index >= edit.library->performances.size())
        return;
    // put gave the stored Performance a new id: the next save finds it by that one.
    libraryEdit = LibraryEdit{edit.library, edit.library->performances[index].id};
    const bool yamaha = edit.library == yamahaLibrary;
    auto& panel = yamaha ? browser->yamahaPanel : browser->importPanel;
    // The browser switches to the panel of the library that was saved, so the selected row below
    // is the stored instrument.
    if (yamaha && ! browser->isYamahaView())
        browser->setYamahaView(true);
    panel.expanded = -1;
    panel.update();
    panel.list.selectRow(static_cast<int>(index));
    status = "Saved " + fromUtf8(name) + " to the library.";
    // showLibrary reopens the window that was hidden during the save, with the saved instrument
    // selected.
    showLibrary();
}
} // namespace quillmere
