#include "MainAppWindow.h"

#include "VeqZareravApplication.h"
#include "gui/VeqComponent.h"
#include "results/XmlParserGuard.h"

#include <cmath>

namespace
{
/** A stored scale that is no number or outside the zoom range would leave the window
    unusable; fall back to 100% or to the nearest end of the range.
*/
float sanitisedScale (double stored)
{
    if (! std::isfinite (stored) || stored <= 0.0)
        return 1.0f;

    return juce::jlimit (VeqComponent::minimumScale, VeqComponent::maximumScale, (float) stored);
}
}

MainAppWindow::MainAppWindow()
    : juce::DocumentWindow (VEQ_PRODUCT_NAME,
        juce::Colours::lightgrey,
        juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Fonts resolved before this look and feel became the default must not keep the
    // system's typefaces.
    juce::Typeface::clearTypefaceCache();

    setContentOwned (new VeqComponent(), true);

    if (auto* settings = getUserSettings())
        windowState = settings->getXmlValue (stateKey);

    if (windowState == nullptr || ! windowState->hasTagName (stateKey))
        windowState = std::make_unique<juce::XmlElement> (stateKey);

    const auto placement = readPlacement (*windowState);

    juce::Desktop::getInstance().setGlobalScaleFactor (placement.scale);

    if (placement.fullScreen)
    {
        juce::Timer::callAfterDelay (fullScreenDelayMs, [safeThis = juce::Component::SafePointer<MainAppWindow> (this)]
            {
                if (safeThis != nullptr)
                    safeThis->setFullScreen (true); });
    }
    else
    {
        centreWithSize (placement.width, placement.height);
    }

    setVisible (true);
    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    // Set last: the title-bar and resizing changes above each make a new native window.
    if (auto* peer = getPeer())
        peer->setIcon (VeqComponent::getLogo());
}

MainAppWindow::~MainAppWindow()
{
    if (windowState == nullptr)
        windowState = std::make_unique<juce::XmlElement> (stateKey);

    const auto fullScreen = isFullScreen();

    // A full-screen window's size says nothing about the size to return to.
    if (! fullScreen)
    {
        windowState->setAttribute (widthAttribute, getWidth());
        windowState->setAttribute (heightAttribute, getHeight());
    }

    windowState->setAttribute (fullScreenAttribute, fullScreen ? 1 : 0);
    windowState->setAttribute (scaleAttribute, (double) juce::Desktop::getInstance().getGlobalScaleFactor());

    if (auto* settings = getUserSettings())
    {
        settings->setValue (stateKey, windowState.get());
        settings->saveIfNeeded();
    }

    windowState = nullptr;

    // The content uses the look and feel, so it goes first, and the look and feel stops
    // being the default before it is deleted.
    clearContentComponent();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

MainAppWindow::Placement MainAppWindow::readPlacement (const juce::XmlElement& windowState)
{
    Placement placement;
    placement.width = juce::jlimit (minimumWidth, maximumWidth, windowState.getIntAttribute (widthAttribute, minimumWidth));
    placement.height = juce::jlimit (minimumHeight, maximumHeight, windowState.getIntAttribute (heightAttribute, minimumHeight));
    placement.fullScreen = windowState.getIntAttribute (fullScreenAttribute, 0) == 1;
    placement.scale = sanitisedScale (XmlParserGuard::getDoubleAttribute (windowState, scaleAttribute, 1.0));
    return placement;
}

void MainAppWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

juce::PropertiesFile* MainAppWindow::getUserSettings()
{
    if (auto* app = VeqZareravApplication::getApp())
        return app->getSettings().getUserSettings();

    return nullptr;
}
