/*
 * Handles everything that starts from a file: opening audio, saving a new copy, browsing the
 * library folder and list, drag and drop, and opening the seam and tempo windows. Every dialog and
 * chooser answers asynchronously, so each callback checks a SafePointer to this component before
 * it acts. Opening or discarding first asks for confirmation whenever the session view reports
 * unsaved edits. Save As runs saveNew, then the chooser, then acceptSaveNew, and, for a taken
 * name, finishSaveNewChoice. Each step checks saveNewReady against the model pointer captured at
 * the start, so a sample that changed in the meantime stops the save.
 */
#include "editor/MainComponent.h"

#include "editor/EditorDrawing.h"
#include "editor/FileRules.h"
#include "editor/LoopSeamView.h"
#include "editor/TempoPanel.h"
#include "ui/Design.h"

namespace quillmere
{
namespace
{
// Fill for the list row whose path equals the loaded source's path.
const juce::Colour currentRow{0xff06485c};
const juce::String audioPatterns{"*.wav;*.aif;*.aiff;*.aifc"};

// A relative model path is resolved against the process's current working directory, while an
// absolute one stands as given.
juce::File fileOf(const AudioFileModel& model)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(model.path.string()));
}

// Only the icon, title and message are set here; each caller adds its own buttons, and those
// decide the result codes its callback tests.
juce::MessageBoxOptions question(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    return juce::MessageBoxOptions().withIconType(icon).withTitle(title).withMessage(message);
}
} // namespace

// The callback is wrapped so it runs only while this component still exists. An installed
// chooseFile hook takes priority over the built-in chooser member.
void MainComponent::launchChooser(const FileChoice& choice, std::function<void(const juce::File&)> done)
{
    auto answer =
        [safe = juce::Component::SafePointer<MainComponent>(this), done = std::move(done)](const juce::File& result)
    {
        if (safe != nullptr)
            done(result);
    };
    if (chooseFile)
        chooseFile(choice, std::move(answer));
    else
        launchFileChoice(chooser, choice, std::move(answer));
}

// With no unsaved edits the action runs at once. Otherwise it runs only when the first button
// ("Discard", result 1) is chosen; Cancel and closing the box do nothing.
void MainComponent::discardAction(std::function<void()> action)
{
    takeFocusFromChildren();
    if (! session.view().edited)
    {
        action();
        return;
    }
    juce::AlertWindow::showAsync(question(juce::MessageBoxIconType::InfoIcon, "Discard unsaved edits?",
                                          "Loop and crossfade edits will be discarded. No audio file will be deleted.")
                                     .withButton("Discard")
                                     .withButton("Cancel"),
                                 [safe = juce::Component::SafePointer<MainComponent>(this), action](int result)
                                 {
                                     // The dialog can outlive this component, so the action is
                                     // skipped once the SafePointer has become null.
                                     if (safe != nullptr && result == 1)
                                         action();
                                 });
}

// Opens the file directly when nothing is edited, otherwise after the "Discard and Open"
// confirmation. The open lambda carries its own SafePointer, so the dialog callback needs no
// separate check.
void MainComponent::requestOpen(const juce::File& file)
{
    takeFocusFromChildren();
    const auto open = [safe = juce::Component::SafePointer<MainComponent>(this), file]
    {
        // The session receives the full path as a std::string.
        if (safe != nullptr)
            safe->session.open(file.getFullPathName().toStdString());
    };
    if (! session.view().edited)
    {
        open();
        return;
    }
    juce::AlertWindow::showAsync(question(juce::MessageBoxIconType::QuestionIcon, "Discard loop edits?",
                                          "Opening another file discards unsaved loop and crossfade edits. The "
                                          "original audio file has not been changed.")
                                     .withButton("Discard and Open")
                                     .withButton("Cancel"),
                                 [open](int result)
                                 {
                                     // Result 1 is the first button, "Discard and Open"; any other
                                     // result leaves the current file and its edits untouched.
                                     if (result == 1)
                                         open();
                                 });
}

