// For the window system's size hints, which must follow a change of the zoom or frame at once.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ContentSizeConstrainer.h"

#include <cmath>

ContentSizeConstrainer::ContentSizeConstrainer (juce::Component& w, juce::Point<int> minimum, juce::Point<int> maximum)
    : window (w)
    , minimumSize (minimum)
    , maximumSize (maximum)
{
    update();
}

juce::BorderSize<int> ContentSizeConstrainer::getFrame() const
{
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;

    return {};
}

void ContentSizeConstrainer::update()
{
    // The framework gives the window manager (int) (platformScale * limit) - frame as the
    // hint for the content in screen pixels; the content's limit there is its logical
    // limit times the zoom and the platform's scale.
    const auto frame = getFrame();
    frameUsed = frame;
    const auto zoom = (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto platform = window.getPeer() != nullptr ? window.getPeer()->getPlatformScaleFactor() : 1.0;

    auto hintFigure = [&] (int logical, int frameSize)
    {
        // Zoom steps add up in single precision (1.5000001): no pixel for the rounding error.
        const auto screenPixels = std::ceil (logical * zoom * platform - 0.01);
        return (int) std::ceil ((screenPixels + frameSize) / platform);
    };

    setSizeLimits (hintFigure (minimumSize.x, frame.getLeftAndRight()),
        hintFigure (minimumSize.y, frame.getTopAndBottom()), hintFigure (maximumSize.x, frame.getLeftAndRight()),
        hintFigure (maximumSize.y, frame.getTopAndBottom()));

    // The framework passes the hints on only when the window is moved or resized, and a
    // zoom or a newly known frame need not do either.
    if (auto* peer = window.getPeer())
        if (peer->getConstrainer() == this && (peer->getStyleFlags() & juce::ComponentPeer::windowIsResizable) != 0)
            writeSizeHints (*peer);
}

void ContentSizeConstrainer::writeSizeHints (juce::ComponentPeer& peer) const
{
    // One property holds the size limits and the window's place, and the framework writes
    // them one at a time, each write dropping the other. A window mapped while its hints lack
    // the place is placed where the window manager likes (a few pixels off the place asked
    // for, or elsewhere), so both go together, as the framework computes each.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11->xAllocSizeHints();

    if (hints == nullptr)
        return;

    const auto factor = peer.getPlatformScaleFactor();
    const auto frameIfKnown = peer.getFrameSizeIfPresent();
    const auto frame = frameIfKnown ? *frameIfKnown : juce::BorderSize<int>();
    const auto place = (peer.getBounds().toDouble() * factor).toNearestInt();

    hints->min_width = juce::jmax (1, (int) (factor * getMinimumWidth()) - frame.getLeftAndRight());
    hints->max_width = juce::jmax (1, (int) (factor * getMaximumWidth()) - frame.getLeftAndRight());
    hints->min_height = juce::jmax (1, (int) (factor * getMinimumHeight()) - frame.getTopAndBottom());
    hints->max_height = juce::jmax (1, (int) (factor * getMaximumHeight()) - frame.getTopAndBottom());
    hints->x = place.getX();
    hints->y = place.getY();
    hints->width = place.getWidth();
    hints->height = place.getHeight();
    hints->flags = PMinSize | PMaxSize | USPosition | USSize;

    x11->xSetWMNormalHints (
        windowSystem->getDisplay(), (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(), hints);
    x11->xFree (hints);
}

void ContentSizeConstrainer::updateIfFrameChanged()
{
    if (getFrame() != frameUsed)
        update();
}

void ContentSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
    const juce::Rectangle<int>&, bool isStretchingTop, bool isStretchingLeft, bool, bool)
{
    // The bounds arrive with the frame added; the limits are the content's.
    const auto frame = getFrame();
    auto content = frame.subtractedFrom (bounds);
    const auto previous = frame.subtractedFrom (previousBounds);

    if (isStretchingLeft)
        content.setLeft (
            juce::jlimit (previous.getRight() - maximumSize.x, previous.getRight() - minimumSize.x, content.getX()));
    else
        content.setWidth (juce::jlimit (minimumSize.x, maximumSize.x, content.getWidth()));

    if (isStretchingTop)
        content.setTop (
            juce::jlimit (previous.getBottom() - maximumSize.y, previous.getBottom() - minimumSize.y, content.getY()));
    else
        content.setHeight (juce::jlimit (minimumSize.y, maximumSize.y, content.getHeight()));

    bounds = frame.addedTo (content);
}
