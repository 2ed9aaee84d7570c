// The X11 part of JUCE's window system is reached through its own switch for this, before any JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/HeldWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace quillmere
{
HeldWindowEvents::HeldWindowEvents()
{
    startTimerHz(30);
}

HeldWindowEvents::~HeldWindowEvents()
{
    stopTimer();
}

void HeldWindowEvents::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    const auto& x = *juce::X11Symbols::getInstance();
    int connection = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what is queued already: reading the connection here would take events off it in turn.
        if (x.xEventsQueued(display, QueuedAlready) <= 0)
            return;
        connection = x.xConnectionNumber(display);
    }
    // The loop's own callback for the connection, which dispatches until Xlib holds nothing more.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(connection);
#endif
}
} // namespace quillmere