void MainComponent::openFile()
{
    launchChooser({"Open audio file",
                   {},
                   audioPatterns,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
                  [this](const juce::File& result)
                  {
                      // The chooser may answer with a file that does not exist, for example after
                      // a cancel, so only existing files go on to requestOpen.
                      if (result.existsAsFile())
                          requestOpen(result);
                  });
}

// Thin member forwarder to the free function of the same name in this namespace.
juce::File MainComponent::unusedSaveFile(const juce::File& file)
{
    return quillmere::unusedSaveFile(file);
}

// Thin member forwarder to the free function of the same name in this namespace.
juce::File MainComponent::suggestedSaveFile(const EditorState& state)
{
    return quillmere::suggestedSaveFile(state);
}

// The source must be the very model object currently loaded. The pointers are compared, so a
// reopened copy of the same file does not count. The session must also be idle: not busy, not
// analyzing, not previewing a candidate and not previewing normalization.
bool MainComponent::saveNewReady(const std::shared_ptr<const AudioFileModel>& source) const
{
    const auto now = session.view();
    return source != nullptr && source == now.source && ! now.busy && ! now.analyzing && ! now.candidateActive &&
           ! now.normalize.previewing;
}

void MainComponent::saveNew(juce::File file)
{
    takeFocusFromChildren();
    const auto now = session.view();
    // Does nothing while the session is busy or previewing, so no chooser opens for a state that
    // cannot be saved.
    if (! saveNewReady(now.source))
        return;
    const auto source = fileOf(*now.source);
    // An empty file argument means a fresh Save As and takes the suggested name. A file passed
    // back from the "Choose Name..." prompt is given the source's extension and then moved to an
    // unused name.
    const auto initial = file == juce::File() ? suggestedSaveFile(now) : unusedSaveFile(withExtensionOf(file, source));
    // The filter holds only the source's own extension, because the copy keeps the original
    // format.
    launchChooser({"Save a new audio copy (original format)", initial, "*" + source.getFileExtension(),
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles},
                  [this, model = now.source](const juce::File& result)
                  {
                      if (result != juce::File())
                          acceptSaveNew(result, model);
                  });
}

// Checks run in order: empty choice, readiness, name length, then whether the name is taken. Only
// an untaken name reaches session.save; a taken one leads to a three-button prompt offering an
// unused alternative.
void MainComponent::acceptSaveNew(const juce::File& file, const std::shared_ptr<const AudioFileModel>& source)
{
    if (file == juce::File())
        return;
    if (! saveNewReady(source))
    {
        juce::AlertWindow::showAsync(
            question(juce::MessageBoxIconType::InfoIcon, "Save As",
                     "The sample or its save state changed. Choose Save As again to save the current sample.")
                .withButton("OK"),
            nullptr);
        return;
    }
    // The chosen name is forced to the source's extension here as well, because the chooser may
    // have returned any extension.
    const auto target = withExtensionOf(file, fileOf(*source));
    if (! nameFits(target))
    {
        juce::AlertWindow::showAsync(
            question(juce::MessageBoxIconType::WarningIcon, "Name too long", longNameMessage(target)).withButton("OK"),
            nullptr);
        return;
    }
    if (! isTaken(target))
    {
        session.save(target.getFullPathName().toStdString(), false);
        return;
    }
    const auto alternative = unusedSaveFile(target);
    // The result is 1 for "Save Copy", 2 for "Choose Name..." and 0 for "Cancel";
    // finishSaveNewChoice interprets it.
    juce::AlertWindow::showAsync(
        question(juce::MessageBoxIconType::NoIcon, "Save a new copy", takenNameMessage(target, alternative))
            .withButton("Save Copy")
            .withButton("Choose Name...")
            .withButton("Cancel"),
        [safe = juce::Component::SafePointer<MainComponent>(this), alternative, source](int result)
        {
            if (safe != nullptr)
                safe->finishSaveNewChoice(alternative, source, result);
        });
}

void MainComponent::finishSaveNewChoice(const juce::File& alternative,
                                        const std::shared_ptr<const AudioFileModel>& source, int result)
{
    // Cancel, a dismissed box and a sample that changed while the prompt was open all end the save
    // here.
    if ((result != 1 && result != 2) || ! saveNewReady(source))
        return;
    if (result == 1)
        acceptSaveNew(alternative, source); // checks the name again: taken meanwhile, the prompt repeats
    else
        saveNew(alternative);
}

void MainComponent::chooseFolder()
{
    // The chooser starts at the folder the library currently shows.
    launchChooser({"Choose library folder",
                   folderContents.getDirectory(),
                   {},
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories},
                  [this](const juce::File& result)
                  {
                      // A cancel or a non-directory answer leaves the library as it was.
                      if (! result.isDirectory())
                          return;
                      folderContents.setDirectory(result, true, true);
                      libraryScanner.listFolder(result); // its audio files join the recent list when listed
                  });
}

void MainComponent::folderListed(const juce::Array<juce::File>& files)
{
    // The listed files are appended to the recent list. The view then switches away from favorites
    // so the new entries are visible.
    appendRecent(recentFiles, files);
    showingFavorites = false;
    updateLibrary();
}

// Rebuilds visibleFiles from favorites or recent files, filtered by the search text. Only files
// without a cached duration are queued for reading. The toggle states are set without
// notifications, so no button callbacks fire during the update.
void MainComponent::updateLibrary()
{
    visibleFiles = filesMatching(showingFavorites ? favorites : recentFiles, searchBox.getText());
    juce::Array<juce::File> unread;
    for (const auto& file : visibleFiles)
        if (durationCache.find(file.getFullPathName()) == durationCache.end())
            unread.add(file);
    libraryScanner.readDurations(unread); // each arrives later and repaints its row
    filesButton.setToggleState(! showingFavorites, juce::dontSendNotification);
    favoritesButton.setToggleState(showingFavorites, juce::dontSendNotification);
    // updateContent makes the list box ask getNumRows again before it repaints.
    fileList.updateContent();
    repaint();
}

void MainComponent::durationRead(const juce::String& path, const juce::String& duration)
{
    // emplace leaves an already cached duration unchanged if the same path is reported twice.
    durationCache.emplace(path, duration);
    fileList.repaint();
}

bool MainComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    // A drag is refused while assignment mode is on or the session is busy, and also when
    // isSingleAudioDrop rejects the file set.
    return ! assignmentMode && ! session.view().busy && isSingleAudioDrop(files);
}

