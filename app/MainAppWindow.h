#pragma once

#include "gui/VeqLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's only top-level window. It installs the look and feel for everything,
    hosts the root component, and keeps its size, full-screen state and the display scale
    from one run to the next: read once when it opens, written once when it closes.
*/
class MainAppWindow : public juce::DocumentWindow
{
public:
    MainAppWindow();
    ~MainAppWindow() override;

    void closeButtonPressed() override;

    /** The smallest window, which is also the size of a first start. */
    static constexpr int minimumWidth = 840;
    static constexpr int minimumHeight = 640;
    static constexpr int maximumWidth = 10000;
    static constexpr int maximumHeight = 10000;

    /** A full-screen start switches this long after the window opens. */
    static constexpr int fullScreenDelayMs = 20;

    /** The settings key, which is also the tag of the element it holds, and its attributes. */
    static constexpr const char* stateKey = "Application";
    static constexpr const char* widthAttribute = "WindowWidth";
    static constexpr const char* heightAttribute = "WindowHeight";
    static constexpr const char* fullScreenAttribute = "WindowFullScreen";
    static constexpr const char* scaleAttribute = "DesktopScaleFactor";

    /** The window as a start restores it from the stored state. */
    struct Placement
    {
        int width = minimumWidth, height = minimumHeight;
        bool fullScreen = false;
        float scale = 1.0f;
    };

    /** Reads the stored state: a missing or unreadable value gives the first start's,
        one out of range the nearest within range.
    */
    static Placement readPlacement (const juce::XmlElement& windowState);

private:
    static juce::PropertiesFile* getUserSettings();

    Gui::VeqLookAndFeel lookAndFeel;
    std::unique_ptr<juce::XmlElement> windowState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
