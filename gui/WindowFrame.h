#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The frame that the window manager draws round a top-level window (title bar and
    borders), in pixels before the zoom.

    The framework learns the frame from the window manager's messages and can miss them
    while it is busy with other things; here the window manager's own record on the window
    stands in until the framework has heard.
*/
namespace WindowFrame
{
/** Empty when the window is not framed (yet), or when it is not on the desktop. */
juce::BorderSize<int> of (const juce::ComponentPeer& peer);
}
