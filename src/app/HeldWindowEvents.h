#pragma once

#include <juce_events/juce_events.h>

namespace quillmere
{
/** Hands window events that Xlib already holds to the message loop, 30 times a second.

    JUCE's Linux message loop dispatches X events only when poll() finds bytes on the display connection.
    An Xlib call that reads the connection for a purpose of its own takes every event that has arrived
    off it as well and keeps it in Xlib's queue: the replies awaited by the pointer queries the tooltip
    windows make several times a second while the pointer is over a window, and the search for a paint's
    completion. Such an event is no longer on the connection, so nothing dispatches it until more bytes
    arrive, and those may be taken the same way. A click then waits, unseen, for the next mouse move or
    click, which is handled together with it: the screen shows nothing for seconds and the second click
    acts one step further. With this timer no event waits longer than one tick.

    Message thread only. Without an X display it does nothing. */
class HeldWindowEvents final : private juce::Timer
{
public:
    HeldWindowEvents();
    ~HeldWindowEvents() override;

    HeldWindowEvents(const HeldWindowEvents&) = delete;
    HeldWindowEvents& operator=(const HeldWindowEvents&) = delete;

private:
    void timerCallback() override;
};
} // namespace quillmere
