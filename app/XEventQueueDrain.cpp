// For the X connection's queue, which the framework keeps to itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XEventQueueDrain.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

XEventQueueDrain::XEventQueueDrain() { startTimer (intervalMs); }

XEventQueueDrain::~XEventQueueDrain() { stopTimer(); }

bool XEventQueueDrain::drain()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    int queued = 0;
    int connection = -1;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x11 = juce::X11Symbols::getInstance();
        queued = x11->xEventsQueued (display, QueuedAlready);
        connection = x11->xConnectionNumber (display);
    }

    // The framework's reader for the connection takes every queued event, as it does when
    // the socket has data.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);

    return queued > 0;
#else
    return false;
#endif
}

void XEventQueueDrain::timerCallback() { drain(); }
