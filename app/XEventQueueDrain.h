#pragma once

#include <juce_events/juce_events.h>

/** Hands X events that wait in the X library's queue to the framework.

    The framework reads the window system's events when its connection's socket has data.
    A call that waits for the server's answer (a window property read, the pointer's
    position for a tooltip) reads the events that arrived before the answer into the
    library's queue, where no socket activity announces them: a close request caught so
    waits until something else reaches the program, seconds later on a busy machine and
    never on an idle desktop. This looks into the queue a few times a second and lets the
    framework's reader take what it finds. Message thread; does nothing without X.
*/
class XEventQueueDrain : private juce::Timer
{
public:
    XEventQueueDrain();
    ~XEventQueueDrain() override;

    /** Hands queued events over now; true when there were any. */
    static bool drain();

    static constexpr int intervalMs = 50;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueDrain)
};
