// For the window manager's record of the frame, through the framework's X11 bindings.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowFrame.h"

namespace WindowFrame
{
juce::BorderSize<int> of (const juce::ComponentPeer& peer)
{
    if (const auto known = peer.getFrameSizeIfPresent(); known && ! known->isEmpty())
        return *known;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();

    if (windowSystem == nullptr || window == 0)
        return {};

    if (const auto recorded = windowSystem->getBorderSize (window))
        return (*recorded).multipliedBy (1.0 / peer.getPlatformScaleFactor());

    return {};
}
}
