#pragma once

#include "export/DecentTemplate.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace quillmere
{
/** What the design editor keeps for the whole run, shared by all its windows: the design of the
    last "Use Design", which every new window starts from (it is never written to disk), and the one
    thread on which the windows read pictures and read and write template files.

    Lifetime: the application holds a juce::SharedResourcePointer<DesignMemory> for as long as it
    runs, and every open design window holds one too. The design and its pictures therefore outlive
    each window, and are freed with the application, before JUCE shuts down (a juce::Image must not
    outlive it). Where nothing else holds one (a test without an application), the design lasts only
    while a window is open.

    Threads: lastDesign, remember and run are called on the message thread. Jobs run one after the
    other on the design thread; they carry copies of what they use and post their results back with
    juce::MessageManager::callAsync. Destruction waits for a job in progress. */
class DesignMemory
{
public:
    DesignMemory();
    ~DesignMemory();
    DesignMemory(const DesignMemory&) = delete;
    DesignMemory& operator=(const DesignMemory&) = delete;

    const DecentTemplate& lastDesign() const noexcept { return design; }
    void remember(DecentTemplate used) { design = std::move(used); }

    /** Queues job on the design thread. */
    void run(std::function<void()> job);

private:
    DecentTemplate design;
    juce::ThreadPool designThread; // last member: joined before the design goes
};
} // namespace quillmere
