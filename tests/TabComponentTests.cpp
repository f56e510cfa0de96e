#include "EngineTestHelpers.h"
#include "TemporaryHome.h"
#include "tabs/TabComponent.h"

#include <gtest/gtest.h>

TEST (TabComponent, FourPagesWithTheTabBarAlongTheBottom)
{
    TemporaryHome home;
    TabComponent container (LoopbackDeviceType::createTypes ({ fastSetup() }));
    container.setSize (1000, 600);

    EXPECT_EQ (container.tabs.getOrientation(), juce::TabbedButtonBar::TabsAtBottom);
    EXPECT_EQ (container.tabs.getTabBarDepth(), 30);
    EXPECT_EQ (container.tabs.getTabNames(), juce::StringArray ({ "Main", "Log", "About", "Signal" }));
    EXPECT_EQ (container.tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ (container.tabs.getTabBackgroundColour (2), juce::Colour (0xff303030));
    EXPECT_EQ (container.tabs.getTabBackgroundColour (3), juce::Colour (0xff303030));
    EXPECT_EQ (container.tabs.findColour (juce::TabbedComponent::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (container.tabs.getBounds(), container.getLocalBounds());

    // The default device is open with one input and one output, and the engine is ready.
    ASSERT_NE (container.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (container.deviceManager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 1);
    EXPECT_EQ (container.deviceManager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 1);
    EXPECT_GT (container.sweepTester.getCaptureLength(), 0);
}

TEST (TabComponent, PrefersAnAsioDeviceType)
{
    TemporaryHome home;
    TabComponent container (LoopbackDeviceType::createTypes ({ fastSetup ("Loopback Test"), fastSetup ("ASIO") }));
    EXPECT_EQ (container.deviceManager.getCurrentAudioDeviceType(), "ASIO");

    TabComponent withoutAsio (LoopbackDeviceType::createTypes ({ fastSetup ("Loopback Test"), fastSetup ("Windows Audio") }));
    EXPECT_EQ (withoutAsio.deviceManager.getCurrentAudioDeviceType(), "Loopback Test");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor (20);
}

TEST (TabComponent, MeasuringThroughTheButtonReachesEveryPlace)
{
    struct Case
    {
        const char* name;
        LoopbackSetup setup;
        std::function<void (TabComponent&)> duringMeasurement;
        juce::String boxTitle;
        juce::String boxMessage;
        juce::String panelLatency;
        bool returnFound;
    };

    auto silent = fastSetup();
    silent.defaultRoute.sourceOutput = -1;
    silent.inputRoutes[0] = silent.defaultRoute;

    auto glitch = [] (TabComponent& c)
    {
        auto* device = dynamic_cast<LoopbackDevice*> (c.deviceManager.getCurrentAudioDevice());
        device->setXRunCount (device->getXRunCount() + 1);
    };

    const Case cases[] {
        { "valid", fastSetup(), {}, {}, {}, "530", true },
        { "no signal", silent, {}, TabComponent::detectionFailureTitle,
            "Check connections and channel gains\n\nNoise floor: -250.0 dB", "--", false },
        { "glitch", fastSetup(), glitch, TabComponent::glitchTitle, TabComponent::glitchMessage, "--", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        TabComponent container (LoopbackDeviceType::createTypes ({ c.setup }));
        container.setSize (1000, 600);

        const auto resultsFile = container.logTab.getResultsFile();
        const int linesBefore = linesOf (resultsFile).size();

        click (*container.mainTab.measureButton);
        EXPECT_TRUE (container.mainTab.isBusy());

        if (c.duringMeasurement)
            c.duringMeasurement (container);

        ASSERT_TRUE (pumpUntil ([&]
            { return ! container.mainTab.isBusy(); }));
        pumpFor (20);

        EXPECT_EQ (container.mainTab.resultPanel->latencySamplesValue.getText(), c.panelLatency);
        EXPECT_EQ (container.logTab.tableData.getNumRows(), 1);
        EXPECT_EQ (linesOf (resultsFile).size(), linesBefore + 1);

        ASSERT_NE (container.signalTab.getPicture(), nullptr);
        EXPECT_EQ (container.signalTab.getPicture()->getNote().startsWith (MeasurementPicture::noReturnHeadline), ! c.returnFound);

        const auto box = readModalAlert();
        EXPECT_EQ (box.has_value(), c.boxTitle.isNotEmpty());

        if (box.has_value())
        {
            EXPECT_EQ (box->title, c.boxTitle);
            EXPECT_EQ (box->message, c.boxMessage);
            EXPECT_EQ (box->icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (box->buttons, juce::StringArray ("OK"));
        }

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (20);
    }
}

TEST (TabComponent, DetectionFailureMessage)
{
    struct Case
    {
        float returnLevel, noiseFloor;
        const char* message;
    };

    const Case cases[] {
        { -61.3f, -70.2f, "Check connections and channel gains\n\nReturn level: -61.3 dB\nNoise floor: -70.2 dB" },
        { -200.0f, -250.0f, "Check connections and channel gains\n\nNoise floor: -250.0 dB" },
        { 0.0f, 0.0f, "Check connections and channel gains\n\nReturn level: 0.0 dB\nNoise floor: 0.0 dB" },
    };

    for (const auto& c : cases)
    {
        VeqResult r;
        r.returnLevelDb = c.returnLevel;
        r.noiseFloorDb = c.noiseFloor;
        EXPECT_EQ (TabComponent::getDetectionFailureMessage (r), c.message);
    }
}
