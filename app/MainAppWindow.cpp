#include "MainAppWindow.h"

#include "VeqZareravApplication.h"
#include "gui/WindowFrame.h"
#include "support/ShutdownLog.h"
#include "support/XmlParserGuard.h"

#include <cmath>
#include <utility>

namespace
{
/** How often the window looks whether the window manager has framed it, and how long
    after a zoom it checks that it kept the size the zoom gave it.
*/
constexpr int checkIntervalMs = 250;
constexpr int checkCount = 4;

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
    : juce::DocumentWindow (VEQ_PRODUCT_NAME, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, false)
{
    // The window is built off the desktop and put there once, in its final form: on the
    // desktop, each change of title bar, constrainer, resizing or look and feel makes a new
    // native window (and maps it), and whatever the user or the window manager did to the
    // one before is lost with it.
    setConstrainer (&contentLimits);
    setUsingNativeTitleBar (true);
    setResizable (true, false);

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Fonts resolved before this look and feel became the default must not keep the
    // system's typefaces.
    juce::Typeface::clearTypefaceCache();

    setContentOwned (new VeqComponent (getUserSettings()), true);

    if (auto* settings = getUserSettings())
        windowState = settings->getXmlValue (stateKey);

    if (windowState == nullptr || ! windowState->hasTagName (stateKey))
        windowState = std::make_unique<juce::XmlElement> (stateKey);

    const auto placement = readPlacement (*windowState);

    // A zoom stored on a larger screen may not fit on this one.
    const auto scale = juce::jmin (placement.scale, getRoot().getLargestScale());

    laidOutScale = scale;
    juce::Desktop::getInstance().setGlobalScaleFactor (scale);
    contentLimits.update();

    if (placement.fullScreen)
    {
        juce::Timer::callAfterDelay (fullScreenDelayMs,
            [safeThis = juce::Component::SafePointer<MainAppWindow> (this)]
            {
                if (safeThis != nullptr)
                    safeThis->setFullScreen (true);
            });
    }
    else
    {
        centreWithSize (placement.width, placement.height);
        setBounds (fittedOnScreen (getBounds().toFloat()));
    }

    addToDesktop();

    if (auto* peer = getPeer())
        peer->setIcon (VeqComponent::getLogo());

    // The size hints need the native window.
    contentLimits.update();
    setVisible (true);
    startTimer (checkIntervalMs);
}

MainAppWindow::~MainAppWindow()
{
    cancelPendingUpdate();
    stopTimer();

    // The native window may outlive the constrainer by a moment.
    if (auto* peer = getPeer())
        peer->setConstrainer (nullptr);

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

    ShutdownLog::step ("window state saved");
    windowState = nullptr;

    // The content uses the look and feel, so it goes first, and the look and feel stops
    // being the default before it is deleted.
    clearContentComponent();
    ShutdownLog::step ("window content gone");
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

MainAppWindow::Placement MainAppWindow::readPlacement (const juce::XmlElement& windowState)
{
    Placement placement;
    placement.width =
        juce::jlimit (minimumWidth, maximumWidth, windowState.getIntAttribute (widthAttribute, minimumWidth));
    placement.height =
        juce::jlimit (minimumHeight, maximumHeight, windowState.getIntAttribute (heightAttribute, minimumHeight));
    placement.fullScreen = windowState.getIntAttribute (fullScreenAttribute, 0) == 1;
    placement.scale = sanitisedScale (XmlParserGuard::getDoubleAttribute (windowState, scaleAttribute, 1.0));
    return placement;
}

void MainAppWindow::closeButtonPressed()
{
    ShutdownLog::begin ("close request to the window");

    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
VeqComponent& MainAppWindow::getRoot() const { return *dynamic_cast<VeqComponent*> (getContentComponent()); }

void MainAppWindow::parentSizeChanged()
{
    // The framework tells every window that the displays changed when the zoom changes.
    DocumentWindow::parentSizeChanged();

    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();

    if (scale != laidOutScale)
        followZoom (std::exchange (laidOutScale, scale), scale);
}

void MainAppWindow::moved()
{
    DocumentWindow::moved();
    checkFrame();
}

void MainAppWindow::resized()
{
    DocumentWindow::resized();
    checkFrame();
}

juce::BorderSize<int> MainAppWindow::getFrame() const
{
    if (auto* peer = getPeer())
        return WindowFrame::of (*peer);

    return {};
}

void MainAppWindow::checkFrame()
{
    // The framework has just learned of a frame when it moves or resizes the window.
    contentLimits.updateIfFrameChanged();

    if (getFrame() != knownFrame)
        triggerAsyncUpdate();
}

void MainAppWindow::handleAsyncUpdate()
{
    knownFrame = getFrame();

    auto& desktop = juce::Desktop::getInstance();
    const auto largest = getRoot().getLargestScale();

    // A smaller zoom brings the window onto the screen by itself (followZoom).
    if (desktop.getGlobalScaleFactor() > largest)
    {
        desktop.setGlobalScaleFactor (largest);
        return;
    }

    if (! isFullScreen() && ! isMinimised())
        setBounds (fittedOnScreen (getBounds().toFloat()));

    contentLimits.update();
}

void MainAppWindow::followZoom (float oldScale, float newScale)
{
    auto* peer = getPeer();

    // A full-screen window keeps filling the screen; its content follows by itself.
    if (peer == nullptr || isFullScreen() || isMinimised())
    {
        contentLimits.update();
        return;
    }

    // Pixels before the zoom, where the window lay on the screen until now.
    const auto before = peer->getBounds().toFloat();
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getRawScreenPosition();
    const auto anchor = before.contains (pointer) ? pointer : before.getCentre();
    const auto topLeft = anchor - (anchor - before.getPosition()) * (newScale / oldScale);

    // getBounds() still gives the logical size from before the zoom, which is the one to keep.
    setBounds (fittedOnScreen (getBounds().toFloat().withPosition (topLeft / newScale)));
    zoomedSize = { getWidth(), getHeight() };
    zoomChecksLeft = checkCount;
    startTimer (checkIntervalMs);

    // After the move: the framework's move replaces the size hints with its position alone.
    contentLimits.update();

    // The logical size may not have changed, so nothing else repaints the larger window.
    repaint();
}

void MainAppWindow::timerCallback()
{
    checkFrame();

    if (zoomChecksLeft > 0)
    {
        --zoomChecksLeft;

        if (! isFullScreen() && ! isMinimised() && (getWidth() != zoomedSize.x || getHeight() != zoomedSize.y))
        {
            setBounds (fittedOnScreen (getBounds().withSize (zoomedSize.x, zoomedSize.y).toFloat()));
            contentLimits.update();
        }
    }

    if (zoomChecksLeft == 0 && ! knownFrame.isEmpty())
        stopTimer();
}

juce::Rectangle<int> MainAppWindow::fittedOnScreen (juce::Rectangle<float> bounds) const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds.toNearestInt());

    if (display == nullptr)
        return bounds.toNearestInt();

    // The frame comes in pixels before the zoom; the rest is logical.
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto frame = getFrame();
    const auto left = (float) frame.getLeft() / scale, right = (float) frame.getRight() / scale;
    const auto top = (float) frame.getTop() / scale, bottom = (float) frame.getBottom() / scale;
    const auto work = display->userArea.toFloat();

    // Whole logical pixels, rounded inwards, so that the frame does not stick out by one.
    const auto width =
        juce::jlimit (minimumWidth, juce::jmax (minimumWidth, (int) std::floor (work.getWidth() - left - right)),
            juce::roundToInt (bounds.getWidth()));
    const auto height =
        juce::jlimit (minimumHeight, juce::jmax (minimumHeight, (int) std::floor (work.getHeight() - top - bottom)),
            juce::roundToInt (bounds.getHeight()));

    // Where the window is larger than the work area, its top left corner stays on it.
    const auto minX = (int) std::ceil (work.getX() + left), minY = (int) std::ceil (work.getY() + top);
    const auto x = juce::jlimit (
        minX, juce::jmax (minX, (int) std::floor (work.getRight() - right) - width), juce::roundToInt (bounds.getX()));
    const auto y = juce::jlimit (minY, juce::jmax (minY, (int) std::floor (work.getBottom() - bottom) - height),
        juce::roundToInt (bounds.getY()));

    return { x, y, width, height };
}

juce::PropertiesFile* MainAppWindow::getUserSettings()
{
    if (auto* app = VeqZareravApplication::getApp())
        return app->getSettings().getUserSettings();

    return nullptr;
}
