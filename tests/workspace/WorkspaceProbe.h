#pragma once

#include "workspace/Workspace.h"

#include <filesystem>
#include <functional>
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
    /** Starts a job that loads each file into a new row and publishes it as the adding of files does;
        unreadable files become rows with "Error: " and the reason. */
    bool addFiles(const std::vector<std::filesystem::path>& files);
    /** Ticks the timer until no job runs and its end is posted (at most a few seconds). */
    void settle();
    void tick();

    std::vector<Workspace::Row> rows();
    void publishPending(std::vector<Workspace::Row> rows);
    void editRows(const std::function<void(std::vector<Workspace::Row>&)>& change);

    bool busy() const { return workspace.worker.busy; }
    bool cancelled() const { return workspace.worker.cancel; }
    const std::atomic<bool>& cancelFlag() const { return workspace.worker.cancel; }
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

    /** The child button captioned text, or null. */
    juce::Button* button(const juce::String& text);
    juce::ComboBox& destination() { return workspace.destinationBox; }
    juce::ComboBox& modeBox() { return workspace.modeBox; }

    /** A plain left click at (x, y) of a list line, as the list reports it. */
    void clickLine(int line, int x, int y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);

    Workspace& workspace;
};
} // namespace quillmere
