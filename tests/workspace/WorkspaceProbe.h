#pragma once

#include "workspace/Workspace.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmere
{
/** What the tests see of a Workspace beyond its public face: its rows and view flags, its timer tick, and a
    way to run a job through the workspace's own protocol. Message thread, like the Workspace. */
struct WorkspaceProbe
{
    explicit WorkspaceProbe(Workspace& w) : workspace(w) {}

    /** Runs a job as every job start does; false when the workspace refused because it is busy. */
    bool startJob(const juce::String& text, int count, std::function<void()> job);
    /** Starts a job that loads each file, in the order given and whatever its name, into a new row as the
        adding of files does; unreadable or missing files become rows with "Error: " and the reason. */
    bool addFiles(const std::vector<std::filesystem::path>& files);
    /** The add-files job itself over files and folders, as a drop on the batch view starts it. */
    void addPaths(const std::vector<std::filesystem::path>& paths);
    void startAnalysis(bool removeSilenceOnly) { workspace.startAnalysis(removeSilenceOnly); }
    void setSilence(SilenceSettings settings) { workspace.silence = settings; }
    SilenceSettings silence() const { return workspace.silence; }
    void silencePresetChosen(int id) { workspace.silencePresetChosen(id); }
    juce::ComboBox& normalizeMode() { return workspace.normalizeMode; }
    juce::Slider& normalizeTarget() { return workspace.normalizeTarget; }
    const std::vector<double>& normalizeUndo() const { return workspace.normalizeUndo; }
    void addCurrentToMultisample() { workspace.addCurrentToMultisample(); }
    void editAssignment(int row) { workspace.editAssignment(row); }
    void auditionMappedNote(size_t row, int note, int velocity, InstrumentEnvelope envelope = {})
    {
        workspace.auditionMappedNote(row, note, velocity, envelope);
    }
    void releaseMappedNote(bool stop) { workspace.releaseMappedNote(stop); }
    bool notePending() const { return workspace.pendingAudition.has_value(); }
    const std::vector<PoolSample>& pool() const { return workspace.pool; }
    /** Ticks the timer until no job runs and its end is posted (gives up after a minute). */
    void settle();
    void tick();

    std::vector<Workspace::Row> rows();
    void publishPending(std::vector<Workspace::Row> rows);
    void editRows(const std::function<void(std::vector<Workspace::Row>&)>& change);

    /** The job protocol's thread and atomics (busy, cancel, done, total). */
    BatchWorker& worker() { return workspace.worker; }
    /** Holds the row mutex: a job stops at its next row access until the lock is let go. No tick meanwhile. */
    std::unique_lock<std::mutex> holdRows() { return std::unique_lock(workspace.rowsMutex); }
    bool batchView() const { return workspace.batchView; }
    int reviewRow() const { return workspace.reviewRow; }
    int loadedRow() const { return workspace.loadedRow; }
    bool loading() const { return workspace.loading; }
    bool playWhenLoaded() const { return workspace.playWhenLoaded; }
    const juce::String& status() const { return workspace.status; }
    void setStatus(const juce::String& text) { workspace.status = text; }
    juce::ListBox& list() { return workspace.list; }
    MainComponent& editor() { return workspace.editor; }
    std::set<int>& expandedRoots() { return workspace.expandedRoots; }
    void setSingleEdited(bool edited) { workspace.singleState.edited = edited; }
    QuillLibrary& importLibrary() { return *workspace.importLibrary; }
    const std::shared_ptr<QuillLibrary>& importLibraryShared() const { return workspace.importLibrary; }
    const std::shared_ptr<QuillLibrary>& yamahaLibrary() const { return workspace.yamahaLibrary; }
    const std::optional<Workspace::LibraryEdit>& libraryEdit() const { return workspace.libraryEdit; }
    const std::shared_ptr<QuillLibrary>& instrumentLibrary() const { return workspace.instrumentLibrary; }
    const juce::String& instrumentName() const { return workspace.instrumentName; }
    bool librarySaving() const { return workspace.librarySaving; }
    juce::DocumentWindow* libraryWindow() const { return workspace.libraryWindow.get(); }
    QuillLibraryBrowser* libraryBrowser() const { return workspace.libraryBrowser(); }
    static juce::PopupMenu libraryExportMenu() { return Workspace::libraryExportMenu(); }
    /** Starts loading a library Performance as the confirmed question does. */
    void startLibraryLoad(size_t index, std::shared_ptr<QuillLibrary> library, int destination)
    {
        workspace.startLibraryLoad(index, std::move(library), destination);
    }
    bool exportStepsDone() const
    {
        const auto& steps = std::as_const(workspace.exportAll).steps();
        return steps.namingDone() || steps.nordMappingDone() || steps.velocityPreviewDone() ||
               steps.keptRows().has_value();
    }
    void markExportStepsDone()
    {
        auto& steps = workspace.exportAll.steps();
        steps.namingConfirmed();
        steps.nordMappingConfirmed({0}, {0});
        steps.velocityPreviewConfirmed({0}, {0});
    }
    ExportAll& exportAll() { return workspace.exportAll; }

    /** Renders the workspace as the window shows it; with QUILLMERE_SHOT_DIR set, also saves it there as a PNG
        named name. */
    juce::Image render(const juce::String& name) { return shot(workspace, name); }
    /** The same for any component, such as a dialog or a menu window. */
    static juce::Image shot(juce::Component& component, const juce::String& name);

    /** The child button captioned text, or null. */
    juce::Button* button(const juce::String& text);
    juce::ComboBox& destination() { return workspace.destinationBox; }
    juce::ComboBox& modeBox() { return workspace.modeBox; }

    /** A plain left click at (x, y) of a list line, as the list reports it. */
    void clickLine(int line, int x, int y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);

    Workspace& workspace;
};
} // namespace quillmere
