/*
 * Lets tests drive a Workspace from outside. A job starts only when none runs. The add-files job
 * pushes each loaded row into the pending list under the row mutex and counts it done. The timer
 * tick is what brings pending work forward. settle waits for the worker's busy flag to drop, then
 * ticks once so the job's end is posted. Row reads and edits take the same mutex a job uses, and
 * snapshots and synthetic clicks let tests check what the view shows.
 */
#include "WorkspaceProbe.h"

#include <chrono>
#include <thread>

namespace quillmere
{
bool WorkspaceProbe::startJob(const juce::String& text, int count, std::function<void()> job)
{
    // When a job already runs, nothing is started and the given job is dropped unrun.
    if (workspace.isBusy())
        return false;
    workspace.startJob(text, count, std::move(job));
    return true;
}

bool WorkspaceProbe::addFiles(const std::vector<std::filesystem::path>& files)
{
    return startJob("Loading sample waveforms...", static_cast<int>(files.size()),
                    [this, files]
                    {
                        for (const auto& file : files)
                        {
                            // Cancel is checked only between files, so a cancel takes effect
                            // before the next load and rows already queued stay pending.
                            if (workspace.worker.cancel)
                                break;
                            auto row = workspace.loadRow(juce::File(file.string()));
                            // The lock covers only the push, so reading the file runs without
                            // holding the row mutex.
                            const std::lock_guard lock(workspace.rowsMutex);
                            workspace.pendingRows.push_back(std::move(row));
                            // Done is counted only after the row is queued.
                            workspace.worker.done.fetch_add(1);
                        }
                    });
}

void WorkspaceProbe::addPaths(const std::vector<std::filesystem::path>& paths)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        files.add(juce::File(juce::String(path.string())));
    workspace.addPaths(files);
}

void WorkspaceProbe::tick()
{
    workspace.timerCallback();
}

void WorkspaceProbe::settle()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every millisecond for at most 60 seconds; on timeout it still ticks once, so a caller
    // may find the job still running.
    while (workspace.worker.busy && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tick();
}

std::vector<Workspace::Row> WorkspaceProbe::rows()
{
    const std::lock_guard lock(workspace.rowsMutex);
    return workspace.rows;
}

void WorkspaceProbe::publishPending(std::vector<Workspace::Row> rows)
{
    const std::lock_guard lock(workspace.rowsMutex);
    for (auto& row : rows)
        workspace.pendingRows.push_back(std::move(row));
}

void WorkspaceProbe::editRows(const std::function<void(std::vector<Workspace::Row>&)>& change)
{
    {
        const std::lock_guard lock(workspace.rowsMutex);
        change(workspace.rows);
    }
    // The pool is rebuilt after the lock scope ends, from the rows as changed.
    workspace.refreshPool();
}

juce::Image WorkspaceProbe::shot(juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    const auto folder = juce::SystemStats::getEnvironmentVariable("QUILLMERE_SHOT_DIR", {});
    if (folder.isNotEmpty())
    {
        juce::File target = juce::File(folder).getChildFile(name + ".png");
        // The old file is removed first because a JUCE FileOutputStream on an existing file writes
        // after its current end.
        target.deleteFile();
        juce::FileOutputStream stream(target);
        juce::PNGImageFormat().writeImageToStream(image, stream);
    }
    return image;
}

juce::Button* WorkspaceProbe::button(const juce::String& text)
{
    // Only direct children are searched, and the first button with that caption wins.
    for (auto* child : workspace.getChildren())
        if (auto* candidate = dynamic_cast<juce::Button*>(child);
            candidate != nullptr && candidate->getButtonText() == text)
            return candidate;
    return nullptr;
}

void WorkspaceProbe::clickLine(int line, int x, int y, juce::ModifierKeys mods)
{
    auto& list = workspace.list;
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at(static_cast<float>(x), static_cast<float>(y));
    // A single click whose event component and originator are both the list, at (x, y) in list
    // coordinates and stamped with the current time.
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &list, &list, now, at, now, 1, false);
    workspace.listBoxItemClicked(line, event);
}
} // namespace quillmere
