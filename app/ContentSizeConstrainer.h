#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Size limits for a window with a native title bar that apply to what lies inside its
    frame, at the zoom in force.

    The framework's own constrainer counts the frame as part of the window, so its minimum
    lets the content shrink by the frame's size; and the size hints it gives the window
    manager ignore the zoom, so a zoomed window could be made smaller than its layout by
    dragging its border. Here the limits stay with the content in logical pixels, and the
    figures the framework turns into size hints are worked out so that the hints say the
    same in screen pixels.
*/
class ContentSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    ContentSizeConstrainer (juce::Component& window, juce::Point<int> minimumSize, juce::Point<int> maximumSize);

    /** Works the size-hint figures out again and hands the hints to the window manager:
        call it when the zoom changes.
    */
    void update();

    /** The same, when the framework has learned of a new frame since. */
    void updateIfFrameChanged();

    /** The window's frame as the framework adds it to bounds that it constrains. */
    juce::BorderSize<int> getFrame() const;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
        const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom,
        bool isStretchingRight) override;

private:
    /** Gives the window manager the size limits together with the window's place. */
    void writeSizeHints (juce::ComponentPeer& peer) const;

    juce::Component& window;
    const juce::Point<int> minimumSize, maximumSize;
    juce::BorderSize<int> frameUsed;

    JUCE_DECLARE_NON_COPYABLE (ContentSizeConstrainer)
};