void MainComponent::filesDropped(const juce::StringArray& files, int, int)
{
    // The drag highlight is cleared before the check, so it also disappears for a drop that gets
    // refused.
    dragOver = false;
    repaint();
    if (isInterestedInFileDrag(files))
        requestOpen(juce::File(files[0]));
}

void MainComponent::fileDragEnter(const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void MainComponent::fileDragExit(const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

int MainComponent::getNumRows()
{
    return visibleFiles.size();
}

// Rows outside visibleFiles are ignored. With width 240, the name occupies x 35 to 192 (width − 83
// = 157) and the duration sits at x 196, 40 wide.
void MainComponent::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow(row, visibleFiles.size()))
        return;
    const auto& file = visibleFiles.getReference(row);
    const auto path = file.getFullPathName();
    // A row is current when its full path string equals the loaded model's path string exactly.
    const bool current = state.source != nullptr && path == juce::String(state.source->path.string());
    if (current)
        g.fillAll(currentRow);
    g.setColour(quillui::design::raised);
    g.fillRoundedRectangle(7.0f, 5.0f, 21.0f, static_cast<float>(height - 10), 3.0f);
    quillui::design::icon(g, "wave", juce::Rectangle<int>(10, 8, 15, height - 16).toFloat(),
                          current ? editorAccent : editorMuted);
    text(g, file.getFileName(), {35, 0, width - 83, height}, 12.0f, current ? editorText : editorMuted);
    // Rows whose duration has not yet been read show no duration; durationRead repaints the list
    // once it arrives.
    if (const auto duration = durationCache.find(path); duration != durationCache.end())
        text(g, duration->second, {width - 44, 0, 40, height}, 11.0f, editorMuted);
    if (current)
    {
        g.setColour(editorAccent);
        g.fillRect(0, 0, 2, height);
    }
}

void MainComponent::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    // A click opens the file unless the session is busy; requestOpen still asks first when there
    // are unsaved edits.
    if (juce::isPositiveAndBelow(row, visibleFiles.size()) && ! state.busy)
        requestOpen(visibleFiles[row]);
}

void MainComponent::fileDoubleClicked(const juce::File& file)
{
    if (file.existsAsFile() && ! assignmentMode && ! state.busy)
        requestOpen(file);
}

// Nothing opens without a loaded source. Keys pressed in the seam window are passed to the
// two-argument keyPressed here, so space toggles playback there too.
void MainComponent::showSeam()
{
    if (state.source == nullptr)
        return;
    const juce::Component::SafePointer<MainComponent> safe(this);
    openLoopSeamWindow(
        seamWindow, session, *this,
        [safe](const juce::KeyPress& key) { return safe != nullptr && safe->keyPressed(key, nullptr); },
        [safe](bool)
        {
            // On a key-state change reported by the seam window (its bool is ignored), spaceHeld
            // is cleared unless space is still down. This is the same rule keyStateChanged applies
            // for this component.
            if (safe != nullptr && ! juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
                safe->spaceHeld = false;
        });
}

void MainComponent::showTempo()
{
    openTempoWindow(tempoWindow, session, *this);
}
} // namespace quillmere
